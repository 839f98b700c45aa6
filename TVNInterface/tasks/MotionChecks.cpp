// The small tests of the movers and the probe procedures: soft limits of the target angles and
// the readiness of the tracked probe.
#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

namespace {
constexpr float kCentroidFloor = 1e-20f;
constexpr float kProbeCameraIntensity = 400.0f;
constexpr uint16_t kStatusButtonBit = 0x02;
constexpr uint8_t kStatusKV3TriggerBit = 0x01;

// Limits are {azimuth max, azimuth min, elevation max, elevation min}; codes follow that order.
int checkRange(const float limits[4], float azimuth, float elevation, int firstCode) {
    if (azimuth > limits[0]) return firstCode;
    if (azimuth < limits[1]) return firstCode + 1;
    if (elevation > limits[2]) return firstCode + 2;
    if (elevation < limits[3]) return firstCode + 3;
    return TVN_OK;
}
}  // namespace

int CTaskManager::checkTrackerTargetRange(float elevation, float azimuth) {
    Guard guard(mainLock_);
    return checkRange(trackerLimits_, azimuth, elevation, TVN_ERR_AZIMUTH_ABOVE_RANGE);
}

int CTaskManager::checkPntTargetRange(float azimuth, float elevation) {
    if (kernel_ && kernel_->isPntNew()) return TVN_OK;
    Guard guard(mainLock_);
    return checkRange(pntLimits_, azimuth, elevation, TVN_ERR_PNT_AZIMUTH_ABOVE_RANGE);
}

bool CTaskManager::isProbeTracked(const REALTIME_INFO& rt) {
    int32_t model;
    {
        Guard guard(mainLock_);
        model = accessoryModel_;
    }
    const bool camera = model == TVN_PROBE_KV3 || isHeadLedModel();
    const bool centred = camera ? rt.centroidX > kCentroidFloor && rt.centroidY > kCentroidFloor
                                : rt.accessoryRaw[1] > kCentroidFloor && rt.accessoryRaw[3] > kCentroidFloor;
    // The older probes report no camera intensity: their float 116 is the tracker's level.
    const bool bright = !camera || rt.cameraIntensity > kProbeCameraIntensity;
    return centred && bright && rt.operationMode == TCK_MODE_TRACK && !rt.laserDistanceError;
}

bool CTaskManager::isMeasureTriggered(const REALTIME_INFO& rt) {
    Guard guard(mainLock_);
    if (buttonTriggerMode_) return true;
    if (accessoryModel_ != TVN_PROBE_KV3 && !isHeadLedModel()) return (rt.status & kStatusButtonBit) == 0;
    if ((rt.status & kStatusKV3TriggerBit) == 0) return true;
    return scanTriggered_;
}

bool CTaskManager::isTrackingValid(const REALTIME_INFO& rt) {
    return isMeasureTriggered(rt) && rt.operationMode == TCK_MODE_TRACK && !rt.laserDistanceError;
}

}  // namespace TVNSVII
