// Task 17: the quick verification check. The user places the reflector at four points in turn
// (A level and near, B level and far, C up, D down) and confirms each with QVCPick; each point
// is measured for 3 s in the front face, the head turns to the back face, measures it for 3 s
// and turns back. Per point the median of three cycles is kept, the cycle-to-cycle spread is
// checked against the QVC tolerance, and the report (QvcReport.cpp) turns the two-face
// differences into the quick-calibration values.
//
// Every wait is a step that comes back: the moves are retried at the next step within their
// bound, so an AbortTask acts at once.
#include <algorithm>
#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNTracker/Tracker.h"
#include "TvnUtility/statistics.h"
#include "device/LedStateHolders.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {
constexpr int32_t kModes = 3;  // 0: three cycles per point, 1: three cycles of four points, 2: one cycle
constexpr uint32_t kFaceWindowMs = 3000, kSettleMs = 5000, kPauseMs = 100, kMoveBoundMs = 10000,
                   kLowSignalReminderMs = 20000;
constexpr int kPositionTries = 3;
constexpr int kToleranceFactor = 21;
constexpr double kRadiansPerDegree = 0.01745329251994;
constexpr double kDegreesPerRadian = 57.29577951308;
constexpr float kMinArrivalTolerance = 0.005f;
constexpr int kRateFilterK = 2;

// From kPointA on the numbers are used in arithmetic: 4, 7, 10 and 13 measure a point, 5, 8 and 11
// move on, and 6, 9 and 12 come in between when tracking is lost. Point C, for example, is
// measured in step 10. Step 14 closes the round of four.
enum QvcStep : int32_t { kReset = 0, kReady, kFirstPoint, kNotTracking, kPointA = 4, kLastStep = 15 };
// The order matters: the shared arrival, pause and track cases go on with step + 1, so 6 leads to
// 7 and 14 to 15. The numbers 2 and 8 have no case and would end in the out-of-range error.
enum PointStep : int32_t {
    kPointStart = 0, kWaitPick = 1, kFrontStart = 3, kFront = 4, kToBack = 5, kArriveBack = 6, kLockBack = 7,
    kBackPause = 9, kBackTrack = 10, kBackSettle = 11, kBack = 12, kToFront = 13, kArriveFront = 14,
    kFrontPause = 15, kFrontTrack = 16, kFrontSettle = 17, kPointEnd = 18, kNextCycle = 19
};

// Each record is distance, front angle 1, front angle 2, back angle 1, back angle 2. Cycle 1,
// point 2 starts at float (4 + 2) * 5 = 30.
float* recordOf(float* readings, int32_t cycle, int32_t point) {
    return readings + (cycle * 4 + point) * 5;
}

// Where the reflector must be for each point: raw elevation (deg) and laser distance.
bool atPoint(int32_t point, float elevation, float distance) {
    // A up to 1000 and B from 3000 keep the two distances apart, which the report needs to divide
    // by the difference of their reciprocals. A NaN elevation fails each test.
    switch (point) {
    case 0: return std::fabs(elevation) < 0.5f && distance <= 1000.0f;
    case 1: return std::fabs(elevation) < 0.5f && distance >= 3000.0f;
    case 2: return std::fabs(elevation - 55.0f) < 5.0f;
    case 3: return std::fabs(elevation + 55.0f) < 5.0f;
    default: return false;
    }
}

// A missing ADM distance shows as NaN and counts as lost.
bool trackingFor(const REALTIME_INFO& rt, bool withoutReference) {
    return rt.operationMode == TCK_MODE_TRACK && !rt.laserPathError && !std::isnan(rt.admDistance) &&
           !(withoutReference && rt.opticalReference);
}

// The largest gap between two of the three: 0.001, 0.004 and 0.002 give 0.003.
float spreadOf(const float d[3]) {
    return std::max({std::fabs(d[0] - d[1]), std::fabs(d[1] - d[2]), std::fabs(d[2] - d[0])});
}
}  // namespace

// Returning true without done means call again. Success comes back as true with done set by
// finishQvc, which has reset the step itself; a false from any step ends the task here, with the
// counters back at the start and the code left in result.
bool CTaskManager::TrackerQVC(bool* done, int* result) {
    *result = TVN_OK;
    if (qvcStep(done, result)) return true;
    Guard guard(mainLock_);
    steps_.qvc = 0;
    qvc_.pointStep = qvc_.pointIndex = 0;
    *done = true;
    return false;
}

bool CTaskManager::qvcStep(bool* done, int* result) {
    int32_t step, mode;
    {
        Guard guard(mainLock_);
        step = steps_.qvc;
        mode = qvcArgument_;
    }
    const auto goTo = [this](int32_t next) {
        Guard guard(mainLock_);
        steps_.qvc = next;
    };
    REALTIME_INFO rt;
    if (step != kReset) {
        if (int r = readRealTime(rt)) {
            *result = r;
            return false;
        }
    }
    // rt is not filled in the reset step, so the step test has to come first.
    const bool tracking = step != kReset && rt.operationMode == TCK_MODE_TRACK && !rt.laserPathError;
    switch (step) {
    case kReset:
        if (!kernel_ || !sampler_) {
            *result = TVN_ERR_NOT_READY;
            return false;
        }
        // A mode the steps do not know would wait for ever.
        if (mode < 0 || mode >= kModes) {
            *result = TVN_ERR_PARAMETER_OUT_OF_RANGE;
            return false;
        }
        if (CTracker* model = sampler_->getTrackerModel()) model->resetQVCCompSlopeValues(true);
        goTo(kReady);
        return true;
    case kReady: {
        if (rt.notReady) {
            *result = TVN_ERR_INITIALIZATION_IN_PROGRESS_441;
            return false;
        }
        Guard guard(mainLock_);
        qvc_.cycle = qvc_.pointStep = qvc_.stepIndex = 0;
        qvc_.resultsReady = false;
        steps_.qvc = kFirstPoint;
        return true;
    }
    case kFirstPoint: {
        Guard guard(mainLock_);
        qvc_.pointFinished = false;
        if (tracking) qvc_.pointIndex = 0;
        steps_.qvc = tracking ? kPointA : kNotTracking;
        return true;
    }
    case kNotTracking: {
        Guard guard(mainLock_);
        qvc_.stepIndex = qvc_.pointIndex = 0;
        steps_.qvc = kPointA;
        return true;
    }
    // measureQVCPoint does a small step per call, so these stay at the same number until the point
    // is done.
    case 4: case 7: case 10: case 13: {
        bool pointDone = false;
        if (!measureQVCPoint(&pointDone, result)) return false;
        if (!pointDone) return true;
        Guard guard(mainLock_);
        steps_.qvc += 1;
        qvc_.pointFinished = true;
        return true;
    }
    case 5: case 8: case 11: {
        Guard guard(mainLock_);
        // In this mode measureQVCPoint leaves the index alone, so it moves here; in the other two
        // modes it has already moved on.
        if (mode == 1) {
            qvc_.pointIndex += 1;
            qvc_.pointStep = kPointStart;
        }
        // With tracking, 5 goes straight to 7; without it, 6 comes between.
        steps_.qvc += tracking ? 2 : 1;
        return true;
    }
    case 6: case 9: case 12: {
        Guard guard(mainLock_);
        // The number of finished points: 6 gives 1, 9 gives 2, 12 gives 3. kPointStart then adds
        // one, so both routes arrive at the same count.
        qvc_.stepIndex = (step - 3) / 3;
        steps_.qvc += 1;
        return true;
    }
    case 14: {
        int section = 0;
        {
            Guard guard(mainLock_);
            if (mode == 1) {
                qvc_.pointIndex += 1;
                steps_.qvc = kLastStep;
                if (qvc_.cycle < 2) {
                    // The raised cycle is also the section of the round just finished: after the
                    // first round it is 1, and writeQVCReport reads cycle 0 for it.
                    qvc_.cycle += 1;
                    section = qvc_.cycle;
                    qvc_.stepIndex = qvc_.pointIndex = qvc_.pointStep = 0;
                    steps_.qvc = kPointA;
                } else {
                    section = 3;
                }
            } else {
                // One cycle stands for all three, so the medians equal that reading and the
                // spreads are zero in finishQvc.
                if (mode == 2)
                    for (int c = 1; c < 3; ++c)
                        std::copy_n(recordOf(qvc_.readings, 0, 0), 4 * QvcState::kFields,
                                    recordOf(qvc_.readings, c, 0));
                steps_.qvc = kLastStep;
            }
        }
        if (section != 0) {
            // Working on copies lets the report write its file without mainLock_ held.
            float readings[sizeof qvc_.readings / sizeof(float)], results[7], repeatability[8];
            {
                Guard guard(mainLock_);
                std::copy(std::begin(qvc_.readings), std::end(qvc_.readings), readings);
                std::copy(std::begin(qvcRepeatability_), std::end(qvcRepeatability_), repeatability);
            }
            writeQVCReport(section, readings, results, repeatability);
            Guard guard(mainLock_);
            std::copy(std::begin(results), std::end(results), qvcResults_);
        }
        return true;
    }
    case kLastStep:
        return finishQvc(done, result);
    default:
        *result = TVN_ERR_PARAMETER_OUT_OF_RANGE;
        return false;
    }
}

// Step 15: the medians of the three cycles, the spreads, the final report.
bool CTaskManager::finishQvc(bool* done, int* result) {
    Guard guard(mainLock_);
    const float tolerance = calibrationFactors_[kToleranceFactor];
    bool repeatable = true;
    for (int p = 0; p < 4; ++p) {
        float* r[3] = {recordOf(qvc_.readings, 0, p), recordOf(qvc_.readings, 1, p), recordOf(qvc_.readings, 2, p)};
        // mid_value gives the index of the middle value, here used as the row number. Row 0 takes
        // the medians, and the report for section 0 reads them there.
        const float distance = r[mid_value(r[0][0], r[1][0], r[2][0])][0];
        r[0][0] = distance;
        float d[3], e[3], signed1[3], signed2[3];
        for (int k = 0; k < 3; ++k) {
            // Signed differences choose the median; magnitudes measure the spread, so 0.001 and
            // -0.001 count as no spread at all.
            signed1[k] = r[k][1] - r[k][3];
            signed2[k] = r[k][2] - r[k][4];
            d[k] = std::fabs(signed1[k]);
            e[k] = std::fabs(signed2[k]);
        }
        const float spread1 = spreadOf(d), spread2 = spreadOf(e);
        if (spread1 > tolerance || spread2 > tolerance) repeatable = false;
        // The check above is in radians, the kept spread in degrees. Even slots belong to angle 1,
        // odd ones to angle 2.
        qvcRepeatability_[2 * p] = float(spread1 * kDegreesPerRadian);
        qvcRepeatability_[2 * p + 1] = float(spread2 * kDegreesPerRadian);
        // Front and back come from the same cycle, so their difference is a measured one.
        // Differences of 0.001, 0.003 and 0.002 pick index 2, and that cycle's pair moves to row
        // 0; angle 2 may take another cycle.
        const int m1 = mid_value(signed1[0], signed1[1], signed1[2]);
        const int m2 = mid_value(signed2[0], signed2[1], signed2[2]);
        const float front1 = r[m1][1], back1 = r[m1][3], front2 = r[m2][2], back2 = r[m2][4];
        r[0][1] = front1, r[0][3] = back1, r[0][2] = front2, r[0][4] = back2;
    }
    writeQVCReport(0, qvc_.readings, qvcResults_, qvcRepeatability_);
    steps_.qvc = 0;
    qvc_.pointIndex = 0;
    // Marked ready even when the spread is too large; the error code alone carries that verdict.
    qvc_.resultsReady = true;
    *done = true;
    if (!repeatable) {
        *result = TVN_ERR_QVC_REPEATABILITY;
        qvc_.pointStep = 0;
        return false;
    }
    return true;
}

// One small step per call. True with pointDone false means call again; false ends the whole task
// with the code in result.
bool CTaskManager::measureQVCPoint(bool* pointDone, int* result) {
    *pointDone = false;
    REALTIME_INFO rt;
    REALTIME_RAWINFO raw;
    if (int r = readRealTime(rt)) {
        *result = r;
        return false;
    }
    *result = readRawRecord(raw);
    if (*result != TVN_OK) return false;
    int32_t step, mode, point, cycle;
    {
        Guard guard(mainLock_);
        step = qvc_.pointStep;
        mode = qvcArgument_;
        point = qvc_.pointIndex;
        cycle = qvc_.cycle;
    }
    if (point < 0 || point > 3 || cycle < 0 || cycle > 2) {
        *result = TVN_ERR_PARAMETER_OUT_OF_RANGE;
        return false;
    }
    const auto goTo = [this](int32_t next) {
        Guard guard(mainLock_);
        qvc_.pointStep = next;
    };
    const auto fail = [result](int32_t code) {
        *result = code;
        return false;
    };
    // A refused move is tried again each step until its bound; an accepted one waits for arrival.
    const auto moveThenWait = [&](F_VECTOR4& move, uint32_t since, int32_t arrival) {
        if (kernel_->MoveAbsolute(&move) == 0) {
            if (since > kMoveBoundMs) return fail(TVN_ERR_TIMED_OUT);
            return true;
        }
        // A fresh tick gives the arrival its own 10 s, whatever the refusals used up.
        storeStepTick();
        goTo(arrival);
        return true;
    };
    float r[4];  // r1..r4 as the two-face tasks read them (readFaceAngles)
    switch (step) {
    case kPointStart: {
        Guard guard(mainLock_);
        qvc_.stepIndex += 1;
        qvc_.positionOk = false;
        // A pick left over from the point before must not confirm this one.
        qvcPick_ = false;
        qvc_.frontReturn[0] = qvc_.frontReturn[1] = qvc_.backTarget[0] = qvc_.backTarget[1] = 0.0;
        qvc_.azimuthShift = 0.0;
        qvc_.frontFace = qvc_.zenith = false;
        qvc_.lastRawElevation = qvc_.arrivalTolerance = qvc_.rawDistance = 0.0f;
        for (auto& list : qvc_.lists) list.clear();
        for (double& sum : qvc_.sums) sum = 0.0;
        qvc_.count = 0.0;
        qvc_.pointStep = kWaitPick;
        return true;
    }
    case kWaitPick: {
        {
            Guard guard(mainLock_);
            // positionOk comes from an earlier call, as it is written further down; a pick
            // therefore counts after at least one good position check.
            if (qvc_.positionOk && qvcPick_) {
                qvc_.pointFinished = false;
                qvcPick_ = false;
                if (point >= 2) qvc_.pointElevation[point - 2] = rt.trackerEl;
                qvc_.pointStep = kFrontStart;
                return true;
            }
        }
        readFaceAngles(r);
        Guard guard(mainLock_);
        qvc_.positionOk = atPoint(point, r[0], rt.laserDistance);
        qvc_.lastRawElevation = r[0];
        return true;
    }
    case kFrontStart: {
        // Without tracking the point has to be picked again, since kWaitPick cleared the last
        // pick.
        if (!trackingFor(rt, false)) {
            goTo(kWaitPick);
            return true;
        }
        if (rt.opticalReference) return true;
        readFaceAngles(r);
        Guard guard(mainLock_);
        stepTick_ = win32::GetTickCount();
        qvcPick_ = false;
        // The sample that opens the window seeds the sums but not the lists, and the readings are
        // filtered from the lists.
        qvc_.sums[0] = raw.angle1, qvc_.sums[1] = raw.angle2, qvc_.sums[2] = rt.laserDistance;
        qvc_.count = 1.0;
        qvc_.positionOk = false;
        lastStamp_ = rt.timeStamp;
        qvc_.rawDistance = raw.rawDistance;
        for (auto& list : qvc_.lists) list.clear();
        qvc_.pointStep = kFront;
        return true;
    }
    case kFront: {
        // Lost tracking discards the window: kFrontStart clears the lists and starts the 3 s anew.
        if (!trackingFor(rt, true)) {
            goTo(kFrontStart);
            return true;
        }
        readFaceAngles(r);
        Guard guard(mainLock_);
        if (win32::TickDiff(win32::GetTickCount(), stepTick_) <= kFaceWindowMs) {
            // The record may be read faster than it changes; a stamp that is not newer is skipped,
            // so a sample counts once.
            if (int32_t(rt.timeStamp - lastStamp_) > 0 && !rt.opticalReference) {
                const double values[3] = {raw.angle1, raw.angle2, rt.laserDistance};
                for (int i = 0; i < 3; ++i) {
                    qvc_.sums[i] += values[i];
                    qvc_.lists[i].push_back(values[i]);
                }
                qvc_.count += 1.0;
                lastStamp_ = rt.timeStamp;
            }
            return true;
        }
        // Without a single new sample in the window there is nothing to average.
        if (qvc_.lists[0].empty()) return fail(TVN_ERR_TIMED_OUT);
        for (double& sum : qvc_.sums) sum /= qvc_.count;
        float* record = recordOf(qvc_.readings, cycle, point);
        // The lists hold angle 1, angle 2, distance; the record has the distance first. Angles
        // stay in degrees until kPointEnd.
        record[0] = float(rateFilter(int(qvc_.lists[2].size()), qvc_.lists[2], kRateFilterK));
        record[1] = float(rateFilter(int(qvc_.lists[0].size()), qvc_.lists[0], kRateFilterK));
        record[2] = float(rateFilter(int(qvc_.lists[1].size()), qvc_.lists[1], kRateFilterK));
        // Move targets carry the home offset; the arrival test takes it off again.
        qvc_.frontReturn[0] = r[0] + homeAngleOffset_[0];
        qvc_.frontReturn[1] = r[1] + homeAngleOffset_[1];
        qvc_.frontFace = r[1] >= 0.0f;
        qvc_.zenith = trackerLimits_[2] >= 200.0f && trackerLimits_[3] >= -75.0f;
        // The same direction seen from the other face: in the front face, r[2] = 55 and r[3] = 30
        // give 125 and -150, or -235 in place of 125 when zenith is false.
        double elevation = (qvc_.zenith ? 180.0 : -180.0) - r[2];
        double azimuth = r[3] + (qvc_.frontFace ? -180.0 : 180.0);
        sampler_->getRawAngles(elevation, azimuth, rt.laserDistance);  // without a model they stay
        qvc_.backTarget[0] = elevation;
        qvc_.backTarget[1] = azimuth;
        // Nonzero means accepted. After three refusals the step goes on, and kToBack has its own
        // time bound for the move.
        for (int i = 0; i < kPositionTries; ++i)
            if (kernel_->SwitchToPosition() != 0) break;
        stepTick_ = win32::GetTickCount();
        // The back face collects into the same lists, so the front samples must be gone first.
        for (auto& list : qvc_.lists) list.clear();
        qvc_.pointStep = kToBack;
        return true;
    }
    case kToBack: {
        const uint32_t since = sinceStepTick();
        if (since <= kPauseMs) return true;
        F_VECTOR4 move;
        {
            Guard guard(mainLock_);
            // The shift brings back angle 2 to the front value: a front of 30 gives -180, and a
            // back reading of -150 becomes -150 + 180 = 30.
            qvc_.azimuthShift = recordOf(qvc_.readings, cycle, point)[2] >= 0.0f ? -180.0 : 180.0;
            // The angle that 0.5 spans at the measured distance: about 0.0286 degrees at 1000,
            // 0.0095 at 3000. At 10000 it would be 0.0029, so the floor of 0.005 applies.
            float tolerance = float(std::atan2(0.5, double(qvc_.rawDistance)) * kDegreesPerRadian);
            if (std::fabs(tolerance) <= kMinArrivalTolerance) tolerance = kMinArrivalTolerance;
            qvc_.arrivalTolerance = tolerance;
            move.v[0] = float(qvc_.backTarget[0]);
            move.v[1] = float(qvc_.backTarget[1]);
        }
        return moveThenWait(move, since, kArriveBack);
    }
    case kArriveBack:
    case kArriveFront: {
        readFaceAngles(r);
        bool arrived;
        {
            Guard guard(mainLock_);
            const double* target = step == kArriveBack ? qvc_.backTarget : qvc_.frontReturn;
            arrived = std::fabs(target[0] - r[0] - homeAngleOffset_[0]) < qvc_.arrivalTolerance &&
                      std::fabs(target[1] - r[1] - homeAngleOffset_[1]) < qvc_.arrivalTolerance;
        }
        if (arrived) {
            storeStepTick();
            goTo(step + 1);
            return true;
        }
        if (sinceStepTick() > kMoveBoundMs) return fail(TVN_ERR_TIMED_OUT);
        return true;
    }
    case kLockBack: {
        float threshold;
        {
            Guard guard(mainLock_);
            threshold = trackThreshold_;
        }
        if (raw.photoSensor[0] > threshold) {
            if (sinceStepTick() > kPauseMs) {
                storeStepTick();
                goTo(kBackPause);
            }
            return true;
        }
        // This wait has no bound, as the beam may have to be locked by hand. Restarting the tick
        // brings the reminder back after a further 20 s.
        if (sinceStepTick() > kLowSignalReminderMs) {
            win32::MessageBoxW(nullptr, L"The photo sensor intensity is low. Please manually lock the beam.\n",
                               L"TVN Error Message", win32::MB_OK | win32::MB_ICONWARNING | win32::MB_SETFOREGROUND | win32::MB_TOPMOST);
            storeStepTick();
        }
        return true;
    }
    case kBackPause:
    case kFrontPause:
        if (sinceStepTick() <= kPauseMs) return true;
        if (step == kFrontPause && rt.laserPathError) return true;
        storeStepTick();
        goTo(step + 1);
        return true;
    case kBackTrack:
    case kFrontTrack: {
        if (sinceStepTick() <= kPauseMs) return true;
        float distance;
        {
            Guard guard(mainLock_);
            distance = qvc_.rawDistance;
        }
        kernel_->SwitchToTrack();
        // The raw distance kept at kFrontStart is put back in after each turn of the head.
        sampler_->resetDistance(distance, false);
        sampler_->resetDistanceError();
        storeStepTick();
        if (led_) led_->setStatus1();
        goTo(step + 1);
        return true;
    }
    case kBackSettle: {
        // Lost tracking switches it on again and restarts the 5 s.
        if (!trackingFor(rt, true)) {
            goTo(kBackTrack);
            return true;
        }
        if (sinceStepTick() <= kSettleMs) return true;
        readFaceAngles(r);
        sampler_->resetDistanceError();
        Guard guard(mainLock_);
        stepTick_ = win32::GetTickCount();
        lastStamp_ = rt.timeStamp;
        // Folded to the front angle: a back elevation of 125 becomes 180 - 125 = 55, so the two
        // faces can be subtracted directly.
        qvc_.sums[0] = float(180.0f - raw.angle1);
        qvc_.sums[1] = float(raw.angle2 - float(qvc_.azimuthShift));
        qvc_.count = 1.0;
        qvc_.pointStep = kBack;
        return true;
    }
    case kBack: {
        if (!trackingFor(rt, false)) {
            goTo(kBackSettle);
            return true;
        }
        readFaceAngles(r);
        Guard guard(mainLock_);
        if (win32::TickDiff(win32::GetTickCount(), stepTick_) <= kFaceWindowMs) {
            if (int32_t(rt.timeStamp - lastStamp_) > 0) {
                const double values[2] = {float(180.0f - raw.angle1), float(raw.angle2 - float(qvc_.azimuthShift))};
                for (int i = 0; i < 2; ++i) {
                    qvc_.sums[i] += values[i];
                    qvc_.lists[i].push_back(values[i]);
                }
                qvc_.count += 1.0;
                lastStamp_ = rt.timeStamp;
            }
            return true;
        }
        if (qvc_.lists[0].empty()) return fail(TVN_ERR_TIMED_OUT);
        for (int i = 0; i < 2; ++i) qvc_.sums[i] /= qvc_.count;
        float* record = recordOf(qvc_.readings, cycle, point);
        // The distance stays that of the front face; the back face adds angles to the record.
        record[3] = float(rateFilter(int(qvc_.lists[0].size()), qvc_.lists[0], kRateFilterK));
        record[4] = float(rateFilter(int(qvc_.lists[1].size()), qvc_.lists[1], kRateFilterK));
        kernel_->SwitchToPosition();
        stepTick_ = win32::GetTickCount();
        qvc_.pointStep = kToFront;
        return true;
    }
    case kToFront: {
        const uint32_t since = sinceStepTick();
        if (since <= kPauseMs) return true;
        F_VECTOR4 move;
        {
            Guard guard(mainLock_);
            move.v[0] = float(qvc_.frontReturn[0]);
            move.v[1] = float(qvc_.frontReturn[1]);
        }
        return moveThenWait(move, since, kArriveFront);
    }
    case kFrontSettle:
        if (trackingFor(rt, false) && sinceStepTick() > kPauseMs) goTo(kPointEnd);
        return true;
    case kPointEnd: {
        Guard guard(mainLock_);
        float* record = recordOf(qvc_.readings, cycle, point);
        // The loop starts at 1 because slot 0 is a distance. The report and the tolerance check
        // expect radians, so this must run once per record and after both faces.
        for (int i = 1; i < 5; ++i) record[i] = float(record[i] * kRadiansPerDegree);
        if (mode == 1 || mode == 2) {
            *pointDone = true;
            // Here the index moves at once; for mode 1 qvcStep moves it after the point.
            if (mode == 2) {
                qvc_.pointIndex += 1;
                qvc_.cycle = 0;
                qvc_.pointStep = kPointStart;
            }
            return true;
        }
        qvc_.pointStep = kNextCycle;
        return true;
    }
    case kNextCycle: {
        Guard guard(mainLock_);
        // Mode 0 repeats the same point three times. It returns to kFrontStart, past kWaitPick, so
        // the second and third cycle need no new pick; the index moves on after the third.
        if (qvc_.cycle < 2) {
            qvc_.cycle += 1;
            qvc_.pointStep = kFrontStart;
        } else {
            qvc_.pointIndex += 1;
            qvc_.cycle = 0;
            qvc_.pointStep = kPointStart;
            *pointDone = true;
        }
        return true;
    }
    default:
        return fail(TVN_ERR_PARAMETER_OUT_OF_RANGE);
    }
}

}  // namespace TVNSVII
