// The wireless signal window, the calibration criteria dialog and the add-stylus dialog,
// headless: driven through their control ids, timers on the virtual clock, message boxes
// through the UI service.
#include <gtest/gtest.h>

#include "FakeSources.h"
#include "dialogs/ProbeWirelessStrength.h"
#include "dialogs/StylusDlg.h"
#include "dialogs/TipOffsetCalibCriteria.h"
#include "win32/clock.h"

namespace {

using dialogtest::SignalScript;
using TVNSVII::CProbeWirelessStrength;
using TVNSVII::CStylusDlg;
using TVNSVII::CTipOffsetCalibCriteria;

// Holds the modal driver in place for exactly its own lifetime. Clearing it in the destructor
// matters because the step function captures locals of RunWith by reference, and a driver left
// installed would reach into a dead stack frame during the next modal dialog.
struct Scripted {
    explicit Scripted(std::function<bool(mfc::CDialog&)> step) { mfc::SetModalDriver(std::move(step)); }
    ~Scripted() { mfc::SetModalDriver(nullptr); }
};

// Runs the dialog modally with `steps`, one per idle turn; then the dialog is cancelled.
int RunWith(mfc::CDialog& dialog, std::vector<std::function<void(mfc::CDialog&)>> steps) {
    // Declared before the script so that it outlives the driver that counts with it.
    std::size_t next = 0;
    // Returning false means no steps are left, and that is what cancels a dialog still open. A
    // refused OK therefore shows up as IDCANCEL: the single step runs on the first call, the
    // dialog stays open, and the second call finds next at 1 and gives up.
    Scripted script([&](mfc::CDialog& d) {
        if (next >= steps.size()) return false;
        // The index moves on before the step's body runs, so a step is never started twice, even
        // if it re-enters the driver.
        steps[next++](d);
        return true;
    });
    return dialog.DoModal();
}

// Fixture for the modeless signal window. No modal driver is involved: a test edits the shared
// script s_, calls Tick and reads the controls back.
class Wireless : public ::testing::Test {
protected:
    Wireless() : installed_(clock_) {}
    std::unique_ptr<CProbeWirelessStrength> Open() {
        // The source is built on s_, so a change to the script after opening is seen at the next
        // tick by each window already open.
        auto d = std::make_unique<CProbeWirelessStrength>(std::make_unique<dialogtest::FakeSignalSource>(s_), nullptr);
        d->Create(CProbeWirelessStrength::kTemplateId, nullptr);
        d->ShowWindow(mfc::SW_SHOW);
        return d;
    }
    void Tick() {
        // The clock moves a whole period before messages are pumped, so the timer is already due
        // when the queue is processed. No real time passes.
        clock_.advance(CProbeWirelessStrength::kPeriodMs);
        mfc::PumpMessages();
    }
    // Must stay declared before installed_: members are constructed in this order and destroyed in
    // reverse, so the clock exists for as long as it is installed.
    win32::VirtualClock clock_{100};
    win32::ScopedClock installed_;
    SignalScript s_;
};

TEST_F(Wireless, LevelGivesPositionAndColour) {
    auto d = Open();
    // A reference, not a copy, so the checks in the loop below see the state after each tick.
    const mfc::ControlState& bar = d->Control(CProbeWirelessStrength::kSignalBar);
    EXPECT_EQ(bar.progress.low, 0);
    EXPECT_EQ(bar.progress.high, 5);
    EXPECT_TRUE(bar.progress.vertical);
    EXPECT_FALSE(d->Control(CProbeWirelessStrength::kSecondBar).visible);
    EXPECT_FALSE(d->Control(CProbeWirelessStrength::kSecondText).visible);
    EXPECT_EQ(d->Control(CProbeWirelessStrength::kSignalText).text, "Wireless Signal Strength");
    // Colours are COLORREF values with red in the low byte: 0x0000FF is red, 0x00A5FF orange and
    // 0x00FF00 green. Levels 0 to 5 map straight to the position, while 6 and 900 lie above the
    // bar's range and fall back to 0 and red instead of being held at 5.
    const struct {
        uint16_t level;
        int position;
        mfc::COLORREF colour;
    } table[] = {{0, 0, 0x0000FF}, {1, 1, 0x0000FF}, {2, 2, 0x00A5FF}, {3, 3, 0x00A5FF},
                 {4, 4, 0x00FF00}, {5, 5, 0x00FF00}, {6, 0, 0x0000FF}, {900, 0, 0x0000FF}};
    for (const auto& row : table) {
        s_.level = row.level;
        Tick();
        EXPECT_EQ(bar.progress.position, row.position) << row.level;
        EXPECT_EQ(bar.progress.colour, row.colour) << row.level;
    }
    // A failed read keeps the bar on the previous record.
    s_.level = 4;
    Tick();
    // The level changes together with the failure, so a bar that used the record anyway would drop
    // to 1 and be noticed.
    s_.level = 1;
    s_.readResult = 1;
    Tick();
    EXPECT_EQ(bar.progress.position, 4);
}

TEST_F(Wireless, OnlyModels360And400MoveTheBarAndANotConnectedDeviceGetsNoTimer) {
    // Level 4 would move the bar if this model were accepted, so position 0 shows that the model
    // was refused, not that the signal was missing.
    s_.model = 331;
    s_.level = 4;
    auto d = Open();
    Tick();
    EXPECT_EQ(d->Control(CProbeWirelessStrength::kSignalBar).progress.position, 0);
    s_.model = 360;
    auto nexil = Open();
    Tick();
    EXPECT_EQ(nexil->Control(CProbeWirelessStrength::kSignalBar).progress.position, 4);
    // The connection is looked at when a window opens: the one opened earlier keeps its timer, and
    // only the new one goes without.
    s_.connected = false;
    auto idle = Open();
    EXPECT_FALSE(idle->HasTimer(CProbeWirelessStrength::kTimer));
    EXPECT_TRUE(nexil->HasTimer(CProbeWirelessStrength::kTimer));
    // Closing stops the timer and destroys the window; the object stays.
    nexil->UserClose();
    EXPECT_FALSE(nexil->IsWindow());
    EXPECT_FALSE(nexil->HasTimer(CProbeWirelessStrength::kTimer));
}

TEST_F(Wireless, SizeRuleFromTheReferenceWindowClampedAndTheScreenWithoutOne) {
    const mfc::Rect placed{10, 20, 30, 40};
    // The sides are crossed: width comes from the reference height (1080 / 2 - 120 = 420) and
    // height from its width (1920 / 2 - 65 = 895). The top left corner is kept from the placed
    // rectangle.
    EXPECT_EQ(CProbeWirelessStrength::SizeFor(placed, {0, 0, 1920, 1080}), (mfc::Rect{10, 20, 10 + 420, 20 + 895}));
    // Here the rule gives 50 - 120 = -70 and 50 - 65 = -15, so both sides are raised to 60 and the
    // corner lands at 10 + 60 and 20 + 60.
    EXPECT_EQ(CProbeWirelessStrength::SizeFor(placed, {0, 0, 100, 100}), (mfc::Rect{10, 20, 70, 80}));
    auto d = Open();  // no parent: the screen
    const mfc::Rect screen = mfc::ScreenRect();
    EXPECT_EQ(d->GetWindowRect().width(), screen.height() / 2 - 120);
    EXPECT_EQ(d->GetWindowRect().height(), screen.width() / 2 - 65);
    EXPECT_EQ(d->GetIconId(), mfc::kIconId);
}

TEST(CalibrationCriteria, ShowsSixDecimalsAndAcceptsOnlyTheRange) {
    CTipOffsetCalibCriteria shown(0.12f, 0.3f, 0, nullptr);
    EXPECT_EQ(RunWith(shown, {[](mfc::CDialog& d) {
                  EXPECT_EQ(d.GetDlgItemText(CTipOffsetCalibCriteria::kShakingEdit), "0.120000");
                  EXPECT_EQ(d.GetDlgItemText(CTipOffsetCalibCriteria::kErrorEdit), "0.300000");
                  d.UserClick(mfc::IDOK);
              }}),
              mfc::IDOK);
    EXPECT_EQ(shown.m_shakingTolerance, 0.12f);  // as parsed from the shown text
    EXPECT_EQ(shown.m_errorTolerance, 0.3f);

    // Both ends of the range belong to it: 0.1 and 2.0 pass, 0.09 and 2.01 do not. Each refused
    // row has one bad field only, with the other at 1, so exactly one message is expected.
    const struct {
        const char* shaking;
        const char* error;
        int result;
    } table[] = {{"0.1", "2.0", mfc::IDOK}, {"0.09", "1", mfc::IDCANCEL}, {"1", "2.01", mfc::IDCANCEL},
                 {"x", "1", mfc::IDCANCEL}};
    for (const auto& row : table) {
        // A new recorder for each row keeps the count of boxes from carrying over.
        dialogtest::BoxRecorder boxes;
        CTipOffsetCalibCriteria d(0.5f, 0.5f, 0, nullptr);
        const int result = RunWith(d, {[&](mfc::CDialog& w) {
                                           w.UserClick(CTipOffsetCalibCriteria::kOverrideCheck);  // no effect
                                           w.UserType(CTipOffsetCalibCriteria::kShakingEdit, row.shaking);
                                           w.UserType(CTipOffsetCalibCriteria::kErrorEdit, row.error);
                                           w.UserClick(mfc::IDOK);
                                       }});
        EXPECT_EQ(result, row.result) << row.shaking << " " << row.error;
        if (row.result == mfc::IDOK) {
            EXPECT_EQ(d.m_shakingTolerance, 0.1f);
            EXPECT_EQ(d.m_errorTolerance, 2.0f);
        } else {
            // Refused with the standard message, the dialog stayed open, then was cancelled.
            EXPECT_EQ(boxes.boxes.size(), 1u);
            // Neither member is written on a refusal, not even the one whose own text was in
            // range, such as the 1 typed beside 0.09.
            EXPECT_EQ(d.m_shakingTolerance, 0.5f);
            EXPECT_EQ(d.m_errorTolerance, 0.5f);
        }
    }
}

class AddStylus : public ::testing::Test {
protected:
    // Length 100, tip ID OEM and diameter 0 are all acceptable, so a test using this dialog can
    // only be stopped by the position that has not been chosen.
    CStylusDlg d_{nullptr, 0, 100.0, "OEM", 0.0f, false, false};
    dialogtest::BoxRecorder boxes_;
};

TEST_F(AddStylus, OkWithoutAPositionCancelsEvenWithValidFields) {
    EXPECT_EQ(RunWith(d_, {[](mfc::CDialog& w) {
                  EXPECT_EQ(w.GetWindowText(), "Add Stylus");
                  EXPECT_EQ(w.GetDlgItemText(CStylusDlg::kLengthEdit), "100");
                  EXPECT_EQ(w.GetDlgItemText(CStylusDlg::kTipIdEdit), "OEM");
                  // The horizontal picture is visible before any button is clicked, so a visible
                  // picture does not mean that a position is set.
                  EXPECT_TRUE(w.FindControl(CStylusDlg::kHorizontalPicture)->visible);
                  EXPECT_FALSE(w.FindControl(CStylusDlg::kVerticalPicture)->visible);
                  w.UserClick(mfc::IDOK);
              }}),
              mfc::IDCANCEL);
    // A missing position is silent, unlike a field out of range, which brings up one box.
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(AddStylus, PositionButtonsSetPositionAndPictureAndLeaveTheDefaultCheck) {
    const struct {
        int button;
        uint32_t position;
        int picture;
    } table[] = {{CStylusDlg::kHorizontal, 3, CStylusDlg::kHorizontalPicture},
                 {CStylusDlg::kVertical, 2, CStylusDlg::kVerticalPicture}};
    for (const auto& row : table) {
        // The sixth argument is what ticks the default check. It is true here so that a position
        // button clearing it would be caught.
        CStylusDlg d(nullptr, 0, 100.0, "OEM", 0.0f, true, false);
        EXPECT_EQ(RunWith(d, {[&](mfc::CDialog& w) {
                      w.UserClick(row.button);
                      for (const int p : {CStylusDlg::kHorizontalPicture, CStylusDlg::kVerticalBottomPicture,
                                          CStylusDlg::kVerticalPicture})
                          EXPECT_EQ(w.FindControl(p)->visible, p == row.picture);
                      EXPECT_EQ(w.FindControl(CStylusDlg::kDefaultCheck)->check, 1);
                      // Vertical_Bottom is disabled: a click does nothing.
                      w.UserClick(CStylusDlg::kVerticalBottom);
                      w.UserClick(mfc::IDOK);
                  }}),
                  mfc::IDOK);
        EXPECT_EQ(d.m_position, row.position);
    }
}

TEST_F(AddStylus, FieldRangesAndTheTipIdLimit) {
    // Length is accepted at 1 and 1000 and refused at 0.5. Diameter is accepted at 0 and 99.999
    // and refused at -0.1 and at 100 itself.
    const struct {
        const char* length;
        const char* diameter;
        bool accepted;
    } table[] = {{"1", "0", true}, {"1000", "99.999", true}, {"0.5", "1", false}, {"10", "-0.1", false},
                 {"10", "100", false}};
    for (const auto& row : table) {
        CStylusDlg d(nullptr, 0, 100.0, "OEM", 0.0f, false, false);
        // The recorder belongs to the fixture and outlives a row. Without this the second refused
        // row would count two boxes.
        boxes_.boxes.clear();
        const int result = RunWith(d, {[&](mfc::CDialog& w) {
                                           // A position has to be chosen first, or OK would cancel
                                           // before the typed values could decide the result.
                                           w.UserClick(CStylusDlg::kVertical);
                                           w.UserType(CStylusDlg::kLengthEdit, row.length);
                                           w.UserType(CStylusDlg::kDiameterEdit, row.diameter);
                                           // Eight characters are typed and the edit keeps the
                                           // first six.
                                           w.UserType(CStylusDlg::kTipIdEdit, "T1234567");
                                           EXPECT_EQ(w.GetDlgItemText(CStylusDlg::kTipIdEdit), "T12345");
                                           w.UserClick(mfc::IDOK);
                                       }});
        EXPECT_EQ(result, row.accepted ? mfc::IDOK : mfc::IDCANCEL) << row.length << " " << row.diameter;
        // Typing the ID checked silently; only OK reported.
        EXPECT_EQ(boxes_.boxes.size(), row.accepted ? 0u : 1u);
        if (row.accepted) {
            EXPECT_EQ(d.m_tipId, "T12345");
            EXPECT_EQ(d.m_length, std::stod(row.length));
        } else {
            // The length stays as constructed even in the rows where 10 was valid and only the
            // diameter was refused.
            EXPECT_EQ(d.m_length, 100.0);
        }
    }
}

TEST_F(AddStylus, AGivenNegativeDiameterIsReportedOnOk) {
    CStylusDlg d(nullptr, 0, 100.0, "OEM", -1.0f, false, false);
    RunWith(d, {[](mfc::CDialog& w) {
        // Needed to reach the diameter check, since OK without a position ends with no box at all.
        w.UserClick(CStylusDlg::kHorizontal);
        w.UserClick(mfc::IDOK);
    }});
    // Fatal on purpose: the lines below index the first box, which must exist.
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, L"Tip diameter cannot be a negative value.");
    EXPECT_EQ(boxes_.boxes[0].caption, L"TVN Error Message");
    EXPECT_EQ(boxes_.boxes[0].flags, win32::MB_ICONWARNING | win32::MB_SETFOREGROUND | win32::MB_TOPMOST);
}

}  // namespace
