// DisplayTVNErrorMessage: which text each code shows, through a recording UI service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TVNSVII/TVNSVIIDevice.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

// Gives the tests the facade fields that the composed texts read.
class CTVNSVIIDeviceTestPeer {
public:
    static void SetWorkFolder(CTVNSVIIDevice& d, const std::wstring& folder) {
        // std::size takes the capacity from the array type, so this stops compiling if workFolder
        // ever becomes a pointer.
        win32::CopyToWideBuffer(d.workFolder, std::size(d.workFolder), folder);
    }
    static void SetAccessoryId(CTVNSVIIDevice& d, uint32_t id) { d.accessoryId = id; }
    static void SetAdmCutoffIntensity(CTVNSVIIDevice& d, float value) { d.admCutoffIntensity = value; }
};

}  // namespace TVNSVII

namespace {

using Peer = TVNSVII::CTVNSVIIDeviceTestPeer;

struct Box {
    std::wstring text, caption;
    uint32_t flags;
};

class RecordingUi final : public win32::UiService {
public:
    int messageBox(const std::wstring& text, const std::wstring& caption, uint32_t flags) override {
        // Keeps the arguments and answers at once, so no test waits for someone to close a window.
        boxes.push_back({text, caption, flags});
        return win32::IDOK;
    }
    bool playSound(const std::wstring&) override { return true; }
    std::vector<Box> boxes;
};

class DisplayMessage : public ::testing::Test {
protected:
    void SetUp() override {
        // The service is registered by address and the recorder belongs to the fixture, so
        // TearDown has to unregister it before the fixture is destroyed.
        win32::SetUiService(&ui);
        Peer::SetWorkFolder(device, L"/srv/tracker/prm");
        Peer::SetAccessoryId(device, 4711);
    }
    void TearDown() override { win32::SetUiService(nullptr); }

    // The one box a call showed.
    std::wstring Shown(int code) {
        // Clearing first makes the count apply to this call alone, even when a test calls Shown
        // several times.
        ui.boxes.clear();
        device.DisplayTVNErrorMessage(code);
        EXPECT_EQ(ui.boxes.size(), 1u) << code;
        // The size check above does not stop the function, and back() on an empty vector is
        // undefined, so a missing box yields a marker text that fails the caller's comparison.
        return ui.boxes.empty() ? L"<none>" : ui.boxes.back().text;
    }

    RecordingUi ui;
    TVNSVII::CTVNSVIIDevice device;
};

// Zero opens no box at all, unlike a code without text such as 836, which opens an empty one.
TEST_F(DisplayMessage, CodeZeroShowsNothing) {
    device.DisplayTVNErrorMessage(0);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(DisplayMessage, BoxIsAWarningCaptionedTvnErrorMessage) {
    device.DisplayTVNErrorMessage(359);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, L"TVN Error Message");
    EXPECT_EQ(ui.boxes[0].flags, 0x50030u);
    EXPECT_EQ(ui.boxes[0].text,
              L"Cannot start new TVN Laser Tracker operation because other task is already running.");
}

// Built-in texts win over the table; "%d" ones carry the code.
TEST_F(DisplayMessage, BuiltInTexts) {
    // Codes 20 and 473 share one text without a number, while 26, 43, 409, 510 and 551 show their
    // own code in parentheses.
    struct Case {
        int code;
        const wchar_t* text;
    } cases[] = {
        {20, L"One of the measurement parameters is out of valid range!"},
        {473, L"One of the measurement parameters is out of valid range!"},
        {26, L"TVN device is not detected or the device is not initialized correctly (26)!"},
        {43, L"Nest reading function has resulted in an error (43)!"},
        {409, L"Tracker homing function has failed with an error (409)!"},
        {510, L"Accessory measurement is out of valid range (510)!"},
        {551, L"Error in parsing TVN Laser Tracker accessory PRM file (551)!"},
        {526, L"Accessory measurement could not be started. Please try again."},
        {702, L"Triggering mode cannot be started.Check the accessory or external trigger source "
              L"for proper connection."},
        {806, L"This TVN Laser Tracker does not have Ostrel Camera!"},
        {820, L"TVN Laser Tracker homing operation failed during Virtual Level!"},
        {828, L"Accessory tip is not defined."},
        {829, L"The application failed to get response from TVN Laser Tracker"},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(c.code), c.text) << c.code;
}

TEST_F(DisplayMessage, ComposedTextsNameTheFolderAndFile) {
    EXPECT_EQ(Shown(326),
              L"TVN Laser Tracker Application installation directory may have an unidentified folder "
              L"called 'bak'. Delete it and retry your operation(#326)(/srv/tracker/prm)");
    // The path is the work folder, a slash and a file name built from the accessory id. The id
    // comes first in "4711-Nexil.prm" but follows a prefix in "Tg4711.prm", so the name pattern
    // depends on the code.
    EXPECT_EQ(Shown(512), L"Probe prm file is not found.\n(/srv/tracker/prm/4711-Nexil.prm)");
    EXPECT_EQ(Shown(550), L"PNT PRM file is not found.\n(/srv/tracker/prm/Tg4711.prm)");
    EXPECT_EQ(Shown(570), L"Quarlex calibration file is not found.\n(/srv/tracker/prm/4711-Quarl.txt)");
}

TEST_F(DisplayMessage, LowAdmIntensityNamesTheCutoff) {
    // No cutoff has been set yet, so 0.150000 is the value a new device starts with, printed with
    // six decimals.
    EXPECT_EQ(Shown(407),
              L"TVN Laser Tracker ADM intensity is low.The minimum ADM intensity for this TVN Laser "
              L"Tracker device is 0.150000.");
    Peer::SetAdmCutoffIntensity(device, 0.3f);
    // The first sentence, up to and including "low.", is 39 characters long, so the rest begins
    // with the sentence that names the cutoff. 0.3f is not exact in binary but rounds to 0.300000
    // at six decimals.
    EXPECT_EQ(Shown(407).substr(39), L"The minimum ADM intensity for this TVN Laser Tracker device is 0.300000.");
}

// Texts with format-like characters are shown as they stand; a code without any text shows
// an empty box.
TEST_F(DisplayMessage, OtherCodesShowTheTableTextUnformatted) {
    EXPECT_EQ(Shown(385), L"The set point of environment for air humidity is too low. The range should be "
                          L"between 1% and 100%.");
    // Code 407 fills a number into this same sentence, but 412 takes the table text directly, so
    // its %f stays visible.
    EXPECT_EQ(Shown(412), L"The minimum ADM intensity for this TVN Laser Tracker device is %f.");
    EXPECT_EQ(Shown(836), L"");
    EXPECT_EQ(Shown(-3), L"");
}

TEST_F(DisplayMessage, FolderWithFormatCharactersIsShownAsItStands) {
    // The folder must be inserted as data. If the finished text were used as a format again, %s
    // and %d would read arguments that do not exist.
    Peer::SetWorkFolder(device, L"/tmp/100%s %d");
    EXPECT_EQ(Shown(570), L"Quarlex calibration file is not found.\n(/tmp/100%s %d/4711-Quarl.txt)");
}

}  // namespace
