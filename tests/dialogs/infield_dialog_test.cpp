// The in-field calibration dialog, headless, against scripted services: start-up per probe,
// the presence of the stage files, the reference measurement, the exercises of each probe on
// the virtual clock, the file buttons, Process Data and the end of the dialog.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "FakeInfield.h"
#include "InfieldRecords.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "PrmFileReader/ProbePrmFileNames.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "PrmFolder.h"
#include "dialogs/KelvaneInfieldCalDlg.h"
#include "win32/clock.h"

namespace {

namespace fs = std::filesystem;
using dialogtest::InfieldScript;
using Kind = InfieldScript::Kind;
using TVNSVII::AngleControlTarget;
using TVNSVII::CKelvaneInfieldCalDlg;
using TVNSVII::TriggeredRecord;
using D = CKelvaneInfieldCalDlg;

// Parent window for the close test. It keeps the LPARAM of each WM_CHILD_CLOSED it receives, which
// is the address of the dialog that closed. The window is created in the constructor and destroyed
// in the destructor, so it can take messages for as long as the object lives.
class ParentWindow final : public mfc::CDialog {
public:
    ParentWindow() : mfc::CDialog(1, nullptr) { Create(1, nullptr); }
    ~ParentWindow() override { DestroyWindow(); }
    std::vector<mfc::LPARAM> closed;

protected:
    // Other messages end here; they are not handed on to the base class.
    void OnMessage(mfc::UINT message, mfc::WPARAM, mfc::LPARAM sender) override {
        if (message == mfc::WM_CHILD_CLOSED) closed.push_back(sender);
    }
};

// Replaces an existing file. Binary mode writes the \r\n exactly as given, and the stream is a
// temporary, so the file is flushed and closed when the call returns.
void WriteFile(const fs::path& file, const std::string& text = "kept\r\n") {
    std::ofstream(file, std::ios::binary) << text;
}

// Text of an exercise log with the given numbers of start and stop lines and a data row in each
// section. With 5 and 6 the first five sections are complete and the sixth has a row and a stop
// but no start.
std::string Sections(int starts, int stops) {
    std::string text;
    for (int i = 0; i < std::max(starts, stops); ++i) {
        if (i < starts) text += "start KV scanning at 10:00:00\r\n";
        text += "1\t2\t3\r\n";
        if (i < stops) text += "stop scanning at 10:00:05\r\n";
    }
    return text;
}

// Finds the folders that Process Data makes. rfind(..., 0) == 0 tests the prefix alone, so the
// time stamp in the name does not matter. The order is that of the directory iterator, so index 0
// is meaningful only once the size is known to be 1.
std::vector<fs::path> DatedFolders(const fs::path& work) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(work))
        if (entry.is_directory() && entry.path().filename().string().rfind("IFC_", 0) == 0)
            found.push_back(entry.path());
    return found;
}

// Gives each test a virtual clock, a work folder and a script from which the dialog's services
// answer. The dialogs are locals of the tests, so they are destroyed before the members they use.
class Infield : public ::testing::Test {
protected:
    Infield() : installed_(clock_) {
        s_.workFolder = work_.path();
        // The angle control target lives outside the fixture and would carry over from one test to
        // the next, so it is put back to its default here and again in the destructor.
        TVNSVII::WriteAngleControlTarget(AngleControlTarget{});
    }
    ~Infield() override { TVNSVII::WriteAngleControlTarget(AngleControlTarget{}); }

    // Opens the dialog modeless: the call returns at once, and the test then drives it through
    // clicks and Run. The kind is set before the dialog is built, because the start-up depends on
    // the probe. The caller owns the dialog, and destroying it ends the in-field mode.
    std::unique_ptr<D> Open(Kind kind, mfc::CWnd* parent = nullptr) {
        s_.kind = kind;
        auto d = std::make_unique<D>(std::make_unique<dialogtest::FakeInfieldServices>(s_), parent);
        d->Create(D::kTemplateId, parent);
        d->ShowWindow(mfc::SW_SHOW);
        return d;
    }
    // Moves the virtual clock in 100 ms steps, running the timers on the way.
    void Run(int ms) {
        // Steps this small let a periodic timer fire once per period: Run(1000) gives one tick of
        // a 1000 ms exercise timer and Run(200) two ticks of the 100 ms NX2 timer. A time that is
        // not a multiple of 100 is rounded up.
        for (int t = 0; t < ms; t += 100) {
            clock_.advance(100);
            mfc::PumpMessages();
        }
    }
    // The stage is an index from 0 into the dialog's own file names. These differ by probe
    // (RefPt_Bef.txt for KV3, RefPtBef.txt for Nexil), so the dialog has to be passed in.
    fs::path Work(int stage, const D& d) const { return work_.path() / d.m_fileNames[std::size_t(stage)]; }
    // Gives the stage files five complete sections. Exercises with eight or nine steps get longer
    // files, which the tests write themselves.
    void WriteStages(const D& d, std::initializer_list<int> stages) {
        for (const int stage : stages) WriteFile(Work(stage, d), Sections(5, 5));
    }
    // A copy of the target as it stands now; after a tick that changes the step it has to be read
    // again.
    static AngleControlTarget Target() {
        AngleControlTarget t;
        TVNSVII::ReadAngleControlTarget(t);
        return t;
    }

    win32::VirtualClock clock_{1000};
    win32::ScopedClock installed_;
    dialogtest::InfieldUi ui_;
    tvntest::PrmFolder work_{"work"};
    InfieldScript s_;
};

TEST_F(Infield, StartsPerProbeFamily) {
    const struct {
        Kind kind;
        bool scans;
        const char* exerciseLabel;
        bool quadrantBoxes;
        int picture;
    } cases[] = {
        {Kind::KV3, true, "Yaw with vertical probe", true, 7179},
        {Kind::Nexil, true, "Nexil Exercise", false, 7147},
        {Kind::NX2, false, "Nexil Vertical Tip Exercises", false, 7249},
        {Kind::QL3, false, "Yaw with vertical probe", true, 7179},
    };
    for (const auto& c : cases) {
        // The script is shared by the cases, so what the previous dialog left in it is cleared
        // first.
        s_.accScans.clear();
        s_.inFieldMode = false;
        auto d = Open(c.kind);
        // KV3 and Nexil start one scan on opening, NX2 and QL3 none, and the in-field mode is set
        // only along with a scan.
        ASSERT_EQ(s_.accScans.size(), c.scans ? 1u : 0u) << int(c.kind);
        if (c.scans) {
            EXPECT_EQ(s_.accScans[0], std::make_pair(750, false));
        }
        EXPECT_EQ(s_.inFieldMode, c.scans);
        EXPECT_EQ(d->GetDlgItemText(7031), c.exerciseLabel);
        EXPECT_EQ(d->Control(7035).enabled, c.quadrantBoxes);
        EXPECT_EQ(d->Control(7032).enabled, c.kind != Kind::Nexil);
        EXPECT_EQ(d->Control(D::kPicture).pictureId, c.picture);
        EXPECT_EQ(d->lastStatusId(), 1011);
        EXPECT_TRUE(d->IsDlgButtonChecked(D::kDefaultPath));
        EXPECT_FALSE(d->Control(D::kPath).enabled);
        EXPECT_FALSE(d->Control(D::kMeasureSmr).enabled);
        EXPECT_EQ(d->GetDlgItemText(D::kFolderEdit), work_.path().string());
        EXPECT_EQ(d->GetWindowText(), "Infield Calibration - Data Collection");
    }
    EXPECT_EQ(Open(Kind::NX2)->GetDlgItemText(7051), "SMR Measurement (Horizontal End)");

    // A failed scan start is shown, and no scan then records in-field data.
    s_.accScanResult = TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED;
    s_.inFieldMode = false;
    auto d = Open(Kind::KV3);
    EXPECT_FALSE(s_.inFieldMode);
    // The list holds this one entry, so the openings before it reported no error.
    EXPECT_EQ(s_.deviceErrors, std::vector<int>{TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED});
}

TEST_F(Infield, ThePresenceScanColoursTheStagesAndEnablesTheButtons) {
    auto d = Open(Kind::KV3);
    // Stage 0 belongs to box 7050 and delete button 7065, stage 1 to box 7031 and button 7066. One
    // file is enough for Delete All, but not for Process Data.
    WriteFile(Work(0, *d));
    d->RefreshFilePresence();
    EXPECT_EQ(d->Control(7050).label.colour, D::kDarkGreen);
    EXPECT_EQ(d->Control(7031).label.colour, D::kText);
    EXPECT_TRUE(d->Control(7065).enabled);
    EXPECT_FALSE(d->Control(7066).enabled);
    EXPECT_TRUE(d->Control(D::kDeleteAll).enabled);
    EXPECT_FALSE(d->Control(D::kProcessData).enabled);

    // The other seven files complete the set of eight, which is what Process Data and status 1010
    // wait for.
    WriteStages(*d, {1, 2, 3, 4, 5, 6, 7});
    d->RefreshFilePresence();
    EXPECT_TRUE(d->Control(D::kProcessData).enabled);
    EXPECT_EQ(d->lastStatusId(), 1010);
    for (const int box : D::kStageBoxes) EXPECT_EQ(d->Control(box).label.colour, D::kDarkGreen) << box;
}

TEST_F(Infield, NX2ProcessDataWaitsForTheHorizontalQuestion) {
    auto d = Open(Kind::NX2);
    // The files of the vertical part are there, yet Process Data stays off until the question
    // about the horizontal stylus has been answered.
    WriteStages(*d, {0, 1, 2});
    d->RefreshFilePresence();
    EXPECT_FALSE(d->Control(D::kProcessData).enabled);

    // A No sets m_horizontalPart to 0, and the vertical files are then enough.
    ui_.answers = {{L"Horizontal stylus?", win32::IDNO}};
    d->UserClick(7033);
    EXPECT_TRUE(d->Control(D::kProcessData).enabled);
    EXPECT_EQ(d->lastStatusId(), 1010);
    EXPECT_EQ(d->m_horizontalPart, 0);

    d->UserClick(7033);  // unchecked
    // Without a scripted answer the question passes as a yes. The horizontal part then begins with
    // its own reference measurement, so Measure SMR is enabled and the calibration file is already
    // named for it.
    ui_.answers.clear();
    d->UserClick(7033);
    EXPECT_EQ(d->m_horizontalPart, 1);
    EXPECT_TRUE(ui_.shown(L"Please change the stylus to horizontal position"));
    EXPECT_TRUE(d->Control(D::kMeasureSmr).enabled);
    EXPECT_EQ(d->lastStatusId(), 1001);
    EXPECT_EQ(s_.calibFiles.back(), work_.path() / "RefPtBefHorizontal.txt");
}

TEST_F(Infield, MeasureSmrActsOnlyOnAReferenceStageWithTheBeamOnAnSmr) {
    auto d = Open(Kind::KV3);
    d->ShowStatus(1005, D::kGreen);
    d->UserClick(D::kMeasureSmr);  // disabled: nothing
    d->m_stageIndex = D::kNoStage;
    // SendMessage reaches the handler although the button is disabled, so this exercises the
    // handler's own check of the stage. The status still being 1005 shows that it did nothing.
    d->SendMessage(mfc::WM_COMMAND, D::kMeasureSmr);
    EXPECT_EQ(d->lastStatusId(), 1005);
    EXPECT_EQ(s_.captures, 0);

    d->UserClick(7050);
    EXPECT_TRUE(d->Control(D::kMeasureSmr).enabled);
    EXPECT_FALSE(d->Control(D::kDefaultPath).enabled);
    // A tracked probe means that the beam is not on an SMR: the click ends in a red status, with
    // no capture started.
    s_.probeTracked = true;
    d->UserClick(D::kMeasureSmr);
    EXPECT_EQ(d->lastStatusId(), TVNSVII::TVN_ERR_BEAM_NOT_ON_SMR);
    EXPECT_EQ(d->Control(D::kStatus).label.colour, D::kRed);
    s_.probeTracked = false;
    // Mode 0 is refused with status 1003 before a capture is started; in mode 2 the click gets as
    // far as the capture.
    s_.record.operationMode = 0;
    d->UserClick(D::kMeasureSmr);
    EXPECT_EQ(d->lastStatusId(), 1003);
    EXPECT_EQ(s_.captures, 0);
    EXPECT_FALSE(d->HasTimer(D::kReferenceTimer));

    s_.record.operationMode = 2;
    // A capture that cannot be started leaves the button enabled for another try and no poll timer
    // behind.
    s_.captureResult = TVNSVII::TVN_ERR_NOT_INITIALIZED;
    d->UserClick(D::kMeasureSmr);
    EXPECT_EQ(s_.deviceErrors.back(), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    EXPECT_TRUE(d->Control(D::kMeasureSmr).enabled);
    EXPECT_FALSE(d->HasTimer(D::kReferenceTimer));
}

TEST_F(Infield, AReferenceMeasurementWritesItsFileAndStartsTheNextStage) {
    auto d = Open(Kind::KV3);
    // The capture delivers 32-bit words. The floats travel as their bit patterns, while the first
    // word is a plain integer.
    auto word = [](float v) { return std::bit_cast<uint32_t>(v); };
    s_.captureValues = {77, word(12.5f), word(-30.25f), word(1000.5f), word(-200.25f), word(50.125f), word(1020.75f)};
    d->UserClick(7050);
    d->UserClick(D::kMeasureSmr);
    // The mask has seven bits set, as many as captureValues has words.
    EXPECT_EQ(s_.captureMask, 0x40E00Du);
    EXPECT_EQ(s_.captureCount, 1u);
    EXPECT_EQ(s_.capturePeriod, 2u);
    EXPECT_EQ(d->lastStatusId(), 1001);

    // Until the capture has its sample the poll goes on.
    Run(1000);
    EXPECT_TRUE(d->HasTimer(D::kReferenceTimer));
    EXPECT_FALSE(fs::exists(work_.path() / "RefPt_Bef.txt"));

    // With one sample collected, the next poll writes the file, stops the capture and removes its
    // own timer.
    s_.fifoCollected = 1;
    Run(100);
    std::ifstream in(work_.path() / "RefPt_Bef.txt", std::ios::binary);
    std::string header, row;
    std::getline(in, header);
    std::getline(in, row);
    // The row does not keep the order of the words: the last one, 1020.75, follows directly on the
    // second and third, and the fourth to sixth come further along. The fourth, 1000.5, is also
    // what m_referencePoint[0] keeps.
    EXPECT_EQ(row.rfind("77\t2\t12.50000\t-30.25000\t1020.75000\t0.00000", 0), 0u) << row;
    EXPECT_NE(row.find("\t1000.50000\t-200.25000\t50.12500\t"), std::string::npos);
    EXPECT_EQ(s_.stops, 1);
    EXPECT_FLOAT_EQ(d->m_referencePoint[0], 1000.5f);
    EXPECT_FALSE(d->HasTimer(D::kReferenceTimer));
    EXPECT_FALSE(d->Control(D::kMeasureSmr).enabled);
    EXPECT_EQ(d->Control(7050).label.colour, D::kDarkGreen);
    // The advance: the first missing stage is the yaw exercise.
    EXPECT_TRUE(d->IsDlgButtonChecked(7031));
    EXPECT_TRUE(d->HasTimer(D::kYawTimer));
    EXPECT_EQ(s_.calibFiles.back(), work_.path() / "YawExer_V50.log");
}

TEST_F(Infield, UncheckingTheDefaultFolderBrowsesAtOnce) {
    auto d = Open(Kind::KV3);
    // No folder is scripted, so the browse ends without a choice. The chosen folder and the edit
    // field are then empty, and the path button is enabled for another try.
    d->UserClick(D::kDefaultPath);
    ASSERT_EQ(ui_.browsed.size(), 1u);
    EXPECT_EQ(ui_.browsed[0], L"Please select a folder for storing data collection files :");
    EXPECT_TRUE(d->m_chosenFolder.empty());
    EXPECT_EQ(d->GetDlgItemText(D::kFolderEdit), "");
    EXPECT_TRUE(d->Control(D::kPath).enabled);

    tvntest::PrmFolder other;
    // Choosing a folder also scans it for stage files. This one belongs to the last stage, so its
    // delete button, 7065 + 7 = 7072, becomes available.
    WriteFile(other.path() / "RefPt_Aft.txt");
    ui_.folders = {other.path()};
    d->UserClick(D::kPath);
    EXPECT_EQ(d->workFolder(), other.path());
    EXPECT_EQ(d->GetDlgItemText(D::kFolderEdit), other.path().string());
    EXPECT_TRUE(d->Control(7072).enabled);
}

// Steps through an exercise, accepting every scan: the targets of each step.
struct Walk {
    std::vector<std::string> labels;
    std::vector<int32_t> first, second;
    std::vector<int> pictures;
};

TEST_F(Infield, TheExercisesStepThroughTheirTargets) {
    // column and tolerance are what the scan side receives; shown is the tolerance in the
    // displayed target. The two agree except in the quadrant exercise, where the scan gets 3650
    // and the display 10. An empty second means that the second target is not checked.
    const struct {
        Kind kind;
        int box, timer;
        int32_t column, tolerance, shown;
        std::vector<std::string> labels;
        std::vector<int32_t> first, second;
        std::vector<int> pictures;
    } cases[] = {
        {Kind::KV3,
         7031,
         D::kYawTimer,
         13,
         2,
         2,
         {"0, -30, #1", "0, -20, #2", "0, 0, #3", "0, 20, #4", "0, 30, #5"},
         {-30, -20, 0, 20, 30},
         {},
         {7165, 7163, 7161, 7162, 7164}},
        {Kind::KV3,
         7032,
         D::kPitchTimer,
         12,
         2,
         2,
         {"-30, 0, #1", "-20, 0, #2", "0, 0, #3", "20, 0, #4", "30, 0, #5"},
         {-30, -20, 0, 20, 30},
         {},
         {7170, 7168, 7166, 7167, 7169}},
        {Kind::KV3,
         7034,
         D::kHorizontalTimer,
         13,
         2,
         2,
         {"0, -30, #1", "0, -20, #2", "0, 0, #3", "0, 20, #4", "0, 30, #5"},
         {-30, -20, 0, 20, 30},
         {},
         {7194, 7192, 7190, 7191, 7193}},
        {Kind::KV3,
         7036,
         D::kQuadrantHorizontalTimer,
         12,
         3650,
         10,
         {"0, 0, #1", "0, 0, #2", "0, 0, #3", "0, 0, #4", "0, 0, #5", "0, 0, #6", "0, 0, #7", "0, 0, #8"},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {},
         {7201, 7176, 7177, 7178, 7171, 7172, 7173, 7174}},
        {Kind::Nexil,
         7031,
         D::kNexilTimer,
         12,
         2,
         2,
         {"0, 0, #1", "-30, 0, #2", "30, 0, #3", "0,-30, #4", "0, 30, #5", "-20, -20, #6", "-20, 20, #7", "20, -20, #8",
          "20, 20, #9"},
         {0, -30, 30, 0, 0, -20, -20, 20, 20},
         {0, 0, 0, -30, 30, -20, 20, -20, 20},
         {7148, 7149, 7150, 7151, 7152, 7153, 7154, 7155, 7156}},
    };
    for (const auto& c : cases) {
        auto d = Open(c.kind);
        d->m_stepCounterA = d->m_stepCounterB = 4;  // left by an interrupted exercise
        d->UserClick(c.box);
        // The test plays the part of the scan here: it sets accepted, and the dialog's next timer
        // tick acts on it.
        auto& e = s_.exercise;
        EXPECT_EQ(e.angleColumn.load(), c.column) << c.box;
        EXPECT_EQ(e.tolerance.load(), c.tolerance);
        EXPECT_EQ(Target().tolerance, c.shown);
        EXPECT_EQ(d->TimerPeriod(c.timer), 1000);
        EXPECT_FALSE(d->Control(D::kPath).enabled);
        EXPECT_FALSE(d->Control(D::kDefaultPath).enabled);
        Walk walk;
        for (std::size_t step = 0; step < c.labels.size(); ++step) {
            // Read before the step is accepted, because the tick inside Run(1000) moves the target
            // on.
            const AngleControlTarget t = Target();
            walk.labels.push_back(t.label);
            walk.first.push_back(e.firstTarget.load());
            if (!c.second.empty()) walk.second.push_back(e.secondTarget.load());
            walk.pictures.push_back(d->Control(D::kPicture).pictureId);
            EXPECT_TRUE(t.active);
            e.accepted = true;
            Run(1000);
            // The dialog clears accepted when it moves on; otherwise one accepted scan would carry
            // it through the following step as well.
            if (step + 1 < c.labels.size()) {
                EXPECT_FALSE(e.accepted.load());
            }
        }
        EXPECT_EQ(walk.labels, c.labels) << c.box;
        EXPECT_EQ(walk.first, c.first) << c.box;
        EXPECT_EQ(walk.second, c.second) << c.box;
        EXPECT_EQ(walk.pictures, c.pictures) << c.box;
        EXPECT_FALSE(d->HasTimer(c.timer));
        const bool quadrant = c.timer == D::kQuadrantHorizontalTimer;
        // The quadrant exercise counts in m_stepCounterB, the other exercises here in
        // m_stepCounterA. The counter in use runs from 1 despite the 4 put there and is back at 1
        // at the end; the other one keeps its 4.
        EXPECT_EQ(d->m_stepCounterA, quadrant ? 4 : 1);
        EXPECT_EQ(d->m_stepCounterB, quadrant ? 1 : 4);
        // The advance found no reference file and selected it.
        EXPECT_TRUE(d->IsDlgButtonChecked(7050));
        EXPECT_EQ(d->lastStatusId(), 1001);
        // The last step may leave the flag set, and the next case uses the same script.
        e.accepted = false;
    }
}

TEST_F(Infield, AStepWaitsForItsScanAndShowsItsProgress) {
    auto d = Open(Kind::KV3);
    d->UserClick(7031);
    // Nothing is being recorded yet, so the tick shows 1006 in red.
    Run(1000);
    EXPECT_EQ(d->lastStatusId(), 1006);
    EXPECT_EQ(d->Control(D::kStatus).label.colour, D::kRed);
    s_.exercise.recordingStarted = true;
    s_.exercise.rowCount = 42;
    Run(1000);
    EXPECT_EQ(d->Control(D::kProgress).progress.position, 42);
    EXPECT_EQ(d->lastStatusId(), 1009);
    // The status for the third button replaces 1009 although recordingStarted is still set.
    s_.button = TVNSVII::KV_BUTTON_THIRD;
    Run(1000);
    EXPECT_EQ(d->lastStatusId(), 1005);
    // Unchecking the box stops the exercise.
    d->UserClick(7031);
    EXPECT_FALSE(d->HasTimer(D::kYawTimer));
    EXPECT_EQ(d->m_stageIndex, D::kNoStage);
    EXPECT_FALSE(Target().active);
    // With no stage selected the calibration file is None.log, so the yaw file is no longer the
    // one in use.
    EXPECT_EQ(s_.calibFiles.back(), work_.path() / "None.log");
}

// NX2: the probe held at each position, a burst of records taken there.
class NX2Exercise : public Infield {
protected:
    // Serves both as the dialog's reference point and as the base of the records made by At, so a
    // record with tipX 0 has no tip offset.
    static constexpr float kReference[3] = {1000.0f, 200.0f, -50.0f};

    std::unique_ptr<D> Start() {
        auto d = Open(Kind::NX2);
        // Takes the place of a reference measurement. It is set before the click, because the
        // click starts the exercise.
        for (int i = 0; i < 3; ++i) d->m_referencePoint[i] = kReference[i];
        d->UserClick(7031);
        return d;
    }
    // The internal record at the attitude of the current target.
    void HoldAtTarget() {
        // Follows the published target, so a timer tick must have set that target before this is
        // called.
        const AngleControlTarget t = Target();
        s_.internal.pitch2d = float(t.pitchTarget);
        s_.internal.yaw2d = float(t.yawTarget);
        for (int l = 0; l < 3; ++l) s_.internal.level[l] = t.levelTargets[l];
    }
    // A record at the current target whose tip (identity rotation) is `tip`.
    static TriggeredRecord At(const AngleControlTarget& t, float tipX = 0.0f) {
        TriggeredRecord r;
        r.angles2d[0] = float(t.pitchTarget);
        r.angles2d[1] = float(t.yawTarget);
        for (int l = 0; l < 3; ++l) r.level[l] = t.levelTargets[l];
        // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix. The offset is the reference
        // minus the translation, so subtracting tipX gives +tipX: with 5 the x translation is 995
        // and the offset 5.
        r.rotation[0] = r.rotation[4] = r.rotation[8] = 1.0f;
        for (int j = 0; j < 3; ++j) r.translation[j] = kReference[j];
        r.translation[0] -= tipX;
        return r;
    }
};

TEST_F(NX2Exercise, ABurstOffByMoreThanThreeDegreesIsTakenAgain) {
    auto d = Start();
    EXPECT_EQ(s_.collectionStarts.back(), std::make_pair(1000u, 17u));
    EXPECT_EQ(d->TimerPeriod(D::kNX2Timer), 100);
    Run(100);
    EXPECT_EQ(Target().label, "0, 0, 0, -37, 37, #1");
    EXPECT_EQ(d->Control(D::kPicture).pictureId, 7224);
    HoldAtTarget();
    const AngleControlTarget t = Target();
    // One level is 3.01 off here. The edge record is exactly 3 off in a level and in the yaw and
    // still passes, so the limit itself is allowed.
    TriggeredRecord off = At(t);
    off.level[1] += 3.01f;
    TriggeredRecord edge = At(t);
    edge.level[1] += 3.0f;
    edge.angles2d[1] -= 3.0f;
    // The first burst is discarded as a whole although two of its three records are good; the
    // second is kept.
    s_.bursts = {{off, At(t), At(t)}, {edge, At(t)}};
    Run(200);  // trigger, then the burst
    // After the discarded burst the collection is restarted and the position index stays 0, so the
    // next 200 ms trigger at the same position again.
    EXPECT_EQ(s_.restarts, 1);
    EXPECT_EQ(d->lastStatusId(), 1006);
    EXPECT_TRUE(d->m_verticalResults.empty());
    EXPECT_EQ(d->m_positionIndex, 0);
    Run(200);
    ASSERT_EQ(d->m_verticalResults.size(), 1u);
    EXPECT_EQ(d->m_positionIndex, 1);
    EXPECT_EQ(d->lastStatusId(), 1014);

    // Away from the next position no trigger fires.
    const int triggers = s_.triggers;
    // The internal record still has the pitch of the first position, 0, while the target is now
    // 30, so five ticks pass without a trigger.
    Run(500);
    EXPECT_EQ(s_.triggers, triggers);
    EXPECT_EQ(Target().label, "30, 0, 0, -37, 37, #2");

    // At it, only with the button held (bit 0 of the button byte clear), as the burst is taken.
    HoldAtTarget();
    s_.record.status = 0x1;
    s_.record.probeButtonPress = 0;
    Run(500);
    EXPECT_EQ(s_.triggers, triggers);
    s_.record.status = 0x0;
    s_.record.probeButtonPress = 1;
    Run(100);
    EXPECT_EQ(s_.triggers, triggers + 1);
}

TEST_F(NX2Exercise, TheTipWindowSmoothsOnlyPastItsLength) {
    for (const int count : {10, 30}) {
        s_.internal = {};  // away from every position until held
        auto d = Start();
        ASSERT_EQ(d->m_tipWindow.size(), 25u);
        Run(100);
        HoldAtTarget();
        std::vector<TriggeredRecord> burst;
        // Record k has the offset k, so the mean tells how the records were combined.
        for (int k = 0; k < count; ++k) burst.push_back(At(Target(), float(k)));
        s_.bursts = {burst};
        Run(200);
        ASSERT_EQ(d->m_verticalResults.size(), 1u) << count;
        // 30: 0..24 raw, then each record the mean of the 25 raw offsets before it (12..16).
        const double expected = count == 10 ? 4.5 : (300.0 + 12 + 13 + 14 + 15 + 16) / 30.0;
        // Ten records do not fill the window of 25 and give the plain mean, 45 / 10 = 4.5. Of
        // thirty, the last five are replaced by means, which gives 370 / 30 = 12.33 instead of the
        // unsmoothed 14.5.
        EXPECT_NEAR(d->m_verticalResults[0].tipOffset[0], expected, 1e-4) << count;
        EXPECT_NEAR(d->m_verticalResults[0].tipOffset[1], 0.0, 1e-6);
    }
}

TEST_F(NX2Exercise, TheVerticalExerciseEndsWithItsLevelLogAndTheNextStage) {
    // The reference file must exist, or the advance at the end would select that first missing
    // stage instead of 7032.
    WriteFile(work_.path() / "RefPtBef.txt");
    auto d = Start();
    for (int position = 0; position < 17; ++position) {
        // This tick publishes the target of the position, which HoldAtTarget and At then read. The
        // 200 ms below are the trigger and the burst.
        Run(100);
        HoldAtTarget();
        s_.bursts = {{At(Target(), float(position)), At(Target(), float(position))}};
        Run(200);
        ASSERT_EQ(d->m_verticalResults.size(), std::size_t(position + 1)) << position;
    }
    EXPECT_FALSE(d->HasTimer(D::kNX2Timer));
    EXPECT_EQ(s_.resets, 1);
    std::ifstream log(work_.path() / "PrbExer.log", std::ios::binary);
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) ++lines;
    // One line for each of the 17 positions and one more.
    EXPECT_EQ(lines, 18);
    EXPECT_TRUE(d->IsDlgButtonChecked(7032));  // the vertical end reference
    EXPECT_TRUE(d->Control(D::kMeasureSmr).enabled);
    EXPECT_EQ(d->lastStatusId(), 1001);
    EXPECT_FALSE(Target().active);
    EXPECT_FLOAT_EQ(Target().levelTargets[2], -15.0f);  // the last position's level targets stay
}

TEST_F(Infield, DeleteAndDeleteAllAskFirst) {
    auto d = Open(Kind::Nexil);
    // The two Ignore files lie in the same folder but have to survive Delete All.
    for (const char* name : {"RefPtBef.txt", "PrbExer.log", "RefPtAft.txt", "Ignore1.log", "Ignore5.log"})
        WriteFile(work_.path() / name);
    d->RefreshFilePresence();
    ui_.answers = {{L"delete this file", win32::IDNO}};
    d->UserClick(7065);
    EXPECT_TRUE(fs::exists(work_.path() / "RefPtBef.txt"));
    // With the scripted No gone, the same question passes as a yes.
    ui_.answers.clear();
    d->UserClick(7065);
    EXPECT_FALSE(fs::exists(work_.path() / "RefPtBef.txt"));
    EXPECT_FALSE(d->Control(7065).enabled);
    EXPECT_TRUE(ui_.shown(L"Are you sure you want to delete this file: RefPtBef.txt?\n"));

    d->UserClick(D::kDeleteAll);
    EXPECT_FALSE(fs::exists(work_.path() / "PrbExer.log"));
    EXPECT_FALSE(fs::exists(work_.path() / "RefPtAft.txt"));
    EXPECT_TRUE(fs::exists(work_.path() / "Ignore1.log"));
    EXPECT_TRUE(fs::exists(work_.path() / "Ignore5.log"));
    // Disabled although the Ignore files are still there, so they do not count as collected data.
    EXPECT_FALSE(d->Control(D::kDeleteAll).enabled);
    EXPECT_EQ(d->lastStatusId(), 1011);
}

TEST_F(Infield, ImportAsksOnceBeforeOverwriting) {
    auto d = Open(Kind::KV3);
    tvntest::PrmFolder source;
    WriteFile(source.path() / "RefPt_Bef.txt", "imported\r\n");
    WriteFile(source.path() / "YawExer_V50.log", "imported\r\n");
    // The source is read-only, but the copy in the work folder has to be writable.
    fs::permissions(source.path() / "YawExer_V50.log", fs::perms::owner_read);
    WriteFile(work_.path() / "RefPt_Bef.txt", "old\r\n");
    WriteFile(work_.path() / "RefPt_Aft.txt", "old\r\n");

    ui_.folders = {source.path()};
    // A No stops the whole import: the yaw file is not copied either, although nothing in the work
    // folder has its name.
    ui_.answers = {{L"One of the data files exist", win32::IDNO}};
    d->UserClick(D::kImport);
    EXPECT_EQ(ui_.boxes.size(), 1u);
    EXPECT_FALSE(fs::exists(work_.path() / "YawExer_V50.log"));

    ui_.folders = {source.path()};
    ui_.answers.clear();
    d->UserClick(D::kImport);
    EXPECT_EQ(ui_.boxes.size(), 2u);
    std::ifstream in(work_.path() / "RefPt_Bef.txt");
    std::string text;
    std::getline(in, text);
    // getline takes away the \n and leaves the \r of the line ending.
    EXPECT_EQ(text, "imported\r");
    EXPECT_NE(fs::status(work_.path() / "YawExer_V50.log").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(d->Control(7066).enabled);
    EXPECT_EQ(ui_.browsed.back(), L"Please select a folder for importing data files to current work path :");
}

TEST_F(Infield, ProcessDataRefusesIncompleteFiles) {
    // The yaw exercise has five steps, so its file needs five sections. Six stops against five
    // starts are refused as well: the numbers of start and stop lines have to match, not merely
    // reach five.
    const struct {
        const char* what;
        int starts, stops;
        bool missing;
        const wchar_t* message;
    } cases[] = {
        {"four sections", 4, 4, false, L"There is no enough data section in file : YawExer_V50.log"},
        {"five starts, six stops", 5, 6, false, L"There is no enough data section in file : YawExer_V50.log"},
        {"no file", 5, 5, true,
         L"There is no such a file or the file has error and can't be accessed : YawExer_V50.log"},
    };
    for (const auto& c : cases) {
        auto d = Open(Kind::KV3);
        WriteStages(*d, {0, 1, 2, 3, 4, 5, 6, 7});
        // Overwrites the complete file of stage 1, which is therefore the one the message has to
        // name.
        WriteFile(Work(1, *d), Sections(c.starts, c.stops));
        if (c.missing) fs::remove(Work(1, *d));
        ui_.boxes.clear();
        // Sent directly to the handler, so the test does not depend on whether a presence scan has
        // enabled the button since the files were written.
        d->SendMessage(mfc::WM_COMMAND, D::kProcessData);
        EXPECT_TRUE(ui_.shown(c.message)) << c.what;
        EXPECT_TRUE(fs::exists(Work(0, *d))) << c.what;
        EXPECT_TRUE(s_.started.empty());
        // A dated folder may already have been made when the files are refused, but nothing may
        // have been moved into it.
        for (const fs::path& dated : DatedFolders(work_.path())) EXPECT_TRUE(fs::is_empty(dated));
    }
}

TEST_F(Infield, ProcessDataMovesTheFilesThenStartsTheAnalysisProgram) {
    tvntest::PrmFolder programs;
    // A dummy file will do, since the start of the program is merely recorded in s_.started.
    WriteFile(programs.path() / "InFieldCalGUI.exe");
    s_.programFolder = programs.path();
    auto d = Open(Kind::KV3);
    WriteStages(*d, {0, 1, 2, 3, 4, 7});
    // Stages 5 and 6 get eight sections, as many as the quadrant exercise has steps; the other
    // stages get five.
    WriteFile(Work(5, *d), Sections(8, 8));
    WriteFile(Work(6, *d), Sections(8, 8));
    d->RefreshFilePresence();
    // Checked beforehand so that the end of the processing has a box to clear.
    d->CheckDlgButton(7051, 1);
    d->UserClick(D::kProcessData);

    const std::vector<fs::path> dated = DatedFolders(work_.path());
    ASSERT_EQ(dated.size(), 1u);
    for (int stage = 0; stage < 8; ++stage) {
        EXPECT_FALSE(fs::exists(Work(stage, *d))) << stage;
        const fs::path moved = dated[0] / d->m_fileNames[std::size_t(stage)];
        ASSERT_TRUE(fs::exists(moved)) << stage;
        EXPECT_EQ(fs::status(moved).permissions() & fs::perms::owner_write, fs::perms::none);
    }
    ASSERT_EQ(s_.started.size(), 1u);
    EXPECT_EQ(s_.started[0].first, programs.path() / "InFieldCalGUI.exe");
    // The program is given the dated folder, because the work folder no longer holds the files.
    EXPECT_EQ(s_.started[0].second, dated[0]);
    EXPECT_FALSE(d->IsDlgButtonChecked(7051));
    EXPECT_FALSE(d->Control(D::kProcessData).enabled);
    EXPECT_EQ(d->lastStatusId(), 1012);
    EXPECT_TRUE(ui_.shown(L"all the relative files were moved into a new IFC_(dayMonthYearTime) folder"));
    // On POSIX systems, removing files from a folder needs write permission on the folder itself,
    // so the owner gets full rights to it before the test ends.
    for (const fs::path& p : dated) fs::permissions(p, fs::perms::owner_all);
}

TEST_F(Infield, AMissingAnalysisProgramIsReportedAndTheFilesMovedAllTheSame) {
    auto d = Open(Kind::Nexil);
    // For Nexil these three stages are enough to enable Process Data; the exercise file has nine
    // sections for its nine steps. No program folder is scripted, so the program is not found.
    WriteFile(Work(0, *d));
    WriteFile(Work(1, *d), Sections(9, 9));
    WriteFile(Work(7, *d));
    d->RefreshFilePresence();
    d->UserClick(D::kProcessData);
    EXPECT_TRUE(ui_.shown(L"InFieldCalGUINexil.exe does not exist, make sure that Trevik is installed properly"));
    EXPECT_TRUE(s_.started.empty());
    ASSERT_EQ(DatedFolders(work_.path()).size(), 1u);
    EXPECT_TRUE(fs::exists(DatedFolders(work_.path())[0] / "PrbExer.log"));
    EXPECT_FALSE(fs::exists(Work(1, *d)));
}

// The NX2 probe's parameter file: the nominal file with a third-order table.
class NX2Processing : public Infield {
protected:
    static constexpr int kSerial = 4321;
    // Writes the parameter file first and then loads it, so the reader and the file start out
    // equal. Cell [i][j] of the added table is 0.5 * i + 0.01 * j, for example 0.58 at [1][8], so
    // no two cells are alike. The script merely points at reader_, which the fixture owns.
    NX2Processing() {
        Json::Value doc = prmfile::NominalProbeDocument(kSerial);
        Json::Value rows(Json::arrayValue);
        for (int i = 0; i < 2; ++i) {
            Json::Value row(Json::arrayValue);
            for (int j = 0; j < 9; ++j) row.append(0.5 * i + 0.01 * j);
            rows.append(row);
        }
        doc[prmfile::kThirdOrderCorrectionKey] = rows;
        EXPECT_EQ(prmfile::WriteJsonDocument(File(), doc), 0);
        EXPECT_EQ(reader_.LoadPrmFile(prm_.path().c_str(), kSerial, true), 0);
        s_.reader = &reader_;
    }
    // With the last flag true the name is that of the second file, which a successful update
    // leaves beside this one.
    fs::path File() const { return prm_.path() / prmfile::ProbePrmFileName(kSerial, true, false); }
    // A dialog as it would be after both exercises: the stage files exist and the records are put
    // in directly. The refresh comes last because it enables Process Data, and a click on a
    // disabled button does nothing.
    std::unique_ptr<D> Collected() {
        auto d = Open(Kind::NX2);
        WriteStages(*d, {0, 1, 2, 3, 4, 7});
        d->m_verticalResults = dialogtest::VerticalRecords(probe_);
        d->m_horizontalResults = dialogtest::HorizontalRecords(probe_);
        d->m_horizontalPart = 1;
        d->RefreshFilePresence();
        return d;
    }
    // The file byte for byte, so a comparison also shows a change that leaves the values alone.
    std::string FileText() const {
        std::ifstream in(File(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    tvntest::PrmFolder prm_;
    ProbePrmReader reader_;
    dialogtest::KnownProbe probe_;
};

TEST_F(NX2Processing, TheParameterFileChangesAsTheFormulasPredict) {
    // Copied before the click, since s_.reader points at this same reader and the processing may
    // change its tables.
    const prmfile::DoubleTable levels = reader_.levelVectors, third = reader_.thirdOrderCorrection2D;
    auto d = Collected();
    d->UserClick(D::kProcessData);
    EXPECT_TRUE(ui_.shown(L"Calibration successful. Prm file is updated with the new calibration"));
    EXPECT_EQ(s_.invalidations, 1);
    EXPECT_TRUE(fs::exists(prm_.path() / prmfile::ProbePrmFileName(kSerial, true, true)));

    // A second reader loads the file again, so the checks see what was saved and not what is in
    // memory.
    ProbePrmReader saved;
    ASSERT_EQ(saved.LoadPrmFile(prm_.path().c_str(), kSerial, true), 0);
    const dialogtest::KnownProbe& p = probe_;
    // There are three blocks for six level vectors: vector i uses block i % 3, so 0 and 3, 1 and
    // 4, and 2 and 5 share their angles.
    const dialogtest::BlockAngles b[3] = {dialogtest::Block(p, -p.block0, p.block0, 30, false),
                                          dialogtest::Block(p, p.block1, p.block1, 26, false),
                                          dialogtest::Block(p, p.block2, -p.block2, 26, true)};
    // Dividing by the stylus length gives radians, and 180 / pi turns them into degrees. The first
    // entry is 0, so column 5 of vectors 0 and 3 has to stay as it was.
    const double e[3] = {0, p.e1 / p.stylus * 180 / dialogtest::kPi, p.e2 / p.stylus * 180 / dialogtest::kPi};
    // Vectors i and i + 3 use the same d with opposite signs: vector 0 is scaled by 1 - d[0] and
    // vector 3 by 1 + d[0].
    const double scale[6] = {1 - p.d[0], 1 + p.d[1], 1 - p.d[2], 1 + p.d[0], 1 - p.d[1], 1 + p.d[2]};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(saved.levelVectors[i][3], levels[i][3] - b[i % 3].x, 1e-4) << i;
        EXPECT_NEAR(saved.levelVectors[i][4], levels[i][4] - b[i % 3].y, 1e-4) << i;
        EXPECT_NEAR(saved.levelVectors[i][5], levels[i][5] + e[i % 3], 1e-4) << i;
        EXPECT_NEAR(saved.levelVectors[i][6], levels[i][6] * scale[i], 1e-4) << i;
    }
    const auto& t = saved.thirdOrderCorrection2D;
    EXPECT_NEAR(t[0][7], third[0][7] - p.f[0], 1e-5);
    EXPECT_NEAR(t[0][8], third[0][8] - p.f[1], 1e-5);
    // Row 1 changes by half a difference, while row 0 changes by f alone. Column 7 goes with d[4]
    // and column 8 with d[3], against the order of the columns.
    EXPECT_NEAR(t[1][7], third[1][7] + (p.d[4] - p.f[2]) / 2, 1e-5);
    EXPECT_NEAR(t[1][8], third[1][8] + (p.d[3] - p.f[3]) / 2, 1e-5);
    // The stage files went into the dated folder.
    ASSERT_EQ(DatedFolders(work_.path()).size(), 1u);
    EXPECT_TRUE(fs::exists(DatedFolders(work_.path())[0] / "PrbExerHorizontal.log"));
    EXPECT_FALSE(fs::exists(Work(0, *d)));
}

TEST_F(NX2Processing, NoUpdateWhenRefusedOrWithoutTheCollectedPositions) {
    const std::string before = FileText();
    {
        auto d = Collected();
        ui_.answers = {{L"update the prm file", win32::IDNO}};
        d->UserClick(D::kProcessData);
        EXPECT_EQ(FileText(), before);
        EXPECT_FALSE(ui_.shown(L"Calibration successful"));
        EXPECT_FALSE(fs::exists(Work(1, *d)));  // moved all the same
    }
    // Empties the work folder, including the dated folder of the first half, so the stage files
    // checked below are those of the second dialog.
    for (const auto& entry : fs::directory_iterator(work_.path())) fs::remove_all(entry.path());
    {
        // A dialog reopened on the files of an earlier run has no collected positions.
        auto d = Collected();
        // One position short of 17 is enough to leave the parameter file alone.
        d->m_verticalResults.resize(16);
        ui_.answers.clear();
        d->UserClick(D::kProcessData);
        EXPECT_EQ(FileText(), before);
        EXPECT_TRUE(ui_.shown(L"The prm file is not updated"));
        // Here the stage files stay in the work folder, unlike after the refused question above,
        // where they are moved.
        EXPECT_TRUE(fs::exists(Work(1, *d)));
        // The script is shared by both halves, so this covers the refused update too.
        EXPECT_EQ(s_.invalidations, 0);
    }
}

TEST_F(Infield, ClosingTellsTheParentAndDeletingEndsTheInFieldMode) {
    // Declared before the dialog, so it is still there when the dialog is destroyed.
    ParentWindow parent;
    auto d = Open(Kind::KV3, &parent);
    AngleControlTarget t;
    // An active target with a level of its own: the end of the dialog has to clear the flag and
    // leave the level.
    t.active = true;
    t.levelTargets[0] = 5.0f;
    TVNSVII::WriteAngleControlTarget(t);
    // Closing hides the window and notifies the parent, but the object and the in-field mode
    // remain.
    d->UserClose();
    mfc::PumpMessages();
    ASSERT_EQ(parent.closed.size(), 1u);
    EXPECT_EQ(parent.closed[0], mfc::LPARAM(d.get()));
    EXPECT_FALSE(d->IsWindowVisible());
    EXPECT_TRUE(s_.inFieldMode);  // until the object goes
    // The destruction, not the close, is what ends the in-field mode and makes the one abort call.
    d.reset();
    EXPECT_FALSE(s_.inFieldMode);
    EXPECT_EQ(s_.aborts, 1);
    EXPECT_FALSE(Target().active);
    EXPECT_FLOAT_EQ(Target().levelTargets[0], 5.0f);
}

}  // namespace
