// Task 29 with a KV3 probe: the stylus ball held on the reference point while the probe scans;
// each compensated pose of the sample processing gives one estimate R^-1 (reference - t) of the
// tip offset. 0 ready (TTL off) -> 1 -> 2 the probe ready to scan -> 3 it reports so -> 4 TTL on
// -> 5 TTL seen, scan started -> 6 one estimate per step until the measuring points, a double
// click, the probe leaving or the sample limit -> 7 the offset, its spread and the tip offset.
// Waits are steps; their deadlines are the step tick or lie in kv3Calib_.
#include <cmath>
#include <vector>

#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TvnUtility/statistics.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "tasks/HighResTimer.h"
#include "tasks/ProbeSampleState.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
constexpr int32_t kLastStep = 7;
constexpr uint32_t kReadyMs = 1000;
constexpr uint32_t kTtlPollStepMs = 10;
// Added to the sample limit in step 6, so a limit of 0 still leaves two seconds of scanning.
constexpr uint32_t kSampleGraceMs = 2000;
constexpr uint8_t kPicScanning = 5;
constexpr uint8_t kKV3ScanReadyBit = 0x04;
constexpr int kDoubleClick = 2;
constexpr float kCentroidFloor = 1e-20f;
constexpr float kCentreX = 640.0f, kCentreY = 512.0f, kCentreTolerance = 1e-5f;

// Both coordinates must lie at the centre here, whereas centroidValid already refuses a centroid
// with one of them there: (640, 300) is not at the centre for this test, yet it is invalid for the
// other.
bool atCameraCentre(const REALTIME_INFO& rt) {
    return std::fabs(rt.centroidX - kCentreX) <= kCentreTolerance && std::fabs(rt.centroidY - kCentreY) <= kCentreTolerance;
}
bool centroidValid(const REALTIME_INFO& rt) {
    return rt.centroidX > kCentroidFloor && rt.centroidY > kCentroidFloor && !(std::fabs(rt.centroidX - kCentreX) <= kCentreTolerance) &&
           !(std::fabs(rt.centroidY - kCentreY) <= kCentreTolerance);
}
}  // namespace

void CTaskManager::probeLedMode1() { probeLedModeUnlessAlready(1); }

// The common way out for an ended or failed run. It returns false so that callers can return it
// directly, and it leaves *result alone, so a caller with an error code stores that first.
bool CTaskManager::endKV3OffsetCalib(bool* done) {
    {
        Guard guard(mainLock_);
        steps_.offsetCalib = 0;
    }
    StopScan();
    scanLog_.close();
    probeLedMode1();
    *done = true;
    return false;
}

void CTaskManager::openCalibrationScanLog() {
    bool inField = false;
    {
        Guard guard(mainLock_);
        inField = inFieldCalibMode_;
    }
    // Outside in-field mode the short circuit keeps the log from being opened here, and
    // processKV3Samples writes its rows only in that mode with the log open.
    if (!inField || !scanLog_.open(scanLogFile(ScanLog::kScanLogName), "a+")) return;
    scanLog_.write("start offset calibration at %d.\n", static_cast<int>(HighResTimer::library().elapsedMs()));
    // Pitch is field 12 and Yaw field 13, the numbers InFieldExercise::angleColumn uses, and
    // processKV3Samples writes its values in this order. Moving a column means changing all three
    // places.
    scanLog_.write("matched\tKVTS\tSMRX\tSMRY\tSMRZ\tTIPX\tTIPY\tTIPZ\tC_X\tC_Y\tTilt\tPitch\tYaw\tTilt1\tEncYaw\tEncRoll\t");
    scanLog_.write("AccX\tAccY\tAccZ\tTipX_NC\tTipY_NC\tTipZ_NC\tRaw_Tilt\tCompensated_Level\tAcc_Comp\n");
}

// Runs one step per call. While the run is still waiting it returns true and leaves *done
// untouched; a failed read of the tracker returns its code with the step unchanged.
bool CTaskManager::TrackerKV3OffsetCalib(bool* done, int* result) {
    if (!kernel_ || !collection_ || !probeMaths_) {
        *result = TVN_ERR_PARAMETER_INVALID;
        return false;
    }
    int32_t step = 0;
    {
        Guard guard(mainLock_);
        step = steps_.offsetCalib;
    }
    // Tested before the step is run, so a stalled probe counter stops the scan from whatever step
    // the task is in, and the next call begins at step 0.
    if (probeCounterStalled()) {
        {
            Guard guard(mainLock_);
            steps_.offsetCalib = 0;
        }
        stopStalledScan();
        return false;
    }
    REALTIME_INFO rt;
    if (int r = readRealTime(rt)) {
        *result = r;
        return false;
    }
    if (step > kLastStep) return endKV3OffsetCalib(done);
    return kv3OffsetCalibStep(step, rt, done, result);
}

bool CTaskManager::kv3OffsetCalibStep(int32_t step, const REALTIME_INFO& rt, bool* done, int* result) {
    const bool tracking = rt.operationMode == TCK_MODE_TRACK && !rt.laserDistanceError;
    const bool inRange = probeMaths_->IsAttitudeInRange({rt.finalPitch, rt.finalYaw, rt.finalRoll});
    const bool ready = !isMeasureTriggered(rt) && tracking && inRange && centroidValid(rt);
    // Writes the step this call was given plus one, and takes mainLock_ itself for the write.
    auto advance = [&] {
        Guard guard(mainLock_);
        steps_.offsetCalib = step + 1;
    };
    switch (step) {
    case 0: {
        if (!ready || ledSequencePending()) return true;
        // Estimates of an earlier run must not count towards the measuring points of this one.
        kv3Calib_.estimates.clear();
        releaseExternalTtl();
        advance();
        return true;
    }
    case 1:
        if (ready) {
            storeStepTick();
            advance();
            return true;
        }
        // A lost beam ends the run, but a probe that is merely out of range or has a poor centroid
        // is waited for without a deadline.
        return tracking ? true : endKV3OffsetCalib(done);
    case 2:
        // This branch stops the scan and stays in the step. The tick stored by step 1 is not
        // renewed, so the one-second wait for ScanReady() keeps counting meanwhile.
        if (!tracking || !inRange || atCameraCentre(rt)) {
            StopScan();
            return true;
        }
        if (ScanReady()) {
            storeStepTick();
            advance();
            return true;
        }
        if (sinceStepTick() < kReadyMs) return true;
        *result = TVN_ERR_SCANNER_NOT_READY;
        return endKV3OffsetCalib(done);
    case 3:
        // Losing the beam does not end the run at once here; it only holds the step until the
        // second is over.
        if ((rt.picStatus & kKV3ScanReadyBit) && tracking) {
            storeStepTick();
            advance();
            return true;
        }
        return sinceStepTick() < kReadyMs ? true : endKV3OffsetCalib(done);
    case 4:
        if (!tracking) return endKV3OffsetCalib(done);
        if (kernel_->IsTTLMode() == 0) kernel_->StartTTLTrigger(1);
        storeStepTick();
        // Makes step 5 set its own first poll time instead of using one left by an earlier run.
        kv3Calib_.ttlWaiting = false;
        advance();
        return true;
    case 5: {
        if (!tracking) return endKV3OffsetCalib(done);
        const uint32_t now = win32::GetTickCount();
        if (!kv3Calib_.ttlWaiting) {
            kv3Calib_.ttlWaiting = true;
            kv3Calib_.nextTtlPoll = now;
        }
        // The signed difference survives the wrap of the tick counter: with now = 5 and a poll due
        // at 0xFFFFFFFB the difference is 10, so the poll is due.
        if (static_cast<int32_t>(now - kv3Calib_.nextTtlPoll) < 0) return true;
        kv3Calib_.nextTtlPoll = now + kTtlPollStepMs;
        if (kernel_->IsTTLMode() == 0) {
            // With the TTL trigger still off, the run ends after a second or when the probe
            // already reports scanning; otherwise the trigger is requested again at the next poll.
            if (sinceStepTick() >= kReadyMs || rt.picStatus == kPicScanning) return endKV3OffsetCalib(done);
            kernel_->StartTTLTrigger(1);
            return true;
        }
        kernel_->StartScan();
        collection_->startScanDataCollection(true);
        // From here the step tick marks the start of the scan, against which step 6 measures its
        // time limit.
        storeStepTick();
        openCalibrationScanLog();
        advance();
        kv3Calib_.estimates.clear();
        setScanning(true);
        return true;
    }
    case 6: {
        int first = 0, second = 0, third = 0;
        latchKVButtonStatus(rt, first, second, third);
        int32_t limit = 0, points = 0;
        double reference[3];
        {
            Guard guard(mainLock_);
            limit = sampleLimit_;
            points = measuringPoints_;
            std::copy(std::begin(calibrationReference_), std::end(calibrationReference_), reference);
        }
        // The time limit is in milliseconds: a limit of 10000 ends the scan after 12000. A
        // negative limit becomes 0 before the cast, which would otherwise turn it into a huge
        // unsigned value. Unlike the start condition, a centroid at the camera centre does not end
        // the scan.
        const bool going = tracking && inRange && std::fabs(rt.centroidX) > kCentroidFloor &&
                           std::fabs(rt.centroidY) > kCentroidFloor && first != kDoubleClick &&
                           sinceStepTick() < static_cast<uint32_t>(std::max(limit, 0)) + kSampleGraceMs;
        const bool reached = static_cast<int32_t>(kv3Calib_.estimates.size()) >= points;
        if (going && !reached) {
            // Codes below 1 bring no new compensated pose, such as kNotFourth for the samples in
            // between. Going on would count the previous pose a second time.
            if (processKV3Samples() < 1) return true;
            double R[9], t[3];
            {
                Guard guard(mainLock_);
                probeSamples_->poses[0].getRotation(R);
                probeSamples_->poses[0].getTranslation(t);
            }
            D_VECTOR3 v;
            double* out[3] = {&v.x, &v.y, &v.z};
            // The tip R * offset + t must fall on the reference, so the offset is R^T * (reference
            // - t). For a quarter turn about z and a difference of (0, 10, 0), R[3] = 1 gives the
            // offset (10, 0, 0).
            for (int r = 0; r < 3; ++r) {
                *out[r] = 0.0;
                for (int c = 0; c < 3; ++c) *out[r] += R[3 * c + r] * (reference[c] - t[c]);  // R^T = R^-1
            }
            // Estimates beyond the capacity are dropped. Should more measuring points be asked for
            // than fit, the scan ends by its time limit or one of the other stop conditions.
            if (kv3Calib_.estimates.size() < KV3OffsetCalibState::kMaxEstimates) kv3Calib_.estimates.push_back(v);
            return true;
        }
        // A result of 0 means the scan could not be stopped; the run is then given up without
        // computing an offset.
        if (kernel_->StopScan() == 0) return endKV3OffsetCalib(done);
        advance();
        Guard guard(mainLock_);
        scanning_ = false;
        return true;
    }
    default:  // 7
        return finishKV3OffsetCalib(done, result);
    }
}

bool CTaskManager::finishKV3OffsetCalib(bool* done, int* result) {
    double reference[3];
    int32_t points = 0;
    float shaking = 0.0f;
    {
        Guard guard(mainLock_);
        // Reset before any check, so each exit below leaves the task idle. With TASK_IDLE set, a
        // later processKV3Samples call no longer appends to the pose lists read below.
        steps_.offsetCalib = 0;
        taskCode_ = TASK_IDLE;
        std::copy(std::begin(calibrationReference_), std::end(calibrationReference_), reference);
        points = measuringPoints_;
        shaking = shakingTolerance_;
    }
    StopScan();
    collection_->resetCollection();
    const int count = static_cast<int>(kv3Calib_.estimates.size());
    // Three quarters of the points are enough, rounded down: 50 points need 37 estimates. The test
    // for zero matters when points is 1 or less, where the share comes to 0.
    if (count < points * 3 / 4 || count == 0) {
        *result = TVN_ERR_PROBE_DATA_NOT_COLLECTED;
        return endKV3OffsetCalib(done);
    }
    std::vector<double> axis[3];
    for (const D_VECTOR3& v : kv3Calib_.estimates) axis[0].push_back(v.x), axis[1].push_back(v.y), axis[2].push_back(v.z);
    const D_VECTOR3 a{calAvgSigma2(5, count, axis[0].data(), 1.0), calAvgSigma2(5, count, axis[1].data(), 1.0),
                      calAvgSigma2(5, count, axis[2].data(), 1.0)};
    // The tip of each compensated pose with that offset, about the reference.
    ProbeSampleState& s = *probeSamples_;
    KVPoseSet& poses = s.offsetPoseLists[0];
    std::vector<double> deviation[3];
    KVPoseSet copies;
    for (size_t i = 0; i < poses.size(); ++i) {
        const D_VECTOR3 rows[3] = {poses.row1[i], poses.row2[i], poses.row3[i]};
        const D_VECTOR3& t = poses.translation[i];
        const double tip[3] = {rows[0].x * a.x + rows[0].y * a.y + rows[0].z * a.z + t.x,
                               rows[1].x * a.x + rows[1].y * a.y + rows[1].z * a.z + t.y,
                               rows[2].x * a.x + rows[2].y * a.y + rows[2].z * a.z + t.z};
        // With a good offset each tip lands near the reference, so these differences stay small
        // and show how far the ball moved.
        for (int k = 0; k < 3; ++k) deviation[k].push_back(tip[k] - reference[k]);
    }
    // Taken before the lists are cleared, because poses refers to one of them and is empty
    // afterwards.
    const int n = static_cast<int>(poses.size());
    {
        Guard guard(mainLock_);
        // Copied for verifyTipStability, and before the clear for the same reason.
        s.tipStabilityPoses = poses;
        for (KVPoseSet& lists : s.offsetPoseLists) lists.clear();
    }
    bool shaky = false;
    // This judges the spread, not the distance: deviations of 0.5, 0.5 and 0.5 have a spread of 0
    // and pass. The distance of the mean from the reference is what verifyTipStability checks.
    for (int k = 0; k < 3 && n > 0; ++k)
        if (calStdev(n, deviation[k].data()) > shaking) shaky = true;
    if (shaky) {
        *result = TVN_ERR_PROBE_MOVING;
        return endKV3OffsetCalib(done);
    }
    // Set only after the spread test, so a shaky run leaves the probe's earlier offset in force.
    probeMaths_->SetProbeTipOffset(a);
    scanLog_.write("tip offset =\t%f\t%f\t%f\n", a.x, a.y, a.z);
    scanLog_.close();
    *done = true;
    probeLedMode1();
    *result = TVN_OK;
    return true;
}

// Applies the given offset to the poses that finishKV3OffsetCalib saved and compares the mean tip
// with the reference, axis by axis.
bool CTaskManager::verifyTipStability(double x, double y, double z) {
    KVPoseSet poses;
    double reference[3];
    float tolerance = 0.0f;
    {
        Guard guard(mainLock_);
        poses = probeSamples_->tipStabilityPoses;
        // The poses serve one check only; a second call without a new calibration finds none and
        // returns true.
        probeSamples_->tipStabilityPoses.clear();
        std::copy(std::begin(calibrationReference_), std::end(calibrationReference_), reference);
        tolerance = errorTolerance_;
    }
    const size_t n = poses.size();
    if (n == 0) return true;
    double sum[3] = {};
    for (size_t i = 0; i < n; ++i) {
        const D_VECTOR3 rows[3] = {poses.row1[i], poses.row2[i], poses.row3[i]};
        const D_VECTOR3& t = poses.translation[i];
        sum[0] += rows[0].x * x + rows[0].y * y + rows[0].z * z + t.x;
        sum[1] += rows[1].x * x + rows[1].y * y + rows[1].z * z + t.y;
        sum[2] += rows[2].x * x + rows[2].y * y + rows[2].z * z + t.z;
    }
    for (int k = 0; k < 3; ++k)
        if (std::fabs(sum[k] / static_cast<double>(n) - reference[k]) > static_cast<double>(tolerance)) return false;
    return true;
}

}  // namespace TVNSVII
