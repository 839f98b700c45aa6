// The stylus verification dialog, headless: a scripted device, timers on the virtual clock,
// boxes, sounds and the save-file dialog through a recording UI service.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "VerifyFakes.h"
#include "dialogs/KelvaneVerifyDlg.h"
#include "win32/clock.h"

namespace {

using dialogtest::VerifyScript;
using TVNSVII::CKelvaneVerifyDlg;
using TVNSVII::D_VECTOR3;
using Dlg = CKelvaneVerifyDlg;
using Step = std::function<void(Dlg&)>;

// Binary mode keeps each CR LF pair as it is on disk, which the byte-for-byte report comparison
// needs. A file that cannot be opened reads as an empty string.
std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test is a list of steps that Run feeds to a modal dialog. The script `s_` stands for the
// device and the task manager, `clock_` for time, and `ui_` records boxes, sounds and file
// dialogs. All three belong to the fixture, so what one Run leaves in them, such as the stored SMR
// points, is there for the next Run in the same test.
class VerifyDialog : public ::testing::Test {
protected:
    // Operation mode 2 with no laser distance error is the state the dialog accepts as tracking,
    // so a test starts ready to measure unless it changes the record.
    VerifyDialog() : installed_(clock_) {
        s_.record.operationMode = 2;
        s_.stylus.setName(u"T1_2.000mm");
    }
    // Run clears the driver itself. This second clearing covers a Run left early by an exception,
    // because the driver refers to Run's local variables.
    ~VerifyDialog() override { mfc::SetModalDriver(nullptr); }

    // Runs the dialog modally, one step per idle turn; cancelled (Escape) after the last.
    int Run(std::vector<Step> steps) {
        // Every Run builds a new dialog on the same script, so anything that survives between two
        // openings has to come from `s_`. The dialog stays in `dialog_` after DoModal, which lets
        // a test look at its destruction separately.
        dialog_ = std::make_unique<Dlg>(std::make_unique<dialogtest::FakeVerifyServices>(s_), nullptr);
        std::size_t next = 0;
        mfc::SetModalDriver([&](mfc::CDialog&) {
            // Returning false once the steps are used up is what ends a dialog that no step has
            // closed, and DoModal then gives IDCANCEL.
            if (next >= steps.size()) return false;
            steps[next++](*dialog_);
            return true;
        });
        const int result = dialog_->DoModal();
        mfc::SetModalDriver(nullptr);
        return result;
    }
    // Moving the clock fires nothing by itself; the pump afterwards delivers the timers that have
    // become due. The default 10 ms is enough for the dialog to look once for a finished
    // measurement.
    void Tick(uint32_t ms = 10) {
        clock_.advance(ms);
        mfc::PumpMessages();
    }
    // Measure SMR, then the measurement completes at `p` with the head at (az, el).
    void MeasureSmr(Dlg& d, D_VECTOR3 p, float az = 0.0f, float el = 0.0f) {
        // The click comes first because it starts the measurement. The angles and the point are
        // set after it and before the tick, since the tick takes the point and stores the head
        // angles with it. The angles stay in the record for later steps.
        d.UserClick(Dlg::kMeasureSmr);
        s_.record.trackerAz = az;
        s_.record.trackerEl = el;
        s_.sigma.push_back(p);
        Tick();
    }
    // One completed probe measurement with its averaged tip.
    void Point(D_VECTOR3 tip, bool fresh = true) {
        // The tip is queued before the event is set, so the tick that sees the event also finds
        // its tip. With `fresh` false the measurement completes without a new tip.
        s_.tips.push_back({tip, fresh});
        s_.eventSet = true;
        Tick();
    }
    static const std::string& Text(Dlg& d, int id) { return d.Control(id).text; }
    static const mfc::ListState& List(Dlg& d) { return d.Control(Dlg::kList).list; }

    // The order of these members matters. `installed_` takes `clock_` in the constructor, so the
    // clock must exist first. `dialog_` comes last and is therefore destroyed first, while the
    // script, the recorder and the clock that it uses are still alive.
    win32::VirtualClock clock_{1000};
    win32::ScopedClock installed_;
    VerifyScript s_;
    dialogtest::UiRecorder ui_;
    std::unique_ptr<Dlg> dialog_;
};

TEST_F(VerifyDialog, OpensEmptyAskingForAnSmrWithTheToleranceOfTheProbeKind) {
    for (const bool qlnx : {false, true}) {
        s_.qlnx = qlnx;
        Run({[&](Dlg& d) {
            for (const int id : {Dlg::kProbeVerify, Dlg::kDeleteSelected, Dlg::kSaveFinish})
                EXPECT_FALSE(d.Control(id).enabled) << id;
            EXPECT_TRUE(d.Control(Dlg::kMeasureSmr).enabled);
            EXPECT_EQ(Text(d, Dlg::kStatus), "Press Measure SMR button to get reference data.");
            // Colours are in the Windows order, blue-green-red from the high byte down, so this is
            // green and 0x0000FF, used for an alarm, is red.
            EXPECT_EQ(d.Control(Dlg::kStatus).label.colour, 0x00FF00u);
            for (const int id : {Dlg::kReferenceX, Dlg::kReferenceY, Dlg::kReferenceZ}) EXPECT_EQ(Text(d, id), " 0.000");
            EXPECT_EQ(Text(d, Dlg::kTipName), "T1_2.000mm");
            // The edit field holds whole micrometres while tolerance() is in millimetres: 75
            // becomes 0.075 and 125 becomes 0.125.
            EXPECT_EQ(Text(d, Dlg::kTolerance), qlnx ? "75" : "125");
            EXPECT_DOUBLE_EQ(d.tolerance(), qlnx ? 0.075 : 0.125);
            EXPECT_TRUE(d.HasTimer(Dlg::kSmrTimer));
            EXPECT_EQ(List(d).columns.size(), 5u);
        }});
    }
    // The SMR measurement cannot be armed: the beam status, and nothing is measured.
    s_.qlnx = false;
    // This failure comes from arming at opening, before any click, so the status must already show
    // it and no SMR timer may be left running.
    s_.sigmaStartResult = TVNSVII::TVN_ERR_BEAM_NOT_ON_SMR;
    Run({[&](Dlg& d) {
        EXPECT_EQ(Text(d, Dlg::kStatus), "TVN Laser Tracker beam is not on the SMR.");
        EXPECT_FALSE(d.HasTimer(Dlg::kSmrTimer));
    }});
}

// The two refusals are tried one at a time, with the trigger count showing that a refused click
// starts no measurement. Only when both causes are gone does the count go to 1.
TEST_F(VerifyDialog, MeasureSmrNeedsTrackingAndTheBeamOffTheProbe) {
    Run({[&](Dlg& d) {
        s_.probeTracked = true;
        d.UserClick(Dlg::kMeasureSmr);
        EXPECT_EQ(Text(d, Dlg::kStatus), "TVN Laser Tracker beam is not on the SMR.");
        EXPECT_EQ(s_.triggers, 0);
        s_.probeTracked = false;
        s_.record.operationMode = 1;
        d.UserClick(Dlg::kMeasureSmr);
        EXPECT_EQ(Text(d, Dlg::kStatus), "TVN Laser Tracker is not in tracking mode.");
        EXPECT_EQ(s_.triggers, 0);
        s_.record.operationMode = 2;
        d.UserClick(Dlg::kMeasureSmr);
        EXPECT_EQ(s_.triggers, 1);
        EXPECT_EQ(Text(d, Dlg::kStatus), "Measuring SMR position...");
        // A tick while tracking is lost renews the status and takes nothing.
        s_.sigma.push_back({1, 2, 3});
        // The point is already queued when the distance error appears. The tick must leave it
        // there, because the following tick, with the error cleared, is expected to produce the
        // row without another click.
        s_.record.laserDistanceError = 1;
        Tick();
        EXPECT_EQ(Text(d, Dlg::kStatus), "TVN Laser Tracker is not in tracking mode.");
        EXPECT_TRUE(List(d).rows.empty());
        s_.record.laserDistanceError = 0;
        Tick();
        // Exactly one row: the point held back by the tracking loss is neither dropped nor entered
        // twice.
        ASSERT_EQ(List(d).rows.size(), 1u);
        EXPECT_EQ(Text(d, Dlg::kStatus), "Press Probe Verify button to do the verification.");
        EXPECT_TRUE(d.Control(Dlg::kProbeVerify).enabled);
        EXPECT_TRUE(d.Control(Dlg::kDeleteSelected).enabled);
        EXPECT_EQ(ui_.sounds.back(), L"TVN_Sound/MeasureDone.wav");
    }});
}

TEST_F(VerifyDialog, SmrPointsAreFloatRoundedKeptAcrossOpeningsAndTheLastIsTheReference) {
    Run({[&](Dlg& d) {
        // 12.5 and -3.25 have exact float values, so the stored angles can later be compared for
        // equality without a rounding margin.
        MeasureSmr(d, {1000.123456789, -2.5, 3.0}, 12.5f, -3.25f);
        MeasureSmr(d, {4.0, 5.0, 6.0});
        ASSERT_EQ(List(d).rows.size(), 2u);
        const auto& row = List(d).rows[0];
        EXPECT_EQ(row[0].text, "0");
        // Coordinates are padded to 15 characters with three decimals: seven spaces and the eight
        // characters of 1000.123.
        EXPECT_EQ(row[1].text, "       1000.123");
        EXPECT_EQ(row[4].text, "       1000.131");  // |(1000.123, -2.5, 3)|
        // A new point takes the highlight from the row before it, so after two measurements row 1
        // is teal and row 0 is white again.
        EXPECT_EQ(d.highlightedRow(), 1);
        EXPECT_EQ(List(d).rows[1][2].background, Dlg::kTeal);
        EXPECT_EQ(List(d).rows[0][2].background, Dlg::kWhite);
        // A click selects a row as the reference (the float value).
        d.UserListClick(Dlg::kList, {0, 1});
        // The float nearest to 1000.123456789 differs from the double, so this equality holds only
        // if the reference is read back from the stored float point and not from the measured
        // double.
        EXPECT_EQ(d.reference().x, double(1000.123456789f));
        EXPECT_EQ(Text(d, Dlg::kReferenceX), "1000.123");
        EXPECT_EQ(List(d).rows[0][0].background, Dlg::kTeal);
        EXPECT_EQ(List(d).rows[1][0].background, Dlg::kWhite);
    }});
    // The lists are read after the dialog has ended: they live outside it, with `points` and
    // `angles` matching index by index.
    ASSERT_EQ(s_.lists.points.size(), 2u);
    EXPECT_EQ(s_.lists.angles[0].x, 12.5);
    EXPECT_EQ(s_.lists.angles[0].y, -3.25);
    // Opened again: the rows come back, the last highlighted and the reference.
    Run({[&](Dlg& d) {
        EXPECT_EQ(List(d).rows.size(), 2u);
        EXPECT_EQ(d.highlightedRow(), 1);
        EXPECT_EQ(Text(d, Dlg::kReferenceZ), " 6.000");
        EXPECT_EQ(Text(d, Dlg::kStatus), "Press Probe Verify button to do the verification.");
        EXPECT_TRUE(d.Control(Dlg::kProbeVerify).enabled);
    }});
}

TEST_F(VerifyDialog, DeletingRenumbersMovesTheHighlightAndTheLastDisablesVerification) {
    Run({[&](Dlg& d) {
        // The x values are 0, 1 and 2, so each point can be recognised by its x after the rows
        // have been renumbered.
        for (int i = 0; i < 3; ++i) MeasureSmr(d, {double(i), 0, 0});
        // The pair is row, then column; the column has no influence on which row is selected.
        d.UserListClick(Dlg::kList, {1, 0});
        d.UserClick(Dlg::kDeleteSelected);  // the middle one: renumbered, the next takes its place
        ASSERT_EQ(List(d).rows.size(), 2u);
        EXPECT_EQ(List(d).rows[1][0].text, "1");
        EXPECT_EQ(List(d).rows[1][1].text, "          2.000");
        // The highlight keeps its index and not its point: row 1 was x = 1 and is now x = 2, and
        // the reference follows it.
        EXPECT_EQ(d.highlightedRow(), 1);
        EXPECT_EQ(d.reference().x, 2.0);
        // There is no row below to move up, so the index itself drops from 1 to 0 and x = 0
        // becomes the reference.
        d.UserClick(Dlg::kDeleteSelected);  // the last one: the highlight moves up
        EXPECT_EQ(d.highlightedRow(), 0);
        EXPECT_EQ(d.reference().x, 0.0);
        EXPECT_EQ(List(d).rows[0][0].background, Dlg::kTeal);
        d.UserClick(Dlg::kDeleteSelected);  // the only one
        EXPECT_EQ(d.highlightedRow(), -1);
        EXPECT_TRUE(List(d).rows.empty());
        for (const int id : {Dlg::kProbeVerify, Dlg::kDeleteSelected, Dlg::kSaveFinish})
            EXPECT_FALSE(d.Control(id).enabled) << id;
        EXPECT_EQ(Text(d, Dlg::kStatus), "Press Measure SMR button to get reference data.");
    }});
    // Both lists must shrink together, otherwise the remaining angles would belong to the wrong
    // points.
    EXPECT_TRUE(s_.lists.points.empty());
    EXPECT_TRUE(s_.lists.angles.empty());
}

TEST_F(VerifyDialog, VerificationPointsAreColouredAgainstTheTolerance) {
    Run({[&](Dlg& d) {
        // This point stays the reference for the whole phase, so every delta below is measured
        // from (100, 200, 300).
        MeasureSmr(d, {100, 200, 300});
        s_.probeTracked = true;
        d.UserType(Dlg::kAveraging, "900");
        d.UserClick(Dlg::kProbeVerify);
        EXPECT_EQ(s_.accMeasureCount, 900);
        EXPECT_TRUE(s_.dialogMode);
        EXPECT_TRUE(d.inVerification());
        // The same list control now serves for deltas. The SMR row leaves the screen, but its
        // point is still the reference.
        EXPECT_TRUE(List(d).rows.empty());
        EXPECT_EQ(List(d).columns[4].heading, "Delta Mag");
        for (const int id : {Dlg::kHome, Dlg::kMeasureSmr, Dlg::kDeleteSelected, Dlg::kProbeVerify, Dlg::kAveraging})
            EXPECT_FALSE(d.Control(id).enabled) << id;
        EXPECT_EQ(Text(d, Dlg::kStatus), "Press and release probe button to verify offset.");
        EXPECT_FALSE(d.Control(Dlg::kSaveFinish).enabled);
        // Delta (-0.2, 0, 0) is outside 125 um: the newest row white on dark red.
        Point({100.2, 200, 300});
        ASSERT_EQ(List(d).rows.size(), 1u);
        // A delta is reference minus tip: 100 - 100.2 = -0.2 mm. Its length is 0.2 mm or 200 um,
        // above the 125 um allowed.
        EXPECT_EQ(List(d).rows[0][1].text, "         -0.200");
        EXPECT_EQ(List(d).rows[0][4].text, "          0.200");
        EXPECT_EQ(List(d).rows[0][0].background, Dlg::kDarkRed);
        EXPECT_TRUE(d.Control(Dlg::kSaveFinish).enabled);
        EXPECT_FALSE(s_.eventSet);  // reset after every wait
        // The length here is 0.05 mm, 50 um. The newest row carries its verdict in the background
        // and older rows in the text colour, so row 0 changes its look although its delta is the
        // same.
        Point({100, 200, 300.05});  // inside: teal; the older row red on white
        EXPECT_EQ(List(d).rows[1][0].background, Dlg::kTeal);
        EXPECT_EQ(List(d).rows[0][0].textColour, Dlg::kRed);
        EXPECT_EQ(List(d).rows[0][0].background, Dlg::kWhite);
        // A letter reverts to the previous digits; a wider tolerance brings every row inside.
        d.UserType(Dlg::kTolerance, "12a");
        // The edit is undone as a whole: the "12" before the letter is not taken as a new
        // tolerance.
        EXPECT_EQ(Text(d, Dlg::kTolerance), "125");
        EXPECT_DOUBLE_EQ(d.tolerance(), 0.125);
        // 201 um puts the 200 um delta clearly inside. At exactly 200 the outcome would hang on
        // the rounding of 100.2.
        d.UserType(Dlg::kTolerance, "201");
        EXPECT_EQ(List(d).rows[0][0].textColour, Dlg::kBlack);
        // An empty field is accepted and counts as zero, unlike the letter above, and the rows are
        // coloured anew at once: even the 0.05 mm delta is now outside.
        d.UserType(Dlg::kTolerance, "");  // 0 um: every non-zero delta outside
        EXPECT_EQ(d.tolerance(), 0.0);
        EXPECT_EQ(List(d).rows[1][0].background, Dlg::kDarkRed);
        // A measurement without a fresh tip: the alarm, a red status, no row.
        Point({0, 0, 0}, false);
        // The failed measurement leaves the two existing rows alone and only informs the user.
        EXPECT_EQ(List(d).rows.size(), 2u);
        EXPECT_EQ(ui_.sounds.back(), L"TVN_Sound/Alarmshort.wav");
        EXPECT_EQ(d.Control(Dlg::kStatus).label.colour, 0x0000FFu);
        // List clicks do nothing now.
        d.UserListClick(Dlg::kList, {0, 0});
        // A click on row 0 would have chosen a reference in the SMR phase. Here it must not, since
        // the deltas already listed were taken from the old one.
        EXPECT_EQ(d.reference().z, 300.0);
    }});
}

TEST_F(VerifyDialog, AProbeMeasurementThatCannotStartKeepsTheSmrPhase) {
    Run({[&](Dlg& d) {
        MeasureSmr(d, {1, 2, 3});
        d.UserType(Dlg::kAveraging, "7.5");  // not an integer: reported, the previous count used
        s_.accMeasureResult = TVNSVII::TVN_ERR_AVERAGE_TIME_LIMIT;
        d.UserClick(Dlg::kProbeVerify);
        // 750 is the count in force before the edit; the refused text neither changes it nor stops
        // the attempt to start.
        EXPECT_EQ(s_.accMeasureCount, 750);
        EXPECT_EQ(s_.displayedErrors, std::vector<int>{TVNSVII::TVN_ERR_AVERAGE_TIME_LIMIT});
        // Nothing may have switched over before the start succeeded: the phase, the dialog mode,
        // the rows and the column headings are all still those of the SMR phase.
        EXPECT_FALSE(d.inVerification());
        EXPECT_FALSE(s_.dialogMode);
        EXPECT_EQ(List(d).rows.size(), 1u);
        EXPECT_EQ(List(d).columns[1].heading, "X");
    }});
    ASSERT_FALSE(ui_.boxes.empty());  // the data exchange's message for "7.5"
}

TEST_F(VerifyDialog, SaveFinishWritesTheReportByteForByteAndEndsWithOk) {
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "i21b_tip_report.txt";
    // A report left from an earlier run could otherwise satisfy the comparison although nothing
    // was written.
    std::filesystem::remove(file);
    ui_.saveTo = file;
    const int result = Run({[&](Dlg& d) {
        MeasureSmr(d, {1000, 2000, 2000}, 12.5f, -3.25f);
        MeasureSmr(d, {3, 4, 0}, 1.0f, 1.0f);
        // The last measured point would be the reference by default. Choosing the first makes the
        // report show that the selection is used, with (1000, 2000, 2000) at a length of exactly
        // 3000.
        d.UserListClick(Dlg::kList, {0, 0});
        d.UserClick(Dlg::kProbeVerify);
        // The angles are set before the point completes so that its row can carry them. The second
        // point uses zeros, which tells the two rows apart.
        s_.record.finalPitch = 1.5;
        s_.record.finalYaw = -2.25;
        s_.record.encoderYaw = 10.0f;
        s_.record.encoderRoll = 20.0f;
        // Delta (0.1, -0.2, 0), about 0.224 mm long; the second point gives (0, 0, 0.05), 0.05 mm
        // long.
        Point({999.9, 2000.2, 2000.0});
        s_.record.finalPitch = s_.record.finalYaw = 0.0;
        s_.record.encoderYaw = s_.record.encoderRoll = 0.0f;
        Point({1000.0, 2000.0, 1999.95});
        d.UserClick(Dlg::kSaveFinish);
    }});
    EXPECT_EQ(result, mfc::IDOK);
    EXPECT_EQ(Slurp(file), Slurp(std::filesystem::path(TVN_TEST_DATA_DIR) / "tip_verification_report.txt"));
    ASSERT_EQ(ui_.saves.size(), 1u);
    const std::wstring& name = ui_.saves[0].defaultName;
    // Finding the prefix at position 0 means that the name starts with it. The rest is built from
    // the date and time, so it is not compared here.
    EXPECT_EQ(name.rfind(L"TipVer__", 0), 0u);
    EXPECT_EQ(ui_.saves[0].filter, L"Text Files (*.txt)|*.txt||");
    EXPECT_GE(s_.deviceAborts, 1);
    EXPECT_FALSE(s_.dialogMode);
    std::filesystem::remove(file);
}

TEST_F(VerifyDialog, AReportThatCannotBeWrittenOrACancelledFileDialogKeepsTheDialogOpen) {
    // The folder does not exist, so the file cannot be opened for writing.
    ui_.saveTo = std::filesystem::path(::testing::TempDir()) / "no_such_folder_i21b" / "report.txt";
    Run({[&](Dlg& d) {
        MeasureSmr(d, {1, 2, 3});
        d.UserClick(Dlg::kProbeVerify);
        Point({1, 2, 3});
        d.UserClick(Dlg::kSaveFinish);
        EXPECT_FALSE(d.HasEnded());
        ASSERT_FALSE(ui_.boxes.empty());
        EXPECT_EQ(ui_.boxes.back().caption, L"TVN Error Message");
        // With no path to return, the recorder's file dialog counts as cancelled. The dialog has
        // to treat that like the failed write and stay open.
        ui_.saveTo.clear();
        d.UserClick(Dlg::kSaveFinish);
        EXPECT_FALSE(d.HasEnded());
        EXPECT_EQ(List(d).rows.size(), 1u);  // nothing measured is lost
    }});
}

TEST_F(VerifyDialog, ClosingAsksToSaveEscapeDoesNotAndEnterNeverCloses) {
    // No: the task manager's task ends and the dialog is cancelled.
    ui_.answer = win32::IDNO;
    EXPECT_EQ(Run({[&](Dlg& d) {
                  d.UserKey(mfc::VK_RETURN);
                  EXPECT_FALSE(d.HasEnded());
                  d.UserClose();
              }}),
              mfc::IDCANCEL);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, L"Do you want to save the verification file?");
    EXPECT_EQ(ui_.boxes[0].caption, L"Accessory Stylus Offset Verification");
    EXPECT_EQ(s_.managerAborts, 1);
    // Escape: no question.
    EXPECT_EQ(Run({[&](Dlg& d) { d.UserKey(mfc::VK_ESCAPE); }}), mfc::IDCANCEL);
    // The count still being 1 shows that Escape asked nothing, although `answer` is still set to
    // IDNO.
    EXPECT_EQ(ui_.boxes.size(), 1u);
    // Yes before any point: a report with an empty delta section.
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "i21b_empty_report.txt";
    ui_.answer = win32::IDYES;
    ui_.saveTo = file;
    // Answering Yes takes the same way out as Save/Finish, hence IDOK, and it works even without a
    // reference or a point.
    EXPECT_EQ(Run({[&](Dlg& d) { d.UserClose(); }}), mfc::IDOK);
    const std::string text = Slurp(file);
    // The last column heading is followed directly by the blank line and the deviation, so there
    // are no delta rows, and the deviation of no values is written as zero.
    EXPECT_NE(text.find("EncRoll\r\n\r\nAccessory distance measure standard deviation:\t0.000000\r\n"),
              std::string::npos)
        << text;
    std::filesystem::remove(file);
}

TEST_F(VerifyDialog, HomeWaitsOnATimerWithTheControlsDisabledAndGivesUpAtTheLimit) {
    Run({[&](Dlg& d) {
        MeasureSmr(d, {1, 2, 3});
        d.UserClick(Dlg::kHome);
        ASSERT_EQ(s_.tasks, std::vector<int>{TVNSVII::TASK_HOME});
        EXPECT_FALSE(d.Control(Dlg::kMeasureSmr).enabled);
        EXPECT_FALSE(d.Control(Dlg::kProbeVerify).enabled);
        // The task is still current after this period, so the timer must go on waiting and the
        // controls stay disabled.
        Tick(Dlg::kHomePeriodMs);
        EXPECT_FALSE(d.Control(Dlg::kHome).enabled);
        // Zero means that no task is running; the dialog notices it at the next period and not at
        // once.
        s_.currentTask = 0;  // homed
        Tick(Dlg::kHomePeriodMs);
        EXPECT_TRUE(d.Control(Dlg::kHome).enabled);
        EXPECT_TRUE(d.Control(Dlg::kProbeVerify).enabled);
        // The controls return to their earlier state instead of all being enabled: there is no
        // verification point yet, so there is nothing to save.
        EXPECT_FALSE(d.Control(Dlg::kSaveFinish).enabled);  // as it was
        // A home that never ends: aborted at the limit, the time-out reported.
        d.UserClick(Dlg::kHome);
        // The loop makes one tick more than the limit holds, so the clock ends beyond it. A limit
        // of 30000 ms, for example, would give four ticks, 40000 ms.
        for (uint32_t t = 0; t <= Dlg::kHomeLimitMs; t += 10000) Tick(10000);
        EXPECT_EQ(s_.managerAborts, 1);
        EXPECT_EQ(s_.displayedErrors, std::vector<int>{TVNSVII::TVN_ERR_TIMED_OUT});
        EXPECT_TRUE(d.Control(Dlg::kHome).enabled);
    }});
}

TEST_F(VerifyDialog, TheAttitudeWindowOpensBesideTheDialogAndIsHiddenAtTheEnd) {
    mfc::CWnd window;
    s_.created = &window;
    s_.displayResult = TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED;
    const mfc::Rect screen = mfc::ScreenRect();
    Run({[&](Dlg& d) {
        // The button is a check box: this click sets it, the next clears it, and the third sets it
        // again once the window can be opened.
        d.UserClick(Dlg::kAttitude);  // the window cannot be opened: its code reported
        EXPECT_EQ(s_.displayedErrors, std::vector<int>{TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED});
        d.UserClick(Dlg::kAttitude);
        s_.displayResult = 0;
        d.UserClick(Dlg::kAttitude);
        const int w = d.GetWindowRect().width(), h = d.GetWindowRect().height();
        // The window fills the screen to the left of the dialog with a gap of 2 pixels. On a 1920
        // x 1080 screen with a dialog 600 wide it would be 1318 x 1075, and the dialog would start
        // at 1320.
        EXPECT_EQ(window.GetWindowRect(), (mfc::Rect{0, 0, screen.width() - 2 - w, screen.height() - 5}));
        EXPECT_TRUE(window.IsTopmost());
        EXPECT_TRUE(window.IsWindowVisible());
        EXPECT_EQ(d.GetWindowRect().left, screen.width() - w);
        EXPECT_FALSE(d.IsTopmost());
        d.UserClick(Dlg::kAttitude);  // cleared: hidden, the dialog centred
        EXPECT_FALSE(window.IsWindowVisible());
        EXPECT_EQ(d.GetWindowRect().left, (screen.width() - w) / 2);
        EXPECT_EQ(d.GetWindowRect().top, (screen.height() - h) / 2);
        d.UserClick(Dlg::kAttitude);
        EXPECT_TRUE(window.IsWindowVisible());
    }});
    // The dialog is destroyed here and not with the fixture, because its end still moves and hides
    // `window`, a local of this test that would be gone by then.
    dialog_.reset();  // the end: the window goes to 500 x 370, hidden
    EXPECT_EQ(window.GetWindowRect(), (mfc::Rect{0, 0, 500, 370}));
    EXPECT_FALSE(window.IsWindowVisible());
    EXPECT_FALSE(window.IsTopmost());
}

TEST(VerifyReport, DefaultNameUsesEnglishMonthsAndTheDeviationIsThePopulationOne) {
    std::tm t{};
    // std::tm counts months from 0 and years from 1900, so 2 is March and 124 is 2024. The seconds
    // stay zero from the initialisation and end the time as 143000.
    t.tm_mday = 5;
    t.tm_mon = 2;
    t.tm_year = 124;
    t.tm_hour = 14;
    t.tm_min = 30;
    EXPECT_EQ(TVNSVII::VerifyReportName(t), "TipVer__05March2024_143000.txt");
    // The mean is 2 and both squared differences are 1. Dividing their sum by the count gives 2 /
    // 2 = 1, while dividing by one less would give the root of 2.
    EXPECT_DOUBLE_EQ(TVNSVII::DistanceDeviation({1.0, 3.0}), 1.0);  // not sqrt(2)
    EXPECT_EQ(TVNSVII::DistanceDeviation({}), 0.0);
}

}  // namespace
