// The two-face tasks: the back-sight check (16) measures in this face, turns to the other, measures
// there, keeps the angles and their differences and returns; the back-sight operation (15) turns
// to the other face and stays. Both turn with the two-face measurement below.
//
// Deadlines are tick counts (the monotonic millisecond clock), and every wait is a step.
#include <algorithm>
#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"
#include "TvnUtility/statistics.h"
#include "device/LedStateHolders.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
// One pair is taken per call, so each face needs at least 2000 calls with an unbroken track.
constexpr size_t kAveragedPairs = 2000;
constexpr int kRejectDeviations = 2;
constexpr uint32_t kMoveRetryMs = 10000, kArrivalMs = 10000;
constexpr uint32_t kArrivedPauseMs = 500, kSignalPauseMs = 10, kTrackSettleMs = 3000, kReturnPauseMs = 1000;
constexpr float kZenithMax = 200.0f, kZenithMin = -75.0f;
constexpr float kSearchOffset = 0.8f;
constexpr double kDegPerRad = 57.29577951308, kRadPerDeg = 0.01745329251994;

// The order matters: steps advance by one, and those below kMeasure go to bkSightCommonStep. The
// operation uses the value after kMeasure for its wait for the track in the other face, not for a
// pause.
enum CommonStep : int32_t { kStart = 0, kReady, kTargets, kMeasure, kPause, kReturn = 5 };
enum MeasureStep : int32_t {
    kPrepare = 0, kFirstFace, kPosition, kMove, kArrive, kSignal, kReset, kSecondFace
};

bool tracking(const REALTIME_INFO& r) {
    return r.operationMode == TCK_MODE_TRACK && !r.laserDistanceError && std::isfinite(r.admDistance);
}
bool lockedOnWithoutPathError(const REALTIME_INFO& r) {
    return !r.opticalReference && r.operationMode == TCK_MODE_TRACK && !r.laserPathError;
}
// The signed difference stays right when the tick count wraps: at 0xFFFFFFF0 with a deadline of
// 0x10 it is -32, so the deadline has not passed.
bool deadlinePassed(uint32_t deadline) { return int32_t(win32::GetTickCount() - deadline) >= 0; }

// The rate-filtered mean, or the plain mean when the filter keeps nothing.
double faceMean(const std::vector<double>& values, double sum) {
    // Callers come here with a full store of 2000 values, so the plain mean does not divide by
    // zero.
    const double filtered = rateFilter(int(values.size()), values, kRejectDeviations);
    return std::isfinite(filtered) ? filtered : sum / double(values.size());
}
}  // namespace

// r1, r2: the elevation and azimuth the movers compare (encoder angles less the home offsets);
// r3, r4: those of the two-face arithmetic (the model's corrected angles, elevation beyond 90
// on the back face).
int CTaskManager::readFaceAngles(float raw[4]) {
    float position[4];
    if (int r = readRawPosition(position)) return r;
    raw[0] = position[2];
    raw[1] = position[1];
    raw[2] = position[0];
    raw[3] = position[3];
    return TVN_OK;
}

// Runs one step per call and keeps its place in steps_.bkSight. The same measurement runs twice:
// at kMeasure towards the back face, then at kReturn with the front angles as target, which brings
// the head back. done is set at the end, on failure or on abort, and is not cleared here, so the
// caller clears it before the start.
bool CTaskManager::TrackerBKSightChecking(bool* done, bool abort, int* result) {
    *result = TVN_OK;
    const auto fail = [result](int code) {
        *result = code;
        return false;
    };
    const int32_t step = readStep(&StepCounters::bkSight);
    bool ok = true;
    REALTIME_INFO record;
    if (step < kMeasure) {
        ok = bkSightCommonStep(step, true, result);
    } else if (int r = readRealTime(record)) {
        ok = fail(r);
    } else if (step == kMeasure || step == kReturn) {
        if (!record.opticalReference) {
            // False has two meanings: with *result still TVN_OK the measurement is under way, with
            // any other code it failed. That is why *result is set to TVN_OK on entry.
            if (BKSightMeasure(result)) {
                if (int r = readRealTime(record)) {
                    ok = fail(r);
                } else if (int r2 = led_ ? led_->setStatus1() : TVN_OK) {
                    ok = fail(r2);
                } else {
                    Guard guard(mainLock_);
                    if (step == kMeasure) {
                        // The return pass overwrites bkSight_.angles and bkSight_.differences, so
                        // the results of the first pass are put aside here. The differences are
                        // published now, the angles once the head is back.
                        std::copy(bkSight_.angles, bkSight_.angles + 4, bkSight_.keptAngles);
                        bkSightDifferences_[0] = bkSight_.differences[0];
                        bkSightDifferences_[1] = bkSight_.differences[1];
                        bkSight_.zenith = trackerLimits_[2] >= kZenithMax && trackerLimits_[3] >= kZenithMin;
                        // Starts the pause of 1000 ms that the next step waits out.
                        stepTick_ = win32::GetTickCount();
                        ++steps_.bkSight;
                    } else {
                        std::copy(bkSight_.keptAngles, bkSight_.keptAngles + 4, bkSightAngles_);
                        steps_.bkSight = 0;
                        *done = true;
                    }
                }
            } else if (*result != TVN_OK) {
                ok = false;
            }
        }
    } else {  // kPause: then back to the first face
        {
            Guard guard(mainLock_);
            // BKSightMeasure copies the target in its kPrepare step, so the front angles and the
            // step reset must be in place before kReturn begins.
            bkSight_.targetEl = float(bkSight_.frontEl);
            bkSight_.targetAz = float(bkSight_.frontAz);
            bkSight_.measureStep = kPrepare;
        }
        if (sinceStepTick() >= kReturnPauseMs) advanceStep(&StepCounters::bkSight);
    }
    // An abort takes effect after the current step has run, and returns true unless that step
    // failed. Clearing the counter lets the next task begin at kStart.
    if (abort || !ok) {
        clearStep(&StepCounters::bkSight);
        *done = true;
    }
    return ok;
}

// Turns to the other face with one measurement pass and ends once the beam is locked there. It
// shares its step counter and bkSight_ with the check, so the two tasks must not be under way
// together.
bool CTaskManager::TrackerBKSightOperation(bool* done, bool abort, int* result) {
    *result = TVN_OK;
    const auto fail = [result](int code) {
        *result = code;
        return false;
    };
    const int32_t step = readStep(&StepCounters::bkSight);
    bool ok = true;
    REALTIME_INFO record;
    if (step < kMeasure) {
        ok = bkSightCommonStep(step, false, result);
    } else if (int r = readRealTime(record)) {
        ok = fail(r);
    } else if (step == kMeasure) {
        if (!record.opticalReference) {
            if (BKSightMeasure(result)) advanceStep(&StepCounters::bkSight);
            else if (*result != TVN_OK) ok = false;
        }
    } else if (lockedOnWithoutPathError(record)) {  // tracking in the other face
        clearStep(&StepCounters::bkSight);
        if (int r = led_ ? led_->setStatus1() : TVN_OK) ok = fail(r);
        else *done = true;
    }
    if (abort || !ok) {
        clearStep(&StepCounters::bkSight);
        *done = true;
    }
    return ok;
}

// Runs the steps before the measurement: check the parts, wait until the tracker is ready, then
// wait for a locked beam and work out the targets. It returns true while waiting too; only the
// step counter shows progress.
bool CTaskManager::bkSightCommonStep(int32_t step, bool checking, int* result) {
    const auto fail = [result](int code) {
        *result = code;
        return false;
    };
    if (step == kStart) {
        // The later steps use both pointers without testing them again, so this check has to come
        // first. A missing led_ is allowed and counts as TVN_OK.
        if (!kernel_ || !sampler_) return fail(TVN_ERR_NOT_READY);
        advanceStep(&StepCounters::bkSight);
        return true;
    }
    REALTIME_INFO record;
    if (int r = readRealTime(record)) return fail(r);
    if (step == kReady) {
        if (record.opticalReference) return true;
        // The caller gets a code other than TVN_OK together with true, so the return value, not
        // the code, tells a wait from a failure.
        if (record.notReady) {
            *result = TVN_ERR_INITIALIZATION_IN_PROGRESS_441;  // waits, not a failure
            return true;
        }
        advanceStep(&StepCounters::bkSight);
        return true;
    }
    if (!lockedOnWithoutPathError(record)) return true;
    float raw[4];
    if (int r = readFaceAngles(raw)) return fail(r);
    Guard guard(mainLock_);
    auto& s = bkSight_;
    // The starting face is kept for the whole task, because the second-face arithmetic needs the
    // same half turn T as the target computed here.
    s.face = raw[1] >= 0.0f;
    s.zenith = trackerLimits_[2] >= kZenithMax && trackerLimits_[3] >= kZenithMin;
    const float S = s.zenith ? 180.0f : -180.0f, T = s.face ? -180.0f : 180.0f;
    const float offEl = homeAngleOffset_[0], offAz = homeAngleOffset_[1];
    // With S = 180, a non-negative encoder azimuth (T = -180) and zero offsets, elevation 80 and
    // azimuth 30 give the back-face target 100 and -150.
    const float backEl = S - raw[2] + offEl, backAz = raw[3] + T + offAz;
    s.backEl = backEl;
    s.backAz = backAz;
    if (checking) {
        // The front angles come from the encoder pair plus the home offsets, the form in which
        // kArrive compares a target.
        s.frontEl = offEl + raw[0];
        s.frontAz = offAz + raw[1];
        s.targetEl = backEl;
        s.targetAz = backAz;
    } else {
        // Pre-compensated like a calibrated jog-to.
        s.targetEl = 2.0f * backEl - sampler_->getElCalib(backEl);
        // The calibration's shift is applied the other way round: if getAzCalib turned 100 into
        // 100.02, the target would be 99.98.
        s.targetAz = 2.0f * backAz - sampler_->getAzCalib(backAz);
    }
    // The arrival tolerance in degrees, wider for a near target: a laserDistance of 10 gives
    // atan(0.08), about 4.57 degrees.
    s.searchAngle = float(std::atan2(double(kSearchOffset), double(record.laserDistance)) * kDegPerRad);
    s.measureStep = kPrepare;
    ++steps_.bkSight;
    return true;
}

// One pair of face angles into the averaging store; true once it holds kAveragedPairs.
bool CTaskManager::bkSightCollect(const REALTIME_INFO& record, float r3, float r4) {
    // The callers hold mainLock_ already; this method changes bkSight_ without taking it.
    auto& s = bkSight_;
    if (!tracking(record)) {
        // A broken track restarts the averaging from this sample.
        s.samples = 0;
        s.azimuths.clear();
        s.elevations.clear();
        s.sumAz = s.sumEl = 0.0;
        s.count = 1.0f;
        return false;
    }
    if (s.azimuths.size() < kAveragedPairs) {
        s.azimuths.push_back(r4);
        s.elevations.push_back(r3);
        s.sumAz += r4;
        s.sumEl += r3;
        s.count += 1.0f;
        ++s.samples;
    }
    return s.azimuths.size() >= kAveragedPairs;
}

// Measures this face, moves to the target, finds the beam again, resets the distance and measures
// there, one step per call. True comes only from the last step. It does not set *result to TVN_OK
// itself, so the caller must do so before each call.
bool CTaskManager::BKSightMeasure(int* result) {
    const auto fail = [result](int code) {
        *result = code;
        return false;
    };
    int32_t step;
    {
        Guard guard(mainLock_);
        step = bkSight_.measureStep;
    }
    // A deadline of 0 leaves the stored one as it is.
    const auto advance = [this](uint32_t deadlineMs) {
        Guard guard(mainLock_);
        ++bkSight_.measureStep;
        if (deadlineMs) bkSight_.deadline = win32::GetTickCount() + deadlineMs;
    };
    REALTIME_INFO record;
    float raw[4];
    switch (step) {
    case kPrepare: {
        if (int r = readFaceAngles(raw)) return fail(r);
        Guard guard(mainLock_);
        auto& s = bkSight_;
        s.measured = false;
        s.move[0] = s.targetEl;
        s.move[1] = s.targetAz;
        s.move[2] = s.move[3] = 0.0f;
        s.sumAz = s.sumEl = 0.0;
        s.samples = 0;
        s.azimuths.clear();
        s.elevations.clear();
        // Reserved once for both faces: clear keeps the capacity, so the collecting step does not
        // allocate while it holds the lock.
        s.azimuths.reserve(kAveragedPairs);
        s.elevations.reserve(kAveragedPairs);
        s.firstAz = raw[3];
        s.firstEl = raw[2];
        s.count = 1.0f;
        ++s.measureStep;
        return false;
    }
    case kFirstFace: {
        if (int r = readRealTime(record)) return fail(r);
        if (int r = readFaceAngles(raw)) return fail(r);
        if (record.opticalReference) return false;
        Guard guard(mainLock_);
        auto& s = bkSight_;
        // Without a track the latest reading stands in for the mean, which replaces it once the
        // store is full.
        if (!tracking(record)) {
            s.firstAz = raw[3];
            s.firstEl = raw[2];
        }
        if (bkSightCollect(record, raw[2], raw[3])) {
            s.firstAz = faceMean(s.azimuths, s.sumAz);
            s.firstEl = faceMean(s.elevations, s.sumEl);
            s.samples = 0;
            ++s.measureStep;
        }
        return false;
    }
    case kPosition:
        // The head must leave tracking before it can be moved. The tick taken here starts the time
        // allowed for a refused move.
        kernel_->SwitchToPosition();
        storeStepTick();
        advance(0);
        return false;
    case kMove: {
        F_VECTOR4 move;
        {
            Guard guard(mainLock_);
            std::copy(bkSight_.move, bkSight_.move + 4, move.v);
        }
        // Zero means the kernel refused the move; it is offered again at each call for up to 10
        // seconds. The tick is then taken anew, so the arrival has its own 10 seconds.
        if (kernel_->MoveAbsolute(&move) == 0)
            return sinceStepTick() > kMoveRetryMs ? fail(TVN_ERR_TIMED_OUT) : false;
        storeStepTick();
        advance(0);
        return false;
    }
    case kArrive: {
        if (int r = readFaceAngles(raw)) return fail(r);
        bool arrived;
        {
            Guard guard(mainLock_);
            const auto& s = bkSight_;
            // Targets include the home offsets and raw[0] and raw[1] do not, so the offsets are
            // taken off too: target 100, encoder 99.5 and offset 0.2 leave 0.3.
            arrived = std::fabs(s.targetEl - raw[0] - homeAngleOffset_[0]) < s.searchAngle &&
                      std::fabs(s.targetAz - raw[1] - homeAngleOffset_[1]) < s.searchAngle;
        }
        if (arrived) {
            advance(kArrivedPauseMs);
            return false;
        }
        // A head that never gets there ends the task instead of holding it.
        return sinceStepTick() > kArrivalMs ? fail(TVN_ERR_TIMED_OUT) : false;
    }
    case kSignal: {
        REALTIME_RAWINFO rawRecord;
        if (int r = readRawRecord(rawRecord)) return fail(r);
        if (int r = readRealTime(record)) return fail(r);
        Guard guard(mainLock_);
        auto& s = bkSight_;
        // A weak signal sets the deadline to 10 ms from now, whatever was left of the arrival
        // pause. Tracking is switched on only by a sample above the threshold after the deadline
        // has passed.
        if (rawRecord.photoSensor[0] <= trackThreshold_) {
            s.deadline = win32::GetTickCount() + kSignalPauseMs;
            return false;
        }
        if (!deadlinePassed(s.deadline)) return false;
        kernel_->SwitchToTrack();
        s.deadline = win32::GetTickCount() + kTrackSettleMs;
        ++s.measureStep;
        return false;
    }
    case kReset: {
        if (int r = readRealTime(record)) return fail(r);
        if (int r = readFaceAngles(raw)) return fail(r);
        uint32_t deadline;
        float factor;
        {
            Guard guard(mainLock_);
            deadline = bkSight_.deadline;
            factor = calibrationFactors_[1];
        }
        if (!lockedOnWithoutPathError(record) || !deadlinePassed(deadline) || !std::isfinite(record.admDistance))
            return false;
        // Takes the spot offset out of the measured distance: 5000 with psdX 6 and psdY 8 gives
        // 25000000 - 25, and the root is 4999.9975.
        const double radicand = double(record.admDistance) * record.admDistance -
                                0.25 * (double(record.psdX) * record.psdX + double(record.psdY) * record.psdY);
        if (!(radicand >= 0.0)) return false;  // a spot offset too large for the distance: next sample
        const double d = std::sqrt(radicand) - std::cos(double(record.trackerEl) * kRadPerDeg) * factor;
        sampler_->resetDistance(float(d), true);
        sampler_->resetDistanceError();
        Guard guard(mainLock_);
        auto& s = bkSight_;
        // These are plain angles for now; the true differences replace them when the second face
        // has been averaged.
        s.differences[0] = raw[3];
        s.differences[1] = raw[2];
        s.angles[2] = raw[3];
        s.angles[3] = raw[2];
        s.count = 1.0f;
        s.samples = 0;
        s.sumAz = s.sumEl = 0.0;
        // The store is still full from the first face. Left so, kSecondFace would finish at its
        // first tracked sample with the mean of the wrong face.
        s.azimuths.clear();
        s.elevations.clear();
        ++s.measureStep;
        return false;
    }
    default: {  // kSecondFace
        if (int r = readRealTime(record)) return fail(r);
        if (int r = readFaceAngles(raw)) return fail(r);
        if (record.opticalReference) return false;
        Guard guard(mainLock_);
        auto& s = bkSight_;
        if (!bkSightCollect(record, raw[2], raw[3])) {
            if (!tracking(record)) {
                s.differences[0] = raw[3];
                s.differences[1] = raw[2];
            }
            return false;
        }
        const double m4 = faceMean(s.azimuths, s.sumAz), m3 = faceMean(s.elevations, s.sumEl);
        s.zenith = trackerLimits_[2] >= kZenithMax && trackerLimits_[3] >= kZenithMin;
        const double S = s.zenith ? 180.0 : -180.0, T = s.face ? -180.0 : 180.0;
        s.angles[0] = float(s.firstAz);
        s.angles[1] = float(s.firstEl);
        s.angles[2] = float(m4);
        s.angles[3] = float(m3);
        // Turns the back-face means into front-face angles before subtracting. With S = 180 and T
        // = -180, azimuths 30 and -149.99 give 30 - 30.01 = -0.01, and elevations 80 and 100.02
        // give 80 - 79.98 = 0.02.
        s.differences[0] = float(s.firstAz - (m4 - T));
        s.differences[1] = float(s.firstEl - (S - m3));
        s.measured = true;
        // Leaves the measurement ready to start again from kPrepare for another pass.
        s.measureStep = kPrepare;
        return true;
    }
    }
}

}  // namespace TVNSVII
