// The attitude window drawn by the FLTK view under a display (Xvfb in CI): opened through a
// facade connected to the simulated controller with a KV3 probe. Each state is checked on a
// screenshot of the window (xwd | xwdtopnm | pnmtopng): its size, its three panels and a known
// pixel colour. Skipped without a display or without the screenshot tools.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "ConnectedKV3.h"
#include "FakeSources.h"
#include "PollUntil.h"
#include "FakeKelvane.h"
#include "dialogs/KelvaneDlg.h"
#include "ScreenShot.h"
#include "dialogs/TipOffsetCalibCriteria.h"
#include "mfcview/View.h"

// The toolkit's font and display libraries keep caches for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libX11\nleak:libfltk\nleak:libXft\n";
}

namespace {

using TVNSVII::CAttAngle;
using dialogtest::CanShoot;
using dialogtest::HasColour;
using dialogtest::Image;
using dialogtest::Near;
using dialogtest::Output;
using dialogtest::Shot;
using dialogtest::Succeeds;

// The three panels stand on the button face, with the window's grey in the 5-pixel gaps.
bool ThreePanels(const Image& image) {
    if (image.width < 10 || image.height < 30) return false;
    const int h = image.height, x = 3;
    for (const int y : {h / 6, h / 2, (5 * h) / 6})
        if (!Near(image.at(x, y), mfc::kButtonFace)) return false;
    for (const int y : {h / 3 - 2, (2 * h) / 3 - 2})
        if (Near(image.at(x, y), mfc::kButtonFace)) return false;
    return true;
}

class AttitudeView : public dialogtest::ConnectedKV3 {
protected:
    void SetUp() override {
        if (!CanShoot()) GTEST_SKIP() << "no display or no screenshot tools";
        ConnectAt(tvntest::addresses::kAttitudeView);
    }
    uint64_t Serial(CAttAngle& w) {
        mfc::UiGuard ui(mfc::UiLock());
        return w.Control(CAttAngle::kTopPanel).paint.serial;
    }
    // Screenshots until one fulfils `good` (the view draws on its own thread).
    Image ShotUntil(unsigned long id, const std::string& name, const std::function<bool(const Image&)>& good) {
        Image image;
        tvntest::PollUntil([&] {
            image = Shot(id, name);
            return good(image);
        }, 20000);
        return image;
    }
};

TEST_F(AttitudeView, ShowsThreePanelsHidesOnCloseAndKeepsTickingUnderAModalDialog) {
    ASSERT_EQ(device_.displayAttitudes(), TVNSVII::TVN_OK);
    ASSERT_TRUE(mfcview::Running());
    CAttAngle* window = Window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(tvntest::PollUntil([&] { return mfcview::WindowId(*window) != 0 && Serial(*window) > 2; }));
    const unsigned long id = mfcview::WindowId(*window);
    EXPECT_EQ(Output("xdotool getwindowname " + std::to_string(id)).rfind("Attitude Angles", 0), 0u);

    mfc::Rect rect, top;
    mfc::COLORREF valueColour = 0;
    {
        mfc::UiGuard ui(mfc::UiLock());
        rect = window->GetWindowRect();
        top = window->Control(CAttAngle::kTopPanel).rect;
        valueColour = window->Control(CAttAngle::kTopPanel).paint.runs[0].colour;
    }
    const Image gauges = ShotUntil(id, "attitude-gauges", [&](const Image& i) {
        return ThreePanels(i) && HasColour(i, top, valueColour);
    });
    EXPECT_EQ(gauges.width, rect.width());
    EXPECT_EQ(gauges.height, rect.height());
    EXPECT_TRUE(ThreePanels(gauges));
    EXPECT_TRUE(HasColour(gauges, top, valueColour));

    // The text page: blue text in the top panel.
    {
        mfc::UiGuard ui(mfc::UiLock());
        window->UserDoubleClick(CAttAngle::kMiddlePanel);
    }
    const Image text = ShotUntil(id, "attitude-text", [&](const Image& i) { return HasColour(i, top, 0xFF2000); });
    EXPECT_TRUE(HasColour(text, top, 0xFF2000));

    // A modal dialog opened from another thread leaves the attitude window ticking.
    TVNSVII::CTipOffsetCalibCriteria criteria(0.1f, 0.2f, 0, nullptr);
    int result = 0;
    std::thread modal([&] { result = criteria.DoModal(); });
    const bool shown = tvntest::PollUntil([&] { return mfcview::WindowId(criteria) != 0; });
    if (shown) {
        mfc::Rect criteriaRect;
        {
            mfc::UiGuard ui(mfc::UiLock());
            criteriaRect = criteria.GetWindowRect();
        }
        const Image dialog = ShotUntil(mfcview::WindowId(criteria), "criteria", [&](const Image& i) {
            return i.width > 0 && Near(i.at(5, 5), mfc::kButtonFace);
        });
        EXPECT_EQ(dialog.width, criteriaRect.width());
        EXPECT_EQ(dialog.height, criteriaRect.height());
    }
    const uint64_t before = Serial(*window);
    const bool ticking = tvntest::PollUntil([&] { return Serial(*window) > before + 3; });
    {
        mfc::UiGuard ui(mfc::UiLock());
        criteria.UserClick(mfc::IDOK);
    }
    modal.join();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ticking);
    EXPECT_EQ(result, mfc::IDOK);

    // The close box hides the window; the facade keeps working and shows it again.
    mfcview::PressCloseBox(*window);
    EXPECT_TRUE(tvntest::PollUntil([&] {
        mfc::UiGuard ui(mfc::UiLock());
        return !window->IsWindowVisible();
    }));
    EXPECT_TRUE(window->IsWindow());
    TVNSVII::REALTIME_INFO record;
    EXPECT_EQ(device_.getRTData(record), TVNSVII::TVN_OK);
    ASSERT_EQ(device_.displayAttitudes(), TVNSVII::TVN_OK);
    EXPECT_EQ(Window(), window);
    EXPECT_TRUE(tvntest::PollUntil([&] { return mfcview::WindowId(*window) != 0; }));
}

// The wireless window's vertical bar in the colour of each level.
TEST(WirelessView, TheBarTakesTheLevelColour) {
    if (!CanShoot()) GTEST_SKIP() << "no display or no screenshot tools";
    ASSERT_TRUE(mfcview::StartIfDisplay());
    dialogtest::SignalScript script;
    script.model = 400;
    TVNSVII::CProbeWirelessStrength window(std::make_unique<dialogtest::FakeSignalSource>(script), nullptr);
    mfc::Rect bar;
    {
        mfc::UiGuard ui(mfc::UiLock());
        window.Create(TVNSVII::CProbeWirelessStrength::kTemplateId, nullptr);
        window.ShowWindow(mfc::SW_SHOW);
        bar = window.Control(TVNSVII::CProbeWirelessStrength::kSignalBar).rect;
    }
    ASSERT_TRUE(tvntest::PollUntil([&] { return mfcview::WindowId(window) != 0; }));
    const unsigned long id = mfcview::WindowId(window);
    const mfc::Rect screen = mfc::ScreenRect();
    const struct {
        uint16_t level;
        mfc::COLORREF colour;
        const char* name;
    } states[] = {{5, 0x00FF00, "wireless-5"}, {3, 0x00A5FF, "wireless-3"}, {1, 0x0000FF, "wireless-1"}};
    for (const auto& state : states) {
        {
            mfc::UiGuard ui(mfc::UiLock());  // read by the window's 500 ms timer on the view's thread
            script.level = state.level;
        }
        const mfc::Rect lower{bar.left + 3, bar.bottom - 8, bar.right - 3, bar.bottom - 3};
        Image shown;
        tvntest::PollUntil([&] {
            shown = Shot(id, state.name);
            return HasColour(shown, lower, state.colour);
        }, 20000);
        EXPECT_EQ(shown.width, screen.height() / 2 - 120) << state.name;
        EXPECT_EQ(shown.height, screen.width() / 2 - 65) << state.name;
        EXPECT_TRUE(HasColour(shown, lower, state.colour)) << state.name;
    }
}

// A dialog opened modally from a handler runs a nested loop on the view's thread: its owner
// takes no input meanwhile, other windows keep ticking.
class Owner : public mfc::CDialog {
public:
    Owner() : mfc::CDialog(1, nullptr) {
        caption_ = "Owner";
        rect_ = mfc::Rect{10, 10, 210, 110};
        OnCommand(10, mfc::BN_CLICKED, [this] {
            child = std::make_unique<TVNSVII::CTipOffsetCalibCriteria>(0.1f, 0.2f, 0, this);
            const int code = child->DoModal();
            result = code;  // the UI lock is held: read under it
        });
    }
    ~Owner() override { DestroyWindow(); }
    std::unique_ptr<TVNSVII::CTipOffsetCalibCriteria> child;
    int result = 0;
    int ticks = 0;

protected:
    void OnTimer(int) override { ++ticks; }
};

TEST(NestedModal, RunsOnTheViewThreadWhileOtherWindowsTick) {
    if (!CanShoot()) GTEST_SKIP() << "no display or no screenshot tools";
    ASSERT_TRUE(mfcview::StartIfDisplay());
    Owner owner, other;
    {
        mfc::UiGuard ui(mfc::UiLock());
        owner.Create(1, nullptr);
        owner.ShowWindow(mfc::SW_SHOW);
        other.Create(1, nullptr);
        other.SetTimer(1, 20);
        owner.PostMessage(mfc::WM_COMMAND, 10);  // the handler runs on the view's thread
    }
    const auto locked = [](auto read) {
        mfc::UiGuard ui(mfc::UiLock());
        return read();
    };
    ASSERT_TRUE(tvntest::PollUntil([&] { return locked([&] { return owner.child && owner.child->IsWindow(); }); }));
    const int before = locked([&] { return other.ticks; });
    EXPECT_TRUE(tvntest::PollUntil([&] { return locked([&] { return other.ticks > before + 3; }); }));
    EXPECT_EQ(locked([&] { return owner.result; }), 0);  // still open
    // The owner's close box does nothing while its modal child runs.
    mfcview::PressCloseBox(owner);
    const int pressed = locked([&] { return other.ticks; });
    EXPECT_TRUE(tvntest::PollUntil([&] { return locked([&] { return other.ticks > pressed + 3; }); }));
    EXPECT_TRUE(locked([&] { return owner.IsWindowVisible(); }));
    {
        mfc::UiGuard ui(mfc::UiLock());
        owner.child->UserClick(mfc::IDOK);
    }
    EXPECT_TRUE(tvntest::PollUntil([&] { return locked([&] { return owner.result == mfc::IDOK; }); }));
}

// The stylus offset calibration dialog drawn with its reference table (the row in use white on
// teal), its up-down arrows raising and lowering the point count, and Escape cancelling it.
TEST(OffsetCalibrationView, DrawsTheTableAndEscapeCancels) {
    if (!CanShoot()) GTEST_SKIP() << "no display or no screenshot tools";
    ASSERT_TRUE(mfcview::StartIfDisplay());
    dialogtest::KelvaneScript script;
    script.references = {TVNSVII::F_VECTOR3{{1, 2, 3}}, TVNSVII::F_VECTOR3{{4, 5, 6}}};
    TVNSVII::CKelvaneDlg dialog(std::make_unique<dialogtest::FakeKelvaneServices>(script), nullptr);
    using TVNSVII::CKelvaneDlg;
    int result = 0;
    std::thread modal([&] { result = dialog.DoModal(); });
    ASSERT_TRUE(tvntest::PollUntil([&] { return mfcview::WindowId(dialog) != 0; }));
    const unsigned long id = mfcview::WindowId(dialog);
    EXPECT_EQ(Output("xdotool getwindowname " + std::to_string(id)), "Accessory Stylus Offset Calibration");
    mfc::Rect rect, table, upDown;
    {
        mfc::UiGuard ui(mfc::UiLock());
        rect = dialog.GetWindowRect();
        table = dialog.Control(CKelvaneDlg::kTable).rect;
        upDown = dialog.Control(CKelvaneDlg::kPointsUpDown).rect;
    }
    Image shown;
    tvntest::PollUntil([&] {
        shown = Shot(id, "offset-calibration");
        return HasColour(shown, table, mfc::kSelectedRow);
    }, 20000);
    EXPECT_EQ(shown.width, rect.width());
    EXPECT_EQ(shown.height, rect.height());
    EXPECT_TRUE(HasColour(shown, table, mfc::kSelectedRow));

    const auto points = [&] {
        mfc::UiGuard ui(mfc::UiLock());
        return dialog.m_pointsRequired;
    };
    const auto click = [&](int y) {
        Succeeds("xdotool mousemove --window " + std::to_string(id) + " " + std::to_string(upDown.left + 4) + " " +
                 std::to_string(y) + " click 1");
    };
    click(upDown.top + 3);  // up: one more
    EXPECT_TRUE(tvntest::PollUntil([&] { return points() == 5; }));
    click(upDown.bottom - 3);  // down: one fewer
    EXPECT_TRUE(tvntest::PollUntil([&] { return points() == 4; }));

    Succeeds("xdotool windowfocus --sync " + std::to_string(id) + " key Escape");
    const bool ended = tvntest::PollUntil([&] {
        mfc::UiGuard ui(mfc::UiLock());
        return dialog.HasEnded();
    });
    if (!ended) {
        mfc::UiGuard ui(mfc::UiLock());
        dialog.EndDialog(mfc::IDOK);  // let the thread go; the check below fails
    }
    modal.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, mfc::IDCANCEL);
    EXPECT_EQ(script.writtenCounts, (std::vector<int32_t>{5, 4}));
}

}  // namespace
