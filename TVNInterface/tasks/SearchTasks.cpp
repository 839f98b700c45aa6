// The spiral and target searches (7, 9 and the search after a jog-then-search): the kernel runs
// the spiral; the procedure starts it, restarts it when the tracker sits long in mode 3, and
// ends after a second of steady tracking, on the time limit or when the beam wandered too far.
#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
constexpr float kSpiralRadius = 0.008f;
constexpr float kSpiralRate = 0.06f;  // divided by the distance
constexpr uint32_t kSearchJogTimeoutMs = 60000;
constexpr int32_t kTrackedSteps = 1000, kTrackRequestStep = 50, kMode3Restart = 1000;
constexpr float kRadPerDeg = 0.01745329251994f;

enum SearchStep : int32_t { kStart = 0, kSpiral, kWatch };

// Azimuth moves across the +-180 seam are the short way round.
float wrappedDegrees(float difference) {
    if (difference > 180.0f) return difference - 360.0f;
    if (difference < -180.0f) return difference + 360.0f;
    return difference;
}
}  // namespace

bool CTaskManager::TrackerSpiralSearch(bool* done, float d, float r, float, int* result) {
    *result = TVN_OK;
    const auto end = [&](int32_t code) {
        {
            Guard guard(mainLock_);
            steps_.search = 0;
            searching_.parameters.fourth = 0.0f;
            searching_.mode3Count = 0;
            searching_.trackingCount = 0;
        }
        *done = true;
        *result = code;
        if (sampler_) sampler_->setButtonLedFollow(true);
        return code == TVN_OK;
    };
    const int32_t step = readStep(&StepCounters::search);
    if (step == kStart) {
        if (!kernel_ || !sampler_) {
            Guard guard(mainLock_);
            searching_.parameters.fourth = 0.0f;
            *result = TVN_ERR_NOT_READY;
            return false;
        }
        // A search after a jog-then-search may carry any distance: 1/d must be finite.
        if (!(d > 0.0f) || !std::isfinite(d)) {
            Guard guard(mainLock_);
            searching_.parameters.fourth = 0.0f;
            *result = TVN_ERR_PARAMETER_OUT_OF_RANGE;
            return false;
        }
        Guard guard(mainLock_);
        steps_.search = kSpiral;
        jogTimeoutMs_ = kSearchJogTimeoutMs;
        searching_.trackingCount = searching_.mode3Count = 0;
        return true;
    }
    const float k = kSpiralRate / d;
    REALTIME_INFO record;
    *result = readRealTime(record);
    if (step == kSpiral) {
        if (*result != TVN_OK || record.opticalReference) return true;
        kernel_->TckTgtSearch(kSpiralRadius, k);
        Guard guard(mainLock_);
        steps_.search = kWatch;
        searching_.startAz = record.trackerAz;
        searching_.startEl = record.trackerEl;
        searching_.startStamp = record.timeStamp;
        return true;
    }
    if (*result != TVN_OK || record.opticalReference) return true;

    float startAz, startEl;
    uint64_t limitMs;
    uint32_t postTick;
    {
        Guard guard(mainLock_);
        startAz = searching_.startAz;
        startEl = searching_.startEl;
        const int32_t seconds = searching_.parameters.timeLimitSeconds;
        limitMs = seconds > 0 ? uint64_t(seconds) * 1000u : 0u;  // 64 bits: no wrap of large limits
        postTick = searching_.postTick;
    }
    const float dEl = record.trackerEl - startEl, dAz = wrappedDegrees(record.trackerAz - startAz);
    const float moved = std::sqrt(dEl * dEl + dAz * dAz) * kRadPerDeg * (d * 1000.0f);

    if (record.operationMode == TCK_MODE_TRACK) {
        int32_t count;
        {
            Guard guard(mainLock_);
            count = searching_.trackingCount;
        }
        if (count >= kTrackedSteps) return end(TVN_OK);
        if (count == kTrackRequestStep) kernel_->SwitchToTrack();
        Guard guard(mainLock_);
        ++searching_.trackingCount;
    } else {
        {
            Guard guard(mainLock_);
            searching_.trackingCount = 0;
            if (record.operationMode == TCK_MODE_SEARCH_PAUSE) ++searching_.mode3Count;
        }
        if (record.operationMode == TCK_MODE_SEARCHING) {
            if (win32::TickDiff(win32::GetTickCount(), postTick) > limitMs) {
                kernel_->SwitchToPosition();
                end(TVN_ERR_SPIRAL_SEARCH_TIMED_OUT);
                return false;
            }
            if (moved > r) {
                kernel_->SwitchToPosition();
                end(TVN_ERR_SEARCH_TOO_FAR);
                return false;
            }
        }
    }
    bool restart;
    {
        Guard guard(mainLock_);
        restart = searching_.mode3Count > kMode3Restart;
        if (restart) searching_.mode3Count = 0;
    }
    // The spiral starts again from where the beam is; the start position stays.
    if (restart) kernel_->TckTgtSearch(kSpiralRadius, k);
    return true;
}

}  // namespace TVNSVII
