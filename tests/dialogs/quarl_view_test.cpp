// The scanner calibration dialog opened through the controller of a facade connected to the
// simulated tracker, drawn by the FLTK view under a display (Xvfb in CI): it shows "Quarl
// Calibration" at its template's size with its green prompt, Escape ends it and the call answers
// 0. Skipped without a display or without the screenshot tools.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ConnectedKV3.h"
#include "PollUntil.h"
#include "ScreenShot.h"
#include "TVNSVII/DevController.h"
#include "dialogs/QuarlCalibDlg.h"
#include "mfcview/View.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libX11\nleak:libfltk\nleak:libXft\n";
}

namespace {

using TVNSVII::CQuarlCalibDlg;
using dialogtest::Output;

class QuarlCalibView : public dialogtest::ConnectedKV3 {
protected:
    void SetUp() override {
        if (!dialogtest::CanShoot()) GTEST_SKIP() << "no display or no screenshot tools";
        ConnectAt(tvntest::addresses::kQuarlCalibView);
    }
    void TearDown() override {
        mfcview::Stop();
        dialogtest::ConnectedKV3::TearDown();
    }
};

TEST_F(QuarlCalibView, ShowsTheDialogAndEscapeEndsIt) {
    TVNSVII::CTVNSVIIDeviceTestPeer::setAccessoryModel(device_, TVNSVII::TVN_QUARL);
    std::atomic<int> result{-1};
    std::thread opener([&] { result = TVNSVII::CDevController(&device_).openQLCalibDlg(); });
    std::string id;
    const bool shown = tvntest::PollUntil([&] {
        id = Output("xdotool search --name '^Quarl Calibration$' 2>/dev/null | head -n 1");
        return !id.empty();
    });
    if (shown) {
        mfc::Rect size, top;
        {
            mfc::UiGuard ui(mfc::UiLock());
            size = mfc::DluToPixels({0, 0, 390, 420});
            top = mfc::DluToPixels({7, 15, 7 + 376, 15 + 23});
        }
        dialogtest::Image shot;
        tvntest::PollUntil([&] {
            shot = dialogtest::Shot(std::stoul(id), "quarl-calibration");
            return dialogtest::HasColour(shot, top, CQuarlCalibDlg::kGreen);
        }, 20000);
        EXPECT_EQ(shot.width, size.width());
        EXPECT_EQ(shot.height, size.height());
        EXPECT_TRUE(dialogtest::HasColour(shot, top, CQuarlCalibDlg::kGreen));
        EXPECT_TRUE(dialogtest::HasColour(shot, {0, 0, shot.width, shot.height}, mfc::kButtonFace));
    }
    // Escape, again while the window is still there (the first may come before it has focus).
    const bool ended = tvntest::PollUntil([&] {
        if (result != -1) return true;
        dialogtest::Succeeds("xdotool search --name '^Quarl Calibration$' windowfocus --sync key Escape >/dev/null 2>&1");
        return tvntest::PollUntil([&] { return result != -1; }, 2000);
    }, 60000);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(ended);
    opener.join();
    EXPECT_EQ(result, TVNSVII::TVN_OK);
}

}  // namespace
