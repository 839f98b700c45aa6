// Readers of the task state and results, each a copy under the main lock unless noted.
#include <atomic>
#include <cmath>
#include <cstring>

#include "TVNSVII/TVNErrorCodes.h"
#include "KVInterface/TvnKV.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

// Armed background work leaves the task code at 0, so the flags are asked in a fixed order to name
// it. Button trigger mode comes last: sub-mode 1 reports a measure, any other a scan.
int32_t CTaskManager::getCurrentTask() {
    Guard guard(mainLock_);
    int32_t code = taskCode_;
    if (code == TASK_IDLE) {
        if (accMeasure_) code = TASK_ACC_MEASURE;
        else if (probeScan_) code = TASK_ACC_SCAN;
        else if (scannerScan_) code = TASK_QL_SCAN;
        else if (offsetCalibActive_) code = TASK_ACC_OFFSET_CALIB;
        else if (globalCompActive_) code = TASK_ACC_GLOBAL_COMP;
        else if (buttonTriggerMode_) code = buttonTriggerSubMode_ == 1 ? TASK_ACC_MEASURE : TASK_ACC_SCAN;
    }
    // Sub-mode 0 overrides everything above, even a running task's code.
    if (buttonTriggerMode_ && buttonTriggerSubMode_ == 0) code = TASK_BUTTON_TRIGGER_WAIT;
    return code;
}

namespace {
constexpr int kKVMeasureScanSteps = 8, kProbeMeasureSteps = 3;
constexpr int kKV3OffsetCalibSteps = 8, kQLNXOffsetCalibSteps = 5, kOffsetCalibSteps = 6, kGlobalCompSteps = 3;
}  // namespace

// Codes without a case write neither output and still return TVN_OK, so the caller should preset
// both values.
int CTaskManager::getTaskStatus(int& step, int& steps) {
    Guard guard(mainLock_);
    switch (taskCode_) {
    case TASK_CONNECT: step = steps_.connect; steps = kConnectSteps; break;
    case TASK_HOME: step = steps_.home; steps = kHomeSteps; break;
    case TASK_JOG_BY: step = steps_.jogBy; steps = kMoveSteps; break;
    case TASK_JOG_TO: step = steps_.jogTo; steps = kMoveSteps; break;
    case TASK_POINT_TO: step = steps_.pointTo; steps = kMoveSteps; break;
    // Also serves a target search, which is stored under this code.
    case TASK_SPIRAL_SEARCH: step = steps_.search; steps = kSearchSteps; break;
    // The reset is shown as a later part of the search and shares its total: an admReset step of 2
    // is reported as step 11.
    case TASK_ADM_RESET: step = steps_.admReset + 9; steps = kSearchSteps; break;
    case TASK_ACC_SEARCH: step = steps_.accSearch; steps = kShortTaskSteps; break;
    case TASK_VIRTUAL_LEVEL: step = steps_.virtualLevel; steps = kVirtualLevelSteps; break;
    case TASK_RESET_POINT_HOME: step = steps_.remoteHome; steps = kRemoteHomeSteps; break;
    case TASK_BKSIGHT_OPERATION:
    case TASK_BKSIGHT_CHECKING: step = steps_.bkSight; steps = kShortTaskSteps; break;
    case TASK_ACC_MEASURE:
    case TASK_ACC_MEASURE_ALT:
    case TASK_ACC_SCAN:
        // The probe procedures' own step counts: 0..2 for the head-LED probes, 0..7 otherwise.
        step = steps_.measuredPoints;
        steps = isHeadLedModel() ? kProbeMeasureSteps : kKVMeasureScanSteps;
        break;
    case TASK_ACC_OFFSET_CALIB:
        // The procedure's own step count: KV3 0..7, QL3/NX2 0..4, the older probes 0..5.
        step = steps_.offsetCalib;
        steps = accessoryModel_ == TVN_PROBE_KV3 ? kKV3OffsetCalibSteps
                : isHeadLedModel()               ? kQLNXOffsetCalibSteps
                                                 : kOffsetCalibSteps;
        break;
    case TASK_ACC_GLOBAL_COMP: step = steps_.globalComp; steps = kGlobalCompSteps; break;
    // Only step is written here; steps keeps the caller's value.
    case TASK_QL_SCAN: step = steps_.measuredPoints; break;
    default: break;
    }
    return TVN_OK;
}

bool CTaskManager::isIdle() {
    Guard guard(mainLock_);
    // Stricter than comparing the code with 0: an armed measure or an active calibration counts as
    // busy. Button trigger mode does not, so this can be true while getCurrentTask returns
    // TASK_BUTTON_TRIGGER_WAIT.
    return taskCode_ == TASK_IDLE && !offsetCalibActive_ && !globalCompActive_ && !accMeasure_ && !probeScan_ &&
           !scannerScan_;
}

bool CTaskManager::isScanning() {
    Guard guard(mainLock_);
    return scanning_;
}

bool CTaskManager::getButtonTriggerMode(int& subMode) {
    Guard guard(mainLock_);
    // Written even when the mode is off, so the sub-mode means something only if the call returns
    // true.
    subMode = buttonTriggerSubMode_;
    return buttonTriggerMode_;
}

// The scan-record ring comes with the line-scanner path: nothing waits in it yet.

bool CTaskManager::getADMAutosetStatus() {
    Guard guard(mainLock_);
    return admAutoSet_;
}

int CTaskManager::getABCOffset(float& offset) {
    Guard guard(mainLock_);
    offset = homing_.abcOffset;
    return TVN_OK;
}

void CTaskManager::getErrorBand(float& shaking, float& error) {
    Guard guard(mainLock_);
    shaking = shakingTolerance_;
    error = errorTolerance_;
}

bool CTaskManager::isAccMeasureActive() {
    Guard guard(mainLock_);
    return accMeasure_;
}

bool CTaskManager::isKVScanActive() {
    Guard guard(mainLock_);
    return probeScan_;
}

bool CTaskManager::isQLScanActive() {
    Guard guard(mainLock_);
    return scannerScan_;
}

bool CTaskManager::isVirtualLevelDone() {
    Guard guard(mainLock_);
    return virtualLevelDone_;
}

bool CTaskManager::isVirtualLevelApplied() {
    Guard guard(mainLock_);
    return virtualLevelApplied_;
}

bool CTaskManager::isHomed() {
    Guard guard(mainLock_);
    return homing_.homed;
}

bool CTaskManager::IsTaskSuccessful(int& result, bool& aborted) {
    Guard guard(mainLock_);
    // Result, abort mark and success are read in one locked section, so they belong to the same
    // moment.
    result = lastResult_;
    aborted = abort_;
    return lastSuccess_;
}

int CTaskManager::getQVCCompSlopeValues(bool& on, float& first, float& second) {
    Guard guard(mainLock_);
    on = qvcCompensation_;
    first = qvcSlopes_[0];
    second = qvcSlopes_[1];
    return TVN_OK;
}

int CTaskManager::getQVCStatus(int& step, bool& status, bool& waiting) {
    Guard guard(mainLock_);
    // Outside a QVC task the three outputs stay untouched.
    if (taskCode_ != TASK_QVC) return TVN_ERR_QVC_NOT_RUNNING;
    step = qvc_.stepIndex;
    status = qvc_.positionOk;
    waiting = qvc_.pointFinished;
    // Reading consumes the mark: a finished point is reported to one call only, so two pollers
    // would take it from each other.
    qvc_.pointFinished = false;
    return TVN_OK;
}

// The last latched button word and the time of its double click are shared by every reader
// of the library, across threads.
namespace {
std::atomic<uint16_t> g_latchedWord{0};
std::atomic<bool> g_doubleClickSeen{false};
std::atomic<uint32_t> g_doubleClickTick{0};
constexpr uint32_t kDoubleClickMs = 1000;
constexpr uint16_t kButtonBit = 0x02, kTriggerBit = 0x01;

// Takes bits 2 to 4 of the word: 0x04 gives 1, and 0x0A (binary 1010) gives 2.
int clickOf(uint16_t word) { return (word >> 2) & 0x7; }

int buttonState(uint16_t word, bool thirdGeneration) {
    // Older probes have one button, and a cleared bit means 1: word 0x00 gives 1, word 0x02 gives
    // 0.
    if (!thirdGeneration) return (word & kButtonBit) == 0 ? 1 : 0;
    // A double click is held for one second, so that a slow reader does not miss it: while the
    // latched word still shows click 1, the answer is 2 whatever the current word says. The seen
    // flag keeps the initial tick of 0 from counting as a click.
    if (g_doubleClickSeen.load() && clickOf(g_latchedWord.load()) == 1 &&
        win32::TickDiff(win32::GetTickCount(), g_doubleClickTick.load()) < kDoubleClickMs)
        return 2;
    // Without a held click the word decides: 0x04 gives 2, 0x08 gives 3, 0x01 gives 0 and 0x00
    // gives 1.
    switch (clickOf(word)) {
    case 1: return 2;
    case 2: return 3;
    default: return (word & kTriggerBit) == 0 ? 1 : 0;
    }
}
}  // namespace

// Reads the state without latching the word, so it can be called freely without disturbing the
// double-click hold. Only first carries a state; without a probe it is -1 and so is the return
// value.
int CTaskManager::getKVButtonStatus(const REALTIME_INFO& rt, int& first, int& second, int& third) {
    second = third = -1;
    CTvnKV* probe;
    {
        Guard guard(mainLock_);
        probe = probeMaths_;
    }
    if (!probe) {
        first = -1;
        return -1;
    }
    first = buttonState(rt.status, probe->IsKV3());
    return 0;
}

int CTaskManager::latchKVButtonStatus(const REALTIME_INFO& rt, int& first, int& second, int& third) {
    second = third = -1;
    CTvnKV* probe;
    bool thirdGeneration, scanning;
    {
        Guard guard(mainLock_);
        probe = probeMaths_;
        thirdGeneration = isHeadLedModel() || (probe && probe->IsKV3());
        scanning = probeScan_;
    }
    if (!probe) {
        first = -1;
        return -1;
    }
    // Evaluated before the new word is stored, so the hold works on the previous one. If 0x04 was
    // latched and 0x01 follows 400 ms later, this call still gives 2; the next call with 0x01
    // gives 0. During a probe scan the state is fixed at 1, but the word is latched all the same.
    first = scanning ? 1 : buttonState(rt.status, thirdGeneration);
    g_latchedWord.store(rt.status);
    if (clickOf(rt.status) == 1) {
        // The tick is stored before the flag, so a reader that sees the first double click also
        // finds its time.
        g_doubleClickTick.store(win32::GetTickCount());
        g_doubleClickSeen.store(true);
    }
    return 0;
}

int CTaskManager::getBKCheckingResult(D_VECTOR4& angles, D_VECTOR2& differences, bool& ok) {
    Guard guard(mainLock_);
    for (int i = 0; i < 4; ++i) angles.v[i] = bkSightAngles_[i];
    differences.v[0] = bkSightDifferences_[0];
    differences.v[1] = bkSightDifferences_[1];
    // Passes only if each pair of angles (0 and 2, 1 and 3) has a sum other than zero and both
    // differences lie strictly within 0.003. Angles that are all zero therefore fail, even though
    // their differences would pass.
    ok = bkSightAngles_[0] + bkSightAngles_[2] != 0.0f && bkSightAngles_[1] + bkSightAngles_[3] != 0.0f &&
         std::fabs(bkSightDifferences_[0]) < 0.003 && std::fabs(bkSightDifferences_[1]) < 0.003;
    return TVN_OK;
}

int CTaskManager::getNestReading(D_VECTOR3& position, double& first, double& second, double& third, bool& fresh) {
    Guard guard(mainLock_);
    position = D_VECTOR3{};
    first = second = third = 0.0;
    fresh = false;
    // No new reading is not an error: the call returns TVN_OK with zeros, and only fresh tells the
    // caller whether the values count.
    if (!nestReadingWaiting_) return TVN_OK;
    position = nestPosition_;
    first = nestValues_[0];
    second = nestValues_[1];
    third = nestValues_[2];
    fresh = true;
    // Each reading is handed out once; the next call gets zeros until another one arrives.
    nestReadingWaiting_ = false;
    return TVN_OK;
}

int CTaskManager::getQVCResult(float* seven, float* eight) {
    // Both pointers are checked before anything is copied, so a failed call fills neither array.
    // Each must have room for the whole member array.
    if (!seven || !eight) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    std::memcpy(seven, qvcResults_, sizeof qvcResults_);
    std::memcpy(eight, qvcRepeatability_, sizeof qvcRepeatability_);
    return TVN_OK;
}

int CTaskManager::getV7VirtualLevelFrame(double* six, double* frame, double* angles) {
    Guard guard(mainLock_);
    // All checks stand before the first copy, so on an error no buffer is partly filled. A level
    // that is not applied is reported first, whatever the pointers are.
    if (!virtualLevelApplied_) return TVN_ERR_VIRTUAL_LEVEL_DISABLED;
    if (!virtualLevelDone_ || !six || !frame) return TVN_ERR_VIRTUAL_LEVEL_NOT_DONE;
    if (!angles) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::memcpy(six, virtualLevelValues_, sizeof virtualLevelValues_);
    std::memcpy(frame, keptLevelFrame_, sizeof keptLevelFrame_);
    std::memcpy(angles, virtualLevelAngles_, sizeof virtualLevelAngles_);
    return TVN_OK;
}

void CTaskManager::getOffsetCalibSigma(double* three) {
    // There is no return value, so a null pointer is simply ignored; the two matrix readers below
    // do the same.
    if (!three) return;
    Guard guard(mainLock_);
    std::memcpy(three, offsetCalibSigma_, sizeof offsetCalibSigma_);
}

void CTaskManager::getQuarlCalibMatrix(double* sixteen) {
    if (!sixteen) return;
    Guard guard(mainLock_);
    for (int i = 0; i < 16; ++i) sixteen[i] = quarlCalibMatrix_[i];
}

void CTaskManager::getQuarlMMatrix(double* sixteen) {
    if (!sixteen) return;
    Guard guard(mainLock_);
    for (int i = 0; i < 16; ++i) sixteen[i] = quarlMMatrix_[i];
}

// Asks the kernel directly, without the main lock. A missing kernel also gives false.
bool CTaskManager::ScanReady() { return kernel_ && kernel_->KVScanReady() != 0; }

// Stops the scan in the kernel only. The task code and the background flags stay as they are;
// AbortTask is the call that clears those too.
bool CTaskManager::stopKernelScan() { return kernel_ && kernel_->StopScan() != 0; }

}  // namespace TVNSVII
