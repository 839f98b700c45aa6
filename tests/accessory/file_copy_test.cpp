// copyPrmFile: the message, the dialog and the copy into the parameter folder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "PrmFolder.h"
#include "ScriptedUi.h"
#include "device/ControllerFileCopy.h"

namespace {

using accessorytest::ScriptedUi;
using TVNSVII::ControllerFileCopy;
namespace fs = std::filesystem;

// Runs copyPrmFile with a scripted user interface and temporary folders, and checks the expected
// file name, the texts shown, the return code and what is left on disk. ScriptedUi stands in for
// the message box and open dialog: a test queues a path with choose before the call, and reads the
// recorded boxes and dialogs after it. Read returns a file's whole text, or an empty string if it
// cannot be opened.
std::string Read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CopyPrmFile, ExpectedNamesByKind) {
    EXPECT_EQ(ControllerFileCopy::expectedFileName(0, 1234), L"1234-Nexil.prm");
    EXPECT_EQ(ControllerFileCopy::expectedFileName(1, 1234), L"1234-Kelvane.prm");
    EXPECT_EQ(ControllerFileCopy::expectedFileName(2, 1234), L"Tg1234.prm");
    EXPECT_EQ(ControllerFileCopy::expectedFileName(3, 1234), L"1234-Quarl.txt");
    // A kind outside 0 to 3 gives an empty name.
    EXPECT_EQ(ControllerFileCopy::expectedFileName(4, 1234), L"");
}

TEST(CopyPrmFile, CancelledDialogAsksOnceAndAnswersZero) {
    tvntest::PrmFolder folder;
    ScriptedUi ui;
    EXPECT_EQ(ControllerFileCopy::copyPrmFile(0, 1234, folder.wide().c_str()), 0);
    const auto boxes = ui.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"1234-Nexil.prm file not found in: " + folder.wide() +
                                 L". Please choose the location of prm file to be copied to the current directory.");
    EXPECT_EQ(boxes[0].caption, L"TVN Error Message");
    // The mask keeps only the icon bits, so the button flags are not checked.
    EXPECT_EQ(boxes[0].flags & 0xF0u, 0x30u);  // the exclamation icon
    const auto dialogs = ui.dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, L"Open PRM file");
    EXPECT_FALSE(folder.Has("1234-Nexil.prm"));

    ControllerFileCopy::copyPrmFile(3, 1234, folder.wide().c_str());
    // The record spans both calls, so index 1 is this call's dialog.
    EXPECT_EQ(ui.dialogs().at(1).title, L"Open TXT file");
}

TEST(CopyPrmFile, CopiesTheRightFileRefusesOthers) {
    tvntest::PrmFolder folder, elsewhere;
    ScriptedUi ui;
    std::ofstream(elsewhere.path() / "Tg77.prm") << "sensor\n";
    // Needs a case-sensitive file system; otherwise this overwrites Tg77.prm and the later copy
    // would read "other".
    std::ofstream(elsewhere.path() / "tg77.prm") << "other\n";
    // Existing content shows whether a refusal leaves the target alone and a success replaces it.
    std::ofstream(folder.path() / "Tg77.prm") << "old\n";

    ui.choose(elsewhere.path() / "tg77.prm");  // the comparison is exact
    EXPECT_EQ(ControllerFileCopy::copyPrmFile(2, 77, folder.wide().c_str()), ControllerFileCopy::kWrongFile);
    EXPECT_EQ(ui.boxes().back().text, L"Not a valid file.");
    EXPECT_EQ(Read(folder.path() / "Tg77.prm"), "old\n");

    ui.choose(elsewhere.path() / "Tg77.prm");
    EXPECT_EQ(ControllerFileCopy::copyPrmFile(2, 77, folder.wide().c_str()), ControllerFileCopy::kCopied);
    EXPECT_EQ(Read(folder.path() / "Tg77.prm"), "sensor\n");

    // A source that cannot be copied (a folder of that name) leaves nothing behind.
    fs::create_directory(elsewhere.path() / "5-Kelvane.prm");
    // The name matches, so the result is kCopyFailed and not kWrongFile.
    ui.choose(elsewhere.path() / "5-Kelvane.prm");
    EXPECT_EQ(ControllerFileCopy::copyPrmFile(1, 5, folder.wide().c_str()), ControllerFileCopy::kCopyFailed);
    EXPECT_FALSE(folder.Has("5-Kelvane.prm"));
    EXPECT_FALSE(folder.Has("5-Kelvane.prm.copying"));
}

}  // namespace
