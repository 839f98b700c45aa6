// The dispatcher's side of the connect sequence: connect (1), then the accessory search (10),
// then for a tracking sensor its index search (25). A failure anywhere ends the task thread and
// reaches the facade through ConnFail; success through ConnDone and a record with code 1.
#include "TVNSVII/TVNErrorCodes.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
constexpr uint32_t kScanStateWaitMs = 15000;
constexpr uint8_t kPicReady = 4, kPicScanning = 5;
constexpr int kStartScanTries = 3;
constexpr uint32_t kStartScanPauseMs = 10, kTriggerSettleMs = 100;
constexpr int kNX2RequestPeriodMs = 3000;
}  // namespace

void CTaskManager::runConnectSequence(StepContext& step, bool* stop) {
    switch (step.code) {
    case TASK_CONNECT:
        if (!TrackerConnect(&step.done, step.abort, &step.result)) {
            failConnectSequence(step, step.result, stop);
        } else if (step.done) {
            Guard guard(mainLock_);
            steps_.accSearch = 0;
            connected_ = false;
            chainTo(step, TASK_ACC_SEARCH);
        }
        return;
    case TASK_ACC_SEARCH: {
        if (AccessorySearch(&step.done, &step.result)) {
            if (step.done) completeAccessorySearch(step, stop);
            return;
        }
        bool inSequence;
        {
            Guard guard(mainLock_);
            inSequence = connectSequence_;
        }
        if (inSequence)
            failConnectSequence(step, step.result, stop);
        else
            standardFailure(step, TASK_ACC_SEARCH, step.result);
        return;
    }
    default:  // TASK_PNT_INDEX_SEARCH
        if (!TrackerPntIndexSearch(&step.done, &step.result))
            standardFailure(step, TASK_ACC_SEARCH, step.result);
        else if (step.done)
            completeSensorIndexSearch(step, stop);
        return;
    }
}

// The facade's monitor tears the connection down and sends the one failure record for task 1.
void CTaskManager::failConnectSequence(const StepContext& step, int32_t code, bool* stop) {
    {
        Guard guard(mainLock_);
        if (postEpoch_ == step.epoch) taskCode_ = TASK_IDLE;
        connectSequence_ = false;
        connected_ = false;
    }
    *stop = true;
    device_->ConnFail(code);
}

// Main lock held. Ends the sequence as connected; false when the facade's ConnDone failed, in
// which case the sequence has been failed instead and nothing must be reported as success.
bool CTaskManager::reportConnectionDone(const StepContext& step, bool* stop) {
    const int failure = device_->ConnDone();
    if (failure != TVN_OK) {
        failConnectSequence(step, failure, stop);
        return false;
    }
    kernel_->StartReferenceMap(2);
    return true;
}

void CTaskManager::completeAccessorySearch(const StepContext& step, bool* stop) {
    TaskCompletionRecord record;
    bool chainedToSensor = false;
    {
        // Held through the scanner start-up, so that posts and accessors wait for the sequence.
        Guard guard(mainLock_);
        record = makeRecord(TASK_ACC_SEARCH, true, step.result);
        record.word1 = uint32_t(accessoryModel_);
        record.word2 = uint32_t(accessoryId_);
        if (connectSequence_) {
            kernel_->StartReferenceMap(1);
            connectSequence_ = false;
            connected_ = true;
            record.taskCode = TASK_CONNECT;
            if (isHeadLedModel()) startScannerAfterConnect();
            if (accessoryModel_ == TVN_PROBE_NX2) sampler_->setKernelRequestPeriod(kNX2RequestPeriodMs);
            if (!reportConnectionDone(step, stop)) return;
            // Chained after ConnDone, so that a failed ConnDone still finds its own code to clear.
            if (accessoryModel_ == TVN_PNT || accessoryModel_ == TVN_PNT2) {
                steps_.pntIndexSearch = 0;
                chainTo(step, TASK_PNT_INDEX_SEARCH);
                chainedToSensor = true;
            }
        }
        lastTipId_ = 0xFF;
    }
    if (!chainedToSensor) clearTaskCodeIf(step);
    sendRecord(record);  // the sequence's records are not kept as the last record
}

void CTaskManager::completeSensorIndexSearch(const StepContext& step, bool* stop) {
    TaskCompletionRecord record;
    {
        Guard guard(mainLock_);
        record = makeRecord(TASK_ACC_SEARCH, true, step.result);
        record.word1 = uint32_t(accessoryModel_);
        record.word2 = uint32_t(accessoryId_);
        if (connectSequence_) {
            kernel_->StartReferenceMap(1);
            connectSequence_ = false;
            connected_ = true;
            record.taskCode = TASK_CONNECT;
            if (!reportConnectionDone(step, stop)) return;
        }
    }
    sendRecord(record);
    clearTaskCodeIf(step);
}

// A short scan start and stop for the scanning probes, so that the probe is ready to scan.
// Silent on time-outs: the connection completes without it. Bounded both by the record time
// stamps and by the tick count, since a stalled sampler would not advance its stamps.
void CTaskManager::startScannerAfterConnect() {
    auto waitForPicStatus = [this](uint8_t wanted) {
        REALTIME_INFO record;
        if (readRealTime(record) != TVN_OK) return false;
        const uint32_t firstStamp = record.timeStamp;
        const uint32_t firstTick = win32::GetTickCount();
        while (record.picStatus != wanted) {
            if (win32::TickDiff(record.timeStamp, firstStamp) > kScanStateWaitMs ||
                win32::TickDiff(win32::GetTickCount(), firstTick) > kScanStateWaitMs)
                return false;
            win32::Sleep(kPollMs);
            if (readRealTime(record) != TVN_OK) return false;
        }
        return true;
    };
    kernel_->KVScanReady();
    if (!waitForPicStatus(kPicReady)) return;
    kernel_->StartTTLTrigger(1);
    win32::Sleep(kTriggerSettleMs);
    bool started = false;
    for (int i = 0; i < kStartScanTries && !started; ++i) {
        started = kernel_->StartScan() != 0;
        win32::Sleep(kStartScanPauseMs);
    }
    if (!started) return;
    if (waitForPicStatus(kPicScanning)) kernel_->StopScan();
}

}  // namespace TVNSVII
