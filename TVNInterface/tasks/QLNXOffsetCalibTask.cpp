// Task 29 with a QL3 or NX2 probe: the stylus held on the reference point while the triggered
// collection gathers probe poses; each pose gives one estimate of the tip offset, and their
// per-axis averages are the result (getOffsetCalibSigma). 0 LED held and optical switch to
// measure -> 1 ready -> 2 collection started -> 3 poses taken (at most 3 s) -> 4 end. Every exit
// puts the optical switch and the probe LED back.
#include <cmath>
#include <vector>

#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TvnUtility/matrix.h"
#include "TvnUtility/rotation.h"
#include "TvnUtility/statistics.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"
#include "win32/sync.h"

namespace TVNSVII {

namespace {
constexpr uint32_t kOpticalSwitchMs = 1000;
constexpr uint32_t kPosesMs = 3000;
constexpr uint32_t kCollectionLength = 2000;  // 200 poses
constexpr uint32_t kFirstPoseKind = 2;         // a vertical stylus
constexpr float kCentroidFloor = 1e-20f;
constexpr float kCentreX = 640.0f, kCentreY = 512.0f, kCentreTolerance = 1e-5f;

bool centroidValid(const REALTIME_INFO& rt) {
    return rt.centroidX > kCentroidFloor && rt.centroidY > kCentroidFloor &&
           std::fabs(rt.centroidX - kCentreX) > kCentreTolerance && std::fabs(rt.centroidY - kCentreY) > kCentreTolerance;
}
}  // namespace

bool CTaskManager::failQLNXOffsetCalib(bool* done, int* result, int code) {
    *result = code;
    {
        Guard guard(mainLock_);
        steps_.offsetCalib = 0;
    }
    if (collection_) collection_->resetCollection();
    if (kernel_) kernel_->OpticalSwitchMode(OPTICAL_SWITCH_STARTUP, kOpticalSwitchMs);
    if (probeLed_) probeLed_->setMode3(false);
    *done = true;
    return false;
}

bool CTaskManager::TrackerQLNXOffsetCalib(bool* done, int* result) {
    if (!collection_ || !kernel_) return failQLNXOffsetCalib(done, result, TVN_ERR_PARAMETER_INVALID);
    int32_t step = 0;
    double reference[3];
    CTvnKV* maths = nullptr;
    {
        Guard guard(mainLock_);
        step = steps_.offsetCalib;
        std::copy(std::begin(calibrationReference_), std::end(calibrationReference_), reference);
        maths = probeMaths_;
    }
    if (probeCounterStalled()) return failQLNXOffsetCalib(done, result, TVN_OK);
    REALTIME_INFO rt;
    REALTIMEINFOINTERNAL internal;
    if (int r = readRealTime(rt)) return failQLNXOffsetCalib(done, result, r);
    if (int r = readRealTimeInternal(internal)) return failQLNXOffsetCalib(done, result, r);
    const bool tracking = rt.operationMode == TCK_MODE_TRACK && !rt.laserDistanceError;
    const bool ready = tracking && maths && maths->IsAttitudeInRange({internal.pitch2d, internal.yaw2d, 0.0}) &&
                       centroidValid(rt);
    auto advance = [&] {
        Guard guard(mainLock_);
        steps_.offsetCalib = step + 1;
    };
    switch (step) {
    case 0:
        if (!ready || ledSequencePending()) return true;
        if (probeLed_) probeLed_->setMode3(true);
        kernel_->OpticalSwitchMode(OPTICAL_SWITCH_MEASURE, kOpticalSwitchMs);
        advance();
        return true;
    case 1:
        if (!ready) return tracking ? true : failQLNXOffsetCalib(done, result, TVN_ERR_NOT_TRACKING_PROBE_CENTER);
        {
            Guard guard(mainLock_);
            lastStamp_ = rt.timeStamp;
        }
        advance();
        return true;
    case 2:
        if (!ready) return true;
        // The collection takes the pose the probe's tips come from: the stylus kind's for a QL3,
        // the first pose for an NX2, whatever its stylus.
        collection_->startTriggeredCollection(maths && maths->IsNX2() ? kFirstPoseKind : rt.probeButtonBits,
                                              kCollectionLength, qlnxCalib_.collectionEvent);
        qlnxCalib_.deadline = win32::GetTickCount() + kPosesMs;
        advance();
        return true;
    case 3: {
        auto* event = static_cast<win32::Event*>(qlnxCalib_.collectionEvent);
        if (!event || !event->IsSet()) {
            const bool late = static_cast<int32_t>(win32::GetTickCount() - qlnxCalib_.deadline) >= 0;
            return late ? failQLNXOffsetCalib(done, result, TVN_ERR_TIMED_OUT) : true;
        }
        const std::vector<CalibrationPose> poses = collection_->copyCalibrationPoses();
        if (poses.empty()) return failQLNXOffsetCalib(done, result, TVN_ERR_PROBE_DATA_NOT_COLLECTED);
        std::vector<double> axis[3];
        for (const CalibrationPose& p : poses) {
            double rx[9], ry[9], rz[9], rxy[9], m[9];
            rotation_x(rx, p.angles[0]);
            rotation_y(ry, p.angles[1]);
            rotation_z(rz, p.angles[2]);
            MatrixMultiply(rx, ry, 3, 3, 3, rxy);
            MatrixMultiply(rxy, rz, 3, 3, 3, m);
            // o := M^-1 (reference - t); M is a rotation, so its inverse is its transpose.
            for (int r = 0; r < 3; ++r) {
                double o = 0.0;
                for (int c = 0; c < 3; ++c) o += m[3 * c + r] * (reference[c] - p.translation[c]);
                axis[r].push_back(o);
            }
        }
        const int n = static_cast<int>(poses.size());
        const double averages[3] = {calAvgSigma(n, axis[0].data(), 2.0), calAvgSigma(n, axis[1].data(), 2.0),
                                    calAvgSigma(n, axis[2].data(), 2.0)};
        {
            Guard guard(mainLock_);
            std::copy(std::begin(averages), std::end(averages), offsetCalibSigma_);
        }
        advance();
        return true;
    }
    default:  // 4
        collection_->resetCollection();
        kernel_->OpticalSwitchMode(OPTICAL_SWITCH_STARTUP, kOpticalSwitchMs);
        if (probeLed_) probeLed_->setMode3(false);
        {
            Guard guard(mainLock_);
            steps_.offsetCalib = 0;
        }
        *done = true;
        *result = TVN_OK;
        return true;
    }
}

}  // namespace TVNSVII
