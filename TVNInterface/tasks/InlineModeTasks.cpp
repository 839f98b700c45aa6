// The short tasks the dispatcher runs itself: kernel mode switches, the encoder index search
// and the external-trigger supervision.
#include "TVNSVII/TVNErrorCodes.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/CollectionCalls.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
constexpr uint32_t kIndexSearchCallMs = 2000;    // per kernel call
constexpr uint32_t kIndexSearchModeMs = 20000;   // for position mode after the search starts
constexpr int kTtlOffTries = 21;                 // as the kernel's other switch retries
constexpr uint32_t kTtlOffPauseMs = 50;

int callModeOperation(S_SIXDTRACKER& kernel, int32_t code) {
    switch (code) {
    case TASK_SWITCH_TO_IDLE: return kernel.SwitchToIdle();
    case TASK_SWITCH_TO_POSITION: return kernel.SwitchToPosition();
    case TASK_SWITCH_TO_TRACK: return kernel.SwitchToTrack();
    case TASK_SWITCH_TO_TCK_TUNE: return kernel.SwitchToTune();
    case TASK_POWER_ON: return kernel.PowerOn();
    case TASK_POWER_OFF: return kernel.PowerOff();
    case TASK_SWITCH_TO_PRELOAD: return kernel.SwitchToPreload();
    default: return 0;
    }
}
}  // namespace

// 18 to 23 and 39: one kernel call; 20 also sets the tracker LED to state 1 when the beam
// measures a distance.
void CTaskManager::runKernelModeTask(StepContext& step) {
    int32_t result = TVN_OK;
    if (!kernel_) {
        result = TVN_ERR_NOT_READY;
    } else if (callModeOperation(*kernel_, step.code) != 1) {
        result = TVN_ERR_CONNECT_357;
    } else if (step.code == TASK_SWITCH_TO_TRACK) {
        REALTIME_INFO record;
        result = readRealTime(record);
        if (result == TVN_OK && !record.laserDistanceError) result = led_->setStatus1();
    }
    if (result != TVN_OK)
        standardFailure(step, step.code, result);
    else
        standardSuccess(step, step.code, TVN_OK);
}

// 24, one sub-step per dispatcher step: power on, start the encoder index search, wait for
// position mode.
void CTaskManager::runIndexSearch(StepContext& step) {
    int32_t subStep;
    uint32_t since;
    bool connectAbort;
    {
        Guard guard(mainLock_);
        subStep = steps_.indexSearch;
        since = indexSearchTick_;
        connectAbort = connectAbort_;
    }
    auto moveTo = [&](int32_t next, bool noteTime) {
        Guard guard(mainLock_);
        if (postEpoch_ != step.epoch) return;
        steps_.indexSearch = next;
        if (noteTime) indexSearchTick_ = win32::GetTickCount();
    };
    const uint32_t now = win32::GetTickCount();
    switch (subStep) {
    case 0:
        if (!kernel_) {
            standardFailure(step, step.code, TVN_ERR_NOT_READY);
            return;
        }
        moveTo(1, true);
        return;
    case 1:
    case 2: {
        const int accepted = subStep == 1 ? kernel_->PowerOn() : kernel_->StartIndexSearch();
        if (accepted == 1) {
            moveTo(subStep + 1, true);
        } else if (win32::TickDiff(now, since) > kIndexSearchCallMs) {
            moveTo(0, false);
            standardFailure(step, step.code, TVN_ERR_CONNECT_357);
        }
        return;
    }
    case 3: {
        REALTIME_INFO record;
        const int read = readRealTime(record);
        if (read != TVN_OK) {
            moveTo(0, false);
            standardFailure(step, step.code, read);
            return;
        }
        if (record.operationMode == TCK_MODE_POSITION) {
            moveTo(4, false);
            return;
        }
        if (record.operationMode == TCK_MODE_IDLE && connectAbort) {
            moveTo(0, false);
            standardFailure(step, step.code, TVN_ERR_INDEX_SEARCH);
            return;
        }
        // Bounded whatever the connect-abort flag says: with the servo off the tracker never
        // reaches position mode, and the task would hold every later post off.
        if (win32::TickDiff(now, since) > kIndexSearchModeMs) {
            moveTo(0, false);
            standardFailure(step, step.code, TVN_ERR_TIMED_OUT);
        }
        return;
    }
    default:
        moveTo(0, false);
        standardSuccess(step, step.code, TVN_OK);
        return;
    }
}

// 36, every step while current: the first tracker trigger pulse switches the TTL trigger off and
// starts the prepared collection; until then the trigger is kept on while the beam tracks.
void CTaskManager::superviseExternalTrigger(const REALTIME_INFO& record) {
    bool handled;
    {
        Guard guard(mainLock_);
        handled = triggerHandled_;
    }
    if (sampler_->isSequenceStep() && !handled) {
        {
            Guard guard(mainLock_);
            triggerHandled_ = handled = true;
        }
        if (kernel_) {
            for (int i = 0; i < kTtlOffTries; ++i) {
                kernel_->StartTTLTrigger(0);
                if (kernel_->IsTTLMode() == 0) break;
                win32::Sleep(kTtlOffPauseMs);
            }
        }
        startTriggeredCollection(*collection_);
    }
    if (handled || record.operationMode != TCK_MODE_TRACK) return;
    if (!record.laserDistanceError) {
        if (kernel_ && kernel_->IsTTLMode() == 0) kernel_->StartTTLTrigger(1);
    } else {
        bool admAutoSet;
        {
            Guard guard(mainLock_);
            admAutoSet = admAutoSet_;
        }
        if (admAutoSet && !sampler_->isTrackLedSequencePending()) sampler_->startTrackLedSequence();
    }
}

}  // namespace TVNSVII
