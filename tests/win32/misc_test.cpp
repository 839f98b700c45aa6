/*
 * Checks message boxes, file helpers and the thread wrapper. A box goes to the installed
 * UiService, or gets its default button as the answer when none is installed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "win32/files.h"
#include "win32/sync.h"
#include "win32/thread.h"
#include "win32/ui.h"

using namespace win32;

TEST(Ui, DefaultButtonFollowsTheBoxKindAndDefaultFlag) {
    struct Case { uint32_t flags; int answer; };
    const Case cases[] = {
        {MB_OK, IDOK}, {MB_OKCANCEL, IDOK}, {MB_YESNO, IDYES}, {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}, {MB_RETRYCANCEL | MB_ICONERROR, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
    };
    for (const Case& c : cases) EXPECT_EQ(DefaultButton(c.flags), c.answer) << c.flags;
}

TEST(Ui, InstalledServiceReceivesEveryBox) {
    struct Recorder : UiService {
        std::wstring text, caption;
        uint32_t flags = 0;
        int messageBox(const std::wstring& t, const std::wstring& c, uint32_t f) override {
            text = t, caption = c, flags = f;
            return IDNO;
        }
        bool playSound(const std::wstring&) override { return false; }
    } rec;
    SetUiService(&rec);
    EXPECT_EQ(MessageBoxW(nullptr, L"text", L"TVN Message", MB_YESNO), IDNO);
    // rec is a local variable, so it must be uninstalled before the test returns.
    SetUiService(nullptr);
    EXPECT_EQ(rec.text, L"text");
    EXPECT_EQ(rec.caption, L"TVN Message");
    EXPECT_EQ(rec.flags, MB_YESNO);
    EXPECT_EQ(MessageBoxW(nullptr, L"to stderr", L"TVN Message", MB_OK), IDOK);
}

TEST(Files, DeleteIgnoresAMissingFileAndFoldersAreCreated) {
    namespace fs = std::filesystem;
    // The process id keeps simultaneous runs apart, and two new levels make CreateFolder create
    // the parent too.
    fs::path dir = fs::temp_directory_path() / ("win32_files_" + std::to_string(::getpid())) / "a";
    ASSERT_TRUE(CreateFolder(dir));
    EXPECT_TRUE(FolderExists(dir));
    fs::path f = dir / "x.prm";
    std::ofstream(f) << "1";
    EXPECT_TRUE(FileExists(f));
    EXPECT_TRUE(DeleteFileIfExists(f));
    EXPECT_TRUE(DeleteFileIfExists(f));
    fs::remove_all(dir.parent_path());
    // Holds only while the test binary is named win32_tests.
    EXPECT_TRUE(fs::exists(ExecutableFolder() / "win32_tests"));
}

TEST(Thread, BoundedJoinReportsARunningThreadThenJoinsItOnceStopped) {
    // Declared before the thread object, so it is destroyed after it; the thread's function refers
    // to it.
    Event stop(true, false);
    Thread t;
    ASSERT_TRUE(t.Start([&] { stop.Wait(INFINITE); }, ThreadPriority::TimeCritical));
    EXPECT_FALSE(t.Start([] {})) << "one thread per object";
    EXPECT_TRUE(t.Running());
    EXPECT_NE(t.Id(), 0u);
    // The thread is still blocked on stop, so this join times out and must leave the thread
    // joinable for the later one.
    EXPECT_FALSE(t.Join(20));
    stop.Set();
    EXPECT_TRUE(t.Join(10000));
    EXPECT_FALSE(t.Running());
    EXPECT_TRUE(t.Join(0));
}
