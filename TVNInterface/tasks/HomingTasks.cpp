// Homing: the home on a reference nest (3) with its ADM bird-bath calibration, and the remote
// home on a reflector at a known Cartesian position (14).
//
// Every wait of these procedures is bounded by the jog time-out, so a home that cannot settle
// ends with its code instead of holding the task thread.
#include <cmath>
#include <vector>

#include "TVNSVII/TVNErrorCodes.h"
#include "TvnUtility/coordinates.h"
#include "TvnUtility/statistics.h"
#include "device/LedStateHolders.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
constexpr uint32_t kSettleAfterMoveMs = 1000, kMovePauseMs = 50;
// Consecutive still readings wanted in kStill; a single moving one starts the count again.
constexpr int32_t kStillSamples = 21;
constexpr float kStillVelocity = 0.4f, kCalibrationVelocity = 0.6f;
constexpr int kOpticalSwitchTries = 5;
constexpr uint32_t kOpticalSwitchMs = 1000;
constexpr uint32_t kCalibrationSampleMs = 15000;
constexpr int32_t kLowIntensityLimit = 375;
// Values discarded at each end of the calibration series, so 40 in total.
constexpr int kDroppedEnds = 20;
constexpr float kStdDevLimit = 0.5f;
constexpr double kRadiansPerDegree = 0.01745329251994;
constexpr double kRightAngle = 1.570796326795;
constexpr int kFamilySV = 1;

// The order is part of the logic: advanceStep adds to the number, and kStill skips the calibration
// by adding 2. A new step has to keep kFinalCheck directly after kCalibrate.
enum HomeStep : int32_t {
    kSwitchPosition = 0, kHoldModel, kMoveToNest, kSettle, kTrack, kSignal, kResetDistance, kStill,
    kCalibrate, kFinalCheck
};

// The radial velocity is signed (positive away from the tracker): a target approaching fast is
// as unsettled as one receding, so the stillness tests take its magnitude.
bool still(float velocity, float limit) { return std::fabs(velocity) < limit; }
}  // namespace

bool CTaskManager::trackingWithoutPathError(const REALTIME_INFO& rt) const {
    return (rt.operationMode == TCK_MODE_TRACK || rt.operationMode == TCK_MODE_TRACK_ALTERNATIVE) && !rt.laserPathError;
}

// Stops at the first non-zero return. If all tries return 0, the caller is not told and carries
// on.
void CTaskManager::retryOpticalSwitch(int tries) {
    for (int i = 0; i < tries; ++i)
        if (kernel_->OpticalSwitchMode(OPTICAL_SWITCH_STARTUP, kOpticalSwitchMs) != 0) return;
}

// ---------------------------------------------------------------------------------------------
// Task 3.

bool CTaskManager::TrackerHome(bool* done, int* result, int position) {
    *done = false;
    *result = TVN_OK;
    // The home tables have three entries: anything else is refused, never indexed.
    if (position < 0 || position >= kHomePositions) {
        *result = TVN_ERR_PARAMETER_OUT_OF_RANGE;
        *done = true;
        clearStep(&StepCounters::home);
        return false;
    }
    // True covers both a step still waiting and a finished home; *done tells them apart. Anything
    // below runs only after a failure.
    if (homeStep(done, result, position)) return true;
    if (kernel_) retryOpticalSwitch(kOpticalSwitchTries);
    *done = true;
    clearStep(&StepCounters::home);
    if (sampler_) {
        // kHoldModel may have set this hold before the failure, so it is released here as it is at
        // the end of a successful home.
        sampler_->setModelStatusHold(false);
        sampler_->setORTrendComp(true);
    }
    return false;
}

// In the switch, break means the step is complete and the advance at the bottom runs; return true
// means stay and poll again. Steps that advance by themselves, such as kMoveToNest and kStill,
// also return true, so they must not reach the bottom as well.
bool CTaskManager::homeStep(bool* done, int* result, int position) {
    const auto fail = [result](int code) {
        *result = code;
        return false;
    };
    const uint32_t timeout = jogTimeout();
    const int32_t step = readStep(&StepCounters::home);
    REALTIME_INFO rt;
    switch (step) {
    case kSwitchPosition:
        if (!kernel_) return fail(TVN_ERR_NOT_READY);
        kernel_->SwitchToPosition();
        break;
    case kHoldModel:
        if (!sampler_) return fail(TVN_ERR_PARAMETER_INVALID);
        sampler_->setModelStatusHold(true);
        // TrackerJogTo keeps its own step counter; a value left by an earlier move would make the
        // coming one start in the middle.
        clearStep(&StepCounters::jogTo);
        break;
    case kMoveToNest: {
        TARGET_EXTENDED target;
        {
            Guard guard(mainLock_);
            target.azimuth = float(homeAzimuth_[position]);
            target.elevation = float(homeElevation_[position]);
        }
        target.waitForArrival = 1;
        bool arrived = false;
        // Called again on each poll until it reports arrival. Its own code is already in *result
        // when it fails.
        if (!TrackerJogTo(&arrived, false, &target, result, 0)) return false;
        if (!arrived) return true;
        advanceStep(&StepCounters::home);
        storeStepTick();
        win32::Sleep(kMovePauseMs);
        return true;
    }
    case kSettle:
        if (int r = readRealTime(rt)) return fail(r);
        // The first 1000 ms after arrival are waited out in any case. After that notReady is
        // tolerated for the jog time-out: with 5000 ms, failure comes once 6000 ms are exceeded.
        if (sinceStepTick() <= kSettleAfterMoveMs) return true;
        if (rt.notReady) {
            if (sinceStepTick() > kSettleAfterMoveMs + timeout) return fail(TVN_ERR_HOME_FAILED);
            return true;
        }
        // Each completed step restarts the clock, so the next step has the whole time-out for
        // itself.
        storeStepTick();
        kernel_->SwitchToTrack();
        break;
    case kTrack:
        if (int r = readRealTime(rt)) return fail(r);
        if (!trackingWithoutPathError(rt)) {
            if (sinceStepTick() > timeout) return fail(TVN_ERR_NO_SMR_AT_HOME);
            return true;
        }
        storeStepTick();
        break;
    case kSignal: {
        REALTIME_RAWINFO raw;
        if (int r = readRawRecord(raw)) return fail(r);
        if (int r = readRealTime(rt)) return fail(r);
        float threshold;
        {
            Guard guard(mainLock_);
            threshold = trackThreshold_;
        }
        // Written as a negated comparison so that a NaN counts as too little signal and keeps
        // waiting.
        if (!(raw.photoSensor[0] > threshold)) {
            if (sinceStepTick() > timeout) return fail(TVN_ERR_NO_SMR_AT_HOME);
            win32::Sleep(kPollMs);
            return true;
        }
        storeStepTick();
        break;
    }
    case kResetDistance: {
        if (int r = readRealTime(rt)) return fail(r);
        // A beam in track mode is not enough here: the ADM must also deliver a distance, because
        // the calibration that follows averages it.
        if (!trackingWithoutPathError(rt) || std::isnan(rt.admDistance)) {
            if (sinceStepTick() > timeout)
                return fail(rt.laserPathError ? TVN_ERR_NO_SMR_AT_HOME : TVN_ERR_HOME_FAILED);
            win32::Sleep(kPollMs);
            return true;
        }
        // Material sensor 3 is used when it reads above zero; otherwise, and also for NaN, the air
        // temperature stands in.
        const float temperature = rt.materialTemperature[3] > 0.0f ? rt.materialTemperature[3] : rt.airTemperature;
        float resetDistance, bbt;
        {
            Guard guard(mainLock_);
            // Thermal change of the nest distance. At 25 degrees with a reference of 20 and a
            // coefficient of 0.01 it is 0.05, which is added to the reset distance below and
            // reused by the calibration of the SV family.
            bbt = (temperature - birdBathReference_[position]) * birdBathCoefficient_[position];
            homing_.bbtOffset = bbt;
            resetDistance = float(homeDistance_[position]) + homeDistanceOffset_[position] + bbt;
            // Both counters are cleared before the steps that use them, so kStill and the
            // calibration start from zero even after a home that was broken off.
            steps_.admCalib = 0;
            homing_.stabilityCount = 0;
        }
        sampler_->setBBTOffset(bbt);
        sampler_->resetDistance(resetDistance, true);
        storeStepTick();
        break;
    }
    case kStill: {
        // A record that cannot be read does not end the home, but it does break the run of still
        // readings.
        if (readRealTime(rt) != TVN_OK) {
            Guard guard(mainLock_);
            homing_.stabilityCount = 0;
            return true;
        }
        bool settled = false, skip;
        {
            Guard guard(mainLock_);
            skip = skipABCalibration_;
            // Speed is tested by magnitude, and 21 calls in a row must pass. The count is cleared
            // on success too, ready for the next home.
            if (!still(rt.speed, kStillVelocity)) {
                homing_.stabilityCount = 0;
            } else if (++homing_.stabilityCount >= kStillSamples) {
                homing_.stabilityCount = 0;
                settled = true;
            }
        }
        if (!settled) {
            if (sinceStepTick() > timeout) return fail(TVN_ERR_HOME_FAILED);
            return true;
        }
        // From kStill, which is 7, adding 1 leads to kCalibrate and adding 2 goes straight to
        // kFinalCheck.
        advanceStep(&StepCounters::home, skip ? 2 : 1);
        storeStepTick();
        return true;
    }
    case kCalibrate: {
        bool calibrated = false;
        float offset = 0.0f;
        // Also called once per poll; its progress is kept in homing_.admCalibration and
        // steps_.admCalib between the calls.
        if (!AdmBBCalibration(&calibrated, false, &offset, result, position)) {
            if (trackerFamily_ != kFamilySV) sampler_->setAtHomeFlag(true);
            int state = 0;
            // The LED is only switched if its state cannot be read or is not already 2.
            if (led_->getStatus(state) != TVN_OK || state != 2) led_->setStatus2();
            return fail(TVN_ERR_HOME_FAILED);  // whatever the calibration found
        }
        if (!calibrated) return true;
        {
            Guard guard(mainLock_);
            // Stored only after a completed calibration. Until then this field keeps the previous
            // offset, which the calibration relies on to restore it.
            homing_.abcOffset = offset;
        }
        sampler_->setABCOffset(offset);
        advanceStep(&StepCounters::home);
        sampler_->setORTrendComp(true);
        storeStepTick();
        return true;
    }
    default: {  // kFinalCheck
        if (int r = readRealTime(rt)) return fail(r);
        if (!trackingWithoutPathError(rt) || std::isnan(rt.admDistance)) {
            if (sinceStepTick() > timeout) return fail(TVN_ERR_HOME_FAILED);
            return true;
        }
        // The LED comes before the state change: if it fails, the home ends with that code and
        // homed is not set by this run.
        if (int r = led_->setStatus1()) return fail(r);
        *done = true;
        {
            Guard guard(mainLock_);
            // The step and the homed flag change under one lock, so no reader holding it sees a
            // finished home with a step still running.
            steps_.home = 0;
            homing_.homed = true;
        }
        if (trackerFamily_ != kFamilySV) sampler_->setAtHomeFlag(true);
        retryOpticalSwitch(kOpticalSwitchTries);
        sampler_->resetDistanceError();
        sampler_->setModelStatusHold(false);
        recordOutcome(true, TVN_OK);
        return true;
    }
    }
    advanceStep(&StepCounters::home);
    return true;
}

// ---------------------------------------------------------------------------------------------
// ADM bird-bath calibration.

bool CTaskManager::AdmBBCalibration(bool* done, bool abort, float* offset, int* result, int position) {
    if (!done || !offset || !result) return false;
    if (position < 0 || position >= kHomePositions || !sampler_) {
        *result = TVN_ERR_PARAMETER_OUT_OF_RANGE;
        *done = true;
        return false;
    }
    float velocity = 0.0f;
    bool restarted = false;
    // One step per call. It reports the target speed and whether the series was restarted, and the
    // lines below decide from these whether the calibration may go on.
    const bool ok = admCalibrationStep(done, offset, result, position, &velocity, &restarted);
    if (ok && restarted) return true;  // an invalid sample: the calibration starts again
    // The speed is also tested on the call that completes the calibration: a target moving at 0.6
    // or more then turns the result into a failure, and the offset is set to 0.
    if (ok && !abort && still(velocity, kCalibrationVelocity)) return true;
    float saved;
    {
        Guard guard(mainLock_);
        steps_.admCalib = 0;
        saved = homing_.admCalibration.savedOffset;
    }
    *offset = 0.0f;
    *done = true;
    // Step 0 put the user offset into the sampler; this puts back the one in force before it.
    sampler_->setABCOffset(saved);
    sampler_->setDistanceDeviationFlag(true);
    // A moving target or an abort is a failed calibration, never a failure with no code.
    if (*result == TVN_OK) *result = TVN_ERR_HOME_FAILED;
    return false;
}

// Step 0 saves the old offset and empties the series, step 1 collects one value per call at most,
// and the last step averages and judges them.
bool CTaskManager::admCalibrationStep(bool* done, float* offset, int* result, int position, float* velocity,
                                      bool* restarted) {
    float cutoff;
    {
        Guard guard(mainLock_);
        cutoff = admCutoff_;
    }
    REALTIME_INFO rt;
    *result = readRealTime(rt);
    if (*result != TVN_OK) return false;
    *velocity = rt.speed;
    HomingState::AdmCalibration& c = homing_.admCalibration;
    // Such a record makes the series useless, so collection begins again at step 0 instead of
    // failing.
    if (rt.opticalReference || std::isnan(rt.admDistance)) {
        Guard guard(mainLock_);
        steps_.admCalib = 0;
        *restarted = true;
        return true;
    }
    // The saved offset is copied under the lock, and the sampler is called after the lock is
    // released.
    const auto failRestoring = [&](int code) {
        *result = code;
        float saved;
        {
            Guard guard(mainLock_);
            saved = c.savedOffset;
        }
        sampler_->setABCOffset(saved);
        return false;
    };
    switch (readStep(&StepCounters::admCalib)) {
    case 0: {
        float userOffset;
        {
            Guard guard(mainLock_);
            c.stamp = rt.timeStamp;
            c.count = c.lowCount = 0;
            // Taken from homing_.abcOffset and not from the sampler. After a restart the sampler
            // already holds the user offset, while this field still has the value to restore.
            c.savedOffset = homing_.abcOffset;
            userOffset = admUserParam_[3];
            std::fill(std::begin(c.values), std::end(c.values), 0.0f);
            steps_.admCalib = 1;
        }
        storeStepTick();
        sampler_->setABCOffset(userOffset);
        return true;
    }
    case 1: {
        // A record must be at least 2 newer than the last stored one. If none is, the calibration
        // times out 15 seconds after the last stored value.
        if (win32::TickDiff(rt.timeStamp, c.stamp) <= 1) {
            if (sinceStepTick() > kCalibrationSampleMs) return failRestoring(TVN_ERR_TIMED_OUT);
            return true;
        }
        // An intensity at the cut-off is not stored either, so it counts as low too.
        if (!(rt.admIntensity > cutoff) && ++c.lowCount >= kLowIntensityLimit)
            return failRestoring(TVN_ERR_ADM_INTENSITY_LOW);
        // The low count is a total, not a run: good values in between do not reset it, and the
        // 375th low one ends the calibration.
        if (c.count < kCalibrationValues) {
            if (rt.admIntensity > cutoff) {
                c.values[c.count++] = rt.admDistance;
                // Stamp and clock move only with a stored value, so low-intensity records do not
                // extend the time-out.
                c.stamp = rt.timeStamp;
                storeStepTick();
            }
        }
        if (c.count >= kCalibrationValues) {
            c.lowCount = 0;
            // The values are judged on the next call, with a fresh record.
            advanceStep(&StepCounters::admCalib);
        }
        return true;
    }
    default: {
        // Leaves out the first and last 20 values; a series of 100 would keep 60.
        // kCalibrationValues must not fall below 40, or the range would be reversed.
        const std::vector<double> values(c.values + kDroppedEnds, c.values + kCalibrationValues - kDroppedEnds);
        const double mean = rateFilter(int(values.size()), values, 2);
        const double deviation = stdDev(values, mean);
        double d;
        {
            Guard guard(mainLock_);
            // Both branches take the averaged ADM distance plus the target offset and subtract a
            // reference: the current laser distance here, or the known nest distance for the SV
            // family.
            if (trackerFamily_ != kFamilySV) {
                *offset = float(admTargetOffset_ + mean - rt.laserDistance);
            } else {
                // The same sum that kResetDistance gave to the sampler, including the thermal part
                // stored there.
                d = homeDistance_[position] + homeDistanceOffset_[position] + homing_.bbtOffset;
                homing_.lastResetDistance = float(d);
                *offset = float(admTargetOffset_ + mean - d -
                                t2v_ * std::cos(homeElevation_[position] * kRadiansPerDegree));
            }
            admCalibFlag_ = false;
        }
        // A NaN spread (nothing kept by the filter) is no better than a wide one.
        if (!(std::fabs(deviation) <= kStdDevLimit)) {
            // The return value is not needed, since false follows anyway; the call is for the code
            // and the restored offset.
            failRestoring(TVN_ERR_HOMING_FAILED);
            sampler_->setDistanceDeviationFlag(true);
            return false;
        }
        clearStep(&StepCounters::admCalib);
        *done = true;
        sampler_->setReferenceDistance(rt.admReference);
        sampler_->setDistanceDeviationFlag(false);
        return true;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Task 14.

bool CTaskManager::TrackerRemoteHome(bool* done, bool abort, const RESET_CARTESIAN* target, int* result) {
    *result = TVN_OK;
    bool ok;
    if (!target) {
        *result = TVN_ERR_PARAMETER_OUT_OF_RANGE;
        ok = false;
    } else {
        ok = remoteHomeStep(done, *target, result);
    }
    // An abort takes effect after the step has run: the counter is cleared and *done set, but the
    // return value remains that of the step.
    if (abort || !ok) {
        clearStep(&StepCounters::remoteHome);
        *done = true;
    }
    return ok;
}

// As in homeStep, break advances and return true polls again. Stamps are compared as well, so that
// a step does not act on a record the previous one already used.
bool CTaskManager::remoteHomeStep(bool* done, const RESET_CARTESIAN& target, int* result) {
    const auto fail = [result](int code) {
        *result = code;
        return false;
    };
    const uint32_t timeout = jogTimeout();
    REALTIME_INFO rt;
    const auto newer = [this](const REALTIME_INFO& record) {
        Guard guard(mainLock_);
        return record.timeStamp != lastStamp_;
    };
    const auto remember = [this](const REALTIME_INFO& record) {
        Guard guard(mainLock_);
        lastStamp_ = record.timeStamp;
    };
    switch (readStep(&StepCounters::remoteHome)) {
    case 0:
        if (!kernel_ || !sampler_) return fail(TVN_ERR_NOT_READY);
        kernel_->SwitchToPosition();
        clearStep(&StepCounters::jogTo);
        storeStepTick();  // the move's time-out counts from here, not from an older step
        break;
    case 1: {
        double p[3] = {target.x, target.y, target.z};
        // An elevationTest above 90 selects the back side, where the elevation is mirrored: a
        // converted value of 60 is sent as 180 - 60 = 120.
        const bool front = target.elevationTest <= 90.0f;
        ConvertCartesianToSphericalCoordinates(p, target.sphericalHint, front);
        TARGET_EXTENDED move;
        move.azimuth = float(p[0]);
        move.elevation = float(front ? p[1] : 180.0 - p[1]);
        move.waitForArrival = 1;
        bool arrived = false;
        if (!TrackerJogTo(&arrived, false, &move, result, 0)) return false;
        // Running out of time is no failure here: the procedure goes on from wherever the tracker
        // points, and the signal test of the next step decides.
        if (!arrived && sinceStepTick() < timeout) return true;
        if (int r = readRealTime(rt)) return fail(r);
        remember(rt);
        storeStepTick();
        break;
    }
    case 2: {
        REALTIME_RAWINFO raw;
        if (int r = readRawRecord(raw)) return fail(r);
        if (int r = readRealTime(rt)) return fail(r);
        if (!newer(rt)) {
            if (sinceStepTick() > timeout) return fail(TVN_ERR_REMOTE_HOME_FAILED);
            return true;
        }
        float threshold, t2v;
        {
            Guard guard(mainLock_);
            threshold = trackThreshold_;
            t2v = t2v_;
        }
        // One reading at or below the threshold ends the task; unlike the home on a nest, this
        // step does not wait for the signal to rise.
        if (!(raw.photoSensor[0] > threshold)) return fail(TVN_ERR_INTENSITY_LOW);
        // Computes the straight distance to the target in two rotations. For x 3, y 4, z 12, r
        // becomes 5 and distance 12 * 12/13 + 5 * 5/13 = 13.
        const float phi = std::atan2(target.y, target.x);
        const float r = target.x * std::cos(phi) + target.y * std::sin(phi);
        const float theta = std::atan2(r, target.z);
        const float distance = target.z * std::cos(theta) + r * std::sin(theta);
        const double e = rt.trackerEl * kRadiansPerDegree;
        // The sign undoes the negative cosine past 90 degrees, so the correction stays positive.
        // At 120 degrees with t2v 10, cos is -0.5 and 5 is subtracted.
        const double sign = e <= kRightAngle ? 1.0 : -1.0;
        {
            Guard guard(mainLock_);
            homing_.remoteHomeDistance = float(distance - t2v * std::cos(e) * sign);
        }
        kernel_->SwitchToTrack();
        storeStepTick();
        // Makes the last step wait for a record other than this one, which was read before the
        // switch to tracking.
        remember(rt);
        break;
    }
    default: {
        if (int r = readRealTime(rt)) return fail(r);
        // Only TCK_MODE_TRACK counts here; the alternative track mode accepted by the home on a
        // nest keeps this step waiting.
        if (newer(rt) && rt.operationMode == TCK_MODE_TRACK && !rt.laserPathError) {
            float distance;
            {
                Guard guard(mainLock_);
                distance = homing_.remoteHomeDistance;
            }
            sampler_->resetDistanceError();
            sampler_->resetDistance(distance, false);
            if (trackerFamily_ != kFamilySV) sampler_->setAtHomeFlag(target.atHome != 0);
            // Cleared before the LED call, so the next remote home starts at step 0 even if the
            // LED fails.
            clearStep(&StepCounters::remoteHome);
            if (int r = led_->setStatus1()) return fail(r);
            *done = true;
            recordOutcome(true, TVN_OK);
            return true;
        }
        if (sinceStepTick() > timeout) return fail(TVN_ERR_REMOTE_HOME_FAILED);
        return true;
    }
    }
    advanceStep(&StepCounters::remoteHome);
    return true;
}

}  // namespace TVNSVII
