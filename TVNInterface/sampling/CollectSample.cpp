// The per-sample entry of the collection and the capture modes that fill the caller's buffer
// on the sampling thread: 2 (averaged per period), 7 (distance steps), 10 (time interval),
// 13 (one sample per tracker trigger) and 14 (rate-filtered per interval). Nothing here
// allocates or sleeps: the windows are preallocated and idle modes return at once.
#include <bit>
#include <cmath>
#include <cstring>

#include "PrmFileReader/SoftwareSettings.h"
#include "TvnUtility/statistics.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {

// Takes each incoming sample, drops or reroutes it when the beam is lost, and hands it to the
// collector of the current mode. A collector waits for `started`, decides under `lock` whether the
// sample is due, releases the lock to pack and store it, then locks again to update its reference
// and test for completion. The lock is released because packing and storing take it themselves.
// `sampleLock` is held for the whole call, so ordinary and diagnostic samples never interleave.
// The averaging modes share one set of windows, whose contents depend on the mode.
constexpr int32_t kFeatureExternalPntTrigger = 1;
constexpr uint16_t kSensorMeasuring = 2;
constexpr int kRejectSigmas = 2;

// Inverse of floatWord: reinterprets the bits, so 0x3F800000 gives back 1.0f.
float wordFloat(GDATCAP_TYPE w) {
    float v;
    std::memcpy(&v, &w, sizeof v);
    return v;
}

GDATCAP_TYPE floatWord(float v) {
    GDATCAP_TYPE w;
    std::memcpy(&w, &v, sizeof w);
    return w;
}

}  // namespace

// A NaN intensity fails the comparison and so counts as not valid.
bool CDataCollection::valid(const REALTIME_INFO& rt) {
    return rt.laserDistanceError == 0 && rt.operationMode == TCK_MODE_TRACK && rt.admIntensity > 0.0f;
}

// Position mode passes without the intensity and distance tests, which apply to tracking only.
bool CDataCollection::usable(const REALTIME_INFO& rt) const {
    return valid(rt) || rt.operationMode == TCK_MODE_POSITION;
}

// Both calls get the same flags array, so what rateFilter leaves in it decides which values avg
// takes. The flags must be true on entry for the first n values, as pushWindow sets them.
// rateFilter may write to them, so a window is filtered once and then restarted.
double CDataCollection::filteredMean(const std::vector<double>& values, bool* flags, uint32_t n, int kind) {
    const int count = static_cast<int>(n);
    rateFilter(count, kind, kRejectSigmas, values.data(), flags);
    return avg(count, values.data(), flags);
}

// Call with `lock` held. The three windows advance together under one count, and values arriving
// once they are full are dropped. Setting the flags again here clears what an earlier filter run
// left in them.
void CDataCollection::pushWindow(double a, double b, double c) {
    if (windowCount >= kWindowSize) return;
    windowA[windowCount] = a;
    windowB[windowCount] = b;
    windowC[windowCount] = c;
    validA[windowCount] = validB[windowCount] = validC[windowCount] = true;
    ++windowCount;
}

// Stores one packed sample in the next free slot of the caller's buffer. Without a buffer it
// returns and the sample is not counted.
void CDataCollection::writeSlot(const GDATCAP_TYPE* words, uint32_t n) {
    GDATCAP_TYPE* slot = nullptr;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        if (!captureBuffer) return;
        // Slots have a fixed width: with 12 words per sample and two samples collected, the third
        // starts at word 24. The cast makes the product size_t, so a long capture does not
        // overflow 32 bits.
        slot = captureBuffer + static_cast<size_t>(collectedCount) * wordsPerSample;
        // Clipping keeps a sample with more words than the slot from running into the next slot.
        if (n > wordsPerSample) n = wordsPerSample;
    }
    std::memcpy(slot, words, n * sizeof(GDATCAP_TYPE));
    std::lock_guard<win32::CriticalSection> guard(lock);
    // Counted only after the copy, so a slot included in collectedCount already holds its words.
    ++collectedCount;
    ++secondCount;
}

void CDataCollection::capture(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal) {
    GDATCAP_TYPE words[kMaxSampleWords];
    // The inner call runs first and fills `words`; its return value is the length passed to
    // writeSlot.
    writeSlot(words, captureSampleFields(rt, internal, words));
}

// Call with `lock` held and after writeSlot, which raises the count tested here. The caller
// switches the LEDs and signals the event after releasing the lock.
bool CDataCollection::completeIfDone(bool clearStarted) {
    if (collectedCount < targetCount) return false;
    mode = TCK_CAPTURE_IDLE;
    if (clearStarted) started = false;
    return true;
}

void CDataCollection::CollectData(const REALTIME_INFO*, REALTIME_INFO rt, REALTIMEINFOINTERNAL internal,
                                  bool accessoryActive) {
    // Held to the end of the call, so the collectors can release `lock` between their steps
    // without another sample getting in.
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    // A lost beam (a distance error while tracking, or the tracker left the tracking and
    // position modes) interrupts the modes that wait for valid samples, so that their caller
    // is not left waiting; the other modes ignore such samples.
    const bool tracking = rt.operationMode == TCK_MODE_TRACK, positioning = rt.operationMode == TCK_MODE_POSITION;
    if (positioning && rt.laserDistanceError) return;
    // These collectors get the bad sample on purpose: once started, those shown here find it
    // unusable, clear `started` and signal the event. The target count is not tested on this path.
    if ((tracking && rt.laserDistanceError) || (!tracking && !positioning)) {
        switch (getMode()) {
        case TCK_CAPTURE_AVERAGED_PERIOD: collectAveraged(rt, internal); break;
        case TCK_MEASURE_SIGMA: measureSinglePoint(rt, false); break;
        case TCK_CAPTURE_TIME_INTERVAL: collectTimeInterval(rt, internal); break;
        case TCK_MEASURE_NEST_READING: measureSinglePoint(rt, true); break;
        case TCK_CAPTURE_RATE_FILTERED: collectRateFiltered(rt, internal); break;
        case TCK_MEASURE_RATE_FILTER: measureRateFilter(rt); break;
        case TCK_MEASURE_PNT_DYNAMIC: measurePntDynamic(rt); break;
        default: break;
        }
        return;
    }
    if (rt.operationMode == TCK_MODE_TRACK) {
        // While tracking, a distance of practically zero or an intensity below the minimum drops
        // the sample without ending the capture.
        if (std::fabs(static_cast<double>(rt.laserDistance)) < 1e-6 ||
            rt.admIntensity < minAdmIntensity)
            return;
    } else if (rt.operationMode != TCK_MODE_POSITION) {
        return;
    }
    if (std::isnan(rt.admDistance)) return;

    int32_t current = 0;
    bool ended = false;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        current = mode;
        // Updated before the idle test, so it stays current while no capture runs. One angle out
        // of range is tolerated; only both together make the accessory invalid.
        sampleAccessoryValid = accessoryActive && !(rt.pntFirstAngleOutOfRange && rt.pntSecondAngleOutOfRange) &&
                               rt.operationMode == TCK_MODE_TRACK && rt.laserDistanceError == 0 &&
                               rt.laserPathError == 0 && rt.status == kSensorMeasuring;
        if (current == TCK_CAPTURE_IDLE) return;
        // Ends a capture whose target is already met before another sample can be stored; a target
        // of 0 ends at the first sample here.
        if (collectedCount >= targetCount) {
            mode = TCK_CAPTURE_IDLE;
            running = started = false;
            ended = true;
        }
    }
    if (ended) return setEvent();

    switch (current) {
    case TCK_CAPTURE_AVERAGED_PERIOD: collectAveraged(rt, internal); break;
    case TCK_MEASURE_DYNAMIC_TIME: measureDynamicTime(rt); break;
    case TCK_CAPTURE_DISTANCE: collectDistance(rt, internal); break;
    case TCK_MEASURE_SIGMA: measureSinglePoint(rt, false); break;
    case TCK_MEASURE_DYNAMIC_DISTANCE: measureDynamicDistance(rt); break;
    case TCK_CAPTURE_TIME_INTERVAL: collectTimeInterval(rt, internal); break;
    case TCK_MEASURE_NEST_READING: measureSinglePoint(rt, true); break;
    case TCK_CAPTURE_EVENT: collectEvent(rt, internal, accessoryActive); break;
    case TCK_CAPTURE_RATE_FILTERED: collectRateFiltered(rt, internal); break;
    case TCK_MEASURE_RATE_FILTER: measureRateFilter(rt); break;
    case TCK_MEASURE_PNT_DYNAMIC: measurePntDynamic(rt); break;
    case TCK_COLLECT_SCAN_DATA: kv3Scan ? collectKV3ScanData(rt) : collectScanData(rt); break;
    case TCK_COLLECT_PROBE_DYNAMIC: collectProbeDynamic(rt, internal); break;
    case TCK_COLLECT_TRIGGERED: collectTriggered(rt, internal); break;
    // The controller capture runs in the kernel; modes 3, 4 and 5 keep their parameters only.
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Mode 10

void CDataCollection::collectTimeInterval(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal) {
    {
        std::unique_lock<win32::CriticalSection> guard(lock);
        if (!started) {
            // Before the start the stamp follows each sample, so the first interval counts from
            // the last sample seen before `started` was set.
            lastStamp = rt.timeStamp;
            return;
        }
        // Tested before usable, so a sample with opticalReference set restarts the interval
        // instead of ending the capture.
        if (rt.opticalReference) {
            lastStamp = rt.timeStamp;
            guard.unlock();
            return logRow(rt);
        }
        if (!usable(rt)) {
            started = false;
            guard.unlock();
            ledsIdle();
            return setEvent();
        }
        // Unsigned subtraction survives the wrap of the stamp: from 4294967291 to 5 gives 10. With
        // an interval of 100 and a last stamp of 1000, a sample at 1099 is skipped and one at 1100
        // is taken.
        if (rt.timeStamp - lastStamp < static_cast<uint32_t>(captureInterval)) return;
    }
    logRow(rt);
    capture(rt, internal);
    bool done = false;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        // The next interval starts at the sample actually taken: if 1103 was stored instead of
        // 1100, the next is due at 1203.
        lastStamp = rt.timeStamp;
        done = completeIfDone(false);
    }
    if (done) ledsIdle();
    // Signalled for each stored sample, not just the last, so a waiting caller can follow the
    // capture.
    setEvent();
}

// The diagnostic counterpart of mode 10, with the same interval rule but no usability test,
// optical reference handling or log row.
void CDataCollection::CollectDiagnosticData(const TCKDIAGDATA* record) {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    if (!record) return;
    uint32_t stamp;
    // Byte 80 is also the offset captureDiagnosticFields uses for mask bit 0x1.
    std::memcpy(&stamp, reinterpret_cast<const uint8_t*>(record) + 80, sizeof stamp);
    {
        std::unique_lock<win32::CriticalSection> guard(lock);
        if (mode == TCK_CAPTURE_IDLE) return;
        if (collectedCount >= targetCount) {
            mode = TCK_CAPTURE_IDLE;
            running = started = false;
            guard.unlock();
            return setEvent();
        }
        // The target test above comes first, so a finished capture is ended here whatever its
        // mode.
        if (mode != TCK_CAPTURE_TIME_INTERVAL) return;
        if (!started) {
            lastStamp = stamp;
            return;
        }
        if (stamp - lastStamp < static_cast<uint32_t>(captureInterval)) return;
    }
    GDATCAP_TYPE words[kMaxSampleWords];
    writeSlot(words, captureDiagnosticFields(*record, words));
    bool done = false;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        lastStamp = stamp;
        done = completeIfDone(false);
    }
    if (done) ledsIdle();
    setEvent();
}

// ---------------------------------------------------------------------------------------------
// Mode 14

void CDataCollection::collectRateFiltered(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal) {
    // Starts as a full copy. Only trackerEl, trackerAz and laserDistance are replaced by filtered
    // means; the other fields, x, y and z included, stay those of the sample that closes the
    // interval.
    REALTIME_INFO filtered = rt;
    {
        std::unique_lock<win32::CriticalSection> guard(lock);
        if (!started) {
            // A new stamp before the start empties the window, so nothing gathered earlier enters
            // the first interval.
            if (rt.timeStamp != lastStamp) {
                lastStamp = rt.timeStamp;
                windowCount = 0;
            }
            return;
        }
        // Unlike mode 10, usability is tested before the optical reference, so an unusable sample
        // ends the capture even with opticalReference set.
        if (!usable(rt)) {
            started = false;
            guard.unlock();
            ledsIdle();
            return setEvent();
        }
        if (rt.opticalReference) {
            windowCount = 0;
            lastStamp = rt.timeStamp;
            guard.unlock();
            return logRow(rt);
        }
        // Pushed before the interval test, so the closing sample is part of its own mean and the
        // window is not empty when filtered.
        pushWindow(rt.trackerEl, rt.trackerAz, rt.laserDistance);
        if (rt.timeStamp - lastStamp < static_cast<uint32_t>(captureInterval)) return;
        filtered.trackerEl = static_cast<float>(filteredMean(windowA, validA.get(), windowCount, filterKind));
        filtered.trackerAz = static_cast<float>(filteredMean(windowB, validB.get(), windowCount, filterKind));
        filtered.laserDistance = static_cast<float>(filteredMean(windowC, validC.get(), windowCount, filterKind));
        windowCount = 0;
    }
    // The log gets the sample as measured, while the buffer gets the filtered one.
    logRow(rt);
    capture(filtered, internal);
    bool done = false;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        lastStamp = rt.timeStamp;
        done = completeIfDone(true);
    }
    if (done) ledsIdle();
    setEvent();
}

// ---------------------------------------------------------------------------------------------
// Mode 7

void CDataCollection::collectDistance(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal) {
    if (rt.opticalReference) return;
    {
        std::unique_lock<win32::CriticalSection> guard(lock);
        if (!started) {
            // The reference follows the position until the start, so the first step is measured
            // from the last point before it.
            referencePoint[0] = rt.x, referencePoint[1] = rt.y, referencePoint[2] = rt.z;
            return;
        }
        // Uses valid, not usable: a sample in position mode ends this capture.
        if (!valid(rt)) {
            started = false;
            guard.unlock();
            if (ledHolder) ledHolder->setStatus1();
            return setEvent();
        }
        const float dx = referencePoint[0] - rt.x, dy = referencePoint[1] - rt.y, dz = referencePoint[2] - rt.z;
        // Straight-line distance from the last stored point, not the path travelled: from (0, 0,
        // 0) to (3, 4, 0) it is 5. An interval of 5 does not store that point, as the distance
        // must exceed it.
        const float d = std::fabs(std::sqrt(dx * dx + dy * dy + dz * dz));
        if (d <= captureInterval) return;
    }
    capture(rt, internal);
    bool done = false;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        referencePoint[0] = rt.x, referencePoint[1] = rt.y, referencePoint[2] = rt.z;
        done = completeIfDone(false);
    }
    // Signals only when the target is reached, where modes 10 and 14 signal each stored sample.
    if (done) {
        ledsIdle();
        setEvent();
    }
}

// ---------------------------------------------------------------------------------------------
// Mode 13

void CDataCollection::collectEvent(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal,
                                   bool accessoryActive) {
    const int32_t counter = rt.triggerTracker;
    // With an active accessory and this feature on, triggers are tracked in lastTrackerTrigger and
    // `started` is not consulted. Otherwise lastStamp holds the trigger counter instead of a time.
    if (accessoryActive && isFeatureEnabled(kFeatureExternalPntTrigger)) {
        {
            std::lock_guard<win32::CriticalSection> guard(lock);
            const int32_t stamp = static_cast<int32_t>(rt.timeStamp);
            // Counts consecutive samples that repeat a time stamp; a changed stamp sets the count
            // back to 0. The value -1 means no stamp has been seen yet.
            if (stamp == lastEventStamp && lastEventStamp != -1) {
                ++staleCount;
            } else if (stamp != lastEventStamp) {
                if (lastEventStamp != -1) staleCount = 0;
                lastEventStamp = stamp;
            }
            // The first counter seen is only a baseline. After that any difference triggers one
            // capture, even if the counter moved by several.
            if (counter == lastTrackerTrigger || lastTrackerTrigger == -1) {
                lastTrackerTrigger = counter;
                return;
            }
            // Returns without storing the counter, so the trigger stays pending: if it went from 7
            // to 8 during the sixth repeat, the capture happens once the stamp moves again.
            if (staleCount > 5) return;
        }
        capture(rt, internal);
        bool done = false;
        {
            std::lock_guard<win32::CriticalSection> guard(lock);
            done = completeIfDone(true);
            lastTrackerTrigger = counter;
        }
        if (done) ledsIdle();
        // A waiting caller sees each captured sample, as in the other variant.
        return setEvent();
    }
    {
        std::unique_lock<win32::CriticalSection> guard(lock);
        if (!started) {
            // UINT32_MAX marks that no counter has been seen, so the first sample only sets the
            // baseline.
            if (lastStamp == UINT32_MAX) {
                lastStamp = static_cast<uint32_t>(counter);
                return;
            }
            if (static_cast<uint32_t>(counter) == lastStamp) return;
            lastStamp = static_cast<uint32_t>(counter);
            // The trigger itself starts the capture, and this same sample is the one stored,
            // provided it passes the test below.
            started = true;
        }
        if (!(rt.laserDistanceError == 0 && rt.operationMode == TCK_MODE_TRACK)) {
            started = false;
            guard.unlock();
            ledsIdle();
            return setEvent();
        }
    }
    capture(rt, internal);
    bool done = false;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        // Cleared after each sample, so the next one waits for another change of the counter.
        started = false;
        lastStamp = static_cast<uint32_t>(counter);
        done = completeIfDone(false);
    }
    if (done) ledsIdle();
    setEvent();
}

// ---------------------------------------------------------------------------------------------
// Mode 2: the words of each sample are summed one by one; at the end of the period each sum
// is divided by the number of samples, except the time stamp and operating mode (the current
// sample's) and X, Y, Z (rate-filtered means of the window).

void CDataCollection::collectAveraged(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal) {
    GDATCAP_TYPE words[kMaxSampleWords];
    // Packed before the lock is taken, as captureSampleFields takes it itself.
    const uint32_t n = captureSampleFields(rt, internal, words);
    TCKDATAMASK mask;
    {
        std::unique_lock<win32::CriticalSection> guard(lock);
        if (!started) return;
        mask = captureMask;
        if (rt.opticalReference) {
            // An optical reference sample restarts the whole period: clock, window and sums go
            // together, since the sums are later divided by the window count.
            startTick = win32::GetTickCount();
            windowCount = 0;
            std::fill(std::begin(fieldSums), std::end(fieldSums), 0.0);
            guard.unlock();
            return logRow(rt);
        }
        if (!usable(rt)) {
            started = false;
            guard.unlock();
            if (ledHolder) ledHolder->setStatus1();
            return setEvent();
        }
    }
    const uint32_t m1 = mask.mask1;
    // Integer words: time stamp, operating mode and the two error flags.
    auto index = [&](uint32_t bit) { return static_cast<uint32_t>(std::popcount(m1 & (bit - 1))); };
    auto isInteger = [&](uint32_t i) {
        for (uint32_t bit : {0x1u, 0x2u, 0x800u, 0x1000u})
            if ((m1 & bit) && index(bit) == i) return true;
        return false;
    };
    bool hadSamples = false;
    {
        std::unique_lock<win32::CriticalSection> guard(lock);
        // Samples inside the period are only summed. The first one after it closes the period and
        // is itself neither summed nor put in the window.
        if (win32::TickDiff(win32::GetTickCount(), startTick) < windowLength) {
            for (uint32_t i = 0; i < n; ++i)
                fieldSums[i] += isInteger(i) ? static_cast<double>(words[i]) : static_cast<double>(wordFloat(words[i]));
            pushWindow(rt.x, rt.y, rt.z);
            guard.unlock();
            return logRow(rt);
        }
        hadSamples = windowCount > 0;
        // With an empty window there is nothing to divide by, and the closing sample's own words
        // are stored unchanged.
        if (hadSamples) {
            const double count = windowCount;
            for (uint32_t i = 0; i < n; ++i) {
                if (i == 0 && (m1 & 0x1)) continue;
                if ((m1 & 0x2) && i == index(0x2)) continue;
                const double mean = fieldSums[i] / count;
                // The cast cuts off the fraction, so an error flag ends up 1 only if it was set in
                // each summed sample: 9 of 10 gives 0.9 and is stored as 0.
                if (isInteger(i)) words[i] = static_cast<uint32_t>(mean) != 0 ? 1u : 0u;
                else words[i] = floatWord(static_cast<float>(mean));
            }
            // These overwrite the plain means from the loop above. In this mode the windows hold
            // x, y and z, not the angles and distance of mode 14.
            if (m1 & 0x2000) words[index(0x2000)] = floatWord(static_cast<float>(filteredMean(windowA, validA.get(), windowCount, filterKind)));
            if (m1 & 0x4000) words[index(0x4000)] = floatWord(static_cast<float>(filteredMean(windowB, validB.get(), windowCount, filterKind)));
            if (m1 & 0x8000) words[index(0x8000)] = floatWord(static_cast<float>(filteredMean(windowC, validC.get(), windowCount, filterKind)));
        }
    }
    if (hadSamples) logLineEnd();
    writeSlot(words, n);
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        // One start yields one averaged sample; the next period waits until `started` is set
        // again. Sums and window are emptied so that it begins from zero.
        started = false;
        windowCount = 0;
        std::fill(std::begin(fieldSums), std::end(fieldSums), 0.0);
        // The result is not needed: the LEDs go idle and the event is signalled after each period,
        // whether or not the target is reached.
        completeIfDone(false);
    }
    ledsIdle();
    setEvent();
}

}  // namespace TVNSVII
