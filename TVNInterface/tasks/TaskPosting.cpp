// Posting and aborting tasks.
#include <cmath>
#include <cstring>
#include <limits>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNTracker/Tracker.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/CollectionCalls.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {

// Copies sizeof(T) bytes, so the caller's pointer must address at least that much. A null record
// returns false and leaves out untouched; the cases below rely on that when they copy straight
// into a member.
template <typename T> bool copyRecord(T& out, const void* record) {
    if (!record) return false;
    std::memcpy(&out, record, sizeof(T));
    return true;
}

// A float time limit in whole seconds; NaN and values beyond int32 would be undefined.
int32_t wholeSeconds(float seconds) {
    // The fraction is cut off: 40.9 becomes 40. NaN, zero and negative limits all become 0.
    if (std::isnan(seconds) || seconds <= 0.0f) return 0;
    // float(INT32_MAX) rounds up to 2147483648, so the test must be >= : that value no longer fits
    // an int32. The next smaller float, 2147483520, does.
    if (seconds >= float(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(seconds);
}

}  // namespace

// Works in two halves. Under the main lock the post is checked, its record kept, the step counters
// reset and the task code written; after the lock is released, the sampler and kernel calls
// follow. The record is copied during the call, so the caller may reuse it afterwards.
int CTaskManager::SetTask(int32_t code, const void* record, ApplicationCallback callback, void* context) {
    PostDecision decision;
    bool headLed;
    {
        // The test and the write share one section: a concurrent post cannot slip in between.
        Guard guard(mainLock_);
        // A tracker that has gone away runs nothing: the post fails now, not at its time-out.
        if (code != TASK_IDLE && linkLost()) return TVN_ERR_CANNOT_CONNECT;
        // Posting TASK_IDLE passes this test even while a task runs. Any other code has to wait
        // until the code is back to idle.
        if (code != TASK_IDLE && taskCode_ != TASK_IDLE) return TVN_ERR_TASK_RUNNING;
        // While a calibration is active only the two calibration codes get through; TASK_IDLE is
        // refused here as well.
        if ((offsetCalibActive_ || globalCompActive_) && code != TASK_ACC_OFFSET_CALIB &&
            code != TASK_ACC_GLOBAL_COMP)
            return TVN_ERR_CALIBRATION_ONGOING;
        // Tested after the busy checks, so an unknown code posted during a running task reports
        // TVN_ERR_TASK_RUNNING, not a parameter error.
        if (!IsPostableTaskCode(code)) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
        decision = storeTaskParameters(code, record, callback, context);
        // A refusal must leave before the next two lines, or it would replace the task code and
        // clear the abort mark of the previous task.
        if (decision.refused) return decision.result;
        // The code written can differ from the code posted: a target search runs as
        // TASK_SPIRAL_SEARCH, a jog-then-search as TASK_JOG_BY, and the armed background measures
        // write TASK_IDLE.
        startNewTaskLocked(decision.codeToWrite);
        abort_ = false;
        // Read while the lock is still held, because runPostActions needs it after the release.
        headLed = isHeadLedModel();
    }
    if (code != TASK_IDLE) sampler_->cancelTrackLedSequence();
    // Takes the posted code, not the written one; otherwise a target search or an armed probe
    // measure could not be told apart any more.
    runPostActions(code, headLed);
    return decision.result;
}

// Checks the post and keeps its record; main lock held. A refusal leaves everything as it was.
CTaskManager::PostDecision CTaskManager::storeTaskParameters(int32_t code, const void* record,
                                                             ApplicationCallback callback, void* context) {
    // Each accepted case sets its procedure's step counter to 0, so the procedure starts from its
    // first step and not where an earlier run stopped. Records that need a check are copied to a
    // local first, and members are written only after the last possible refusal.
    switch (code) {
    case TASK_CONNECT:
        if (connected_) return refused(TVN_ERR_ALREADY_CONNECTED);
        // The chained assignment clears two counters: connecting also restarts the jog-to steps,
        // and so does homing below.
        steps_.connect = steps_.jogTo = 0;
        callback_ = callback;
        context_ = context;
        connectSequence_ = true;
        return accepted(code);
    case TASK_HOME:
        // The dialogs post a plain home: without a record the first home position is used.
        homing_.index = 0;
        copyRecord(homing_.index, record);
        steps_.home = steps_.jogTo = 0;
        return accepted(code);
    case TASK_JOG_BY:
    case TASK_PNT_JOG_BY: {
        TARGET_JOG jog;
        if (!copyRecord(jog, record)) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        targetJog_ = jog;
        // Starting from an empty record keeps the unused pair at zero. With TASK_PNT_JOG_BY and an
        // azimuthStep of 0.1, sensorAzimuthStep becomes 0.1 and both tracker steps stay 0, so only
        // the sensor is asked to move.
        jogRecord_ = JogRecord{};
        jogRecord_.waitForArrival = jog.waitForArrival;
        float& azimuth = code == TASK_JOG_BY ? jogRecord_.trackerAzimuthStep : jogRecord_.sensorAzimuthStep;
        float& elevation = code == TASK_JOG_BY ? jogRecord_.trackerElevationStep : jogRecord_.sensorElevationStep;
        azimuth = jog.azimuthStep;
        elevation = jog.elevationStep;
        steps_.jogBy = 0;
        return accepted(code);
    }
    case TASK_JOG_TO:
        if (!copyRecord(jogToTarget_, record)) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        steps_.jogTo = 0;
        return accepted(code);
    case TASK_POINT_TO:
        if (!copyRecord(pointToTarget_, record)) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        steps_.pointTo = 0;
        return accepted(code);
    case TASK_PNT_JOG_TO:
        if (!record) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        steps_.jogTo = 0;
        // cartesianTarget_ decides how the record is read, so it must match the type the caller
        // passes: a TARGET_EXTENDED when it is false, a Cartesian record when it is true.
        if (!cartesianTarget_) {
            copyRecord(jogToTarget_, record);
            return accepted(code);
        }
        copyRecord(cartesianRecord_, record);
        // A Cartesian record is split in two: the position goes to the point-to target and the
        // sensor angles to the jog-to target. Both wait for arrival, and both step counters
        // restart.
        pointToTarget_ = STARGET_Cartesian{};
        pointToTarget_.waitForArrival = 1;
        pointToTarget_.x = cartesianRecord_.x;
        pointToTarget_.y = cartesianRecord_.y;
        pointToTarget_.z = cartesianRecord_.z;
        jogToTarget_ = TARGET_EXTENDED{};
        jogToTarget_.azimuth = cartesianRecord_.sensorAzimuth;
        jogToTarget_.elevation = cartesianRecord_.sensorElevation;
        jogToTarget_.waitForArrival = 1;
        steps_.pointTo = 0;
        return accepted(code);
    case TASK_SPIRAL_SEARCH:
    case TASK_TARGET_SEARCH: {
        SearchRequest request;
        if (!copyRecord(request, record)) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        // The spiral's rate is 0.06 / d: a distance that is not positive has no spiral.
        if (!(request.distance > 0.0f) || !std::isfinite(request.distance))
            return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        steps_.search = 0;
        searching_.parameters.distance = request.distance;
        searching_.parameters.maxDistance = request.maxDistance;
        // The tick is taken when the search is posted, not when its procedure first runs.
        searching_.postTick = win32::GetTickCount();
        // A spiral search leaves timeLimitSeconds and the counters of the target search as they
        // were; only the target search sets them.
        if (code == TASK_SPIRAL_SEARCH) {
            searching_.parameters.fourth = 0.0f;
            searching_.spiral = true;
        } else {
            searching_.parameters.timeLimitSeconds = wholeSeconds(request.timeLimit);
            searching_.parameters.fourth = request.fourth;
            searching_.spiral = false;
            searching_.admResetPosted = false;
            searching_.trackingCount = searching_.mode3Count = 0;
        }
        // Both searches run under one code, and searching_.spiral tells the procedure which one it
        // is. A reader of the task code therefore sees TASK_SPIRAL_SEARCH for a target search too.
        return accepted(TASK_SPIRAL_SEARCH);
    }
    case TASK_ADM_RESET:
        steps_.admReset = 0;
        searching_.admResetPosted = true;
        return accepted(code);
    case TASK_ACC_SEARCH:
        steps_.accSearch = 0;
        return accepted(code);
    case TASK_VIRTUAL_LEVEL:
        if (!copyRecord(virtualLevelArgument_, record)) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        steps_.virtualLevel = 0;
        virtualLevelThenHome_ = true;
        return accepted(code);
    case TASK_NEST_READ: {
        NestReadingRequest request;
        if (!copyRecord(request, record)) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        // Both limits are inclusive: 10 and 1500 samples are accepted, 9 and 1501 are not. The
        // count is tested first, so a record wrong in both fields returns the count's error.
        if (request.count < 10 || request.count > 1500) return refused(TVN_ERR_NEST_READING_42);
        if (request.kind < 1 || request.kind > 5) return refused(TVN_ERR_NEST_READING_40);
        nestReading_ = request;
        steps_.nestRead = 0;
        return accepted(code);
    }
    case TASK_RESET_POINT_HOME:
        if (!copyRecord(remoteHomeTarget_, record)) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        steps_.remoteHome = 0;
        return accepted(code);
    case TASK_BKSIGHT_OPERATION:
    case TASK_BKSIGHT_CHECKING:
        steps_.bkSight = 0;
        // Only the operation sets the start flag; a checking post leaves it as it is.
        if (code == TASK_BKSIGHT_OPERATION) bkSightStart_ = true;
        return accepted(code);
    case TASK_QVC:
        if (!copyRecord(qvcArgument_, record)) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        steps_.qvc = 0;
        // Clears the progress that getQVCStatus hands out, so a new run does not report the
        // finished point of the last one.
        qvc_.positionOk = qvc_.pointFinished = false;
        qvc_.pointStep = qvc_.pointIndex = qvc_.cycle = qvc_.stepIndex = 0;
        qvcPick_ = false;
        return accepted(code);
    case TASK_INDEX_SEARCH:
        steps_.indexSearch = 0;
        return accepted(code);
    case TASK_PNT_INDEX_SEARCH:
        steps_.pntIndexSearch = 0;
        return accepted(code);
    case TASK_ACC_MEASURE:
    case TASK_ACC_MEASURE_ALT:
    case TASK_ACC_SCAN:
        return armProbeMeasure(code, record, callback, context);
    case TASK_ACC_OFFSET_CALIB: {
        // The accessory is tested before the record, so a missing probe is reported even if the
        // record is null too.
        if (accessoryMode_ != 2) return refused(TVN_ERR_ACCESSORY_NOT_DETECTED);
        if (!copyRecord(calibrationReference_, record)) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        accMeasure_ = probeScan_ = scannerScan_ = false;
        steps_.offsetCalib = 0;
        // Replaces the point count that armProbeMeasure may have left from an earlier measuring
        // time.
        pointsPerMeasurement_ = 38;
        return accepted(code);
    }
    case TASK_ACC_GLOBAL_COMP:
        if (accessoryMode_ != 2) return refused(TVN_ERR_ACCESSORY_NOT_DETECTED);
        {
            // Nine reference points: an index outside them is refused, nothing kept.
            int32_t index = 0;
            // The copy comes first in the condition: with a null record the index is never judged,
            // and a valid 0 is not mistaken for a missing one.
            if (!copyRecord(index, record) || index < 0 || index > 8) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
            globalCompPointIndex_ = index;
        }
        accMeasure_ = probeScan_ = scannerScan_ = false;
        steps_.globalComp = 0;
        return accepted(code);
    case TASK_QL_SCAN:
        // A KV3 probe counts as a scanner only with the line scanner mounted on it; the other two
        // models need no further flag.
        if (accessoryModel_ != TVN_QUARL && accessoryModel_ != TVN_PROBE_QL3 &&
            !(accessoryModel_ == TVN_PROBE_KV3 && lineScannerOnProbe_))
            return refused(TVN_ERR_SCANNER_NOT_DETECTED);
        // At most one of the three background flags is set after a post, because getCurrentTask
        // reports just the first it finds.
        scannerScan_ = true;
        accMeasure_ = probeScan_ = false;
        // Callback and context are stored for the QL3 probe only; for the other models the passed
        // pair is dropped.
        if (accessoryModel_ == TVN_PROBE_QL3) {
            scannerScanCallback_ = callback;
            scannerScanContext_ = context;
        }
        return accepted(TASK_IDLE);
    case TASK_JOG_BY_THEN_SEARCH: {
        JogThenSearchRecord jog;
        if (!copyRecord(jog, record)) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        // The distance matters only when a search follows: a record with searchAfterJog 0 and
        // distance 0 is accepted as a plain jog.
        if (jog.searchAfterJog && (!(jog.searchDistance > 0.0f) || !std::isfinite(jog.searchDistance)))
            return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        jogRecord_ = JogRecord{};
        jogRecord_.waitForArrival = jog.waitForArrival;
        jogRecord_.trackerAzimuthStep = jog.azimuthStep;
        jogRecord_.trackerElevationStep = jog.elevationStep;
        steps_.jogBy = 0;
        searching_.parameters.distance = jog.searchDistance;
        steps_.search = 0;
        searching_.spiral = false;
        jogThenSearch_ = jog.searchAfterJog != 0;
        // Runs as an ordinary tracker jog; jogThenSearch_ carries the wish to search afterwards,
        // with distance and step counter already prepared.
        return accepted(TASK_JOG_BY);
    }
    case TASK_EXTERNAL_TRIGGER:
        triggerHandled_ = false;
        return accepted(code);
    case TASK_STOP_WIRELESS_LOOPBACK:
        // SetTask has already refused the post if another task was running, so only background
        // work can be left to end. The result is ignored, since having nothing to abort is no
        // reason to refuse. SetTask then clears the abort_ mark this call may set.
        AbortTask();  // ends a background measure; the lock is recursive
        return accepted(code);
    case TASK_SEND_RECORD:
        // Here context is data, not something to hand back: it points to a second 32-bit word.
        // Both pointers are therefore required, each with four readable bytes.
        if (!record || !context) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        std::memcpy(&sendRecordWords_[0], record, sizeof(int32_t));
        std::memcpy(&sendRecordWords_[1], context, sizeof(int32_t));
        notification_ = nullptr;
        return accepted(code);
    default:  // 0, the inline mode tasks and the loop-back tasks keep nothing
        return accepted(code);
    }
}

// Tasks 28, 32 and 41 only arm their background flag; the idle monitor starts them on the
// probe button. The code stays 0.
CTaskManager::PostDecision CTaskManager::armProbeMeasure(int32_t code, const void* record,
                                                         ApplicationCallback callback, void* context) {
    int32_t time = 0;
    // The record is a single int32 in milliseconds and must be positive. The checks come before
    // any flag changes, so a refused post leaves an already armed measure in place.
    if (!copyRecord(time, record) || time <= 0) return refused(TVN_ERR_PARAMETER_OUT_OF_RANGE);
    // Head-LED models keep the time itself and no point count, and they skip the accessoryMode_
    // test that the other probes must pass.
    if (isHeadLedModel()) {
        measuringTime_ = time;
        if (code == TASK_ACC_SCAN) {
            probeScanCallback_ = callback;
            probeScanContext_ = context;
            probeScan_ = true;
            accMeasure_ = scannerScan_ = false;
        } else {
            accMeasure_ = true;
            probeScan_ = scannerScan_ = false;
        }
        return accepted(TASK_IDLE);
    }
    if (accessoryMode_ != 2) return refused(TVN_ERR_ACCESSORY_NOT_DETECTED);
    // On the other probes all three codes arm the same flag, so getCurrentTask reports
    // TASK_ACC_SCAN even after a TASK_ACC_MEASURE post.
    accMeasure_ = scannerScan_ = false;
    probeScan_ = true;
    measuringTime_ = time;
    // In single precision, so that 1520 ms at divisor 4 gives exactly 38 points.
    pointsPerMeasurement_ = int32_t(std::ceil((100.0f / float(sampleRateDivisor_)) * float(time) / 1000.0f));
    return accepted(TASK_IDLE);
}

// Kernel and sampler calls of an accepted post, made after the main lock is released.
void CTaskManager::runPostActions(int32_t code, bool headLed) {
    // Codes without a case need no further call. The kernel may be absent, so each use tests the
    // pointer first.
    switch (code) {
    case TASK_IDLE:
        if (headLed && kernel_) kernel_->setQL3HeadLED(1);
        break;
    case TASK_TARGET_SEARCH:
        // The sampler is told the real search kind here, because the stored task code says
        // TASK_SPIRAL_SEARCH.
        sampler_->setTaskCode(TASK_TARGET_SEARCH);
        break;
    case TASK_ACC_MEASURE:
    case TASK_ACC_MEASURE_ALT:
        if (headLed && kernel_) kernel_->setQL3HeadLED(2);
        break;
    case TASK_ACC_SCAN:
        if (kernel_) kernel_->setQL3HeadLED(3);
        break;
    case TASK_QL_SCAN:
        if (headLed && kernel_) kernel_->setQL3HeadLED(4);
        break;
    case TASK_EXTERNAL_TRIGGER:
        sampler_->setExternalTriggerFlag(false);
        break;
    case TASK_WIRELESS_LOOPBACK:
        if (kernel_) kernel_->GetWirelessLoopBack();
        break;
    case TASK_STOP_WIRELESS_LOOPBACK:
        if (kernel_) kernel_->StopWirelessLoopBack();
        break;
    default:
        break;
    }
}

// Ends the running task and any armed background measure. State is changed in short locked
// sections with the kernel calls placed between them, so values needed later, such as the old
// code, are saved in locals first.
int CTaskManager::AbortTask() {
    int32_t code;
    bool background, headLed, headLedMeasure = false, accessoryMeasure = false;
    {
        Guard guard(mainLock_);
        headLed = isHeadLedModel();
        // Button triggering and the data collection are ended before the check for something to
        // abort, so they stop even when the call returns TVN_ERR_NOTHING_TO_ABORT_361.
        sampler_->setButtonTriggerFlag(false);
        if (buttonTriggerMode_) {
            buttonTriggerMode_ = false;
            win32::Sleep(kAbortButtonTriggerPauseMs);
        }
    }
    if (collection_) resetCollectionIfRunning(*collection_);
    {
        Guard guard(mainLock_);
        code = taskCode_;
        background = accMeasure_ || probeScan_ || scannerScan_;
        if (code == TASK_IDLE && !background) return TVN_ERR_NOTHING_TO_ABORT_361;
        // True only for a measure that is actually running. One that is merely armed still has the
        // code TASK_IDLE and needs no restoring at the end.
        headLedMeasure = headLed && (code == TASK_ACC_MEASURE || code == TASK_ACC_SCAN || code == TASK_ACC_MEASURE_ALT);
        // Must be read before accMeasure_ is cleared below; endProbeMeasure receives it at the
        // end.
        accessoryMeasure = accMeasure_;
        triggeredMeasure_[0] = triggeredMeasure_[1] = false;
        accMeasure_ = false;
    }
    // Covers the target search too, which runs under the same code.
    if (kernel_ && code == TASK_SPIRAL_SEARCH) kernel_->SwitchToPosition();
    if (code == TASK_EXTERNAL_TRIGGER) {
        if (kernel_) kernel_->StartTTLTrigger(0);
        sampler_->setExternalTriggerFlag(false);
        Guard guard(mainLock_);
        triggerHandled_ = false;
    }
    if (kernel_) kernel_->StopScan();  // also ends the probe and scanner scans
    {
        Guard guard(mainLock_);
        startNewTaskLocked(TASK_IDLE);
        // All step counters go to zero except the five copied back below, which keep the step they
        // had reached.
        const StepCounters kept = steps_;
        steps_ = StepCounters{};
        // These restart at their next posting.
        steps_.jogBy = kept.jogBy;
        steps_.pointTo = kept.pointTo;
        steps_.pntIndexSearch = kept.pntIndexSearch;
        steps_.offsetCalib = kept.offsetCalib;
        steps_.globalComp = kept.globalComp;
        accMeasure_ = probeScan_ = scannerScan_ = false;
        // After an abort IsTaskSuccessful returns false with result 0, so aborted is what tells it
        // from a failure. The mark stays until the next accepted post.
        lastSuccess_ = false;
        lastResult_ = 0;
        abort_ = true;
        virtualLevelThenHome_ = false;
        // An aborted connect must not leave a later stand-alone accessory search failing the
        // connection.
        connectSequence_ = false;
        // Drops the scan callbacks so that a later scan cannot report to the owner of the aborted
        // one.
        probeScanCallback_ = scannerScanCallback_ = nullptr;
        probeScanContext_ = scannerScanContext_ = nullptr;
    }
    sampler_->setModelStatusHold(false);
    if (CTracker* model = sampler_->getTrackerModel()) model->resetQVCCompSlopeValues(false);
    // Set after the idle code and abort_ are stored; a thread woken earlier would still find the
    // old task.
    if (deviceTaskEvent_) deviceTaskEvent_->Set();
    // The running measure's procedure does not run again: its switch and LED are restored here.
    if (headLedMeasure) endProbeMeasure(accessoryMeasure);
    if (headLed && kernel_) {
        kernel_->setQL3HeadLED(1);
        Guard guard(mainLock_);
        pendingAttitudeCheck_ = false;
    }
    return TVN_OK;
}

}  // namespace TVNSVII
