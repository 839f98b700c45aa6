// The dispatcher: one step of the current task per call of the task thread.
#include "TVNSVII/TVNErrorCodes.h"
#include "tasks/ButtonEventQueue.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
// Each pass first checks the kernel link, then takes one real-time sample, freezes the current
// task's code, epoch and abort flag into a StepContext, and routes that context by code to a
// runner. The runners call step procedures that answer failed, still running or done, and turn the
// answer into a completion record, a device task event or a follow-on code. Shared state is
// touched under the recursive main lock in short sections, while procedures and callbacks run
// without it. The frozen epoch lets a finishing step leave a newer post alone.
constexpr int kCameraOffTries = 3;
}  // namespace

void CTaskManager::TaskDispatchStep(bool* stop) {
    if (linkLost()) {
        {
            Guard guard(mainLock_);
            connected_ = false;
        }
        // The lock is released first, because this may call the application's callback. Outside
        // the connect sequence a failed task becomes idle, and an idle task is skipped here, so a
        // link that stays down is reported once and not on every poll.
        failCurrentTask(TVN_ERR_CANNOT_CONNECT, stop);
        win32::Sleep(kPollMs);
        return;
    }
    REALTIME_INFO record;
    REALTIMEINFOINTERNAL internal;
    if (readRealTime(record) != 0 || readRealTimeInternal(internal) != 0) {
        // No sample yet: wait a poll period rather than spin on the sampler.
        win32::Sleep(kPollMs);
        return;
    }
    StepContext step;
    {
        // Code, epoch and abort flag are read in one section so that they belong to the same post.
        // An abort that arrives later in this step is not in step.abort; the changed epoch shows
        // it at completion.
        Guard guard(mainLock_);
        step.code = taskCode_;
        step.epoch = postEpoch_;
        step.abort = abort_;
        // The old values must move to the previous fields before the new sample overwrites them,
        // or a change between two samples could not be seen.
        previousOperationMode_ = operationMode_;
        previousDistanceError_ = distanceError_;
        operationMode_ = record.operationMode;
        distanceError_ = record.laserDistanceError;
    }
    switchCameraOffWithoutServo();
    // A scanner scan's consumers that outlived their task (aborted or replaced) end here.
    if (step.code != TASK_QL_SCAN && probeScanThreadExists()) tearDownScanConsumers();
    {
        Guard guard(mainLock_);
        dispatchTick_ = win32::GetTickCount();
    }
    runTask(step, record, internal, stop);
    // Runs after the task, so a completion record sent in this step reaches the callback before a
    // button record does.
    deliverButtonEvent();
    win32::Sleep(kPollMs);
}

// A non-zero rememberedCameraMode_ means the camera still has to be switched off once servo power
// is gone. It is zeroed before the kernel calls, so one remembered mode causes one round of tries
// and not one per step.
void CTaskManager::switchCameraOffWithoutServo() {
    if (!kernel_ || !kernel_->IsServoPowerOff()) return;
    {
        Guard guard(mainLock_);
        if (rememberedCameraMode_ == 0) return;
        rememberedCameraMode_ = 0;
    }
    // An answer of 0 leads to another try and any other answer ends the loop; after three zeros
    // the round is over.
    for (int i = 0; i < kCameraOffTries; ++i)
        if (kernel_->SetCameraMode(0) != 0) break;
}

void CTaskManager::runTask(StepContext& step, const REALTIME_INFO& record,
                           const REALTIMEINFOINTERNAL& internal, bool* stop) {
    switch (step.code) {
    case TASK_IDLE:
        IdleMonitorStep(record, internal);
        break;
    // The three codes are stages of one connect sequence and share its failure path, so they go to
    // the same runner.
    case TASK_CONNECT:
    case TASK_ACC_SEARCH:
    case TASK_PNT_INDEX_SEARCH:
        runConnectSequence(step, stop);
        break;
    case TASK_HOME:
        runHome(step);
        break;
    case TASK_SPIRAL_SEARCH:
        runSearch(step);
        break;
    case TASK_ADM_RESET:
        runAdmReset(step);
        break;
    case TASK_JOG_BY:
    case TASK_PNT_JOG_BY:
    case TASK_JOG_TO:
    case TASK_PNT_JOG_TO:
    case TASK_POINT_TO:
    case TASK_VIRTUAL_LEVEL:
    case TASK_NEST_READ:
    case TASK_RESET_POINT_HOME:
    case TASK_BKSIGHT_OPERATION:
    case TASK_BKSIGHT_CHECKING:
    case TASK_QVC:
        runProcedureTask(step);
        break;
    case TASK_SWITCH_TO_IDLE:
    case TASK_SWITCH_TO_POSITION:
    case TASK_SWITCH_TO_TRACK:
    case TASK_SWITCH_TO_TCK_TUNE:
    case TASK_POWER_ON:
    case TASK_POWER_OFF:
    case TASK_SWITCH_TO_PRELOAD:
        runKernelModeTask(step);
        break;
    case TASK_INDEX_SEARCH:
        runIndexSearch(step);
        break;
    case TASK_ACC_MEASURE:
    case TASK_ACC_SCAN:
    case TASK_ACC_MEASURE_ALT:
    case TASK_ACC_OFFSET_CALIB:
    case TASK_ACC_GLOBAL_COMP:
    case TASK_QL_SCAN:
        runEventTask(step);
        break;
    case TASK_EXTERNAL_TRIGGER:
        superviseExternalTrigger(record);
        break;
    default:  // 37, 38 and 40 stay current until AbortTask
        break;
    }
}

// The tasks that end with the standard records, and the three that chain.
void CTaskManager::runProcedureTask(StepContext& step) {
    bool ok = true;
    bool jogThenSearch = false, cartesian = false;
    // The procedures work on copies: a post after an AbortTask may rewrite the records while
    // this step still runs.
    JogRecord jog;
    TARGET_EXTENDED jogTo;
    STARGET_Cartesian pointTo;
    RESET_CARTESIAN remoteHome;
    {
        // One section for the flags and all four records, so that a post cannot change them
        // between two copies.
        Guard guard(mainLock_);
        jogThenSearch = jogThenSearch_;
        cartesian = cartesianTarget_;
        jog = jogRecord_;
        jogTo = jogToTarget_;
        pointTo = pointToTarget_;
        remoteHome = remoteHomeTarget_;
    }
    switch (step.code) {
    case TASK_JOG_BY:
        // The last argument is the sensor switch: 0 for the tracker's own codes, 1 for the PNT
        // ones, which otherwise share the procedure.
        ok = TrackerJogBy(&step.done, step.abort, &jog, &step.result, 0);
        break;
    case TASK_PNT_JOG_BY:
        ok = TrackerJogBy(&step.done, step.abort, &jog, &step.result, 1);
        break;
    case TASK_JOG_TO:
        ok = TrackerJogTo(&step.done, step.abort, &jogTo, &step.result, 0);
        break;
    case TASK_PNT_JOG_TO:
        ok = TrackerJogTo(&step.done, step.abort, &jogTo, &step.result, 1);
        break;
    case TASK_POINT_TO:
        ok = TrackerPointTo(&step.done, step.abort, &pointTo, 0, 0, &step.result);
        break;
    case TASK_VIRTUAL_LEVEL:
        ok = TrackerVirtualLevel(&step.done, &step.result);
        break;
    case TASK_NEST_READ:
        ok = TrackerNestReading(&step.done, &step.result);
        break;
    case TASK_RESET_POINT_HOME:
        ok = TrackerRemoteHome(&step.done, step.abort, &remoteHome, &step.result);
        break;
    case TASK_BKSIGHT_OPERATION:
        ok = TrackerBKSightOperation(&step.done, step.abort, &step.result);
        break;
    case TASK_BKSIGHT_CHECKING:
        ok = TrackerBKSightChecking(&step.done, step.abort, &step.result);
        break;
    case TASK_QVC:
        ok = TrackerQVC(&step.done, &step.result);
        break;
    default:
        return;
    }
    // False means failed with the code in step.result. True with done unset means still running,
    // and the same code is dispatched again on the next pass.
    if (!ok) {
        if (step.code == TASK_VIRTUAL_LEVEL) {
            Guard guard(mainLock_);
            // Left set, this flag would make a later plain home report as a virtual level.
            virtualLevelThenHome_ = false;
        }
        // A failed point-to is reported like any failure: code cleared, Cartesian target
        // forgotten, record not kept.
        standardFailure(step, step.code, step.result);
        return;
    }
    if (!step.done) return;
    switch (step.code) {
    case TASK_JOG_BY:
        if (jogThenSearch) {
            Guard guard(mainLock_);
            // The search's time limit is measured from postTick, so restarting it here keeps the
            // jog's duration out of the limit. The jog sends no record of its own.
            searching_.postTick = win32::GetTickCount();
            chainTo(step, TASK_SPIRAL_SEARCH);
            return;
        }
        break;
    case TASK_PNT_JOG_TO:
        // The point-to takes its own target, pointToTarget_, on the next pass; only the end of the
        // chain is reported.
        if (cartesian) {
            chainTo(step, TASK_POINT_TO);
            return;
        }
        break;
    case TASK_POINT_TO: {
        Guard guard(mainLock_);
        // The flag served this move only; left set, a later PNT jog-to would chain into a point-to
        // again. The break also releases the guard before the success callback runs.
        cartesianTarget_ = false;
        break;
    }
    case TASK_VIRTUAL_LEVEL: {
        Guard guard(mainLock_);
        // Homing embeds the jog-to machine, so both counters must be zero for the home to begin at
        // its first step.
        steps_.home = steps_.jogTo = 0;
        chainTo(step, TASK_HOME);  // the home then reports as 11
        return;
    }
    default:
        break;
    }
    standardSuccess(step, step.code, step.result);
}

void CTaskManager::runHome(StepContext& step) {
    bool thenLevel;
    int32_t index;
    {
        Guard guard(mainLock_);
        thenLevel = virtualLevelThenHome_;
        index = homing_.index;
    }
    const bool ok = TrackerHome(&step.done, &step.result, index);
    if (!ok || step.done) {
        // Cleared on either ending but not while the home is still running, because each pass
        // reads the flag again. The local copy still selects the code reported below.
        if (thenLevel) {
            Guard guard(mainLock_);
            virtualLevelThenHome_ = false;
        }
    }
    if (!ok) {
        // After a virtual level, the home's own error code is replaced by one that says the
        // levelling failed in its homing part.
        if (thenLevel)
            standardFailure(step, TASK_VIRTUAL_LEVEL, TVN_ERR_VIRTUAL_LEVEL_HOMING);
        else
            standardFailure(step, TASK_HOME, step.result);
        return;
    }
    if (!step.done) return;
    standardSuccess(step, thenLevel ? TASK_VIRTUAL_LEVEL : TASK_HOME, step.result);
    // The record is already out when this pause holds the task thread; a task posted meanwhile
    // starts after it.
    win32::Sleep(kHomePauseMs);
}

// Task 7: a spiral search (posted as 7) or a target search (posted as 9 or chained after 35).
void CTaskManager::runSearch(StepContext& step) {
    bool spiral;
    SearchParameters search;
    {
        Guard guard(mainLock_);
        spiral = searching_.spiral;
        search = searching_.parameters;
    }
    const bool ok = TrackerSpiralSearch(&step.done, search.distance, search.maxDistance, search.fourth,
                                        &step.result);
    // The time limit and a beam that moved beyond maxDistance also arrive here as failures, with
    // the kernel already switched back to position mode.
    if (!ok) {
        standardFailure(step, spiral ? TASK_SPIRAL_SEARCH : TASK_TARGET_SEARCH, step.result);
        return;
    }
    if (!step.done) return;
    if (spiral) {
        standardSuccess(step, TASK_SPIRAL_SEARCH, step.result);
    } else if (trackerFamily_ == TRACKER_FAMILY_SV) {
        standardSuccess(step, TASK_TARGET_SEARCH, step.result);
    } else {
        // Other families follow the search with an ADM reset. For example, a jog-then-search
        // posted as 35 runs as 35, 7, 8 and is reported as 9, as long as admResetPosted is false.
        Guard guard(mainLock_);
        steps_.admReset = 0;
        chainTo(step, TASK_ADM_RESET);
    }
}

// Task 8: its success record waits in the pending completion until the tracker tracks again.
void CTaskManager::runAdmReset(StepContext& step) {
    bool jogThenSearch, posted;
    {
        Guard guard(mainLock_);
        jogThenSearch = jogThenSearch_;
        posted = searching_.admResetPosted;
        // Drops a completion still held back from an earlier reset, so that it cannot be sent
        // while this one runs.
        pendingCompletion_.pending = false;
    }
    const bool ok = TrackerADMReset(&step.done, &step.result);
    if (!ok) {
        standardFailure(step, posted ? TASK_ADM_RESET : TASK_TARGET_SEARCH, step.result);
        return;
    }
    if (!step.done) return;
    {
        Guard guard(mainLock_);
        if (jogThenSearch) jogThenSearch_ = false;
        // The code is chosen by what was posted: a reset in its own right, or the tail of a target
        // search. The task goes idle right after this, while its record is still held back.
        pendingCompletion_ = {true, posted ? TASK_ADM_RESET : TASK_TARGET_SEARCH, step.result};
    }
    clearTaskCodeIf(step);
}

// Tasks 28 to 32 and 41 end through the device task event.
void CTaskManager::runEventTask(StepContext& step) {
    int32_t model;
    {
        Guard guard(mainLock_);
        model = accessoryModel_;
    }
    // These two models take the head-LED probes' procedures; the KV3 and the older probes take the
    // others.
    const bool qlnx = model == TVN_PROBE_QL3 || model == TVN_PROBE_NX2;
    bool ok;
    switch (step.code) {
    case TASK_ACC_OFFSET_CALIB:
        ok = model == TVN_PROBE_KV3 ? TrackerKV3OffsetCalib(&step.done, &step.result)
             : qlnx                 ? TrackerQLNXOffsetCalib(&step.done, &step.result)
                                    : TrackerOffsetCalib(&step.done, &step.result);
        break;
    case TASK_ACC_GLOBAL_COMP:
        ok = TrackerGlobalComp(&step.done, &step.result);
        break;
    case TASK_QL_SCAN:
        // The scanner scan has its own split: the NX2, grouped with the QL3 elsewhere in this
        // method, has no scan procedure here.
        if (model == TVN_PROBE_KV3) {
            ok = TrackerQuarlScan(&step.done, &step.result);
        } else if (model == TVN_PROBE_QL3) {
            ok = TrackerQL3Scan(&step.done, &step.result);
        } else {
            return;  // no scanner: 31 stays until AbortTask
        }
        if (ok) return;  // the scan procedures end the task themselves
        endThroughEvent(step, false, false);
        return;
    default:  // 28, 32, 41
        ok = qlnx ? TrackerProbeMeasure(&step.done, &step.result)
                  : TrackerKVMeasureScan(&step.done, &step.result);
        break;
    }
    // Only the measure and scan codes reset the measured-point counter when they end; the
    // calibrations and the scanner scan leave it as it is.
    const bool measure = step.code == TASK_ACC_MEASURE || step.code == TASK_ACC_SCAN ||
                         step.code == TASK_ACC_MEASURE_ALT;
    if (!ok) {
        endThroughEvent(step, false, measure);
    } else if (step.done) {
        // The outcome is stored before the event is set, so a waiter that wakes finds it in place.
        // No completion record is sent on this path.
        endThroughEvent(step, true, measure);
    }
}

// Probe buttons of the QL3 and NX2 probes: one event per step, as a code-42 record.
void CTaskManager::deliverButtonEvent() {
    ButtonEventQueue* queue;
    {
        Guard guard(mainLock_);
        if (!isHeadLedModel()) return;
        queue = buttonEvents_.get();
    }
    if (!queue || !queue->hasEvents()) return;
    int32_t value = 0;
    // Takes a single event; the rest of the queue waits for later passes.
    if (!queue->popEvent(value)) return;
    TaskCompletionRecord record = makeRecord(int32_t(TaskCompletionRecord::kButtonEventCode), true, 0);
    // The button value travels in word1, while success and result are fixed at 1 and 0.
    record.word1 = uint32_t(value);
    {
        Guard guard(mainLock_);
        // A button record replaces the kept record of the last task. The epoch is not checked,
        // because the event belongs to no task.
        lastRecord_ = record;
    }
    sendRecord(record);
}

}  // namespace TVNSVII
