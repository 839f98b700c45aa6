// Tasks 28, 32 and 41 with a QL3 or NX2 probe: 0 the probe dynamic collection started ->
// 1 measuring (an accessory measure waits for the static point until the measuring time plus
// one second; a probe scan runs while its samples are ready and synchronous) -> 2 end.
// The waits are steps: the step tick holds the start of the measuring.
#include <cmath>
#include <cstring>

#include "TVNSVII/TVNErrorCodes.h"
#include "TvnUtility/statistics.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/ProbeSampleState.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

namespace {
constexpr uint32_t kOpticalSwitchMs = 1000;
constexpr uint32_t kResultGraceMs = 1000;
constexpr uint32_t kSettleMs = 1000;
constexpr int32_t kMaxStaleStamps = 1000;
constexpr uint8_t kEncoderSound = 0x11;
}  // namespace

// Works on a copy of the tip points and publishes tip, spread, frame and vector together under
// mainLock_, so a reader holding that lock sees results of one measure. On failure nothing is
// stored and fresh[1] stays as it was.
int CTaskManager::computeMeasureStatistics() {
    if (!collection_) return TVN_ERR_PROBE_DATA_NOT_COLLECTED;
    const std::vector<F_VECTOR3> tips = collection_->copyTipPoints();
    // The first position is skipped; a spread needs two more.
    if (tips.size() < 3) return TVN_ERR_PROBE_DATA_NOT_COLLECTED;
    // With 5 tips n is 4, and tips 1 to 4 are used.
    const int n = static_cast<int>(tips.size()) - 1;
    std::vector<double> axis[3];
    for (auto& a : axis) a.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a) axis[a][static_cast<size_t>(i)] = tips[static_cast<size_t>(i) + 1].v[a];
    // A plain bool array, since a std::vector<bool> cannot supply the bool pointer these functions
    // take.
    std::unique_ptr<bool[]> use(new bool[static_cast<size_t>(n)]);
    std::fill_n(use.get(), n, true);
    double sigma[3];
    // The spread is taken over all n points, before rateFilter runs; the mean below uses the mask
    // that was passed through the filter.
    for (int a = 0; a < 3; ++a) sigma[a] = stdev(n, axis[a].data(), use.get());
    double mean[3];
    for (int a = 0; a < 3; ++a) {
        // Each axis starts with a full mask, so what is filtered out on one axis does not carry
        // over to the next.
        std::unique_ptr<bool[]> keep(new bool[static_cast<size_t>(n)]);
        std::fill_n(keep.get(), n, true);
        rateFilter(n, 2, 1, axis[a].data(), keep.get());
        mean[a] = avg(n, axis[a].data(), keep.get());
    }
    double frame[16], vector[3];
    collection_->copyProbeFrame(frame, vector);
    ProbeSampleState& s = *probeSamples_;
    Guard guard(mainLock_);
    std::memcpy(s.averagedTip, mean, sizeof mean);
    std::memcpy(s.averagedSigma, sigma, sizeof sigma);
    std::memcpy(s.averagedFrame, frame, sizeof frame);
    s.tipVector = {vector[0], vector[1], vector[2]};
    s.fresh[1] = true;
    return TVN_OK;
}

// Undoes what steps 0 and 1 switched on. The flag must be the one the measure started with, since
// the optical switch is changed for an accessory measure only. It takes mainLock_ itself and
// releases it before the device calls.
void CTaskManager::endProbeMeasure(bool accessoryMeasure) {
    {
        Guard guard(mainLock_);
        probeMeasure_.ledHeld = false;
    }
    if (accessoryMeasure && kernel_) kernel_->OpticalSwitchMode(OPTICAL_SWITCH_STARTUP, kOpticalSwitchMs);
    if (probeLed_) probeLed_->setMode3(false);
}

bool CTaskManager::probeMeasureAborted() {
    Guard guard(mainLock_);
    return abort_;
}

// One call performs one step. The step number is read under the lock, and both real-time records
// are read once and handed on, so the step judges a single pair. Returning true with *done
// untouched means the task is still waiting or moving on.
bool CTaskManager::TrackerProbeMeasure(bool* done, int* result) {
    if (!collection_ || !sampler_) {
        *result = TVN_ERR_PARAMETER_INVALID;
        return false;
    }
    int32_t step = 0;
    {
        Guard guard(mainLock_);
        step = steps_.measuredPoints;
    }
    if (probeCounterStalled()) {
        setMeasureStep(0);
        return false;
    }
    REALTIME_INFO rt;
    REALTIMEINFOINTERNAL internal;
    if (int r = readRealTime(rt)) {
        *result = r;
        return false;
    }
    if (int r = readRealTimeInternal(internal)) {
        *result = r;
        return false;
    }
    return probeMeasureStep(step, rt, internal, done, result);
}

bool CTaskManager::probeMeasureStep(int32_t step, const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal,
                                    bool* done, int* result) {
    bool accessoryMeasure = false, dialog = false;
    int32_t measuringTime = 0;
    {
        // The settings are copied once, so one call works with one consistent set and can call
        // devices and callbacks without holding the lock.
        Guard guard(mainLock_);
        accessoryMeasure = accMeasure_;
        dialog = dialogMeasureMode_;
        measuringTime = measuringTime_;
    }
    switch (step) {
    case 0: {
        // The step number is unchanged, so step 0 is tried again on the next call until the LED
        // sequence has ended.
        if (ledSequencePending()) return true;
        if (accessoryMeasure && kernel_) kernel_->OpticalSwitchMode(OPTICAL_SWITCH_MEASURE, kOpticalSwitchMs);
        // An abort that came meanwhile restored the switch before this step changed it.
        if (probeMeasureAborted()) {
            endProbeMeasure(accessoryMeasure);
            return false;
        }
        // Without a callback of the application's the points go to the scanner application.
        void (*callback)(void*, void*) = &CTaskManager::onProbePoint;
        void* user = nullptr;
        {
            Guard guard(mainLock_);
            // Callback and context are taken as a pair under the lock, so that one is not combined
            // with the other's replacement.
            if (probeScanCallback_) callback = probeScanCallback_, user = probeScanContext_;
        }
        // A negative measuring time is raised to 0 before the cast; -1 would otherwise become
        // 4294967295.
        collection_->startProbeDynamicCollection(accessoryMeasure, rt.probeButtonBits,
                                                 static_cast<uint32_t>(std::max<int32_t>(measuringTime, 0)),
                                                 probeMeasure_.collectionEvent, callback, user);
        // Both the timeout of an accessory measure and the settling time of a scan count from this
        // tick.
        storeStepTick();
        {
            Guard guard(mainLock_);
            probeMeasure_.staleCount = 0;
            probeMeasure_.lastStamp = rt.timeStamp;
        }
        setMeasureStep(1);
        return true;
    }
    case 1: {
        bool held = false;
        {
            // Reading and setting the flag under one lock switches the LED mode on once per
            // measure, although step 1 runs many times. endProbeMeasure clears the flag again.
            Guard guard(mainLock_);
            held = probeMeasure_.ledHeld;
            probeMeasure_.ledHeld = true;
        }
        if (!held && probeLed_) probeLed_->setMode3(true);
        if (accessoryMeasure) {
            // Aborted: no result and no success, whatever the collection has.
            if (probeMeasureAborted()) {
                // Called before the guard below is taken, because it locks mainLock_ itself.
                endProbeMeasure(accessoryMeasure);
                Guard guard(mainLock_);
                triggeredMeasure_[0] = false;
                return false;
            }
            FIFO_INFO info;
            if (collection_->getFIFOInformation(info) == TVN_OK && info.collected == 1) {
                if (int r = computeMeasureStatistics()) {
                    *result = r;
                    endProbeMeasure(accessoryMeasure);
                    collection_->resetCollection();
                    return false;
                }
                // A measure started in dialog mode gets no completion notice here, nor a timeout
                // record below. The clean-up is left to step 2 on the next call.
                if (!dialog) notifyTaskDone(TASK_ACC_MEASURE, TVN_OK, false);
                setMeasureStep(2);
                Guard guard(mainLock_);
                triggeredMeasure_[0] = false;
                return true;
            }
            const auto limit = static_cast<uint32_t>(std::max<int32_t>(measuringTime, 0)) + kResultGraceMs;
            // With a measuring time of 2000 the limit is 3000: at 2999 the step still waits, at
            // 3000 it times out.
            if (sinceStepTick() < limit) return true;
            // No result in time.
            if (!dialog) {
                TaskCompletionRecord record;
                {
                    // The task turns idle and the record is built under one lock; the record is
                    // sent after the lock is released.
                    Guard guard(mainLock_);
                    taskCode_ = TASK_IDLE;
                    cartesianTarget_ = false;
                    record = makeRecord(TASK_ACC_MEASURE, false, TVN_ERR_TIMED_OUT);
                }
                sendRecord(record);
            }
            *done = true;
            *result = TVN_ERR_TIMED_OUT;
            endProbeMeasure(accessoryMeasure);
            collection_->resetCollection();
            return false;
        }
        setScanning(true);
        if (isScanSampleValid(rt, internal)) {
            // During the first 1000 ms a valid sample is enough to go on. The stricter tests and
            // the stale count start after that, while an invalid sample ends the scan at any time.
            if (sinceStepTick() <= kSettleMs) return true;
            const int32_t stale = countStaleStamp(rt.timeStamp, probeMeasure_.lastStamp, probeMeasure_.staleCount);
            // The mask needs both bits: a status of 0x13 passes, 0x10 does not. A stale count of
            // 1000 still continues and 1001 ends the scan.
            if (stale <= kMaxStaleStamps && (rt.encoderStatus & kEncoderSound) == kEncoderSound &&
                rt.triggerKV == rt.triggerTracker)
                return true;
        }
        setMeasureStep(2);
        return true;
    }
    case 2:
        endProbeMeasure(accessoryMeasure);
        *done = true;
        collection_->resetCollection();
        {
            Guard guard(mainLock_);
            // Back to step 0, so that the next measure begins with its start step.
            steps_.measuredPoints = 0;
            scanning_ = false;
            taskCode_ = TASK_IDLE;
        }
        return true;
    default:
        return true;
    }
}

}  // namespace TVNSVII
