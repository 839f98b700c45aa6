// The code-0 step: the kernel-request thread once after connection, the relock after a beam
// loss with ADM auto-set on, and the held-back completion of an ADM reset once the tracker
// tracks again. The probe rules (stylus change, button measure and scan) belong to the probe
// path and are not run here yet.
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

namespace {
constexpr uint16_t kSensorRelocking = 3, kSensorLocked = 2;
}  // namespace

void CTaskManager::IdleMonitorStep(const REALTIME_INFO& record, const REALTIMEINFOINTERNAL&) {
    bool autoSet, connected, requestStarted;
    {
        Guard guard(mainLock_);
        autoSet = admAutoSet_;
        connected = connected_;
        requestStarted = idle_.kernelRequestStarted;
    }
    if (!sampler_) return;
    if (connected && !requestStarted && sampler_->startKernelRequestThread() == 0) {
        Guard guard(mainLock_);
        idle_.kernelRequestStarted = true;
    }
    const bool tracking = record.operationMode == TCK_MODE_TRACK;
    if (autoSet) {
        const bool lost = record.operationMode == TCK_MODE_SEARCH_PAUSE || (tracking && record.laserPathError);
        if (lost && !sampler_->isTrackLedSequencePending()) {
            sampler_->startTrackLedSequence();
            return;
        }
        if (kernel_ && kernel_->isPntNew()) {
            bool relock = false;
            {
                Guard guard(mainLock_);
                relock = tracking && !record.laserPathError && idle_.sensorStatus == kSensorRelocking &&
                         record.status == kSensorLocked && !sampler_->isTrackLedSequencePending();
                idle_.sensorStatus = record.status;
            }
            if (relock) {
                sampler_->startTrackLedSequence();
                return;
            }
        }
    }
    PendingCompletion pending;
    {
        Guard guard(mainLock_);
        pending = pendingCompletion_;
    }
    if (pending.pending && pending.code != 0 && tracking && !record.laserPathError && !record.laserDistanceError) {
        notifyTaskDone(pending.code, pending.result, true);
        {
            Guard guard(mainLock_);
            pendingCompletion_ = PendingCompletion{};
        }
        sampler_->setTaskCode(0);
    }
}

}  // namespace TVNSVII
