// How tasks end: completion records to the application, the device task event, and chaining.
#include "TVNSVII/TVNErrorCodes.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

TaskCompletionRecord CTaskManager::makeRecord(int32_t code, bool success, int32_t result) {
    TaskCompletionRecord record;
    record.taskCode = uint32_t(code);
    record.success = success ? 1 : 0;
    record.result = result;
    return record;
}

// Hands a record to the application's callback, outside the main lock.
void CTaskManager::sendRecord(const TaskCompletionRecord& record) {
    ApplicationCallback callback;
    void* context;
    {
        Guard guard(mainLock_);
        callback = callback_;
        context = context_;
    }
    if (!callback) return;
    TaskCompletionRecord copy = record;  // the callback may scribble on what it gets
    callback(&copy, context);
}

// A completion ends only the task that ran: after an AbortTask and a new post, an old step's
// end leaves the new task alone.
void CTaskManager::clearTaskCodeIf(const StepContext& step) {
    Guard guard(mainLock_);
    if (postEpoch_ == step.epoch) taskCode_ = TASK_IDLE;
}

void CTaskManager::chainTo(const StepContext& step, int32_t code) {
    Guard guard(mainLock_);
    if (postEpoch_ == step.epoch) taskCode_ = code;
}

// The failure record is not kept as the last record.
void CTaskManager::standardFailure(const StepContext& step, int32_t reportCode, int32_t result) {
    {
        Guard guard(mainLock_);
        if (postEpoch_ == step.epoch) taskCode_ = TASK_IDLE;
        cartesianTarget_ = false;
    }
    sendRecord(makeRecord(reportCode, false, result));
}

// The code returns to 0 only after the callback: a post from inside it gets 359. A task
// aborted (or replaced) while its last step ran reports nothing: an abort is never a success.
void CTaskManager::standardSuccess(const StepContext& step, int32_t reportCode, int32_t result) {
    const TaskCompletionRecord record = makeRecord(reportCode, true, result);
    {
        Guard guard(mainLock_);
        if (step.abort || postEpoch_ != step.epoch) return;
        lastRecord_ = record;
    }
    sendRecord(record);
    clearTaskCodeIf(step);
}

// Tasks 28 to 32 and 41: the facade waits on the device task event for their outcome.
void CTaskManager::endThroughEvent(const StepContext& step, bool success, bool clearPoints) {
    {
        Guard guard(mainLock_);
        lastSuccess_ = success;
        lastResult_ = step.result;
        if (postEpoch_ == step.epoch) taskCode_ = TASK_IDLE;
        if (clearPoints) steps_.measuredPoints = 0;
    }
    if (deviceTaskEvent_) deviceTaskEvent_->Set();
}

bool CTaskManager::linkLost() const { return kernel_ && kernel_->IsLinkLost(); }

void CTaskManager::failCurrentTask(int32_t code, bool* stop) {
    StepContext step;
    bool sequence;
    {
        Guard guard(mainLock_);
        step.code = taskCode_;
        step.epoch = postEpoch_;
        step.result = code;
        sequence = connectSequence_;
    }
    if (sequence) {
        failConnectSequence(step, code, stop);
        return;
    }
    switch (step.code) {
    case TASK_IDLE:
        return;
    case TASK_ACC_MEASURE:
    case TASK_ACC_SCAN:
    case TASK_ACC_MEASURE_ALT:
    case TASK_ACC_OFFSET_CALIB:
    case TASK_ACC_GLOBAL_COMP:
    case TASK_QL_SCAN:
        endThroughEvent(step, false, step.code != TASK_ACC_OFFSET_CALIB && step.code != TASK_ACC_GLOBAL_COMP &&
                                         step.code != TASK_QL_SCAN);
        return;
    case TASK_PNT_INDEX_SEARCH:
        standardFailure(step, TASK_ACC_SEARCH, code);
        return;
    default:
        standardFailure(step, step.code, code);
        return;
    }
}

// A completion held back (the ADM reset's) is sent as a success, outside the dispatcher's rules.
void CTaskManager::notifyTaskDone(int32_t code, int32_t result, bool clearCode) {
    TaskCompletionRecord record;
    {
        Guard guard(mainLock_);
        record = makeRecord(code, true, result);
        lastRecord_ = record;
    }
    sendRecord(record);
    if (clearCode) clearTaskCode();
}

}  // namespace TVNSVII
