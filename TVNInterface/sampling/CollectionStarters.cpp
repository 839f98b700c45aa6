// The starters of every collection mode, the software trigger and the controller-side capture.
// Every check returns before anything changes, in the order given; the measurement starters
// check before they reset. Software starters clear controllerCapture, so that stop and trigger
// take their controller branches only for a capture set up by startKernelCapture.
#include <algorithm>
#include <bit>
#include <new>

#include "PrmFileReader/SoftwareSettings.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {

// Puts the mode, target count, buffer, mask and window fields of a collection in place, after
// which triggerCollection sets it going where the mode needs a trigger. Software starters take
// sampleLock first and lock second, and that order has to hold throughout. Capture starters with a
// buffer refuse to replace an active collection, while measurement starters call resetCollection
// and take over. prepare() marks a collection as running but not started. startKernelCapture
// instead programs a task on the controller, holds lock only for short field accesses, and sets
// its mode once the task and any motion have been accepted.
constexpr int32_t kFeatureExternalPntTrigger = 1;  // "External PNT Triggering"
constexpr int32_t kSimEventRate = 2;               // the controller latches at a rate
constexpr uint32_t kTaskRunning = 1;
constexpr uint32_t kTaskStored = 3;
// Size that startCaptureByRate reserves for each sample in record mode, so 100 samples take 2800
// bytes.
constexpr uint32_t kRateRecordBytes = 28;

bool emptyMask(TCKDATAMASK mask) { return mask.mask1 == 0 && mask.mask2 == 0; }
// Both ends are accepted. The upper bound also keeps rate * 1000 in startCapture at 1,500,000 or
// less, well inside 32 bits.
bool inRate(uint32_t rate) { return rate >= 1 && rate <= 1500; }

}  // namespace

// Gives the number of words one sample takes in the capture buffer. A bit of mask1 counts as one
// word, while bits 8 to 12 of mask2 stand for groups of 6, 3, 2, 9 and 12 words. With mask1 = 0x7
// and mask2 = 0x101 the result is 3 + 1 + 6 = 10. Bits of mask2 above 17 add nothing.
uint32_t CDataCollection::countMaskWords(TCKDATAMASK mask) {
    uint32_t n = static_cast<uint32_t>(std::popcount(mask.mask1));
    n += static_cast<uint32_t>(std::popcount(mask.mask2 & 0x3E0FFu));  // bits 0..7 and 13..17
    if (mask.mask2 & 0x100) n += 6;
    if (mask.mask2 & 0x200) n += 3;
    if (mask.mask2 & 0x400) n += 2;
    if (mask.mask2 & 0x800) n += 9;
    if (mask.mask2 & 0x1000) n += 12;
    return n;
}

// Translates mask1 into the controller's channel bits and counts the channels taken over. Both
// outputs are added to, not set, so the caller must pass them in as zero. Bits without a
// counterpart are dropped and not counted, and mask2 is not looked at. For mask1 = 0x31 the result
// is 0x1 | 0x40 | 0x80 = 0xC1 with a count of 3.
void CDataCollection::mapKernelDataMask(TCKDATAMASK mask, uint32_t& controllerMask, uint32_t& count) {
    // Pairs of a bit in mask1 and its place in the controller mask. The targets must stay clear of
    // bits 0 to 3 and 21 to 26, which are passed through unchanged, or two channels would fall on
    // one bit and the count would exceed the bits set.
    static constexpr uint32_t kMoved[8][2] = {{0x10, 0x40},    {0x20, 0x80},    {0x40, 0x100},
                                              {0x80, 0x200},   {0x100, 0x400},  {0x200, 0x8000},
                                              {0x400, 0x10000}, {0x800, 0x100000}};
    for (uint32_t bit = 0x1; bit <= 0x8; bit <<= 1)
        if (mask.mask1 & bit) controllerMask |= bit, ++count;
    for (const auto& m : kMoved)
        if (mask.mask1 & m[0]) controllerMask |= m[1], ++count;
    for (uint32_t bit = 1u << 21; bit <= (1u << 26); bit <<= 1)
        if (mask.mask1 & bit) controllerMask |= bit, ++count;
}

// ---------------------------------------------------------------------------------------------
// Capture starters

int CDataCollection::startCaptureWithoutData(int modeArg, void*& event) {
    // This starter has no idle check, so it takes over from whatever mode is set. With a null
    // buffer, zero words per sample and a target of 0, nothing here gives a consumer a place to
    // store data; the caller gets only the completion event.
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    if (modeArg != TCK_CAPTURE_EVENT) return TVN_ERR_COLLECTION_MODE_UNKNOWN;
    std::lock_guard<win32::CriticalSection> guard(lock);
    windowLength = 0;
    windowCount = 0;
    prepare();
    controllerCapture = false;
    wordsPerSample = 0;
    captureBuffer = nullptr;
    mode = TCK_CAPTURE_EVENT;
    targetCount = 0;
    captureInterval = 0.0f;
    captureMask = {65535, 0};
    handOutEvent(event);
    return TVN_OK;
}

int CDataCollection::startCaptureByRate(int modeArg, GDATCAP_TYPE* buffer, TCKDATAMASK mask, uint32_t count,
                                        int32_t pointer, float a, float b, uint32_t rate, void*& event) {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    if (!buffer) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (emptyMask(mask)) return TVN_ERR_COLLECTION_PARAMETER_470;
    if (count == 0) return TVN_ERR_COLLECTION_PARAMETER_471;
    if (!inRate(rate)) return TVN_ERR_COLLECTION_PARAMETER_473;
    std::lock_guard<win32::CriticalSection> guard(lock);
    // The idle check is made under lock, together with the writes that follow, so that two callers
    // cannot both find the mode idle and set up over each other.
    if (mode != TCK_CAPTURE_IDLE) return TVN_ERR_COLLECTION_ONGOING;
    if (modeArg != TCK_CAPTURE_RATE && modeArg != TCK_CAPTURE_RATE_RECORD) return TVN_ERR_COLLECTION_MODE_UNKNOWN;
    if (modeArg == TCK_CAPTURE_RATE_RECORD) {
        // The records must exist before the collection goes on: a product beyond 32 bits or
        // a refused allocation is a size out of range.
        const uint64_t bytes = uint64_t{count} * kRateRecordBytes;
        // The product is formed in 64 bits, so it cannot wrap before the comparison. A count of
        // 153,391,689 gives 4,294,967,292 bytes and passes; one more sample exceeds UINT32_MAX and
        // is refused.
        if (bytes > UINT32_MAX) return TVN_ERR_DATA_SIZE_OUT_OF_RANGE;
        // Swapping with an empty vector releases the old storage before the new block is
        // requested, so both never have to fit in memory at once. If the allocation then fails,
        // rateRecords is left empty and the mode is still idle.
        std::vector<uint8_t>().swap(rateRecords);
        try {
            rateRecords.assign(static_cast<size_t>(bytes), 0);
        } catch (const std::bad_alloc&) {
            return TVN_ERR_DATA_SIZE_OUT_OF_RANGE;
        }
    }
    wordsPerSample = countMaskWords(mask);
    captureBuffer = buffer;
    targetCount = count;
    mode = modeArg;
    prepare();
    controllerCapture = false;
    captureInterval = static_cast<float>(rate);
    ratePointer = pointer;
    // The first factor is scaled on the way in, so an argument of 25 is kept as 2.5, while b is
    // stored as given.
    rateA = a * 0.1f;
    rateB = b;
    handOutEvent(event);
    return TVN_OK;
}

int CDataCollection::startCaptureByPeriod(int modeArg, GDATCAP_TYPE* buffer, TCKDATAMASK mask, uint32_t count,
                                          uint32_t period, void*& event) {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    if (!buffer) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (emptyMask(mask)) return TVN_ERR_COLLECTION_PARAMETER_470;
    if (count == 0) return TVN_ERR_COLLECTION_PARAMETER_471;
    if (modeArg != TCK_CAPTURE_AVERAGED_PERIOD && modeArg != TCK_CAPTURE_PERIOD &&
        modeArg != TCK_CAPTURE_TIME_INTERVAL && modeArg != TCK_CAPTURE_RATE_FILTERED)
        return TVN_ERR_COLLECTION_MODE_UNKNOWN;
    // Only the averaged mode limits the period, to 1 through 10, which gives a windowLength of
    // 1000 to 10000 below.
    if (modeArg == TCK_CAPTURE_AVERAGED_PERIOD && (period < 1 || period > 10))
        return TVN_ERR_COLLECTION_PARAMETER_473;
    std::lock_guard<win32::CriticalSection> guard(lock);
    // Like the other capture starters it leaves a running collection alone.
    if (mode != TCK_CAPTURE_IDLE) return TVN_ERR_COLLECTION_ONGOING;
    // The two window modes add up into fieldSums, so sums left from an earlier collection have to
    // be zeroed before samples arrive. The other two modes use neither the window length nor the
    // sums here.
    if (modeArg == TCK_CAPTURE_AVERAGED_PERIOD || modeArg == TCK_CAPTURE_PERIOD) {
        windowLength = period * 1000;
        std::fill(std::begin(fieldSums), std::end(fieldSums), 0.0);
    }
    prepare();
    controllerCapture = false;
    wordsPerSample = countMaskWords(mask);
    captureBuffer = buffer;
    mode = modeArg;
    targetCount = count;
    captureMask = mask;
    windowCount = 0;
    captureInterval = static_cast<float>(period);
    handOutEvent(event);
    return TVN_OK;
}

int CDataCollection::startCaptureByDistance(int modeArg, GDATCAP_TYPE* buffer, TCKDATAMASK mask, uint32_t count,
                                            float step, void*& event) {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    if (!buffer) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (emptyMask(mask)) return TVN_ERR_COLLECTION_PARAMETER_470;
    if (count == 0) return TVN_ERR_COLLECTION_PARAMETER_471;
    // Written as a negated range so that a NaN step is refused too: both comparisons are false for
    // NaN, and a plain test for too small or too large would let it through.
    if (!(step >= 1.0f && step <= 1500.0f)) return TVN_ERR_COLLECTION_PARAMETER_473;
    std::lock_guard<win32::CriticalSection> guard(lock);
    if (mode != TCK_CAPTURE_IDLE) return TVN_ERR_COLLECTION_ONGOING;
    if (modeArg != TCK_CAPTURE_DISTANCE) return TVN_ERR_COLLECTION_MODE_UNKNOWN;
    wordsPerSample = countMaskWords(mask);
    captureBuffer = buffer;
    targetCount = count;
    prepare();
    controllerCapture = false;
    mode = TCK_CAPTURE_DISTANCE;
    captureInterval = step;
    captureMask = mask;
    handOutEvent(event);
    return TVN_OK;
}

int CDataCollection::startCapture(int modeArg, GDATCAP_TYPE* buffer, TCKDATAMASK mask, float a, float b,
                                  uint32_t count, uint32_t rate, int32_t pointer, void*& event) {
    // startCaptureByRate takes sampleLock again further down while it is still held here, as
    // resetCollection does for the measurement starters. This works because a Win32 critical
    // section may be entered again by the thread that owns it.
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    // Cleared before the checks, so a caller that ignores the error code finds null and not a
    // stale handle.
    event = nullptr;
    if (!buffer) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (emptyMask(mask)) return TVN_ERR_COLLECTION_PARAMETER_470;
    // An early answer only. isIdle() releases lock before it returns, so the mode is tested again
    // below under the guard that also covers the writes.
    if (!isIdle()) return TVN_ERR_COLLECTION_ONGOING;
    switch (modeArg) {
    case TCK_CAPTURE_CONTROLLER: return TVN_ERR_COLLECTION_MODE_UNSUPPORTED;
    case TCK_CAPTURE_AVERAGED_PERIOD: case TCK_CAPTURE_PERIOD: case TCK_CAPTURE_TIME_INTERVAL:
    case TCK_CAPTURE_RATE_FILTERED:
        if (count == 0) return TVN_ERR_COLLECTION_PARAMETER_471;
        if (!inRate(rate)) return TVN_ERR_COLLECTION_PARAMETER_473;
        break;
    case TCK_CAPTURE_DISTANCE:
        if (count == 0) return TVN_ERR_COLLECTION_PARAMETER_471;
        break;
    // The rate modes are handed over whole, since they need the record storage and the rate fields
    // that only startCaptureByRate sets up. It must be called before lock is taken here, to keep
    // the order of the two locks.
    case TCK_CAPTURE_RATE: case TCK_CAPTURE_RATE_RECORD:
        return startCaptureByRate(modeArg, buffer, mask, count, pointer, a, b, rate, event);
    // An event capture passes without a check of count or rate, so a count of 0 is accepted and
    // becomes the target count.
    case TCK_CAPTURE_EVENT: break;
    default:
        // The measurement and probe modes have their own starters.
        return TVN_ERR_COLLECTION_MODE_UNKNOWN;
    }
    std::lock_guard<win32::CriticalSection> guard(lock);
    if (mode != TCK_CAPTURE_IDLE) return TVN_ERR_COLLECTION_ONGOING;
    wordsPerSample = countMaskWords(mask);
    captureBuffer = buffer;
    targetCount = count;
    captureMask = mask;
    mode = modeArg;
    prepare();
    controllerCapture = false;
    windowCount = 0;
    switch (modeArg) {
    case TCK_CAPTURE_AVERAGED_PERIOD: case TCK_CAPTURE_PERIOD:
        windowLength = rate * 1000;
        std::fill(std::begin(fieldSums), std::end(fieldSums), 0.0);
        captureInterval = static_cast<float>(rate);
        break;
    case TCK_CAPTURE_DISTANCE: captureInterval = a; break;
    case TCK_CAPTURE_EVENT:
        windowLength = 0;
        captureInterval = 0.0f;
        lastStamp = UINT32_MAX;
        if (isFeatureEnabled(kFeatureExternalPntTrigger)) lastEventStamp = lastTrackerTrigger = -1;
        break;
    default: captureInterval = static_cast<float>(rate); break;
    }
    handOutEvent(event);
    return TVN_OK;
}

int CDataCollection::startKernelCapture(int modeArg, TCKDATAMASK mask, GDATCAP_TYPE* buffer, uint32_t count,
                                        uint32_t rate, void*& event) {
    // Builds the controller task in a fixed order: remove the old task, initialise, create, choose
    // the trigger, choose the channels, set the record count, start, and only then move.
    // sampleLock is not taken, and lock is dropped around every controller call, so other threads
    // can read the fields in the meantime.
    if (!buffer) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (emptyMask(mask)) return TVN_ERR_COLLECTION_PARAMETER_470;
    if (count == 0) return TVN_ERR_COLLECTION_PARAMETER_471;
    if (!inRate(rate)) return TVN_ERR_COLLECTION_PARAMETER_473;
    if (!tracker) return TVN_ERR_COLLECTION_START_FAILED;
    if (!isIdle()) return TVN_ERR_COLLECTION_ONGOING;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        wordsPerSample = 0;
    }
    if (modeArg != TCK_CAPTURE_CONTROLLER) return TVN_ERR_COLLECTION_MODE_UNKNOWN;
    SIMMGRLEVEL0* manager = tracker->GetSimManager();
    if (!manager) return TVN_ERR_COLLECTION_START_FAILED;
    uint32_t task = 0;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        task = controllerTask;
    }
    // Zero means that no task exists. The local copy is zeroed after the deletion so that keepTask
    // stores 0 if Init fails, and the id of a deleted task does not stay behind in controllerTask.
    if (task) {
        manager->DeleteSimTask(task);
        task = 0;
    }
    auto keepTask = [&] {
        std::lock_guard<win32::CriticalSection> guard(lock);
        controllerTask = task;
    };
    if (!manager->Init()) return keepTask(), TVN_ERR_COLLECTION_INIT_FAILED;
    if (!manager->CreateSimTask(&task)) return keepTask(), TVN_ERR_COLLECTION_SETUP_FAILED;
    // The id is stored as soon as the task exists. If a later step fails, the next start finds it
    // in controllerTask and deletes it.
    keepTask();
    if (!manager->SelectTrigEvent(task, kSimEventRate, rate)) return TVN_ERR_COLLECTION_MODE_FAILED;
    uint32_t controllerMask = 0, words = 0;
    mapKernelDataMask(mask, controllerMask, words);
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        // This is the number of channels the controller accepted, not the result of
        // countMaskWords. triggerCollection multiplies it by targetCount to limit how much it
        // retrieves.
        wordsPerSample = words;
    }
    if (!manager->SelectStoreChannel(task, TCKDATAMASK{controllerMask, 0})) return TVN_ERR_COLLECTION_CHANNEL_FAILED;
    if (!manager->SetNumDataRecordTobeLatched(task, count)) return TVN_ERR_DATA_SIZE_OUT_OF_RANGE;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        targetCount = count;
    }
    if (!manager->StartSimTask(task)) return TVN_ERR_COLLECTION_START_RETRY;
    int32_t kind = 0;
    float value = 0.0f;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        kind = triggerKind;
        value = triggerValue;
    }
    int moved = 1;
    // Motion comes after StartSimTask, so the task is already started when the tracker is told to
    // move. Kinds 1 and 2 make a relative move in v[1] or v[0], kinds 3 and 4 set one of the two
    // servo velocities, and any other kind starts the capture without motion. The values come from
    // setControllerAction, which therefore has to be called first.
    switch (kind) {
    case 1: { F_VECTOR4 step{}; step.v[1] = value; moved = tracker->MoveRelative(&step); break; }
    case 2: { F_VECTOR4 step{}; step.v[0] = value; moved = tracker->MoveRelative(&step); break; }
    case 3: moved = tracker->SetServoVelocity(value, 0.0f); break;
    case 4: moved = tracker->SetServoVelocity(0.0f, value); break;
    default: break;
    }
    if (!moved) return TVN_ERR_NO_COLLECTION;
    std::lock_guard<win32::CriticalSection> guard(lock);
    captureBuffer = buffer;
    mode = TCK_CAPTURE_CONTROLLER;
    // prepare() is not called for a controller capture, so the counters are cleared here, and
    // running and started keep their values.
    collectedCount = secondCount = 0;
    // From here on stopDataCollection, triggerCollection and getFIFOInformation work with
    // controllerTask. The flag is set last so that a start that failed on the way does not switch
    // them over.
    controllerCapture = true;
    handOutEvent(event);
    return TVN_OK;
}

// ---------------------------------------------------------------------------------------------
// Measurement starters

// What every software point measurement sets up; under `lock`, after the reset.
void CDataCollection::beginPointMeasurement(int32_t pointMode) {
    // The caller must hold lock and must have called resetCollection before, because the reset
    // would put the mode back to idle. Clearing results drops points of the previous measurement
    // that nobody has popped.
    mode = pointMode;
    prepare();
    controllerCapture = false;
    targetCount = 1;
    results.clear();
}

int CDataCollection::startDynaTempMeasure(int value) {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    if (value < 0) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // The reset runs before lock is taken, since it calls the LED holders and the tracker without
    // holding lock. The argument check stands before it, so a bad value leaves the current
    // collection going. Zero is accepted.
    resetCollection();
    std::lock_guard<win32::CriticalSection> guard(lock);
    std::fill(std::begin(meanPosition), std::end(meanPosition), 0.0);
    pointInterval = value;
    beginPointMeasurement(TCK_MEASURE_DYNAMIC_TIME);
    return TVN_OK;
}

int CDataCollection::startDynaDisMeasure(float step) {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    if (step < 0.0f) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    resetCollection();
    std::lock_guard<win32::CriticalSection> guard(lock);
    std::fill(std::begin(meanPosition), std::end(meanPosition), 0.0);
    distanceStep = step;
    beginPointMeasurement(TCK_MEASURE_DYNAMIC_DISTANCE);
    return TVN_OK;
}

int CDataCollection::startRateFilterMeasure(int value) {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    if (value < 0) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    resetCollection();
    std::lock_guard<win32::CriticalSection> guard(lock);
    std::fill(std::begin(meanPosition), std::end(meanPosition), 0.0);
    windowCount = 0;
    // Shares pointInterval with startDynaTempMeasure; the mode decides how the value is to be
    // read.
    pointInterval = value;
    beginPointMeasurement(TCK_MEASURE_RATE_FILTER);
    return TVN_OK;
}

int CDataCollection::startPntDynamicMeasurement() {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    resetCollection();
    std::lock_guard<win32::CriticalSection> guard(lock);
    windowCount = 0;
    beginPointMeasurement(TCK_MEASURE_PNT_DYNAMIC);
    return TVN_OK;
}

int CDataCollection::startSigmaMeasure(uint32_t count, void*& event, int kind) {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    if (count < 1 || count > 10000) return TVN_ERR_COLLECTION_PARAMETER_473;
    if (kind < 1 || kind > 5) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // The reset also clears the completion event, so the caller waiting on the handle given out
    // below does not wake on a signal from an earlier collection.
    resetCollection();
    std::lock_guard<win32::CriticalSection> guard(lock);
    mode = TCK_MEASURE_SIGMA;
    std::fill(std::begin(meanPosition), std::end(meanPosition), 0.0);
    std::fill(std::begin(meanAngles), std::end(meanAngles), 0.0);
    windowCount = 0;
    handOutEvent(event);
    filterKind = kind;
    // All three flags are dropped together, so getSigmaMeasurementFull reports "not finished"
    // until a new result is in. triggerCollection drops them again for each trigger.
    resultValid = resultDone = sampleAccessoryValid = false;
    windowLength = count;
    prepare();
    controllerCapture = false;
    targetCount = 1;
    sigmaPoints.clear();
    meanDeviation = maxDeviation = rmsDeviation = 0.0;
    return TVN_OK;
}

int CDataCollection::startNestReading(int count, void*& event, int kind) {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    // The window length is checked as a signed value, so negative counts are refused before the
    // cast below. The kind has a lower limit only. Apart from its own nestValid and nestDone
    // flags, the reading uses the same mean and deviation fields as the sigma measurement, so
    // either one overwrites the other's result.
    if (count < 10 || count > 1500) return TVN_ERR_NEST_READING_42;
    if (kind < 1) return TVN_ERR_NEST_READING_40;
    resetCollection();
    std::lock_guard<win32::CriticalSection> guard(lock);
    mode = TCK_MEASURE_NEST_READING;
    std::fill(std::begin(meanPosition), std::end(meanPosition), 0.0);
    windowCount = 0;
    handOutEvent(event);
    filterKind = kind;
    nestValid = nestDone = false;
    windowLength = static_cast<uint32_t>(count);
    prepare();
    controllerCapture = false;
    targetCount = 1;
    sigmaPoints.clear();
    meanDeviation = maxDeviation = rmsDeviation = 0.0;
    return TVN_OK;
}

int CDataCollection::startScanDataCollection(bool kv3) {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    resetCollection();
    std::lock_guard<win32::CriticalSection> guard(lock);
    // Decides which store getAvailableSampleCount and dropOldestSample use: scanQueues[1] when
    // set, poseRing otherwise.
    kv3Scan = kv3;
    mode = TCK_COLLECT_SCAN_DATA;
    // Passing false keeps secondCount from the previous collection, while collectedCount starts
    // again at 0.
    prepare(false);
    controllerCapture = false;
    targetCount = 1;
    historyWriteIndex = historyCount = 0;
    lastTrigger = -1;
    poseRing.clear();
    for (auto& q : scanQueues) q.resetSlots();
    poseQueue.clear();
    return TVN_OK;
}

int CDataCollection::startProbeDynamicCollection(bool staticArg, uint32_t source, uint32_t length, void*& event,
                                                 void (*callback)(void*, void*), void* user) {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    resetCollection();
    // The auxiliary event is not touched by resetCollection, so the starters that hand it out or
    // use it reset it themselves.
    if (auxEvent) auxEvent->Reset();
    std::lock_guard<win32::CriticalSection> guard(lock);
    poseSource = source;
    windowLength = length;
    mode = TCK_COLLECT_PROBE_DYNAMIC;
    prepare();
    controllerCapture = false;
    targetCount = 1;
    lastTrigger = -1;
    // The caller gets a plain handle that this object still owns, and null if the event could not
    // be created.
    event = auxEvent.get();
    pointCallback = callback;
    // Set after the reset on purpose: resetCollection reads the old value to decide whether the
    // smoother has to be flushed for the collection that is ending.
    staticProbe = staticArg;
    pointUser = user;
    tipPoints.clear();
    smoothedCount = 0;
    hasKeptPoint = false;
    for (MyKalman1D& f : tipFilters) f.reset();
    if (!staticArg && smoother) smoother->reset();
    return TVN_OK;
}

int CDataCollection::startTriggeredCollection(uint32_t source, uint32_t length, void*& event) {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    resetCollection();
    if (auxEvent) auxEvent->Reset();
    std::lock_guard<win32::CriticalSection> guard(lock);
    poseSource = source;
    windowLength = length;
    mode = TCK_COLLECT_TRIGGERED;
    // secondCount is kept here, unlike in startSwitchedTriggeredCollection, which clears both
    // counters.
    prepare(false);
    controllerCapture = false;
    targetCount = 1;
    lastTrigger = -1;
    event = auxEvent.get();
    calibrationPoses.clear();
    return TVN_OK;
}

void CDataCollection::startSwitchedTriggeredCollection(uint32_t length, uint32_t target) {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    resetCollection();
    if (auxEvent) auxEvent->Reset();
    std::lock_guard<win32::CriticalSection> guard(lock);
    targetCount = target;
    mode = TCK_COLLECT_TRIGGERED;
    prepare();
    controllerCapture = false;
    lastTrigger = -1;
    windowLength = length;
    // Must follow the reset, which clears this flag. Once set, the next reset turns the optical
    // switch back to its startup position, so each switch to measuring below has its counterpart.
    switchedCollection = true;
    triggeredRecords.clear();
    if (tracker) tracker->OpticalSwitchMode(OPTICAL_SWITCH_MEASURE, 1000);
}

void CDataCollection::restartSwitchedTriggeredCollection() {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    uint32_t collected = 0, target = 0, second = 0;
    {
        // The counters are read before the reset and written back at the very end, because
        // prepare() sets both to 0. With 5 and 3 on entry the collection goes on from 4 and 2, so
        // the dropped block is collected again.
        std::lock_guard<win32::CriticalSection> guard(lock);
        // The last block is dropped; a restart before any block stays at 0.
        collected = collectedCount > 0 ? collectedCount - 1 : 0;
        target = targetCount;
        second = secondCount > 0 ? secondCount - 1 : 0;
    }
    resetCollection();
    if (auxEvent) auxEvent->Reset();
    std::lock_guard<win32::CriticalSection> guard(lock);
    mode = TCK_COLLECT_TRIGGERED;
    prepare();
    controllerCapture = false;
    targetCount = target;
    lastTrigger = -1;
    windowLength = 1000;
    switchedCollection = true;
    triggeredRecords.clear();
    if (tracker) tracker->OpticalSwitchMode(OPTICAL_SWITCH_MEASURE, 1000);
    collectedCount = collected;
    secondCount = second;
}

// ---------------------------------------------------------------------------------------------
// Trigger and FIFO information

int CDataCollection::triggerCollection() {
    // Serves two kinds of collection. With a controller capture or a trigger kind set, it works on
    // the controller task and never takes sampleLock; otherwise it starts the software mode that
    // is set up.
    if (!tracker) return TVN_ERR_COLLECTION_NOT_INITIALIZED;
    int32_t kind = 0, current = 0;
    uint32_t task = 0, param = 0;
    GDATCAP_TYPE* buffer = nullptr;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        kind = triggerKind;
        current = mode;
        if (controllerCapture) task = controllerTask;
        param = triggerParam;
        buffer = captureBuffer;
    }
    if (kind != 0 || task != 0) {
        // A kind outside 0 to 4 is ignored without an error. A kind from 1 to 4 combined with a
        // software mode also returns TVN_OK two lines below without starting anything, so software
        // modes need kind 0.
        if (kind < 0 || kind > 4) return TVN_OK;
        if (current == TCK_CAPTURE_IDLE) return TVN_ERR_NO_COLLECTION;
        if (current != TCK_CAPTURE_CONTROLLER || task == 0) return TVN_OK;
        SIMMGRLEVEL0* manager = tracker->GetSimManager();
        if (!manager) return TVN_ERR_COLLECTION_NOT_INITIALIZED;
        SIMTASK status{};
        manager->GetSimTaskStatus(task, &status);
        if (status.state == kTaskRunning) return TVN_ERR_COLLECTION_STARTED;
        // Stored data is fetched only when a motion kind is set. With kind 0 a finished task is
        // started again instead.
        if (kind != 0 && status.state == kTaskStored) {
            // Bounded by the buffer the capture was set up with.
            uint32_t words = 0;
            {
                std::lock_guard<win32::CriticalSection> guard(lock);
                words = targetCount * wordsPerSample;
            }
            // The limit is the smaller of the requested bytes and the set-up size, rounded down to
            // whole 4-byte words. With param = 1002, 100 samples and 3 words each, the smaller of
            // 1002 and 1200 is 1002, and 1000 bytes are retrieved.
            const uint32_t bytes = std::min<uint64_t>(param, uint64_t{words} * 4) & ~3u;
            manager->RetrieveStoredRecord(task, buffer, bytes);
            return TVN_OK;
        }
        if (!manager->StartSimTask(task)) return TVN_ERR_COLLECTION_START_RETRY;
        tracker->TckRemoteTriggerReturn(false);
        return TVN_OK;
    }
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        // The mode is read a second time because it may have changed while this thread waited for
        // sampleLock.
        current = mode;
        if (started) return TVN_ERR_COLLECTION_STARTED;
    }
    switch (current) {
    case TCK_CAPTURE_AVERAGED_PERIOD: case TCK_MEASURE_SIGMA:
    case TCK_MEASURE_NEST_READING: {
        {
            std::lock_guard<win32::CriticalSection> guard(lock);
            if (current == TCK_MEASURE_SIGMA) resultValid = resultDone = sampleAccessoryValid = false;
            if (current == TCK_MEASURE_NEST_READING) nestValid = nestDone = false;
            // Setting started and clearing the window happen under one guard, so a sample cannot
            // be added to sums left from the previous window.
            started = true;
            windowCount = 0;
            startTick = win32::GetTickCount();
            std::fill(std::begin(fieldSums), std::end(fieldSums), 0.0);
            if (current != TCK_CAPTURE_AVERAGED_PERIOD) sigmaPoints.clear();
        }
        // The nest reading switches off only the button LED follow and leaves the LED holder's
        // status alone.
        if (current == TCK_MEASURE_NEST_READING) {
            if (sampler) sampler->setButtonLedFollow(false);
        } else {
            ledsRunning();
        }
        break;
    }
    case TCK_CAPTURE_PERIOD: case TCK_CAPTURE_RATE:
        {
            std::lock_guard<win32::CriticalSection> guard(lock);
            // These two modes only get a new start time. started is not set here, so this call
            // alone does not make the next trigger fail, and a repeated one moves the start time.
            startTick = win32::GetTickCount();
        }
        ledsRunning();
        break;
    case TCK_MEASURE_DYNAMIC_TIME: case TCK_CAPTURE_DISTANCE: case TCK_MEASURE_DYNAMIC_DISTANCE:
    case TCK_CAPTURE_TIME_INTERVAL: case TCK_CAPTURE_RATE_FILTERED: case TCK_MEASURE_RATE_FILTER:
    case TCK_MEASURE_PNT_DYNAMIC:
        {
            std::lock_guard<win32::CriticalSection> guard(lock);
            started = true;
        }
        ledsRunning();
        break;
    case TCK_COLLECT_SCAN_DATA:
        {
            std::lock_guard<win32::CriticalSection> guard(lock);
            started = true;
        }
        if (sampler) sampler->setButtonLedFollow(false);
        break;
    case TCK_COLLECT_TRIGGERED: {
        std::lock_guard<win32::CriticalSection> guard(lock);
        started = true;
        break;
    }
    // Modes without a case, such as the event capture and the dynamic probe collection, accept the
    // trigger and change nothing.
    default: break;
    }
    return TVN_OK;
}

int CDataCollection::getFIFOInformation(FIFO_INFO& info) {
    uint32_t task = 0;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        if (controllerCapture) task = controllerTask;
        // The software counters are the answer unless a controller task can be asked. In that case
        // both fields carry the same stored size.
        info = {collectedCount, secondCount};
    }
    if (task && tracker && tracker->GetSimManager()) {
        uint32_t size = 0;
        tracker->GetSimManager()->ReportStoredRecordSize(task, &size);
        info = {size, size};
    }
    return TVN_OK;
}

}  // namespace TVNSVII
