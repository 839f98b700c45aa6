// The stylus verification and global compensation dialogs drawn by the FLTK view under a display
// (Xvfb in CI), against scripted devices: each runs modally on a thread of its own, is checked
// on a screenshot (its size and a known colour) and ends with Escape. Skipped without a display
// or without the screenshot tools.
#include <gtest/gtest.h>

#include <thread>

#include "PollUntil.h"
#include "ScreenShot.h"
#include "VerifyFakes.h"
#include "dialogs/KelvaneVerifyDlg.h"
#include "dialogs/KvGlbMod.h"
#include "mfcview/View.h"

// The toolkit's font and display libraries keep caches for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    // Read by LeakSanitizer, one pattern per line. A leak is ignored when its stack passes through
    // a matching library, so leaks from the dialogs alone are still reported.
    return "leak:libfontconfig\nleak:libX11\nleak:libfltk\nleak:libXft\n";
}

namespace {

using dialogtest::Image;

// Runs `dialog` modally under the view, hands its screenshot to `check`, then presses Escape.
int ShowAndShoot(mfc::CDialog& dialog, const std::string& name, const std::function<bool(const Image&)>& good,
                 Image& shot) {
    // Written on the modal thread and read only after the join, so it needs no atomic.
    int result = 0;
    // DoModal blocks until the dialog ends, which leaves this thread free to take the screenshot
    // and send the key.
    std::thread modal([&] { result = dialog.DoModal(); });
    // If no window appears in time, the shot stays as the caller passed it, but Escape is still
    // sent so that the join can return.
    if (tvntest::PollUntil([&] { return mfcview::WindowId(dialog) != 0; }, 20000)) {
        tvntest::PollUntil([&] {
            // A window can exist before it is painted, so the shot is retaken until the check
            // accepts it. The last attempt stays in `shot`, and the caller tests it again to
            // report a failure.
            shot = dialogtest::Shot(mfcview::WindowId(dialog), name);
            return good(shot);
        }, 20000);
    }
    {
        // The dialog is running on the other thread, so it is touched only under the UI lock. The
        // inner scope releases the lock before the join, as the modal loop may need it to finish.
        mfc::UiGuard ui(mfc::UiLock());
        dialog.UserKey(mfc::VK_ESCAPE);
    }
    // Must come before returning: the dialog is a local of the caller, and the thread still uses
    // it until DoModal ends.
    modal.join();
    return result;
}

// Starts the view for each test and stops it afterwards. A skip or a failed start in SetUp keeps
// the test body from running, but googletest still calls TearDown, so Stop is also reached when
// the view was never started.
class StylusView : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dialogtest::CanShoot()) GTEST_SKIP() << "no display or no screenshot tools";
        ASSERT_TRUE(mfcview::StartIfDisplay());
    }
    void TearDown() override { mfcview::Stop(); }
    // Reads a rectangle under the UI lock and returns it by value, so nothing belonging to the
    // dialog is used once the lock is released.
    static mfc::Rect Locked(const std::function<mfc::Rect()>& read) {
        mfc::UiGuard ui(mfc::UiLock());
        return read();
    }
};

TEST_F(StylusView, TheVerificationDialogShowsItsSmrRowsWithTheLastHighlighted) {
    dialogtest::VerifyScript s;
    s.record.operationMode = 2;
    s.lists.append(TVNSVII::F_VECTOR3{{1.0f, 2.0f, 3.0f}}, {});
    // The second row is the last one, so it is the one expected to carry the teal highlight.
    s.lists.append(TVNSVII::F_VECTOR3{{4.0f, 5.0f, 6.0f}}, {});
    TVNSVII::CKelvaneVerifyDlg dialog(std::make_unique<dialogtest::FakeVerifyServices>(s), nullptr);
    // Taken before the dialog runs, because the screenshot check needs the area to search from its
    // first attempt.
    const mfc::Rect list = Locked([&] { return dialog.Control(TVNSVII::CKelvaneVerifyDlg::kList).rect; });
    Image shot;
    const int result = ShowAndShoot(dialog, "verification", [&](const Image& i) {
        // The width is tested first so that an empty shot is not searched for the colour.
        return i.width > 0 && dialogtest::HasColour(i, list, TVNSVII::CKelvaneVerifyDlg::kTeal);
    }, shot);
    EXPECT_EQ(result, mfc::IDCANCEL);
    const mfc::Rect rect = Locked([&] { return dialog.GetWindowRect(); });
    EXPECT_EQ(shot.width, rect.width());
    EXPECT_EQ(shot.height, rect.height());
    EXPECT_TRUE(dialogtest::HasColour(shot, list, TVNSVII::CKelvaneVerifyDlg::kTeal));
}

TEST_F(StylusView, TheGlobalCompensationDialogPaintsTheLivePositionInBlue) {
    // Scripted device that supplies a live position and nothing more: the probe is never tracked,
    // no reference point is reached and no task event or success is reported, so the dialog has no
    // measurement to act on while it is photographed.
    struct Live final : public TVNSVII::GlobalCompServices {
        int getRTDataAndClearLatch(TVNSVII::REALTIME_INFO& r) override {
            // Clears the whole record on every call, so only the fields set below differ from
            // zero.
            r = {};
            r.operationMode = 2;
            r.y = 4000.0f;
            return 0;
        }
        void setButtonLevelMode(bool) override {}
        void clearButtonLatch() override {}
        void setCompensationActive(bool) override {}
        bool isTrackLedSequencePending() override { return false; }
        void setGlobalCompActive(bool) override {}
        void clearScanFlags() override {}
        void clearAccMeasureFlag() override {}
        void stopKVScan() override {}
        bool isVirtualLevelDone() override { return true; }
        void resetGlobalCompPointIndex() override {}
        bool isProbeTracked(const TVNSVII::REALTIME_INFO&) override { return false; }
        bool isAtReferencePoint(const TVNSVII::REALTIME_INFO&, int) override { return false; }
        int SetTask(int32_t, const void*) override { return 0; }
        bool IsTaskSuccessful(int&, bool&) override { return false; }
        int AbortTask() override { return 0; }
        int RuledOptimization(double, double, double, double*) override { return 1; }
        int CheckAccuracy(double, double, double, double*, double*) override { return 1; }
        int setKVSysParam(const double*) override { return 0; }
        bool isTaskEventSet() override { return false; }
        void resetTaskEvent() override {}
        bool hasProbe() override { return true; }
        void ResetCalibParam() override {}
        void getSysParam(double*) override {}
        void updateGlbParam(const double*) override {}
        void setSysParam(const double*) override {}
        int UpdateCalibrateFile() override { return 0; }
        std::wstring prmFilePath() override { return {}; }
        void GlbLogInfo(const std::wstring&) override {}
    };
    CKvGlbMod dialog(std::make_unique<Live>());
    // The blue is looked for only inside the first value's rectangle, so the same colour elsewhere
    // in the dialog cannot satisfy the check.
    const mfc::Rect value = Locked([&] { return dialog.Control(CKvGlbMod::kFirstValue).rect; });
    Image shot;
    const int result = ShowAndShoot(dialog, "global-compensation", [&](const Image& i) {
        return i.width > 0 && dialogtest::HasColour(i, value, CKvGlbMod::kBlue);
    }, shot);
    // Escape ends the dialog as a cancel, which also shows that it was still running when the key
    // arrived.
    EXPECT_EQ(result, mfc::IDCANCEL);
    const mfc::Rect rect = Locked([&] { return dialog.GetWindowRect(); });
    EXPECT_EQ(shot.width, rect.width());
    EXPECT_EQ(shot.height, rect.height());
    EXPECT_TRUE(dialogtest::HasColour(shot, value, CKvGlbMod::kBlue));
}

}  // namespace
