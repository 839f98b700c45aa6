// The in-field calibration dialog drawn by the FLTK view under a display (Xvfb in CI), modeless
// beside its parent: a stage whose file is there is drawn in green, and the close box tells the
// parent and hides the dialog. Skipped without a display or without the screenshot tools.
#include <gtest/gtest.h>

#include <fstream>

#include "FakeInfield.h"
#include "PollUntil.h"
#include "PrmFolder.h"
#include "ScreenShot.h"
#include "dialogs/KelvaneInfieldCalDlg.h"
#include "mfcview/View.h"

// The toolkit's font and display libraries keep caches for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libX11\nleak:libfltk\nleak:libXft\n";
}

namespace {

using TVNSVII::CKelvaneInfieldCalDlg;

class Parent final : public mfc::CDialog {
public:
    Parent() : mfc::CDialog(1, nullptr) {}
    ~Parent() override { DestroyWindow(); }
    int closed = 0;

protected:
    void OnMessage(mfc::UINT message, mfc::WPARAM, mfc::LPARAM) override {
        if (message == mfc::WM_CHILD_CLOSED) ++closed;
    }
};

TEST(InfieldView, APresentStageIsGreenAndTheCloseBoxTellsTheParent) {
    if (!dialogtest::CanShoot()) GTEST_SKIP() << "no display or no screenshot tools";
    ASSERT_TRUE(mfcview::StartIfDisplay());
    tvntest::PrmFolder work;
    std::ofstream(work.path() / "RefPt_Bef.txt") << "kept\r\n";
    dialogtest::InfieldScript script;
    script.workFolder = work.path();
    dialogtest::InfieldUi ui;
    Parent parent;
    std::unique_ptr<CKelvaneInfieldCalDlg> dialog;
    mfc::Rect box, rect;
    {
        mfc::UiGuard lock(mfc::UiLock());
        parent.Create(1, nullptr);
        dialog =
            std::make_unique<CKelvaneInfieldCalDlg>(std::make_unique<dialogtest::FakeInfieldServices>(script), &parent);
        dialog->Create(CKelvaneInfieldCalDlg::kTemplateId, &parent);
        dialog->ShowWindow(mfc::SW_SHOW);
        box = dialog->Control(7050).rect;
        rect = dialog->GetWindowRect();
    }
    ASSERT_TRUE(tvntest::PollUntil([&] { return mfcview::WindowId(*dialog) != 0; }, 20000));
    dialogtest::Image shot;
    EXPECT_TRUE(tvntest::PollUntil(
        [&] {
            shot = dialogtest::Shot(mfcview::WindowId(*dialog), "infield");
            return dialogtest::HasColour(shot, box, CKelvaneInfieldCalDlg::kDarkGreen);
        },
        20000));
    EXPECT_EQ(shot.width, rect.width());
    EXPECT_EQ(shot.height, rect.height());

    mfcview::PressCloseBox(*dialog);
    EXPECT_TRUE(tvntest::PollUntil(
        [&] {
            mfc::UiGuard lock(mfc::UiLock());
            return parent.closed == 1 && !dialog->IsWindowVisible();
        },
        20000));
    {
        mfc::UiGuard lock(mfc::UiLock());
        dialog.reset();
    }
    EXPECT_FALSE(script.inFieldMode);
    mfcview::Stop();
}

}  // namespace
