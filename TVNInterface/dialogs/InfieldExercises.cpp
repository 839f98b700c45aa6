// The in-field calibration dialog's stage boxes and exercises: the KV3 and Nexil exercises,
// stepped by the task manager's scan-end check, and the NX2 exercises, a triggered burst of
// records per probe attitude, checked, turned into tip offsets and averaged.
#include <cmath>
#include <span>

#include "PrmFileReader/ProbePrmReader.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "dialogs/InfieldStageFiles.h"
#include "dialogs/KelvaneInfieldCalDlg.h"
#include "dialogs/MatrixInverse.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

constexpr uint32_t kTrackingMode = 2;
constexpr int kFirstOfAll = 1;
constexpr int32_t kCheckOff = 3650;  // a tolerance that lets every attitude pass
constexpr int32_t kStepTolerance = 2, kQuadrantTolerance = 10, kNX2Tolerance = 3;
constexpr uint32_t kTriggerPeriod = 1000;
// A centroid must lie above this to count, so a zero centroid means the probe is not tracked.
constexpr float kCentroidFloor = 1e-20f;
constexpr uint16_t kButtonBit = 0x1;

// One step of a KV3 or Nexil exercise: the attitude target's label, pitch and yaw, the task
// manager's targets A and B, the picture.
struct Step {
    const char* label;
    int32_t pitch, yaw;
    // For KV3, `a` repeats the angle of the exercise's column and `b` stays 0 and is not sent; for
    // Nexil they are pitch and yaw, and both are sent.
    int32_t a, b;
    int picture;
};
constexpr Step kYaw[] = {{"0, -30, #1", 0, -30, -30, 0, 7165},
                         {"0, -20, #2", 0, -20, -20, 0, 7163},
                         {"0, 0, #3", 0, 0, 0, 0, 7161},
                         {"0, 20, #4", 0, 20, 20, 0, 7162},
                         {"0, 30, #5", 0, 30, 30, 0, 7164}};
constexpr Step kPitch[] = {{"-30, 0, #1", -30, 0, -30, 0, 7170},
                           {"-20, 0, #2", -20, 0, -20, 0, 7168},
                           {"0, 0, #3", 0, 0, 0, 0, 7166},
                           {"20, 0, #4", 20, 0, 20, 0, 7167},
                           {"30, 0, #5", 30, 0, 30, 0, 7169}};
// The same angles as in the next table; only the pictures differ, and both tables run on one
// timer.
constexpr Step kHorizontalFS[] = {{"0, -30, #1", 0, -30, -30, 0, 7199},
                                  {"0, -20, #2", 0, -20, -20, 0, 7197},
                                  {"0, 0, #3", 0, 0, 0, 0, 7195},
                                  {"0, 20, #4", 0, 20, 20, 0, 7196},
                                  {"0, 30, #5", 0, 30, 30, 0, 7198}};
constexpr Step kHorizontalBS[] = {{"0, -30, #1", 0, -30, -30, 0, 7194},
                                  {"0, -20, #2", 0, -20, -20, 0, 7192},
                                  {"0, 0, #3", 0, 0, 0, 0, 7190},
                                  {"0, 20, #4", 0, 20, 20, 0, 7191},
                                  {"0, 30, #5", 0, 30, 30, 0, 7193}};
// Every quadrant step has zero angles; the steps differ in label and picture only.
constexpr Step kQuadrantVertical[] = {{"0, 0, #1", 0, 0, 0, 0, 7202}, {"0, 0, #2", 0, 0, 0, 0, 7203},
                                      {"0, 0, #3", 0, 0, 0, 0, 7204}, {"0, 0, #4", 0, 0, 0, 0, 7205},
                                      {"0, 0, #5", 0, 0, 0, 0, 7206}, {"0, 0, #6", 0, 0, 0, 0, 7207},
                                      {"0, 0, #7", 0, 0, 0, 0, 7208}, {"0, 0, #8", 0, 0, 0, 0, 7209}};
constexpr Step kQuadrantHorizontal[] = {{"0, 0, #1", 0, 0, 0, 0, 7201}, {"0, 0, #2", 0, 0, 0, 0, 7176},
                                        {"0, 0, #3", 0, 0, 0, 0, 7177}, {"0, 0, #4", 0, 0, 0, 0, 7178},
                                        {"0, 0, #5", 0, 0, 0, 0, 7171}, {"0, 0, #6", 0, 0, 0, 0, 7172},
                                        {"0, 0, #7", 0, 0, 0, 0, 7173}, {"0, 0, #8", 0, 0, 0, 0, 7174}};
constexpr Step kNexil[] = {{"0, 0, #1", 0, 0, 0, 0, 7148},          {"-30, 0, #2", -30, 0, -30, 0, 7149},
                           {"30, 0, #3", 30, 0, 30, 0, 7150},       {"0,-30, #4", 0, -30, 0, -30, 7151},
                           {"0, 30, #5", 0, 30, 0, 30, 7152},       {"-20, -20, #6", -20, -20, -20, -20, 7153},
                           {"-20, 20, #7", -20, 20, -20, 20, 7154}, {"20, -20, #8", 20, -20, 20, -20, 7155},
                           {"20, 20, #9", 20, 20, 20, 20, 7156}};

// An exercise: its box's stage, timer, steps, angle column and tolerances.
struct Exercise {
    int stage;
    int timer;
    std::span<const Step> steps;
    int32_t angleColumn;
    // The first goes to the task manager's check, the second into the displayed target. The
    // quadrant exercises show 10 but check with kCheckOff.
    int32_t checkTolerance, shownTolerance;
    // Set when the targets stored at the start stay in force and later steps change only label and
    // picture.
    bool quadrant;
};
constexpr int kPitchColumn = 12, kYawColumn = 13;
// ExerciseOfTimer picks entries 2 and 3 by index, so the two horizontal exercises must keep their
// places.
const Exercise kKV3Exercises[] = {
    {1, CKelvaneInfieldCalDlg::kYawTimer, kYaw, kYawColumn, kStepTolerance, kStepTolerance, false},
    {2, CKelvaneInfieldCalDlg::kPitchTimer, kPitch, kPitchColumn, kStepTolerance, kStepTolerance, false},
    {3, CKelvaneInfieldCalDlg::kHorizontalTimer, kHorizontalFS, kYawColumn, kStepTolerance, kStepTolerance, false},
    {4, CKelvaneInfieldCalDlg::kHorizontalTimer, kHorizontalBS, kYawColumn, kStepTolerance, kStepTolerance, false},
    {5, CKelvaneInfieldCalDlg::kQuadrantVerticalTimer, kQuadrantVertical, kPitchColumn, kCheckOff, kQuadrantTolerance,
     true},
    {6, CKelvaneInfieldCalDlg::kQuadrantHorizontalTimer, kQuadrantHorizontal, kPitchColumn, kCheckOff,
     kQuadrantTolerance, true},
};
const Exercise kNexilExercise{
    1, CKelvaneInfieldCalDlg::kNexilTimer, kNexil, kPitchColumn, kStepTolerance, kStepTolerance, false};

// The NX2 positions: label, pitch, yaw, the three level targets, the picture.
struct Position {
    const char* label;
    int32_t pitch, yaw;
    // Compared one by one with level components 0 to 2 of the live record and of each collected
    // record.
    float levels[3];
    int picture;
};
// The order is part of the calculation: results are stored in this order, and InfieldCalculator
// picks them by number. It expects, for instance, the level 0 values -15 and 15 in records 14 and
// 15. The horizontal exercise uses the first entries of the same table.
constexpr Position kNX2Positions[] = {
    {"0, 0, 0, -37, 37, #1", 0, 0, {0, -37, 37}, 7224},      {"30, 0, 0, -37, 37, #2", 30, 0, {0, -37, 37}, 7225},
    {"-30, 0, 0, -37, 37, #3", -30, 0, {0, -37, 37}, 7226},  {"0, 30, 0, -37, 37, #4", 0, 30, {0, -37, 37}, 7227},
    {"0, -30, 0, -37, 37, #5", 0, -30, {0, -37, 37}, 7228},  {"0, 0, -37, 0, 37, #6", 0, 0, {-37, 0, 37}, 7229},
    {"0, 30, -37, 0, 37, #7", 0, 30, {-37, 0, 37}, 7230},    {"0, -30, -37, 0, 37, #8", 0, -30, {-37, 0, 37}, 7231},
    {"0, 0, 37, -37, 0, #9", 0, 0, {37, -37, 0}, 7232},      {"0, -30, 37, -37, 0, #10", 0, -30, {37, -37, 0}, 7233},
    {"0, 30, 37, -37, 0, #11", 0, 30, {37, -37, 0}, 7234},   {"0, 0, -37, 15, 37, #12", 0, 0, {-37, 15, 37}, 7235},
    {"0, 0, -37, -15, 37, #13", 0, 0, {-37, -15, 37}, 7236}, {"0, 0, -15, -37, 37, #14", 0, 0, {-15, -37, 37}, 7237},
    {"0, 0, 15, -37, 37, #15", 0, 0, {15, -37, 37}, 7238},   {"0, 0, 37, -37, 15, #16", 0, 0, {37, -37, 15}, 7239},
    {"0, 0, 37, -37, -15, #17", 0, 0, {37, -37, -15}, 7240}};
// Replaces only the text of the fourth horizontal position; its angles and levels still come from
// kNX2Positions.
constexpr const char* kHorizontalLabel4 = "0, 30,  0, -37, 37, #4";
constexpr int kHorizontalPictures[] = {7241, 7242, 7243, 7244, 7245};

// Finds the exercise behind a running timer, or null for a timer that belongs to none in this
// mode. The two horizontal exercises share a timer, so the timer alone cannot tell them apart and
// `fsPictures` decides.
const Exercise* ExerciseOfTimer(InfieldMode mode, int timer, bool fsPictures) {
    if (mode == InfieldMode::Nexil) return timer == kNexilExercise.timer ? &kNexilExercise : nullptr;
    if (timer == CKelvaneInfieldCalDlg::kHorizontalTimer) return &kKV3Exercises[fsPictures ? 2 : 3];
    for (const Exercise& e : kKV3Exercises)
        if (e.timer == timer) return &e;
    return nullptr;
}

const Exercise* ExerciseOfStage(InfieldMode mode, int stage) {
    if (mode == InfieldMode::Nexil) return stage == kNexilExercise.stage ? &kNexilExercise : nullptr;
    for (const Exercise& e : kKV3Exercises)
        if (e.stage == stage) return &e;
    return nullptr;
}

// The limit itself still counts as near, and a NaN never does, because the comparison is then
// false.
bool Near(float value, float target) {
    return std::fabs(value - target) <= CKelvaneInfieldCalDlg::kNearDegrees;
}

}  // namespace

// ---- stage boxes

void CKelvaneInfieldCalDlg::OnStageBox(int stage) {
    // Timers stop before anything else, whether the box was checked or cleared, so that no tick
    // goes on stepping the exercise being left.
    KillAllTimers();
    m_stageIndex = stage;
    const int box = kStageBoxes[stage];
    if (stage >= 1 && stage <= 6) EnableControl(kMeasureSmr, false);
    // A cleared box ends the stage: no stage is current, the default picture returns and the path
    // controls are enabled again.
    if (!IsDlgButtonChecked(box)) {
        m_stageIndex = kNoStage;
        showPicture(defaultPicture());
        clearTarget();
        enablePathControls();
        ShowStatus(1011, kGreen);
        UpdateStagePath();
        if (stage == 3) m_horizontalFS = false;
        if (stage == 4) m_horizontalBS = false;
        // For stages 1 to 6 the button was already disabled above, so with this line a cleared box
        // leaves it disabled for all of them.
        if (stage == 0 || stage == 7) EnableControl(kMeasureSmr, false);
        return;
    }
    // These stages only prepare the reference measurement: they show its picture and enable the
    // button, and no exercise starts here.
    if (stage == 0 || stage == 7 || (mode_ == InfieldMode::NX2 && stage == 2)) {
        showPicture(referencePicture());
        ShowStatus(1001, kGreen);
        EnableControl(kMeasureSmr, true);
        UpdateStagePath();
        if (stage == 0 || stage == 7) {
            EnableControl(kDefaultPath, false);
            EnableControl(kPath, false);
            clearTarget();
        }
        return;
    }
    if (mode_ == InfieldMode::NX2 && stage == 3) {
        const int answer = win32::MessageBoxW(this, L"Do you want to proceed with IFC using Horizontal stylus?",
                                              L"TVN Message", win32::MB_YESNO | win32::MB_ICONQUESTION);
        // Declining leaves the vertical results as the only input, so processing is enabled at
        // once and m_horizontalPart is not touched.
        if (answer != win32::IDYES) {
            EnableControl(kProcessData, true);
            ShowStatus(1010, kGreen);
            UpdateStagePath();
            return;
        }
        win32::MessageBoxW(this, L"Please change the stylus to horizontal position and then press OK", L"TVN Message",
                           win32::MB_ICONWARNING);
        win32::MessageBoxW(this,
                           L"Please make sure that the location of the SMR point used will have enough room to "
                           L"exercise your Horizontal Probe orientation on the Nexil",
                           L"TVN Message", win32::MB_ICONWARNING);
        // Set only after the user has closed both messages, which wait for the stylus change
        // before the measurement is offered.
        m_horizontalPart = 1;
        EnableControl(kMeasureSmr, true);
        ShowStatus(1001, kGreen);
        showPicture(referencePicture());
        UpdateStagePath();
        return;
    }
    startExercise(stage);
}

// Puts the first step in place and starts the timer whose ticks do the rest. For NX2 only stages 1
// and 4 have an exercise, vertical and horizontal; other stages do nothing here. KV3 and Nexil
// stages are looked up in the tables.
void CKelvaneInfieldCalDlg::startExercise(int stage) {
    if (mode_ == InfieldMode::NX2) {
        if (stage == 1 || stage == 4) StartNX2Exercise(stage == 4);
        return;
    }
    const Exercise* e = ExerciseOfStage(mode_, stage);
    if (!e) return;
    InFieldExercise& tm = s_->inFieldExercise();
    const Step& first = e->steps.front();
    // An acceptance left over from an earlier exercise would make the first tick skip straight to
    // step 2.
    tm.accepted.store(false);
    tm.angleColumn.store(e->angleColumn);
    tm.firstTarget.store(first.a);
    if (mode_ == InfieldMode::Nexil) tm.secondTarget.store(first.b);
    AngleControlTarget target;
    // The target is read, changed and written back, so that fields not set here, such as the level
    // targets, keep their values.
    ReadAngleControlTarget(target);
    target.active = true;
    target.label = first.label;
    target.pitchTarget = first.pitch;
    target.yawTarget = first.yaw;
    target.tolerance = e->shownTolerance;
    WriteAngleControlTarget(target);
    tm.tolerance.store(e->checkTolerance);
    showPicture(first.picture);
    // The quadrant exercises count in their own counter; OnStepTick must choose by the same
    // condition or it would advance the wrong one.
    int& counter =
        (e->timer == kQuadrantVerticalTimer || e->timer == kQuadrantHorizontalTimer) ? m_stepCounterB : m_stepCounterA;
    // Steps count from 1, so step n is steps[n - 1].
    counter = kFirstOfAll;
    SetTimer(e->timer, kStepPeriodMs);
    ShowStatus(1005, kGreen);
    EnableControl(kDefaultPath, false);
    EnableControl(kPath, false);
    UpdateStagePath();
    // Stages 3 and 4 share kHorizontalTimer; this flag is what makes OnStepTick choose the stage 3
    // table.
    if (stage == 3) m_horizontalFS = true;
    if (stage == 4) m_horizontalBS = true;
}

// Polls the task manager's `accepted` flag: when it is set, the next step is shown or the exercise
// ends, otherwise the current step stays. The progress bar and status are refreshed on every tick
// that does not end the exercise.
void CKelvaneInfieldCalDlg::OnStepTick(int timerId) {
    REALTIME_INFO record{};
    // A failed read skips the whole tick; a pending acceptance stays set and is handled by a later
    // one.
    if (s_->getRTDataAndClearLatch(record) != TVN_OK) return;
    const Exercise* e = ExerciseOfTimer(mode_, timerId, m_horizontalFS);
    if (!e) return;
    InFieldExercise& tm = s_->inFieldExercise();
    int& counter =
        (timerId == kQuadrantVerticalTimer || timerId == kQuadrantHorizontalTimer) ? m_stepCounterB : m_stepCounterA;
    if (tm.accepted.load()) {
        ++counter;
        // With five steps, the fifth acceptance raises the counter to 6 and ends the exercise. The
        // counter goes back to 1 for the next run.
        if (counter > int(e->steps.size())) {
            KillTimer(timerId);
            counter = kFirstOfAll;
            // Both flags are dropped so that a later horizontal exercise chooses its pictures
            // afresh.
            if (timerId == kHorizontalTimer) m_horizontalFS = m_horizontalBS = false;
            showPicture(defaultPicture());
            ShowStatus(1004, kGreen);
            RefreshFilePresence();
            clearTarget();
            AdvanceToNextStage();
            mfc::SetProgress(*this, kProgress, 0, 100, 0, kDarkGreen);
            return;
        }
        if (counter == 2) RefreshFilePresence();  // the stage's file exists now
        const Step& step = e->steps[std::size_t(counter - 1)];
        AngleControlTarget target;
        ReadAngleControlTarget(target);
        target.label = step.label;
        // Quadrant steps keep the angle targets set by startExercise.
        if (!e->quadrant) {
            tm.firstTarget.store(step.a);
            if (mode_ == InfieldMode::Nexil) tm.secondTarget.store(step.b);
            target.pitchTarget = step.pitch;
            target.yawTarget = step.yaw;
        }
        WriteAngleControlTarget(target);
        showPicture(step.picture);
        // Cleared after the new targets are stored, so an acceptance of the previous step is not
        // counted for this one.
        tm.accepted.store(false);
        ShowStatus(1005, kGreen);
    } else {
        // Shown while the step waits for acceptance; during a recording the status set further
        // down replaces it.
        ShowStatus(1006, kRed);
    }
    if (tm.recordingStarted.load()) {
        mfc::SetProgress(*this, kProgress, 0, 100, tm.rowCount.load(), kDarkGreen);
        // These two timers belong to stage 1 of their modes. Only there does the status depend on
        // whether the third button is reported.
        if (timerId == kYawTimer || timerId == kNexilTimer) {
            TVN_KV_BUTTON_STATUS button = KV_BUTTON_NONE;
            s_->getKVButtonStatus(record, button);
            if (button == KV_BUTTON_THIRD)
                ShowStatus(1005, kGreen);
            else
                ShowStatus(1009, kDarkGreen);
        } else {
            ShowStatus(1005, kGreen);
        }
    } else {
        mfc::SetProgress(*this, kProgress, 0, 100, 0, kDarkGreen);
    }
}

// ---- NX2 exercises

void CKelvaneInfieldCalDlg::StartNX2Exercise(bool horizontal) {
    // Only the results of the part being started are dropped, so redoing one part keeps the
    // other's. The method then builds the list of targets, starts the triggered collection and
    // leaves the stepping to OnNX2Tick.
    m_positions.clear();
    (horizontal ? m_horizontalResults : m_verticalResults).clear();
    const ProbePrmReader* reader = s_->parameterReader();
    // Without a parameter reader the default window applies. A negative value is cut to 0 below,
    // which turns the tip averaging off.
    const int window = reader ? reader->tipAveragingWindow : ProbePrmReader::kDefaultAveragingWindow;
    m_tipWindow.assign(std::size_t(std::max(window, 0)), std::array<float, 3>{});
    const int count = horizontal ? kHorizontalPositions : kVerticalPositions;
    for (int i = 0; i < count; ++i) {
        const Position& p = kNX2Positions[i];
        AngleControlTarget t;
        t.active = true;
        t.label = horizontal && i == 3 ? kHorizontalLabel4 : p.label;
        t.pitchTarget = p.pitch;
        t.yawTarget = p.yaw;
        t.tolerance = kNX2Tolerance;
        for (int l = 0; l < 3; ++l) t.levelTargets[l] = p.levels[l];
        m_positions.push_back(t);
    }
    // OnNX2Tick also reads this to tell the running part: 4 is the horizontal exercise, 1 the
    // vertical one.
    m_exerciseFileIndex = horizontal ? 4 : 1;
    s_->startSwitchedTriggeredCollection(kTriggerPeriod, uint32_t(count));
    mfc::SetProgress(*this, kProgress, 0, 100, 0, kDarkGreen);
    // The tick starts with the first position, no trigger sent and no burst accepted.
    m_positionIndex = 0;
    m_triggerPending = false;
    m_collectedCount = 0;
    SetTimer(kNX2Timer, kNX2PeriodMs);
    ShowStatus(1005, kGreen);
    UpdateStagePath();
}

static int NX2Picture(bool horizontal, int index) {
    return horizontal ? kHorizontalPictures[index] : kNX2Positions[index].picture;
}

// Alternates between two states for each position. Without a pending trigger it shows the target
// and triggers once the probe is there; with one it waits for the burst to complete and evaluates
// it. A good burst moves to the next position, a bad one repeats the same position.
void CKelvaneInfieldCalDlg::OnNX2Tick() {
    // Also covers an empty position list, when no exercise has been prepared.
    if (m_positionIndex < 0 || m_positionIndex >= int(m_positions.size())) return;
    const bool horizontal = m_exerciseFileIndex == 4;
    if (!m_triggerPending) {
        mfc::SetProgress(*this, kProgress, 0, 100, 0, kDarkGreen);
        const AngleControlTarget& position = m_positions[std::size_t(m_positionIndex)];
        WriteAngleControlTarget(position);
        showPicture(NX2Picture(horizontal, m_positionIndex));
        if (IsAtTargetAttitude(position)) {
            // When the trigger command fails, the error is shown and the pending flag stays clear,
            // so the next tick in position tries again.
            if (const int code = s_->trackerCommandTrigger())
                s_->showDeviceError(code);
            else
                m_triggerPending = true;
        }
        return;
    }
    mfc::SetProgress(*this, kProgress, 0, 100, int(s_->triggeredRecordCount()), kDarkGreen);
    FIFO_INFO info;
    // The burst is complete when the collected count is one above the accepted ones. At the third
    // position m_collectedCount is 2, so the tick waits for 3.
    if (s_->fifoInformation(info) != TVN_OK || info.collected != uint32_t(m_collectedCount + 1)) return;
    // The part is the running exercise's, so that a vertical exercise redone after the horizontal
    // one was chosen still fills the vertical results.
    if (EvaluatePositionRecords(horizontal ? 1 : 0)) {
        ++m_positionIndex;
        ++m_collectedCount;
        mfc::SetProgress(*this, kProgress, 0, 100, 0, kDarkGreen);
        ShowStatus(1014, kGreen);
        // After the last position the timer stops before the log is written and the collection
        // reset. The pending flag stays set here and is cleared by the next StartNX2Exercise.
        if (m_positionIndex >= int(m_positions.size())) {
            KillTimer(kNX2Timer);
            ShowStatus(1004, kGreen);
            WriteLevelLog(m_exerciseFileIndex);
            s_->resetCollection();
            m_positionIndex = 0;
            clearTarget();
            AdvanceToNextStage();
        } else {
            m_triggerPending = false;
        }
        return;
    }
    // Neither the position index nor m_collectedCount has moved, so the repeated burst is awaited
    // under the same number.
    s_->restartSwitchedTriggeredCollection();
    mfc::SetProgress(*this, kProgress, 0, 100, 0, kDarkGreen);
    ShowStatus(1006, kRed);
    m_triggerPending = false;
}

// Decides whether a trigger may be sent now: the probe must be tracked with a usable signal, and
// pitch, yaw and three levels must be near their targets. The position's own tolerance is not used
// here; Near applies kNearDegrees.
bool CKelvaneInfieldCalDlg::IsAtTargetAttitude(const AngleControlTarget& position) {
    REALTIME_INFO rt{};
    REALTIMEINFOINTERNAL internal{};
    // If either read fails, the probe counts as not in position and the next tick asks again.
    if (s_->getRTData(rt) != TVN_OK || s_->getRTDataInternal(internal) != TVN_OK) return false;
    // The button byte (the status word), whose bit 0 the triggered collection also wants clear:
    // the probe's button held down.
    const bool tracked = (rt.status & kButtonBit) == 0 && rt.operationMode == kTrackingMode &&
                         !rt.laserDistanceError &&
                         s_->isAttitudeInRange(D_VECTOR3{internal.pitch2d, internal.yaw2d, 0.0}) &&
                         rt.centroidX > kCentroidFloor && rt.centroidY > kCentroidFloor;
    const bool near =
        Near(internal.pitch2d, float(position.pitchTarget)) && Near(internal.yaw2d, float(position.yawTarget)) &&
        Near(internal.level[0], position.levelTargets[0]) && Near(internal.level[1], position.levelTargets[1]) &&
        Near(internal.level[2], position.levelTargets[2]);
    return tracked && near;
}

// Reduces one burst to a single averaged record and appends it to the results of `part`. Every
// record is checked, and the first one out of range rejects the burst before anything is appended,
// so results and positions stay in step.
bool CKelvaneInfieldCalDlg::EvaluatePositionRecords(int part) {
    std::vector<TriggeredRecord> records;
    s_->takeTriggeredRecords(records);
    // An empty burst would average to not-a-number: the position is taken again.
    if (records.empty()) return false;
    // This is the target OnNX2Tick wrote before it sent the trigger.
    AngleControlTarget target;
    ReadAngleControlTarget(target);
    // Entries 0 to 5 sum the levels, 6 and 7 pitch and yaw, and 8 to 10 the tip offset.
    double sums[11] = {};
    const std::size_t window = m_tipWindow.size();
    for (std::size_t k = 0; k < records.size(); ++k) {
        TriggeredRecord& r = records[k];
        for (int l = 0; l < 3; ++l)
            if (!Near(r.level[l], target.levelTargets[l])) return false;
        if (!Near(r.angles2d[0], float(target.pitchTarget)) || !Near(r.angles2d[1], float(target.yawTarget)))
            return false;
        // All six levels are averaged, though only the first three are checked against targets.
        for (int l = 0; l < 6; ++l) sums[l] += r.level[l];
        sums[6] += r.angles2d[0];
        sums[7] += r.angles2d[1];

        float d[3];
        // The vector from the probe's origin to the reference point, still in the outer frame. The
        // inverse rotation below turns it into the probe's frame, which gives the tip offset. With
        // no rotation, a reference of (10, 0, 0) and a translation of (4, 0, 0) give the tip (6,
        // 0, 0).
        for (int j = 0; j < 3; ++j) d[j] = m_referencePoint[j] - r.translation[j];
        float inverse[9];
        // The inversion overwrites its input, so it works on a copy and the record keeps its
        // rotation.
        std::copy(std::begin(r.rotation), std::end(r.rotation), inverse);
        // A singular rotation (never a probe pose) would give a tip from a half-inverted matrix.
        if (!InvertMatrixInPlace(inverse, 3)) return false;
        for (int j = 0; j < 3; ++j) {
            float tip = 0.0f;
            for (int i = 0; i < 3; ++i) tip += inverse[j * 3 + i] * d[i];
            r.tipOffset[j] = tip;
        }
        if (window > 0) {
            // The first `window` records keep their own tip and fill the buffer. Values from an
            // earlier burst never enter a mean, because every slot has been rewritten by the time
            // one is formed.
            if (k < window) {
                m_tipWindow[k] = {r.tipOffset[0], r.tipOffset[1], r.tipOffset[2]};
            } else {
                // The mean covers the preceding tips, not the current one. With a window of 3,
                // record 3 gets the mean of records 0 to 2 and its own tip then takes slot 0.
                double mean[3] = {};
                for (const auto& entry : m_tipWindow)
                    for (int j = 0; j < 3; ++j) mean[j] += entry[j];
                // The unsmoothed tip must be stored before the next line replaces it, or later
                // means would be built from means.
                m_tipWindow[k % window] = {r.tipOffset[0], r.tipOffset[1], r.tipOffset[2]};
                for (int j = 0; j < 3; ++j) r.tipOffset[j] = float(mean[j] / double(window));
            }
        }
        for (int j = 0; j < 3; ++j) sums[8 + j] += r.tipOffset[j];
    }
    const double n = double(records.size());
    // Only levels, angles and tip offset are filled, which are the fields InfieldCalculator reads.
    TriggeredRecord average;
    for (int l = 0; l < 6; ++l) average.level[l] = float(sums[l] / n);
    average.angles2d[0] = float(sums[6] / n);
    average.angles2d[1] = float(sums[7] / n);
    for (int j = 0; j < 3; ++j) average.tipOffset[j] = float(sums[8 + j] / n);
    // Appending in position order is what lets the calculator find records by number.
    if (part == 0) m_verticalResults.push_back(average);
    if (part == 1) m_horizontalResults.push_back(average);
    return true;
}

}  // namespace TVNSVII
