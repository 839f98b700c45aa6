// Ends a probe scan on the kernel and resets what the scan's sample processing keeps; called
// by the probe measure and scan procedures. Also the sample test those procedures share.
#include <cmath>

#include "KVInterface/TvnKV.h"
#include "sampling/DataSampler.h"
#include "tasks/HighResTimer.h"
#include "tasks/ProbeSampleState.h"
#include "tasks/ProbeScanState.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

namespace {
constexpr uint32_t kOpticalSwitchMs = 1000;
constexpr int kOpticalSwitchTries = 3;
constexpr uint8_t kPicScanning = 5;
constexpr float kCentroidFloor = 1e-20f;
constexpr float kProbeCameraIntensity = 400.0f;
}  // namespace

bool CTaskManager::probeCounterStalled() { return !sampler_ || sampler_->isProbeCounterStalled(); }
bool CTaskManager::ledSequencePending() { return sampler_ && sampler_->isTrackLedSequencePending(); }

void CTaskManager::StopScan() {
    if (!kernel_) return;
    // The application's stop and the task thread's may meet here.
    std::lock_guard<std::mutex> stopping(scanPath_->stopMutex);
    kernel_->StopScan();
    bool smoothing = false, headLed = false;
    {
        Guard guard(mainLock_);
        headLed = isHeadLedModel();
        steps_.measuredPoints = 0;
        smoothing = probeScan_ && probeScanFilter_ != 0;
        scanning_ = false;
    }
    if (!headLed) kernel_->StartTTLTrigger(0);
    // The flushed points come out of the next filter calls; the scan's consumer no longer
    // waits for them here.
    if (smoothing && probeSamples_->smoother) probeSamples_->smoother->flush();
    if (sampler_) sampler_->resetDistanceError();
    endInFieldRecord();
    probeSamples_->levelFilter.reset();
    for (int i = 0; i < kOpticalSwitchTries; ++i)
        if (kernel_->OpticalSwitchMode(OPTICAL_SWITCH_STARTUP, kOpticalSwitchMs) != 0) break;
}

// In the in-field calibration an exercise's rows went to the scan log: it is closed here, with
// its end line, and the exercise checked. Only while an exercise is recorded: the offset
// calibration stops its scan before it logs its tip offset. The log's lock keeps a writer from
// meeting the close, so no pause is needed before it.
void CTaskManager::endInFieldRecord() {
    {
        Guard guard(mainLock_);
        if (!inFieldCalibMode_) return;
    }
    if (!inFieldExercise_.recordingStarted.load()) return;
    if (scanLog_.isOpen()) {
        scanLog_.write("stop scanning at %d.\n\n", static_cast<int>(HighResTimer::library().elapsedMs()));
        scanLog_.close();
    }
    checkInFieldRecord();
}

void CTaskManager::StopScanAndNotify() {
    if (!kernel_) return;
    StopScan();
    if (QuarlClient* client = scanPath_->client.load()) client->stopNotice();
}

void CTaskManager::stopStalledScan() {
    kernel_->StopScan();
    if (kernel_->IsTTLMode() != 0) {
        kernel_->StartTTLTrigger(0);
        Guard guard(mainLock_);
        kvMeasure_.ttlStarted = false;
    }
}

void CTaskManager::releaseExternalTtl() {
    bool ttl = false;
    {
        Guard guard(mainLock_);
        ttl = kvMeasure_.ttlStarted;
        kvMeasure_.ttlStarted = false;
    }
    if (ttl) kernel_->StartTTLTrigger(0);
}

int32_t CTaskManager::countStaleStamp(uint32_t stamp, uint32_t& lastStamp, int32_t& staleCount) {
    Guard guard(mainLock_);
    if (stamp == lastStamp) {
        ++staleCount;
    } else {
        lastStamp = stamp;
        staleCount = 0;
    }
    return staleCount;
}

bool CTaskManager::isScanSampleValid(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal) {
    bool accessoryMeasure = false, requested = false, headLed = false;
    int32_t model = 0;
    CTvnKV* maths = nullptr;
    {
        Guard guard(mainLock_);
        accessoryMeasure = accMeasure_;
        requested = triggeredMeasure_[0];
        headLed = isHeadLedModel();
        model = accessoryModel_;
        maths = probeMaths_;
    }
    const D_VECTOR3 attitude = headLed ? D_VECTOR3{internal.pitch2d, internal.yaw2d, 0.0}
                                       : D_VECTOR3{rt.finalPitch, rt.finalYaw, rt.finalRoll};
    const bool triggered = isMeasureTriggered(rt);
    if (!(triggered || (accessoryMeasure && requested))) return false;
    if (rt.operationMode != TCK_MODE_TRACK || rt.laserDistanceError) return false;
    if (!maths || !maths->IsAttitudeInRange(attitude)) return false;
    if (!(rt.centroidX > kCentroidFloor && rt.centroidY > kCentroidFloor)) return false;
    if ((model == TVN_PROBE_KV3 || headLed) && rt.picStatus == kPicScanning && rt.cameraIntensity < kProbeCameraIntensity)
        return false;
    return true;
}

}  // namespace TVNSVII
