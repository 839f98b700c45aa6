// Task 11: the virtual level. The head visits the first home position and then the azimuths
// -90, 0, 90 and 180 degrees; at each it settles for 10 s and averages 1000 level readings
// (one per step). The four readings give two tilt angles and the level frame that the sampler
// applies to every coordinate. The home chained after it is the dispatcher's.
//
// The level reading (REALTIME_INFO float 112) is in arcseconds, and so are the level limits.
//
// Also applyVirtualLevel, which sets a frame from given angles or switches the level off.
#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"
#include "TvnUtility/matrix.h"
#include "TvnUtility/rotation.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
constexpr uint32_t kSettleMs = 10000;
constexpr int32_t kLevelSamples = 1000;
constexpr double kPi = 3.1415926;  // the conversion the level tables were made with
constexpr int kFrameMode = 3;

enum LevelStep : int32_t { kStart = 0, kWaitPosition, kMoveHome, kFirstStation, kFinal = 15 };
constexpr float kStationAzimuths[4] = {-90.0f, 0.0f, 90.0f, 180.0f};

double arcsecondsToRad(double reading) { return reading / 3600.0 / 180.0 * kPi; }
}  // namespace

bool CTaskManager::TrackerVirtualLevel(bool* done, int* result) {
    REALTIME_INFO rt;
    if (int r = readRealTime(rt)) {
        *result = r;
        return false;
    }
    const int32_t step = readStep(&StepCounters::virtualLevel);
    if (step < kStart || step > kFinal) {
        *done = true;
        clearStep(&StepCounters::virtualLevel);
        return false;
    }
    if (virtualLevelStep(done, step, rt, result)) return true;
    *done = true;
    clearStep(&StepCounters::virtualLevel);
    return false;
}

bool CTaskManager::virtualLevelStep(bool* done, int32_t step, const REALTIME_INFO& rt, int* result) {
    if (step == kStart) {
        if (!kernel_) {
            *result = TVN_ERR_NOT_READY;
            return false;
        }
        {
            Guard guard(mainLock_);
            for (double& v : virtualLevelValues_) v = 0.0;
        }
        kernel_->SwitchToPosition();
        advanceStep(&StepCounters::virtualLevel);
        return true;
    }
    if (step == kWaitPosition) {
        if (rt.operationMode == TCK_MODE_POSITION) {
            advanceStep(&StepCounters::virtualLevel);
            clearStep(&StepCounters::jogTo);
        } else {
            kernel_->SwitchToPosition();
        }
        return true;
    }
    if (step == kFinal) return computeLevelFrame(done, result);

    // Steps 2 to 14: the home move, then per station a move, the settling wait and the average.
    const int station = step == kMoveHome ? -1 : (step - kFirstStation) / 3;
    const int phase = step == kMoveHome ? 0 : (step - kFirstStation) % 3;
    if (phase == 0) {
        TARGET_EXTENDED target;
        {
            Guard guard(mainLock_);
            target.azimuth = station < 0 ? float(homeAzimuth_[0]) : kStationAzimuths[station];
            target.elevation = float(homeElevation_[0]);
        }
        target.waitForArrival = 1;
        target.addJogOffset = 1;
        target.calibratedMove = 0;
        bool arrived = false;
        if (!TrackerJogTo(&arrived, false, &target, result, 0)) return false;
        if (!arrived) return true;
        if (station >= 0) storeStepTick();
        advanceStep(&StepCounters::virtualLevel);
        return true;
    }
    if (phase == 1) {
        if (sinceStepTick() < kSettleMs) return true;
        Guard guard(mainLock_);
        virtualLevel_.sum = 0.0;
        virtualLevel_.count = 0;
        steps_.virtualLevel += 1;
        return true;
    }
    bool averaged = false;
    {
        Guard guard(mainLock_);
        if (virtualLevel_.count < kLevelSamples) {
            virtualLevel_.sum += rt.trackerLevel;
            ++virtualLevel_.count;
        } else {
            virtualLevelValues_[2 + station] = -virtualLevel_.sum / virtualLevel_.count;
            virtualLevel_.count = 0;
            averaged = true;
        }
    }
    if (!averaged) return true;
    if (rt.operationMode != TCK_MODE_POSITION) kernel_->SwitchToPosition();
    advanceStep(&StepCounters::virtualLevel);
    clearStep(&StepCounters::jogTo);
    return true;
}

// Step 15: the two tilts and the frame from the four readings.
bool CTaskManager::computeLevelFrame(bool* done, int* result) {
    double readings[4];
    float limits[2];
    bool applyFrame;
    {
        Guard guard(mainLock_);
        for (int i = 0; i < 4; ++i) readings[i] = virtualLevelValues_[2 + i];
        limits[0] = levelLimits_[0];
        limits[1] = levelLimits_[1];
        applyFrame = virtualLevelArgument_ != 0;
    }
    double mean = 0.0;
    for (double& r : readings) {
        if (!(r >= limits[0] && r <= limits[1])) {
            *result = TVN_ERR_LEVEL_OUT_OF_RANGE_430;
            return false;
        }
        r = arcsecondsToRad(r);
        mean += r / 4.0;
    }
    for (double& r : readings) r -= mean;
    const double s1 = std::sin(readings[0]), s2 = std::sin(readings[1]);
    const double tiltA = std::atan2(s1, std::cos(std::asin(std::sqrt(s2 * s2 + s1 * s1))));
    const double tiltB = readings[1];
    // The task's rotations are the transposes of rotation_x and rotation_y.
    const double rx[9] = {1, 0, 0, 0, std::cos(tiltA), std::sin(tiltA), 0, -std::sin(tiltA), std::cos(tiltA)};
    const double ry[9] = {std::cos(tiltB), 0, -std::sin(tiltB), 0, 1, 0, std::sin(tiltB), 0, std::cos(tiltB)};
    *done = true;
    double frame[9];
    MatrixMultiply(rx, ry, 3, 3, 3, frame);
    if (!applyFrame) MatrixTransform(frame, 3, 3);
    for (double& r : readings) r += mean;

    double handed[9];
    {
        Guard guard(mainLock_);
        steps_.virtualLevel = 0;
        virtualLevelDone_ = true;
        virtualLevelValues_[0] = tiltA;
        virtualLevelValues_[1] = tiltB;
        for (int i = 0; i < 4; ++i) virtualLevelValues_[2 + i] = readings[i];
        for (int i = 0; i < 9; ++i) keptLevelFrame_[i] = frame[i];
        const double x = std::atan2(-frame[5], frame[8]);
        virtualLevelAngles_[0] = x;
        virtualLevelAngles_[1] = std::atan2(frame[2], std::cos(x) * frame[8] - std::sin(x) * frame[5]);
        virtualLevelAngles_[2] = std::atan2(-frame[1], frame[0]);
        if (!applyFrame) EyeMatrix(frame, 3);
        for (int i = 0; i < 9; ++i) levelFrame_[i] = handed[i] = frame[i];
    }
    const int r = sampler_ ? sampler_->setVirtualLevel(kFrameMode, handed) : TVN_ERR_NOT_INITIALIZED;
    if (r != TVN_OK) {
        *result = r;
        return false;
    }
    return true;
}

int CTaskManager::applyVirtualLevel(int apply, int, const double* angles) {
    {
        Guard guard(mainLock_);
        virtualLevelApplied_ = apply != 0;
    }
    if (apply && angles) {
        double rx[9], ry[9], frame[9];
        rotation_x(rx, angles[0]);
        rotation_y(ry, angles[1]);
        MatrixMultiply(rx, ry, 3, 3, 3, frame);
        {
            Guard guard(mainLock_);
            for (int i = 0; i < 9; ++i) levelFrame_[i] = keptLevelFrame_[i] = frame[i];
            virtualLevelDone_ = true;
            for (int i = 0; i < 3; ++i) virtualLevelAngles_[i] = angles[i];
        }
        if (sampler_) sampler_->setVirtualLevel(kFrameMode, frame);  // its result is not kept
    }
    return sampler_ ? sampler_->applyVirtualLevel(apply != 0) : TVN_ERR_NOT_INITIALIZED;
}

}  // namespace TVNSVII
