/*
 * Passes message boxes, file dialogs, sounds and program starts to one process-wide UI service.
 * The free functions fetch the service on each call and forward to it, turning null strings into
 * empty ones. The console service writes boxes to stderr and answers their default button; what it
 * does not override falls back to the base class, which cancels save and folder dialogs but really
 * starts programs.
 */
#include "win32/ui.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "win32/text.h"

namespace win32 {

namespace {
ConsoleUiService g_console;
std::atomic<UiService*> g_ui{&g_console};
std::mutex g_stderrMutex;
}  // namespace

int DefaultButton(uint32_t flags) {
    // Rows follow the box kinds 0 to 5, columns the default button; where a box has fewer than
    // three, the last one is repeated.
    static const int buttons[][3] = {
        {IDOK, IDOK, IDOK},            {IDOK, IDCANCEL, IDCANCEL},  {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL},       {IDYES, IDNO, IDNO},         {IDRETRY, IDCANCEL, IDCANCEL},
    };
    // MB_YESNO | MB_DEFBUTTON2 is 0x104: kind 4, column 1, so IDNO. Out-of-range values fall back
    // to 0.
    uint32_t kind = flags & 0xF;
    if (kind > 5) kind = 0;
    uint32_t def = (flags >> 8) & 0xF;
    if (def > 2) def = 0;
    return buttons[kind][def];
}

int ConsoleUiService::messageBox(const std::wstring& text, const std::wstring& caption, uint32_t flags) {
    int answer = DefaultButton(flags);
    std::lock_guard<std::mutex> g(g_stderrMutex);
    std::fprintf(stderr, "[%s] %s\n", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
    return answer;
}

bool ConsoleUiService::openFile(const OpenFileRequest& request, std::filesystem::path&) {
    std::lock_guard<std::mutex> g(g_stderrMutex);
    std::fprintf(stderr, "[%s] cancelled: no one to choose a file\n", ToUtf8(request.title).c_str());
    return false;
}

// Accepted without playing, so callers go on as after a real sound.
bool ConsoleUiService::playSound(const std::wstring&) { return true; }

void SetUiService(UiService* service) { g_ui.store(service ? service : &g_console); }
UiService& CurrentUiService() { return *g_ui.load(); }

int MessageBoxW(void*, const wchar_t* text, const wchar_t* caption, uint32_t flags) {
    return CurrentUiService().messageBox(text ? text : L"", caption ? caption : L"", flags);
}

bool PlaySoundW(const wchar_t* file) { return CurrentUiService().playSound(file ? file : L""); }

bool GetOpenFileName(const OpenFileRequest& request, std::filesystem::path& chosen) {
    return CurrentUiService().openFile(request, chosen);
}

bool GetSaveFileName(const SaveFileRequest& request, std::filesystem::path& chosen) {
    return CurrentUiService().saveFile(request, chosen);
}

bool BrowseForFolder(const std::wstring& title, std::filesystem::path& chosen) {
    return CurrentUiService().browseFolder(title, chosen);
}

bool UiService::startProgram(const std::filesystem::path& program) {
    const std::string file = program.string();
    char* const argv[] = {const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = 0;
    // No shell: the path is taken as it is. Nobody waits for the program; a thread reaps it.
    if (posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // Without waitpid the ended child would stay a zombie. The pid is captured by value because
    // this function can return before the program ends.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

bool StartProgram(const std::filesystem::path& program) { return CurrentUiService().startProgram(program); }

bool PlayTvnSound(const wchar_t* name) {
    // The name "beep" gives TVN_Sound/beep.wav.
    const std::wstring file = std::wstring(L"TVN_Sound/") + (name ? name : L"") + L".wav";
    return PlaySoundW(file.c_str());
}

}  // namespace win32
