// The hand-held probe's calibration set-up: the nine reference attitudes of the global
// compensation, the test against them, and the sample stores of the calibration tasks.
#include <cmath>

#include "TVNSVII/TVNEnums.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {
// Degrees, in the order pitch, yaw, roll of the records.
constexpr double kReferenceAttitudes[ProbeCalibrationStore::kReferencePoints][3] = {
    {0, 0, 0}, {-20, 0, 0}, {-10, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, -20, 0}, {0, 20, 0}, {0, 0, -20}, {0, 0, 20}};
constexpr double kReferenceTolerance = 2.0;
}  // namespace

void CTaskManager::setReferencePoints(bool attitudes) {
    Guard guard(mainLock_);
    referenceTolerance_ = kReferenceTolerance;
    if (!attitudes) return;
    for (int i = 0; i < ProbeCalibrationStore::kReferencePoints; ++i)
        for (int k = 0; k < 3; ++k) referenceAttitudes_[i][k] = kReferenceAttitudes[i][k];
}

bool CTaskManager::allocProbeBuffers() {
    bool kv3 = false;
    {
        Guard guard(mainLock_);
        kv3 = accessoryModel_ == TVN_PROBE_KV3;
    }
    return calibrationStore_->allocate(kv3);
}

bool CTaskManager::isAtReferencePoint(const REALTIME_INFO& rt, int index) {
    Guard guard(mainLock_);
    if (!probeActive_ || !probeMaths_ || index < 0 || index >= ProbeCalibrationStore::kReferencePoints) return false;
    const double angles[3] = {rt.finalPitch, rt.finalYaw, rt.finalRoll};
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(angles[k] - referenceAttitudes_[index][k]) <= referenceTolerance_)) return false;
    return true;
}

}  // namespace TVNSVII
