// Task 29 with a probe other than KV3, QL3 and NX2: the stylus ball held on the reference point
// while the probe, triggered once, measures for the sample limit; the probe maths fits the tip
// offset to the resampled samples. 0 checks -> 1 probe triggered -> 2 it measures -> 3 samples
// for the sample limit -> 4 resample, tip offset and KV shift -> 5 kernel scan stopped, done.
// Failures keep the step; the next posting clears it.
#include <algorithm>

#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "device/LedStateHolders.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

namespace {
constexpr int32_t kLastStep = 5;
constexpr int32_t kMinSamples = 100;
constexpr uint32_t kProbeMeasuring = 2;  // word 324
}  // namespace

// Reads the shown mode first and sets a new one just when it differs, so repeated calls from the
// sampling step do not resend it. The result is that of the read: TVN_OK without a probe LED, and
// on a read error that error, with nothing set. Modes other than 1, 4 and 5 are ignored.
int CTaskManager::probeLedModeUnlessAlready(int mode) {
    if (!probeLed_) return TVN_OK;
    int shown = 0;
    const int read = probeLed_->getMode(shown);
    if (read != 0 || shown == mode) return read;
    switch (mode) {
    case 1: probeLed_->setMode1(); break;
    case 4: probeLed_->setMode4(); break;
    case 5: probeLed_->setMode5(); break;
    default: break;
    }
    return read;
}

bool CTaskManager::TrackerOffsetCalib(bool* done, int* result) {
    REALTIME_INFO rt;
    if (int r = readRealTime(rt)) {
        *result = r;
        return false;
    }
    int32_t step = 0, limit = 0;
    {
        Guard guard(mainLock_);
        step = steps_.offsetCalib;
        limit = sampleLimit_;
    }
    if (step > kLastStep) return true;
    return olderOffsetCalibStep(step, rt, limit, done, result);
}

bool CTaskManager::olderOffsetCalibStep(int32_t step, const REALTIME_INFO& rt, int32_t limit, bool* done,
                                        int* result) {
    // Writes step + 1 from the step read at the start of the call. It takes mainLock_, so the
    // cases call it with no guard of their own open.
    auto advance = [&] {
        Guard guard(mainLock_);
        steps_.offsetCalib = step + 1;
    };
    // A negative limit becomes 0; cast directly, -5 would turn into 4294967291 ms. With 0 the
    // sampling step ends at its first call.
    const uint32_t limitMs = uint32_t(std::max(limit, 0));
    switch (step) {
    case 0:
        if (!kernel_) {
            *result = TVN_ERR_NOT_INITIALIZED_CORRECTLY;
            return false;
        }
        if (ledSequencePending()) {
            *result = TVN_ERR_DISTANCE_RESET_ONGOING;
            return false;
        }
        if (!probeMaths_ || !calibrationStore_->readyForOffsetCalib()) {
            *result = TVN_ERR_ACCESSORY_NOT_DETECTED;
            return false;
        }
        advance();
        return true;
    case 1:
        kernel_->ProbeTrigger();
        probeCalib_.sampleCount = 0;
        storeStepTick();
        {
            Guard guard(mainLock_);
            lastStamp_ = rt.timeStamp;
        }
        advance();
        return true;
    case 2:
        if (rt.probeScanState == kProbeMeasuring) {
            {
                Guard guard(mainLock_);
                lastStamp_ = rt.timeStamp;
            }
            // The clock starts again here, so the sample limit covers the measuring itself and not
            // the wait for the probe to begin.
            storeStepTick();
            advance();
            return true;
        }
        if (sinceStepTick() > limitMs) {
            *result = TVN_ERR_TIMED_OUT;
            return false;
        }
        return true;
    case 3: {
        // Tested before the attitude, so that the step ends on time even while the probe is held
        // out of range.
        if (sinceStepTick() >= limitMs) {
            advance();
            return true;
        }
        if (!probeMaths_->IsAttitudeInRange({rt.finalPitch, rt.finalYaw, rt.finalRoll})) {
            probeLedModeUnlessAlready(4);
            return true;
        }
        probeLedModeUnlessAlready(1);
        Guard guard(mainLock_);
        // Repeated records and those taken while the probe is not measuring are skipped, so a
        // record is stored at most once.
        if (rt.timeStamp == lastStamp_ || rt.probeScanState != kProbeMeasuring) return true;
        lastStamp_ = rt.timeStamp;
        calibrationStore_->store(ProbeCalibrationStore::kOffsetCalibArray, probeCalib_.sampleCount, rt);
        return true;
    }
    case 4:
        return finishOlderOffsetCalib(done, result);
    default: {  // 5
        {
            Guard guard(mainLock_);
            steps_.offsetCalib = 0;
        }
        stopKernelScan();
        *done = true;
        *result = TVN_OK;
        return true;
    }
    }
}

bool CTaskManager::finishOlderOffsetCalib(bool* done, int* result) {
    ProbeCalibrationStore& store = *calibrationStore_;
    constexpr int kArray = ProbeCalibrationStore::kOffsetCalibArray;
    const int32_t count = probeCalib_.sampleCount;
    // m is the number of points after resampling. 99 samples are refused and 100 go on, provided
    // that m fits the resample area.
    const int m = store.resampleCount(kArray, count);
    // Beyond the resample area the samples cannot be taken: as too few, nothing touched.
    if (count < kMinSamples || m > ProbeCalibrationStore::kMaxResampled) {
        *result = TVN_ERR_PROBE_DATA_NOT_COLLECTED;
        *done = true;
        probeLedModeUnlessAlready(5);
        return false;
    }
    // The samples must be in the work area before ReSample, which reads them there and writes the
    // m points that the fit takes.
    store.toWorkArea(kArray, count);
    if (!CTvnKV::ReSample(store.workArea.data(), store.resampleArea.data(), count, m)) {
        *result = TVN_ERR_CANNOT_CONNECT;
        *done = true;
        return false;
    }
    double reference[3], system[CTvnKV::kSystemParameterCount];
    {
        // The reference is copied so that the fit below runs without the lock.
        Guard guard(mainLock_);
        std::copy(std::begin(calibrationReference_), std::end(calibrationReference_), reference);
    }
    probeMaths_->getSysParam(system);
    const int fit = probeMaths_->Cal_TipOffset(store.resampleArea.data(), {reference[0], reference[1], reference[2]},
                                               m, system, false);
    *result = fit;
    if (fit != TVN_OK && probeLedModeUnlessAlready(5) != 0) return false;
    int shift = 0;
    probeMaths_->getKVShift(shift);
    // The cast through uint32_t keeps the shift to 32 bits where unsigned long is wider: -1 is
    // passed as 4294967295 and not sign-extended.
    kernel_->SetKVShift(static_cast<unsigned long>(static_cast<uint32_t>(shift)));
    {
        Guard guard(mainLock_);
        // Sets the last step directly. After a good fit done is still unset, so a further call
        // stops the kernel scan and ends the task.
        steps_.offsetCalib = 5;
    }
    return fit == TVN_OK;
}

}  // namespace TVNSVII
