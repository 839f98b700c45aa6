// The ADM reset (8, and after a target search on the V7 family): a still target, an optional
// jog by the ADM jog offsets, the ADM distance corrected for the beam's PSD offset and the T2V
// distance, handed to the kernel and to the tracker model. Its success record is sent by the
// idle monitor once the tracker tracks again.
#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"
#include "device/LedStateHolders.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
constexpr float kMovementLimit = 5.0f;
constexpr float kJogOffsetThreshold = 0.002f;
constexpr uint32_t kTrackLossMs = 4000, kJogAdvanceMs = 1500, kPathErrorMs = 4000, kAdmSettleMs = 1000;
constexpr uint32_t kSetPauseMs = 50, kTrackAgainMs = 4000, kTrackSettleMs = 10, kKernelRefusalMs = 4000;
constexpr double kRadPerDeg = 0.01745329251994, kRightAngle = 1.570796326795;

enum AdmStep : int32_t {
    kStart = 0, kWaitTrack, kStill, kJog, kTakeDistance, kCorrect = 6, kTrackAgain, kHandOver, kFinish
};
}  // namespace

bool CTaskManager::TrackerADMReset(bool* done, int* result) {
    *result = TVN_OK;
    const bool ok = admResetStep(done, result);
    if (!ok) {
        clearStep(&StepCounters::admReset);
        *done = true;
    }
    return ok;
}

bool CTaskManager::admResetStep(bool* done, int* result) {
    const auto fail = [result](int code) {
        *result = code;
        return false;
    };
    const int32_t step = readStep(&StepCounters::admReset);
    const auto advanceTo = [this](int32_t next, bool tick) {
        Guard guard(mainLock_);
        steps_.admReset = next;
        if (tick) stepTick_ = win32::GetTickCount();
    };
    if (step == kStart) {
        if (!kernel_ || !sampler_) return fail(TVN_ERR_NOT_READY);
        {
            Guard guard(mainLock_);
            admReset_ = AdmResetState{};
        }
        advanceTo(kWaitTrack, true);
        return true;
    }
    if (step == kFinish) {
        clearStep(&StepCounters::admReset);
        *done = true;
        return true;
    }
    REALTIME_INFO record;
    if (step != kJog) {
        if (int r = readRealTime(record)) return fail(r);
    }
    switch (step) {
    case kWaitTrack:
        // Bounded: a beam that never locks ends the reset instead of holding the task.
        if (record.operationMode != TCK_MODE_TRACK) {
            if (sinceStepTick() > jogTimeout()) return fail(TVN_ERR_TRACK_LOST_DURING_RESET);
            return true;
        }
        advanceTo(kStill, true);
        return true;
    case kStill: {
        if (record.operationMode == TCK_MODE_SEARCH_PAUSE) {
            if (sinceStepTick() > kTrackLossMs) return fail(TVN_ERR_TRACK_LOST_DURING_RESET);
            return true;
        }
        if (record.operationMode != TCK_MODE_TRACK) return fail(TVN_ERR_TRACK_LOST_DURING_RESET);
        // Signed speed: a target approaching fast is as unsettled as one receding.
        if (!(std::fabs(record.speed) < kMovementLimit)) return fail(TVN_ERR_SMR_MOVING_DURING_RESET);
        float jogEl, jogAz;
        {
            Guard guard(mainLock_);
            jogEl = admJogOffset_[0];
            jogAz = admJogOffset_[1];
        }
        if (std::fabs(jogEl) < kJogOffsetThreshold && std::fabs(jogAz) < kJogOffsetThreshold) {
            advanceTo(kTakeDistance, false);
            return true;
        }
        float el, az;
        if (int r = readRawAngles(el, az)) return fail(r);
        kernel_->SwitchToPosition();
        {
            Guard guard(mainLock_);
            // The movers' pairing: the first offset belongs to the elevation.
            admReset_.jogTarget = TARGET_EXTENDED{};
            admReset_.jogTarget.unused0 = 1;
            admReset_.jogTarget.elevation = el - jogEl;
            admReset_.jogTarget.azimuth = az - jogAz;
            steps_.jogTo = 0;
        }
        advanceTo(kJog, true);
        return true;
    }
    case kJog: {
        TARGET_EXTENDED target;
        {
            Guard guard(mainLock_);
            target = admReset_.jogTarget;
        }
        bool jogDone = false;
        if (!jogToStep(&jogDone, false, target, result, false)) {
            clearStep(&StepCounters::jogTo);
            return false;
        }
        if (jogDone || sinceStepTick() > kJogAdvanceMs) {
            clearStep(&StepCounters::jogTo);
            advanceTo(kTakeDistance, false);
        }
        return true;
    }
    case kTakeDistance: {
        if (record.laserPathError && sinceStepTick() <= kPathErrorMs) return true;
        {
            Guard guard(mainLock_);
            admReset_.distance = record.admDistance;
            admReset_.intensity = record.admIntensity;
        }
        if (sinceStepTick() <= kAdmSettleMs) return true;
        if (!std::isfinite(record.admDistance) || record.admDistance < 0.0f) return fail(TVN_ERR_DISTANCE_INCORRECT);
        float cutoff;
        {
            Guard guard(mainLock_);
            cutoff = admCutoff_;
        }
        if (!(record.admIntensity >= cutoff)) return fail(TVN_ERR_ADM_INTENSITY_LOW);
        advanceTo(kCorrect, true);
        return true;
    }
    case kCorrect: {
        double distance;
        bool corrected;
        {
            Guard guard(mainLock_);
            distance = admReset_.distance;
            corrected = admReset_.corrected;
        }
        if (!corrected) {
            // The ADM measures along the beam to the PSD spot; a short distance with a large
            // spot offset leaves nothing to take the root of.
            const double psd = 0.25 * (double(record.psdX) * record.psdX + double(record.psdY) * record.psdY);
            const double radicand = distance * distance - psd;
            if (!(radicand >= 0.0)) return fail(TVN_ERR_DISTANCE_INCORRECT);
            const double e = double(record.trackerEl) * kRadPerDeg;
            const double sign = e <= kRightAngle ? 1.0 : -1.0;
            float t2v;
            {
                Guard guard(mainLock_);
                t2v = t2v_;
            }
            distance = std::sqrt(radicand) - double(t2v) * std::cos(e) * sign;
            if (!std::isfinite(distance)) return fail(TVN_ERR_DISTANCE_INCORRECT);
            Guard guard(mainLock_);
            admReset_.distance = distance;
            admReset_.corrected = true;
        }
        sampler_->resetDistanceError();
        // A refused distance is offered again at the next step, for a bounded time.
        if (kernel_->SetADMDistance(float(distance)) == 0)
            return sinceStepTick() > kKernelRefusalMs ? fail(TVN_ERR_DISTANCE_RESET_FAILED) : true;
        const uint64_t mark = sampleMark();
        {
            Guard guard(mainLock_);
            admReset_.pausing = true;  // the kernel takes a moment before the mode changes
            admReset_.setMark = mark;
        }
        advanceTo(kTrackAgain, true);
        return true;
    }
    case kTrackAgain: {
        bool pausing;
        uint64_t mark;
        {
            Guard guard(mainLock_);
            pausing = admReset_.pausing;
            mark = admReset_.setMark;
        }
        if (pausing) {
            if (sinceStepTick() < kSetPauseMs) return true;
            {
                Guard guard(mainLock_);
                admReset_.pausing = false;
            }
            storeStepTick();
            return true;
        }
        const uint32_t since = sinceStepTick();
        if (since > kTrackAgainMs) return fail(TVN_ERR_ADM_SEARCH_TIMED_OUT);
        // A lagging sampler still shows the tracking from before the distance was set: the
        // record counts once read after the sampler published a later sample.
        if (!publishedAfter(mark)) return true;
        if (int r = readRealTime(record)) return fail(r);
        if (record.operationMode == TCK_MODE_TRACK) {
            if (since > kTrackSettleMs) advanceTo(kHandOver, true);
            return true;
        }
        if (record.operationMode == TCK_MODE_SEARCH_PAUSE && since > kTrackSettleMs)
            return fail(TVN_ERR_ADM_SEARCH_TIMED_OUT);
        kernel_->SwitchToTrack();
        return true;
    }
    default: {  // kHandOver
        if (record.laserPathError)
            return sinceStepTick() > kPathErrorMs ? fail(TVN_ERR_TRACK_LOST_DURING_RESET) : true;
        double distance;
        {
            Guard guard(mainLock_);
            distance = admReset_.distance;
        }
        sampler_->resetDistance(float(distance), false);
        sampler_->resetDistanceError();
        if (int r = led_ ? led_->setStatus1() : TVN_OK) return fail(r);
        advanceTo(kFinish, false);
        return true;
    }
    }
}

}  // namespace TVNSVII
