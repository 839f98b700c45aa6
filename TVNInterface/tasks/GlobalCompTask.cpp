// Task 30: the probe held at one of the nine reference attitudes while it measures for the
// sample limit; the samples are resampled into that point's list for the accuracy checks.
// 0 probe triggered -> 1 it measures at the reference point -> 2 samples, then the evaluation.
// The position is checked on every step of 1 and 2: the seventh failure in a row gives 519.
// A spread that stays too large for one more sample limit gives 517.
#include <algorithm>
#include <cmath>

#include "KVInterface/ProbePose.h"
#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "tasks/ProbeSampleState.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
constexpr int32_t kPositionRetries = 6;
constexpr uint32_t kProbeMeasuring = 2;  // word 324
constexpr float kDeviationBase = 1.0f, kDeviationPerMm = 0.000001f;
}  // namespace

// Counts failures in a row, since a pass sets the count back to 0. The first six failures raise
// retryCount from 1 to 6 and return Retry; the next one finds 6 and returns Failed without
// changing the count.
CTaskManager::PositionCheck CTaskManager::checkReferencePosition(const REALTIME_INFO& rt, int32_t index) {
    if (isProbeTracked(rt) && isAtReferencePoint(rt, index)) {
        probeCalib_.retryCount = 0;
        return PositionCheck::Passed;
    }
    if (probeCalib_.retryCount < kPositionRetries) {
        ++probeCalib_.retryCount;
        return PositionCheck::Retry;
    }
    return PositionCheck::Failed;
}

// Runs one step per call. True with *done untouched asks for another call; false ends the task
// with its code in *result. Only evaluateGlobalComp sets *done.
bool CTaskManager::TrackerGlobalComp(bool* done, int* result) {
    int32_t step = 0, index = 0, limit = 0;
    {
        Guard guard(mainLock_);
        step = steps_.globalComp;
        index = globalCompPointIndex_;
        limit = sampleLimit_;
    }
    const uint32_t limitMs = uint32_t(std::max(limit, 0));
    auto advance = [&] {
        Guard guard(mainLock_);
        steps_.globalComp = step + 1;
    };
    if (step == 0) {
        if (!kernel_) {
            *result = TVN_ERR_NOT_INITIALIZED_CORRECTLY;
            return false;
        }
        if (ledSequencePending()) {
            *result = TVN_ERR_DISTANCE_RESET_ONGOING;
            return false;
        }
        if (!probeMaths_) {
            *result = TVN_ERR_ACCESSORY_NOT_DETECTED;
            return false;
        }
        // The KV3 probe has no reference point lists.
        if (!calibrationStore_->readyForGlobalComp() || index < 0 || index >= ProbeCalibrationStore::kReferencePoints) {
            *result = TVN_ERR_NOT_SUPPORTED;
            return false;
        }
        // Clears the retry count, the sample count and the spread deadline of an earlier run,
        // which would otherwise be taken into this one.
        probeCalib_ = ProbeCalibState{};
        // The wait for the probe to start measuring in step 1 is timed from here.
        storeStepTick();
        kernel_->ProbeTrigger();
        advance();
        return true;
    }
    REALTIME_INFO rt;
    if (int r = readRealTime(rt)) {
        *result = r;
        return false;
    }
    switch (checkReferencePosition(rt, index)) {
    case PositionCheck::Retry: return true;
    case PositionCheck::Failed: *result = TVN_ERR_NOT_TRACKING_PROBE_CENTER; return false;
    case PositionCheck::Passed: break;
    }
    const bool measuring = rt.probeScanState == kProbeMeasuring;
    if (step == 1) {
        if (!measuring) {
            if (sinceStepTick() <= limitMs) return true;
            *result = TVN_ERR_TIMED_OUT;
            return false;
        }
        // Restarts the clock, so the sampling time of step 2 does not include the wait for the
        // probe.
        storeStepTick();
        {
            Guard guard(mainLock_);
            // This record becomes the baseline: the first sample stored in step 2 has to be newer
            // than it.
            lastStamp_ = rt.timeStamp;
        }
        advance();
        return true;
    }
    // Sampling ends when the limit is reached or as soon as the probe stops measuring, whichever
    // comes first; the samples gathered by then go to the evaluation.
    if (sinceStepTick() < limitMs && measuring) {
        Guard guard(mainLock_);
        // Polling can return the same record twice. A difference of zero or less is a repeated or
        // older record and is not stored.
        if (static_cast<int32_t>(rt.timeStamp - lastStamp_) <= 0) return true;
        lastStamp_ = rt.timeStamp;
        calibrationStore_->store(index, probeCalib_.sampleCount, rt);
        return true;
    }
    return evaluateGlobalComp(rt, index, limit, done, result);
}

bool CTaskManager::evaluateGlobalComp(const REALTIME_INFO& rt, int32_t index, int32_t limit, bool* done,
                                      int* result) {
    ProbeCalibrationStore& store = *calibrationStore_;
    const int32_t count = probeCalib_.sampleCount;
    const int m = store.resampleCount(index, count);
    // No spread without two samples, and no more than the resample buffer holds: nothing is
    // touched.
    if (count < 2 || m > ProbeCalibrationStore::kMaxResampled) {
        *result = TVN_ERR_PROBE_DATA_NOT_COLLECTED;
        return false;
    }
    store.toWorkArea(index, count);
    // The permitted deviation grows slightly with distance: a laserDistance of 5000 gives 1.0 +
    // 0.005 = 1.005.
    const double deviationLimit = double(kDeviationBase + kDeviationPerMm * rt.laserDistance);
    bool spreadOk = true;
    // The call stands left of the && so that it runs for each axis, even after one has failed.
    for (const std::vector<double>& axis : store.axes)
        spreadOk = CTvnKV::CalStdDeviation(axis.data(), count, deviationLimit) && spreadOk;
    // Kept with the resampled list because publishGlobalCompLists takes its record count from
    // here.
    store.resampledCount[index] = float(m);
    if (!CTvnKV::ReSample(store.workArea.data(), store.resampled[index].data(), count, m)) {
        probeCalib_.sampleCount = 0;
        *result = TVN_ERR_CANNOT_CONNECT;
        return false;
    }
    if (spreadOk) {
        probeCalib_.sampleCount = 0;
        publishGlobalCompLists();
        *done = true;
        return true;
    }
    // The same samples are judged again until one more sample limit has passed.
    const uint32_t now = win32::GetTickCount();
    // The deadline is set by the first failure only; later calls must not move it. With a limit of
    // 2000 and a first failure at tick 10000, tick 11999 still returns true and tick 12000 ends
    // the task.
    if (!probeCalib_.spreadFailed) {
        probeCalib_.spreadFailed = true;
        probeCalib_.spreadDeadline = now + uint32_t(std::max(limit, 0));
    }
    // The signed difference keeps the comparison right when the 32-bit tick count wraps.
    if (static_cast<int32_t>(now - probeCalib_.spreadDeadline) < 0) return true;
    *result = TVN_ERR_PROBE_MOVING;
    return false;
}

// Rebuilds the lists from all nine reference points, not just the one measured last. Poses go into
// one flat set, while tips stay grouped by point.
void CTaskManager::publishGlobalCompLists() {
    const ProbeCalibrationStore& store = *calibrationStore_;
    D_VECTOR3 offset{};
    probeMaths_->GetProbeTipOffset(offset);
    const double p[3] = {offset.x, offset.y, offset.z};
    KVPoseSet poses;
    std::vector<std::vector<D_VECTOR3>> tips(ProbeCalibrationStore::kReferencePoints);
    for (int point = 0; point < ProbeCalibrationStore::kReferencePoints; ++point) {
        const int m = int(store.resampledCount[point]);
        // Bounded by the stored count and by the real buffer size, so an incomplete last record is
        // not read.
        for (int k = 0; k < m && size_t(k + 1) * ProbeCalibrationStore::kRecordDoubles <= store.resampled[point].size();
             ++k) {
            const double* record = store.resampled[point].data() + size_t(k) * ProbeCalibrationStore::kRecordDoubles;
            double R[9], tip[3];
            // Elements 0 to 2 of a record are the position; 3 to 5 are angles in radians,
            // converted here to degrees.
            kvpose::RotationFromAttitude({record[3] * kvpose::kDegreesPerRadian, record[4] * kvpose::kDegreesPerRadian,
                                          record[5] * kvpose::kDegreesPerRadian},
                                         R);
            poses.append(R, record);
            kvpose::Place(R, p, record, tip);
            tips[size_t(point)].push_back({tip[0], tip[1], tip[2]});
        }
    }
    // The lists are built before locking, and both are replaced under one lock so that a reader
    // holding it gets a matching pair.
    Guard guard(mainLock_);
    probeSamples_->globalCompPoses = std::move(poses);
    probeSamples_->globalCompTips = std::move(tips);
}

}  // namespace TVNSVII
