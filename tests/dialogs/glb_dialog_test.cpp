// The global compensation dialog, headless: a scripted sampler, task manager and probe, timers
// on the virtual clock, boxes through a recording UI service.
#include <gtest/gtest.h>

#include <functional>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "VerifyFakes.h"
#include "dialogs/KvGlbMod.h"
#include "win32/clock.h"

namespace {

using TVNSVII::REALTIME_INFO;
using Dlg = CKvGlbMod;
using Step = std::function<void(Dlg&)>;

// The state a test shares with its FakeGlb. The test sets the inputs (the sample record, the
// flags, the result codes), and the dialog's calls leave their traces in the other fields. The
// fixture holds it by value, so it outlives the dialog and can be checked after DoModal has
// returned. Nothing resets it between two Run calls of one test: a record or result code set for
// the first run still holds in the second.
struct GlbScript {
    REALTIME_INFO record{};
    bool probe = true;
    bool tracked = true, atReference = true, ledPending = false, levelDone = true;
    // buttonLevel and compensation start in the state the dialog has to leave behind, so a check
    // after the run counts only together with the check of the opposite state while the dialog is
    // open.
    bool buttonLevel = true, compensation = false, globalActive = false;
    // Attitude indexes of accepted posts; a post refused through setTaskResult leaves no entry.
    std::vector<int> postedIndexes;
    int setTaskResult = 0;
    bool eventSet = false;
    bool taskSuccess = true;
    int optimisation = 0, accuracy = 0;
    double residual = 0.0;
    double sysParams[20] = {};
    // Separate destinations of one result: setSysParam fills applied, updateGlbParam stored and
    // setKVSysParam manager, so a test can tell which of them was missed.
    double applied[20] = {}, stored[20] = {}, manager[20] = {};
    int updateFile = 0, fileWrites = 0, aborts = 0;
    std::wstring logged;
};

// Answers the dialog's service calls out of the script. The dialog owns the fake, while the fake
// merely refers to the script, so a step can change an answer between two ticks and the next call
// sees it.
class FakeGlb final : public TVNSVII::GlobalCompServices {
public:
    explicit FakeGlb(GlbScript& s) : s_(s) {}
    // The comma operator copies the record and then returns 0. The button latch is left alone
    // here; clearButtonLatch is what zeroes probeButtonPress.
    int getRTDataAndClearLatch(REALTIME_INFO& r) override { return r = s_.record, 0; }
    void setButtonLevelMode(bool level) override { s_.buttonLevel = level; }
    void clearButtonLatch() override { s_.record.probeButtonPress = 0; }
    void setCompensationActive(bool on) override { s_.compensation = on; }
    bool isTrackLedSequencePending() override { return s_.ledPending; }
    void setGlobalCompActive(bool on) override { s_.globalActive = on; }
    void clearScanFlags() override {}
    void clearAccMeasureFlag() override {}
    void stopKVScan() override {}
    bool isVirtualLevelDone() override { return s_.levelDone; }
    void resetGlobalCompPointIndex() override {}
    bool isProbeTracked(const REALTIME_INFO&) override { return s_.tracked; }
    bool isAtReferencePoint(const REALTIME_INFO&, int) override { return s_.atReference; }
    // Reads the first int32 of the task record as the attitude index, so the record has to begin
    // with it.
    int SetTask(int32_t code, const void* record) override {
        EXPECT_EQ(code, TVNSVII::TASK_ACC_GLOBAL_COMP);
        if (s_.setTaskResult == 0) s_.postedIndexes.push_back(*static_cast<const int32_t*>(record));
        return s_.setTaskResult;
    }
    // The result code and the return value agree (0 with true, 1 with false) and aborted stays
    // false: a scripted failure is a task that failed, not one that was aborted.
    bool IsTaskSuccessful(int& result, bool& aborted) override {
        result = s_.taskSuccess ? 0 : 1;
        aborted = false;
        return s_.taskSuccess;
    }
    int AbortTask() override { return ++s_.aborts, 0; }
    // Writes 10 to 17 whatever code it returns; the distinct values show which slot of the twenty
    // each one lands in.
    int RuledOptimization(double, double, double, double* eight) override {
        for (int i = 0; i < 8; ++i) eight[i] = 10.0 + i;
        return s_.optimisation;
    }
    // Nine rows of three residuals, growing with the index. The last output argument is left
    // unwritten.
    int CheckAccuracy(double, double, double, double* residuals, double*) override {
        for (int i = 0; i < 27; ++i) residuals[i] = s_.residual * i;
        return s_.accuracy;
    }
    int setKVSysParam(const double* twenty) override {
        std::copy(twenty, twenty + 20, s_.manager);
        return 0;
    }
    // The event stays signalled until resetTaskEvent is called, so an end left unreset would also
    // be seen for the following task.
    bool isTaskEventSet() override { return s_.eventSet; }
    void resetTaskEvent() override { s_.eventSet = false; }
    bool hasProbe() override { return s_.probe; }
    void ResetCalibParam() override {}
    void getSysParam(double* twenty) override { std::copy(s_.sysParams, s_.sysParams + 20, twenty); }
    void updateGlbParam(const double* twenty) override { std::copy(twenty, twenty + 20, s_.stored); }
    void setSysParam(const double* twenty) override { std::copy(twenty, twenty + 20, s_.applied); }
    // Counts the attempt before returning the scripted code, so fileWrites goes up for a failing
    // write as well.
    int UpdateCalibrateFile() override { return ++s_.fileWrites, s_.updateFile; }
    std::wstring prmFilePath() override { return L"/prm/1234-Kelvane.prm"; }
    void GlbLogInfo(const std::wstring& path) override { s_.logged = path; }

private:
    GlbScript& s_;
};

class GlobalCompDialog : public ::testing::Test {
protected:
    // The default sample passes the live check: its distance of 4000 is beyond 3000 and the
    // tracker angles keep their initial values.
    GlobalCompDialog() : installed_(clock_) {
        s_.record.operationMode = 2;
        s_.record.y = 4000.0f;
        s_.record.x = 10.0f;
        s_.record.z = -5.0f;
    }
    // Runs a new dialog modally, one step per call of the modal driver. When the steps are used up
    // the driver returns false, which ends the modal loop even if no step closed the dialog;
    // DoModal then gives IDCANCEL, as the Enter case below shows. dialog_ stays alive until the
    // next Run replaces it.
    int Run(std::vector<Step> steps) {
        dialog_ = std::make_unique<Dlg>(std::make_unique<FakeGlb>(s_));
        std::size_t next = 0;
        mfc::SetModalDriver([&](mfc::CDialog&) {
            if (next >= steps.size()) return false;
            steps[next++](*dialog_);
            return true;
        });
        const int result = dialog_->DoModal();
        // The driver refers to the locals next and steps, so it must be gone before this function
        // returns.
        mfc::SetModalDriver(nullptr);
        return result;
    }
    void Tick(uint32_t ms) {
        clock_.advance(ms);
        mfc::PumpMessages();
    }
    // Measure SMR through its one second of samples.
    void MeasureSmr(Dlg& d) {
        // The live check has to see a good sample first, since it is what enables Measure SMR.
        Tick(Dlg::kLivePeriodMs);
        d.UserClick(Dlg::kMeasureSmr);
        // Both ends are included, so the ticks add up to more than the averaging time and the
        // measurement can finish.
        for (uint32_t t = 0; t <= Dlg::kSmrAveragingMs; t += Dlg::kSmrPeriodMs) Tick(Dlg::kSmrPeriodMs);
    }
    // One attitude: the button pressed, the task posted, its end signalled.
    void Attitude(bool success = true) {
        // Set anew for each attitude, because clearButtonLatch zeroes it. The first tick posts the
        // task; taskSuccess is in place before the second tick finds the event set.
        s_.record.probeButtonPress = 1;
        Tick(Dlg::kStepPeriodMs);
        s_.taskSuccess = success;
        s_.eventSet = true;
        Tick(Dlg::kStepPeriodMs);
    }
    // Needs a control that has been painted; without a run the index is out of range.
    static std::string Painted(Dlg& d, int id) { return d.Control(id).paint.runs[0].text; }

    // The order of these members matters: installed_ takes clock_, and dialog_ comes last so that
    // it is destroyed while the clock, the script and the box recorder still exist.
    win32::VirtualClock clock_{1000};
    win32::ScopedClock installed_;
    GlbScript s_;
    dialogtest::UiRecorder ui_;
    std::unique_ptr<Dlg> dialog_;
};

// The table pins the edges: 5.0 and 10.0 pass while 5.01 and 10.01 fail, and 3000.5 passes while
// exactly 3000 fails. y = -3500 passes, so the distance is judged by its size and not its sign. In
// the last row the distance error alone is enough to refuse.
TEST_F(GlobalCompDialog, LiveCheckLimitsAreInclusiveForTheAnglesAndStrictForTheDistance) {
    const struct {
        float az, el, y;
        uint8_t distanceError;
        bool good;
    } table[] = {{5.0f, 10.0f, 3000.5f, 0, true},  {-5.0f, -10.0f, -3500.0f, 0, true},
                 {5.01f, 0.0f, 4000.0f, 0, false}, {0.0f, 10.01f, 4000.0f, 0, false},
                 {0.0f, 0.0f, 3000.0f, 0, false},  {0.0f, 0.0f, 4000.0f, 1, false}};
    for (const auto& row : table) {
        REALTIME_INFO r{};
        r.trackerAz = row.az;
        r.trackerEl = row.el;
        r.y = row.y;
        r.laserDistanceError = row.distanceError;
        EXPECT_EQ(Dlg::IsAcceptable(r), row.good) << row.az << " " << row.el << " " << row.y;
    }
    Run({[&](Dlg& d) {
        EXPECT_TRUE(s_.globalActive);
        EXPECT_FALSE(s_.buttonLevel);
        EXPECT_TRUE(s_.compensation);
        EXPECT_EQ(d.Control(Dlg::kFirstName).text, "Dis");
        EXPECT_FALSE(d.Control(Dlg::kStatus).visible);  // the virtual level is done
        EXPECT_FALSE(d.Control(Dlg::kNext).enabled);
        EXPECT_FALSE(d.Control(Dlg::kResidualList).visible);
        Tick(Dlg::kLivePeriodMs);
        // Painted values have three decimals and are padded to seven characters: 6 gets two
        // leading blanks, while 4000.000 is already eight long.
        EXPECT_EQ(Painted(d, Dlg::kFirstValue), "4000.000");
        EXPECT_EQ(d.Control(Dlg::kFirstValue).paint.runs[0].colour, Dlg::kBlue);
        EXPECT_EQ(d.Control(Dlg::kReadiness).pictureId, Dlg::kGreenBitmap);
        EXPECT_TRUE(d.Control(Dlg::kMeasureSmr).enabled);
        s_.record.trackerAz = 6.0f;
        Tick(Dlg::kLivePeriodMs);
        EXPECT_EQ(Painted(d, Dlg::kThirdValue), "  6.000");
        EXPECT_EQ(d.Control(Dlg::kThirdValue).paint.runs[0].colour, Dlg::kRed);
        EXPECT_EQ(d.Control(Dlg::kReadiness).pictureId, Dlg::kRedBitmap);
        EXPECT_FALSE(d.Control(Dlg::kMeasureSmr).enabled);
    }});
    // Every way out, also a dialog nobody answers, leaves the button level mode set and the
    // compensation flag cleared.
    EXPECT_TRUE(s_.buttonLevel);
    EXPECT_FALSE(s_.compensation);
    for (const int key : {mfc::VK_ESCAPE, mfc::VK_RETURN}) {
        EXPECT_EQ(Run({[&](Dlg& d) {
                      d.UserKey(key);
                      EXPECT_EQ(d.HasEnded(), key == mfc::VK_ESCAPE);  // Enter ends nothing
                      EXPECT_EQ(s_.buttonLevel, key == mfc::VK_ESCAPE);
                  }}),
                  mfc::IDCANCEL);
        EXPECT_TRUE(s_.buttonLevel);
    }
}

TEST_F(GlobalCompDialog, MeasureSmrAveragesOneSecondOrIsAbandoned) {
    Run({[&](Dlg& d) {
        MeasureSmr(d);
        EXPECT_FALSE(d.isBusy());
        // The samples are identical, so their mean is the record itself. smrPosition starts with x
        // and y, but the display fields run X, Z, Y, which puts -5 in the second field and 4000 in
        // the third.
        EXPECT_DOUBLE_EQ(d.smrPosition()[0], 10.0);
        EXPECT_DOUBLE_EQ(d.smrPosition()[1], 4000.0);
        EXPECT_EQ(d.Control(Dlg::kFirstName).text, "X");
        EXPECT_EQ(d.Control(Dlg::kSecondName).text, "Z");
        EXPECT_EQ(d.Control(Dlg::kThirdName).text, "Y");
        EXPECT_EQ(Painted(d, Dlg::kSecondValue), " -5.000");
        EXPECT_EQ(Painted(d, Dlg::kThirdValue), "4000.000");
        EXPECT_TRUE(d.Control(Dlg::kNext).enabled);
        EXPECT_FALSE(d.Control(Dlg::kMeasureSmr).enabled);
        EXPECT_FALSE(d.HasTimer(Dlg::kSmrTimer));
        EXPECT_TRUE(ui_.boxes.empty());
    }});
    // The beam on a probe: 649, measurement abandoned.
    s_.record.accessoryRaw[1] = s_.record.accessoryRaw[3] = 1.0;
    s_.record.cameraIntensity = 500.0f;
    Run({[&](Dlg& d) {
        // The ticks go on after the measurement was abandoned; the single box counted below shows
        // that it was reported once.
        MeasureSmr(d);
        EXPECT_FALSE(d.HasTimer(Dlg::kSmrTimer));
        EXPECT_FALSE(d.Control(Dlg::kNext).enabled);
        EXPECT_FALSE(d.isBusy());
    }});
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, L"TVN Laser Tracker beam is not on the SMR.");
    EXPECT_EQ(ui_.boxes[0].caption, L"TVN accessory error message");
    EXPECT_EQ(ui_.boxes[0].flags, 0x40010u);
    // Out of the limits while measuring: the location box with the current position.
    s_.record.accessoryRaw[1] = 0.0;
    Run({[&](Dlg& d) {
        Tick(Dlg::kLivePeriodMs);
        d.UserClick(Dlg::kMeasureSmr);
        s_.record.trackerEl = 12.0f;
        s_.record.laserDistance = 4001.0f;
        Tick(Dlg::kSmrPeriodMs);
        EXPECT_FALSE(d.HasTimer(Dlg::kSmrTimer));
        EXPECT_FALSE(d.HasTimer(Dlg::kLiveTimer));  // not restarted
    }});
    ASSERT_EQ(ui_.boxes.size(), 2u);
    EXPECT_EQ(ui_.boxes[1].text.rfind(L"Please check the SMR location! \nThe distance should be larger", 0), 0u);
    // The box gives laserDistance first and the elevation third, each in ten characters; in the
    // live display the third value is the azimuth.
    EXPECT_NE(ui_.boxes[1].text.find(L"(  4001.000,      0.000,     12.000)."), std::wstring::npos) << ui_.boxes[1].text;
}

TEST_F(GlobalCompDialog, NineAttitudesOneTaskEachThenTheResidualRowsAndApply) {
    s_.residual = 0.5;
    // Marks outside the fitted slots 5 to 12, which have to come through Apply unchanged.
    s_.sysParams[19] = 99.0;
    s_.sysParams[2] = 7.0;
    const int result = Run({[&](Dlg& d) {
        MeasureSmr(d);
        d.UserClick(Dlg::kNext);
        EXPECT_FALSE(d.Control(Dlg::kNext).visible);
        EXPECT_EQ(d.Control(Dlg::kFirstName).text, "Pitch");
        // The button while not at the attitude, or while the LED sequence is pending, starts nothing.
        s_.atReference = false;
        s_.record.probeButtonPress = 1;
        Tick(Dlg::kStepPeriodMs);
        EXPECT_EQ(d.Control(Dlg::kReadiness).pictureId, Dlg::kRedBitmap);
        s_.atReference = true;
        s_.ledPending = true;
        Tick(Dlg::kStepPeriodMs);
        EXPECT_TRUE(s_.postedIndexes.empty());
        s_.ledPending = false;
        // A failed task offers the same attitude again.
        Attitude(false);
        EXPECT_EQ(d.stepIndex(), 0);
        for (int step = 0; step < Dlg::kAttitudes; ++step) {
            EXPECT_EQ(d.Control(Dlg::kStepNumber).text, std::to_string(step + 1));
            EXPECT_EQ(d.Control(Dlg::kFirstValue).text,
                      step == 1 ? "  -20.0" : step == 2 ? "  -10.0" : step == 3 ? "   10.0" : step == 4 ? "   20.0" : "    0.0");
            Attitude();
        }
        mfc::PumpMessages();  // the evaluation posted after the ninth
        EXPECT_FALSE(d.HasTimer(Dlg::kStepTimer));
        EXPECT_EQ(d.Control(Dlg::kStatus).text, "Global compensation is within range!");
        EXPECT_EQ(d.Control(Dlg::kStatus).label.colour, Dlg::kDarkBlue);
        const mfc::ListState& list = d.Control(Dlg::kResidualList).list;
        EXPECT_TRUE(d.Control(Dlg::kResidualList).visible);
        ASSERT_EQ(list.rows.size(), 9u);
        EXPECT_EQ(list.rows[8][0].text, "8");
        EXPECT_EQ(list.rows[8][3].text, "         13.000");  // residual 26 * 0.5
        EXPECT_TRUE(d.Control(Dlg::kApply).visible);
        EXPECT_FALSE(d.Control(Dlg::kAbort).visible);
        d.UserClick(Dlg::kApply);
    }});
    EXPECT_EQ(result, mfc::IDCANCEL);  // closed through WM_CLOSE
    // The second 0 is the repeat after the failed task; the presses refused before it left no
    // entry.
    EXPECT_EQ(s_.postedIndexes, (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // The eight replace theirs in the record ([5..12]); the pose model's and the rest stay.
    for (double* record : {s_.applied, s_.stored, s_.manager}) {
        // eight[0] = 10 lands in slot 5 and eight[7] = 17 in slot 12.
        EXPECT_EQ(record[5], 10.0);
        EXPECT_EQ(record[12], 17.0);
        EXPECT_EQ(record[2], 7.0);
        EXPECT_EQ(record[19], 99.0);
    }
    EXPECT_EQ(s_.fileWrites, 1);
    EXPECT_EQ(s_.logged, L"/prm/1234-Kelvane.prm");
    EXPECT_FALSE(s_.compensation);
}

TEST_F(GlobalCompDialog, FailuresOfTheFitTheCheckAndTheStoreAreReported) {
    // A failed fit keeps the step display, with Abort the way out.
    s_.optimisation = TVNSVII::TVN_ERR_GLOBAL_CAL_OPTIMIZATION;
    Run({[&](Dlg& d) {
        MeasureSmr(d);
        d.UserClick(Dlg::kNext);
        for (int step = 0; step < Dlg::kAttitudes; ++step) Attitude();
        mfc::PumpMessages();
        EXPECT_TRUE(d.Control(Dlg::kAbort).visible);
        EXPECT_FALSE(d.Control(Dlg::kResidualList).visible);
        EXPECT_FALSE(d.isBusy());
    }});
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, L"Global compensation failed!Raw data invalid!");
    EXPECT_EQ(ui_.boxes[0].flags, 0x10u);
    // A check out of range still offers Apply; a file that cannot be written keeps the dialog.
    s_.optimisation = 0;
    s_.accuracy = TVNSVII::TVN_ERR_GLOBAL_CAL_ACCURACY;
    s_.updateFile = TVNSVII::TVN_ERR_NOT_INITIALIZED;
    Run({[&](Dlg& d) {
        MeasureSmr(d);
        d.UserClick(Dlg::kNext);
        for (int step = 0; step < Dlg::kAttitudes; ++step) Attitude();
        mfc::PumpMessages();
        EXPECT_EQ(d.Control(Dlg::kStatus).text, "Global compensation is out of range!");
        EXPECT_EQ(d.Control(Dlg::kResidualList).list.rows.size(), 9u);
        d.UserClick(Dlg::kApply);
        // A close posted by Apply would be handled in this pump, so HasEnded is checked after it.
        mfc::PumpMessages();
        EXPECT_FALSE(d.HasEnded());
        // One box from the first run and one for the file: the out-of-range verdict appears in the
        // status text and raises no box.
        EXPECT_EQ(ui_.boxes.size(), 2u);
    }});
}

TEST_F(GlobalCompDialog, ATaskThatNeverEndsIsAbortedAtTheLimitAndTheDialogNeverBlocks) {
    Run({[&](Dlg& d) {
        MeasureSmr(d);
        d.UserClick(Dlg::kNext);
        s_.record.probeButtonPress = 1;
        Tick(Dlg::kStepPeriodMs);
        // eventSet is left false, so the task has no end. A failing ASSERT here leaves the lambda,
        // not the whole test.
        ASSERT_EQ(s_.postedIndexes.size(), 1u);
        // Ticks go on while the task runs; no second post.
        s_.record.probeButtonPress = 1;
        for (int i = 0; i < 5; ++i) Tick(Dlg::kStepPeriodMs);
        EXPECT_EQ(s_.postedIndexes.size(), 1u);
        // The whole limit comes on top of the five ticks, so the time since the post is past it.
        // The abort offers the same attitude again instead of moving on.
        Tick(Dlg::kTaskLimitMs);
        EXPECT_EQ(s_.aborts, 1);
        EXPECT_EQ(d.stepIndex(), 0);
        // A refused post changes nothing.
        s_.setTaskResult = TVNSVII::TVN_ERR_TASK_RUNNING;
        s_.record.probeButtonPress = 1;
        Tick(Dlg::kStepPeriodMs);
        EXPECT_EQ(d.stepIndex(), 0);
        d.UserClick(Dlg::kAbort);
    }});
    EXPECT_TRUE(s_.buttonLevel);
    EXPECT_FALSE(s_.compensation);
}

TEST_F(GlobalCompDialog, WithoutAVirtualLevelTheStatusSaysSoAndTheDialogGoesOn) {
    s_.levelDone = false;
    Run({[&](Dlg& d) {
        EXPECT_TRUE(d.Control(Dlg::kStatus).visible);
        EXPECT_EQ(d.Control(Dlg::kStatus).text, "Virtual level not done!");
        EXPECT_EQ(d.Control(Dlg::kStatus).label.colour, Dlg::kDarkRed);
        EXPECT_TRUE(d.HasTimer(Dlg::kLiveTimer));
    }});
}

TEST_F(GlobalCompDialog, WithoutAProbeTheDialogClosesAfterText515) {
    s_.probe = false;
    // Without steps the driver would end the dialog with IDCANCEL too, so it is the box that shows
    // the early way out.
    EXPECT_EQ(Run({}), mfc::IDCANCEL);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, L"Rondel is not detected. Redo accessory search.");
    EXPECT_FALSE(s_.globalActive);
}

}  // namespace
