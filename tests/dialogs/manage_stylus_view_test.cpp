// The stylus selection dialog opened through a facade connected to the simulated controller
// with a KV3 probe, drawn by the FLTK view under a display (Xvfb in CI): the window is found by
// its caption, checked on a screenshot (its size, the selected row's teal, the other row's blue
// text on white) and closed with Escape, after which the facade answers 0. Skipped without a
// display or without the screenshot tools.
#include <string>
#include <thread>

#include "ConnectedKV3.h"
#include "PollUntil.h"
#include "ScreenShot.h"
#include "dialogs/ManageStylusDlg.h"
#include "mfc/Kits.h"
#include "mfcview/View.h"

// The toolkit's font and display libraries keep caches for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libX11\nleak:libfltk\nleak:libXft\n";
}

namespace {

using dialogtest::HasColour;
using dialogtest::Image;
using dialogtest::Output;
using TVNSVII::CManageStylusDlg;

class StylusSelectionView : public dialogtest::ConnectedKV3 {
protected:
    void SetUp() override {
        if (!dialogtest::CanShoot()) GTEST_SKIP() << "no display or no screenshot tools";
        ConnectAt(tvntest::addresses::kStylusSelectionView);
    }
    void TearDown() override {
        dialogtest::ConnectedKV3::TearDown();
        mfcview::Stop();
    }
};

TEST_F(StylusSelectionView, OpensOnAKV3ProbeAndEscapeEndsTheCallWithZero) {
    int result = -1;
    std::thread call([&] { result = device_.openAccOffsetDlg(); });
    std::string id;
    const bool found = tvntest::PollUntil([&] {
        id = Output("xdotool search --name '^Select Accessory Stylus$' 2>/dev/null | head -n 1");
        return !id.empty();
    }, 60000);
    Image shot;
    mfc::Rect window, list;
    if (found) {
        {
            mfc::UiGuard ui(mfc::UiLock());
            window = mfc::DluToPixels(mfc::Rect{0, 0, 410, 237});
            list = mfc::DluToPixels(mfc::Rect{7, 7, 7 + 326, 7 + 223});
        }
        // The nominal file's current stylus is selected: white on teal, the other row on white.
        tvntest::PollUntil([&] {
            shot = dialogtest::Shot(std::stoul(id), "stylus-selection");
            return shot.width > 0 && HasColour(shot, list, CManageStylusDlg::kWhite) &&
                   HasColour(shot, list, CManageStylusDlg::kBlue) && HasColour(shot, list, mfc::kSelectedRow);
        }, 20000);
        // Escape, sent to the window until it has gone.
        tvntest::PollUntil([&] {
            dialogtest::Succeeds("xdotool key --window " + id + " Escape");
            return Output("xdotool search --name '^Select Accessory Stylus$' 2>/dev/null").empty();
        }, 30000);
    }
    call.join();
    ASSERT_TRUE(found);
    EXPECT_EQ(result, TVNSVII::TVN_OK);
    EXPECT_EQ(shot.width, window.width());
    EXPECT_EQ(shot.height, window.height());
    EXPECT_TRUE(HasColour(shot, list, CManageStylusDlg::kWhite));
    EXPECT_TRUE(HasColour(shot, list, CManageStylusDlg::kBlue));
    EXPECT_TRUE(HasColour(shot, list, mfc::kSelectedRow));
}

}  // namespace
