/*
 * Creates and connects the collection object, ends or pauses what the starters set up, and hands
 * results to callers. Two locks divide the work: sampleLock is the outer one and keeps whole
 * operations apart, lock is the inner one and covers the fields for short stretches. LED and
 * tracker calls in reset, stop and pause are made after lock has been released. Initialize has to
 * run before a collection, because it supplies the tracker, LED holder and sampler and sizes the
 * queues.
 */
#include "sampling/DataCollection.h"

#include <algorithm>
#include <new>
#include <cstring>
#include <string>

#include "TVNSVII/TVNErrorCodes.h"
#include "device/LedStateHolders.h"
#include "sampling/DataSampler.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
constexpr uint32_t kTaskRunning = 1;
}  // namespace

CDataCollection::CDataCollection(int trackerIdArg, unsigned int model, float minAdm)
    : windowA(kWindowSize), windowB(kWindowSize), windowC(kWindowSize), windowRange(kWindowSize),
      windowEl(kWindowSize), windowAz(kWindowSize), validA(new bool[kWindowSize]()),
      validB(new bool[kWindowSize]()), validC(new bool[kWindowSize]()), windowPitch(kWindowSize),
      windowYaw(kWindowSize), windowRoll(kWindowSize), validPitch(new bool[kWindowSize]()),
      validYaw(new bool[kWindowSize]()), validRoll(new bool[kWindowSize]()), minAdmIntensity(minAdm), modelNumber(model),
      trackerId(trackerIdArg) {
    const std::wstring name = L"TVNV7_DATA_COL_" + std::to_wstring(trackerIdArg);
    // Opening comes before creating so that an event already present under this name is shared.
    // For tracker 3 the name is TVNV7_DATA_COL_3. If both attempts fail the pointer stays null,
    // which is why setEvent and resetCollection test it.
    completionEvent = win32::OpenNamedEvent(name);
    if (!completionEvent) completionEvent = win32::CreateNamedEvent(name, true, false);
    sigmaPoints.reserve(kWindowSize);
    auxEvent = win32::CreateEvent(true, false);
    // A refused allocation leaves smoother null instead of throwing, so each use has to test the
    // pointer.
    smoother.reset(new (std::nothrow) PointWindowSmoother(51, 31));
    constexpr float kTipNoise = 0.01f;
    for (MyKalman1D& f : tipFilters) {
        f.reset();
        f.Q = kTipNoise;
        f.R = kTipNoise;
    }
}

CDataCollection::~CDataCollection() {
    completionEvent.reset();
    auxEvent.reset();
    poseRing.clear();
    for (auto& q : scanQueues) q.resetSlots();
    poseQueue.clear();
    // The log files belong to this object, and logMutex keeps the closing apart from a writer that
    // holds it.
    std::lock_guard<std::mutex> guard(logMutex);
    if (dataLog) std::fclose(dataLog);
    if (pntLog) std::fclose(pntLog);
}

int CDataCollection::Initialize(S_SIXDTRACKER* trackerArg, LedStateHolder* led, CDataSampler* samplerArg) {
    // All three pointers are required and are borrowed: the destructor does not delete them, so
    // they must outlive their use here.
    if (!trackerArg || !led || !samplerArg) return TVN_ERR_PARAMETER_INVALID;
    std::lock_guard<win32::CriticalSection> guard(lock);
    tracker = trackerArg;
    ledHolder = led;
    sampler = samplerArg;
    mode = TCK_CAPTURE_IDLE;
    wordsPerSample = 0;
    controllerTask = 0;
    poseHistory.assign(kPoseHistorySize, D_VECTOR8{});
    poseRing.resize(100);
    scanQueues[0].resize(1000);
    // Locking is switched off for every queue but scanQueues[1]. That is the one which
    // popQueuedSample and peekQueuedSample reach without taking lock.
    scanQueues[0].setLocking(false);
    scanQueues[1].resize(2500);
    scanQueues[2].resize(2500);
    scanQueues[2].setLocking(false);
    poseQueue.resize(1600);
    poseQueue.setLocking(false);
    return TVN_OK;
}

// ---------------------------------------------------------------------------------------------
// Shared pieces

void CDataCollection::prepare(bool clearSecond) {
    // Call with lock held. running says that a collection is set up, started that it has been
    // triggered, so a new collection waits for its trigger. The mode and the target count are left
    // to the caller.
    running = true;
    started = false;
    collectedCount = 0;
    if (clearSecond) secondCount = 0;
}

// Hands out the raw handle while the object keeps ownership, so the handle ends with the
// destructor.
void CDataCollection::handOutEvent(void*& event) { event = completionEvent.get(); }

void CDataCollection::setEvent() {
    if (completionEvent) completionEvent->Set();
}

void CDataCollection::ledsIdle() {
    if (sampler) sampler->setButtonLedFollow(true);
    if (ledHolder) ledHolder->setStatus1();
}

void CDataCollection::ledsRunning() {
    if (sampler) sampler->setButtonLedFollow(false);
    if (ledHolder) ledHolder->setStatus3();
}

void CDataCollection::clearWindow() {
    // The windows are overwritten and not emptied, so they keep kWindowSize elements and indexing
    // into them stays valid. Call with lock held.
    for (auto* w : {&windowA, &windowB, &windowC, &windowRange, &windowEl, &windowAz})
        std::fill(w->begin(), w->end(), 0.0);
    for (auto* f : {&validA, &validB, &validC}) std::fill_n(f->get(), kWindowSize, false);
    std::fill(std::begin(fieldSums), std::end(fieldSums), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Reset, stop, pause

int CDataCollection::resetCollection() {
    // Returns the object to idle but keeps the counters, the buffer pointer and the controller
    // task with its flag. Restarting a switched collection relies on a fresh prepare() for the
    // counters, not on this method.
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    lock.Enter();
    lock.Leave();
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        mode = TCK_CAPTURE_IDLE;
        running = false;
        started = false;
        clearWindow();
    }
    ledsIdle();
    if (completionEvent) completionEvent->Reset();
    bool restoreSwitch = false;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        if (staticProbe && smoother) smoother->flush();
        // The flag is copied and cleared under lock, and the tracker is called after the release.
        // A second reset finds it false and does not move the optical switch again.
        restoreSwitch = switchedCollection;
        switchedCollection = false;
    }
    if (restoreSwitch && tracker) tracker->OpticalSwitchMode(OPTICAL_SWITCH_STARTUP, 1000);
    return TVN_OK;
}

int CDataCollection::stopDataCollection() {
    lock.Enter();
    lock.Leave();
    // The controller branch only while a controller capture is set up; a reset keeps it.
    uint32_t task = 0;
    {
        // With no controller capture set up, task stays 0 and the software branch below is taken,
        // even if controllerTask still holds an id.
        std::lock_guard<win32::CriticalSection> guard(lock);
        if (controllerCapture) task = controllerTask;
    }
    if (task == 0) {
        std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
        {
            std::lock_guard<win32::CriticalSection> guard(lock);
            switch (mode) {
            case TCK_CAPTURE_AVERAGED_PERIOD:
                windowCount = 0;
                std::fill(std::begin(fieldSums), std::end(fieldSums), 0.0);
                mode = TCK_CAPTURE_IDLE;
                secondCount = collectedCount = 0;
                break;
            case TCK_MEASURE_NEST_READING:
                // Returns before running, started and the LEDs are touched, so a stop has no
                // effect on this mode. resetCollection does end it.
                return TVN_OK;  // the nest reading goes on
            case TCK_COLLECT_SCAN_DATA:
                // The number of samples taken is saved before the counter is zeroed: after 120
                // samples targetCount is 120 and collectedCount is 0.
                targetCount = collectedCount;
                mode = TCK_CAPTURE_IDLE;
                secondCount = collectedCount = 0;
                break;
            default:
                // The ranges depend on the numeric order of the mode constants, so a new mode must
                // be placed with care. A mode outside both ranges keeps its value and counters but
                // still loses running and started.
                if ((mode >= TCK_CAPTURE_PERIOD && mode <= TCK_CAPTURE_TIME_INTERVAL) ||
                    (mode >= TCK_CAPTURE_RATE_FILTERED && mode <= TCK_MEASURE_PNT_DYNAMIC)) {
                    mode = TCK_CAPTURE_IDLE;
                    secondCount = collectedCount = windowCount = 0;
                }
                break;
            }
            running = false;
            started = false;
        }
        if (ledHolder) ledHolder->setStatus1();
        if (sampler) sampler->setButtonLedFollow(true);
        return TVN_OK;
    }
    auto* manager = tracker ? tracker->GetSimManager() : nullptr;
    if (!manager) return TVN_ERR_COLLECTION_NOT_INITIALIZED;
    SIMTASK status{};
    manager->GetSimTaskStatus(task, &status);
    // A running task is not deleted. The caller gets an error with all fields unchanged and can
    // try again later.
    if (status.state == kTaskRunning) return TVN_ERR_COLLECTION_ABORT_FAILED;
    manager->DeleteSimTask(task);
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        controllerTask = 0;
        controllerCapture = false;
        mode = TCK_CAPTURE_IDLE;
    }
    // The pause of half a second comes after both the deletion and the field updates, with no lock
    // held, so other threads are not blocked by it.
    win32::Sleep(500);
    return TVN_OK;
}

int CDataCollection::pauseMeasure() {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        // Only started is cleared. Mode, window and sums survive, so resumeMeasure carries on
        // where the measurement stopped, whereas a trigger of an averaging mode would begin a new
        // window.
        started = false;
    }
    ledsIdle();
    return TVN_OK;
}

int CDataCollection::resumeMeasure() {
    std::lock_guard<win32::CriticalSection> sampleGuard(sampleLock);
    std::lock_guard<win32::CriticalSection> guard(lock);
    started = true;
    return TVN_OK;
}

void CDataCollection::setControllerAction(float value, uint32_t param, int kind) {
    // Stores what startKernelCapture uses for its motion and triggerCollection for its choice of
    // action; param is the upper limit in bytes for the retrieval. Nothing moves until one of them
    // is called.
    std::lock_guard<win32::CriticalSection> guard(lock);
    triggerValue = value;
    triggerParam = param;
    triggerKind = kind;
}

// ---------------------------------------------------------------------------------------------
// Accessors

bool CDataCollection::isRunning() {
    std::lock_guard<win32::CriticalSection> guard(lock);
    return running;
}

bool CDataCollection::isIdle() {
    std::lock_guard<win32::CriticalSection> guard(lock);
    return mode == TCK_CAPTURE_IDLE;
}

int32_t CDataCollection::getMode() {
    std::lock_guard<win32::CriticalSection> guard(lock);
    return mode;
}

int CDataCollection::getResultCount() { return results.getCount(); }
bool CDataCollection::popMeasurement(D_VECTOR4& out) { return results.popPoint(out); }
bool CDataCollection::popPntDynamicMeasurement(D_VECTOR8& out) { return results.popPntPoint(out); }

int CDataCollection::getAvailableSampleCount() {
    std::lock_guard<win32::CriticalSection> guard(lock);
    return kv3Scan ? scanQueues[1].size() : poseRing.count();
}

void CDataCollection::dropOldestSample() {
    std::lock_guard<win32::CriticalSection> guard(lock);
    if (kv3Scan) {
        // pop needs somewhere to put the sample, and the scratch copy is thrown away.
        D_VECTOR16 scratch;
        scanQueues[1].pop(scratch);
        return;
    }
    poseRing.pop();
}

int CDataCollection::getStoredPoseCount() {
    std::lock_guard<win32::CriticalSection> guard(lock);
    return historyCount;
}

bool CDataCollection::popQueuedSample(D_VECTOR16& out) { return scanQueues[1].pop(out); }
bool CDataCollection::peekQueuedSample(D_VECTOR16& out, int index) { return scanQueues[1].peekAt(index, out); }

bool CDataCollection::peekRingBuffer(D_VECTOR8& out, int i) {
    std::lock_guard<win32::CriticalSection> guard(lock);
    return poseRing.at(out, i);
}

int CDataCollection::getSigmaMeasurementFull(D_VECTOR3& pos, bool& done, bool& valid, double& mean, double& max,
                                             double& rms, D_VECTOR3& angles, bool& accessoryValid) {
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        done = resultDone;
        valid = resultValid;
        accessoryValid = sampleAccessoryValid;
        // Reading uses the result up: a second call reports "not finished" until another
        // measurement completes. The flags are cleared even if the result was done but not valid.
        // On failure pos and angles are left untouched.
        resultDone = resultValid = sampleAccessoryValid = false;
    }
    if (!done || !valid) {
        mean = max = rms = 0.0;
        return done ? TVN_ERR_SINGLE_POINT_NO_DATA : TVN_ERR_SINGLE_POINT_NOT_FINISHED;
    }
    std::lock_guard<win32::CriticalSection> guard(lock);
    pos = {meanPosition[0], meanPosition[1], meanPosition[2]};
    angles = {meanAngles[0], meanAngles[1], meanAngles[2]};
    mean = meanDeviation;
    max = maxDeviation;
    rms = rmsDeviation;
    return TVN_OK;
}

int CDataCollection::getSigmaMeasurement(D_VECTOR3& pos, bool& done, bool& valid, double& mean, double& max,
                                         double& rms) {
    D_VECTOR3 angles;
    bool accessoryValid = false;
    const int code = getSigmaMeasurementFull(pos, done, valid, mean, max, rms, angles, accessoryValid);
    // Unlike the full variant, this one gives the caller a zero position on failure.
    if (code != TVN_OK) pos = {};
    return code;
}

int CDataCollection::getNestReadingResult(D_VECTOR3& pos, bool& done, bool& valid, double& a, double& b,
                                          double& c) {
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        // The nest flags are copied without being cleared, so the result can be read repeatedly
        // until the next start or trigger of a nest reading.
        done = nestDone;
        valid = nestValid;
    }
    if (!done || !valid) {
        a = b = c = 0.0;
        return done ? TVN_ERR_SINGLE_POINT_NO_DATA : TVN_ERR_SINGLE_POINT_NOT_FINISHED;
    }
    std::lock_guard<win32::CriticalSection> guard(lock);
    pos = {meanPosition[0], meanPosition[1], meanPosition[2]};
    a = meanDeviation;
    b = maxDeviation;
    c = rmsDeviation;
    resultDone = resultValid = false;
    return TVN_OK;
}

void CDataCollection::takeTriggeredRecords(std::vector<TriggeredRecord>& out) {
    std::lock_guard<win32::CriticalSection> guard(lock);
    // The records are copied and cleared under one guard, so none can be added in between and
    // lost. The address test skips a pointless self-copy; in that case the caller's vector ends up
    // empty.
    if (&out != &triggeredRecords) out = triggeredRecords;
    triggeredRecords.clear();
}

uint32_t CDataCollection::getTriggeredRecordCount() {
    std::lock_guard<win32::CriticalSection> guard(lock);
    return static_cast<uint32_t>(triggeredRecords.size());
}

}  // namespace TVNSVII
