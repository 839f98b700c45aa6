/*
 * Stands between callers and the device's data collection for captures, pausing, logging and the
 * external trigger. Each of these calls first asks guarded whether the device parts it needs
 * exist, answers TVN_ERR_NOT_INITIALIZED if not, and then forwards to dataCollection. The capture
 * overloads also run opticalRule in between, so the optics are switched before the capture starts.
 * All of them work on the one shared device object, and an exception ends in unexpectedFailure,
 * which turns it into a return code.
 */
#include "TVNSVII/DevController.h"

#include "TVNSVII/TVNErrorCodes.h"
#include "device/Logger.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskCodes.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

constexpr uint32_t kRateFilteredMask1 = 29;
// Passed to the tracker's OpticalSwitchMode as its time argument; opticalRule does not wait by
// itself.
constexpr uint32_t kOpticalSwitchMs = 1000;

}  // namespace

// The argument is a set of bits and all requested conditions must hold: D | T needs both
// dataCollection and taskManager. L asks for an open link plus sampler, task manager and tracker,
// and LP adds the parameter manager. F asks for five parts but not for an open link, so it does
// not replace L or LP. The test takes no lock; it tells what is present at the time of the call.
bool CDevController::guarded(uint32_t guards) const {
    if (!device) return false;
    const CTVNSVIIDevice& d = *device;
    const bool linked = d.linkOpen && d.sampler && d.taskManager && d.tracker;
    if ((guards & S) && !d.sampler) return false;
    if ((guards & T) && !d.taskManager) return false;
    if ((guards & D) && !d.dataCollection) return false;
    if ((guards & K) && !d.tracker) return false;
    if ((guards & L) && !linked) return false;
    if ((guards & LP) && !(linked && d.prmManager)) return false;
    if ((guards & F) && !(d.sampler && d.taskManager && d.tracker && d.prmManager && d.ftpManager)) return false;
    return true;
}

// Every member fails before it uses a missing device, so a caught exception always has one.
int CDevController::unexpectedFailure() noexcept {
    // Runs inside the catch handlers, hence noexcept. A null device gives the same code as a
    // failed guard.
    return device ? device->unexpectedFailure() : TVN_ERR_NOT_INITIALIZED;
}

// Switches the optics to measuring for the six listed modes and leaves them alone for the others.
// It dereferences device, so callers must have passed a guard first. The tracker is tested here
// because guard D does not cover it; without a tracker the switch is skipped and the capture still
// goes ahead.
void CDevController::opticalRule(TCK_CAPTUREMODE mode) const {
    switch (mode) {
    case TCK_MEASURE_DYNAMIC_TIME: case TCK_CAPTURE_DISTANCE: case TCK_MEASURE_DYNAMIC_DISTANCE:
    case TCK_CAPTURE_TIME_INTERVAL: case TCK_CAPTURE_RATE_FILTERED: case TCK_MEASURE_RATE_FILTER:
        if (device->tracker) device->tracker->OpticalSwitchMode(OPTICAL_SWITCH_MEASURE, kOpticalSwitchMs);
        break;
    default: break;
    }
}

// The try block spans the whole function, so exceptions from the guard and the optical switch are
// turned into a code as well.
int CDevController::TrackerCapturingOperation(TCK_CAPTUREMODE mode, void*& event) try {
    if (!guarded(D)) return TVN_ERR_NOT_INITIALIZED;
    opticalRule(mode);
    return device->dataCollection->startCaptureWithoutData(mode, event);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::TrackerCapturingOperation(TCK_CAPTUREMODE mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask,
                                              uint32_t count, int32_t pointer, float a, float b, uint32_t rate,
                                              void*& event) try {
    if (!guarded(D)) return TVN_ERR_NOT_INITIALIZED;
    opticalRule(mode);
    return device->dataCollection->startCaptureByRate(mode, buffer, mask, count, pointer, a, b, rate, event);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::TrackerCapturingOperation(TCK_CAPTUREMODE mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask,
                                              uint32_t count, uint32_t period, void*& event) try {
    if (!guarded(D)) return TVN_ERR_NOT_INITIALIZED;
    // The rate-filtered mode takes exactly one mask: mask1 of 29 with mask2 of 0. A mask1 of 28,
    // or 29 with mask2 of 1, is refused. The test stands before opticalRule, so a refused request
    // leaves the optics as they were.
    if (mode == TCK_CAPTURE_RATE_FILTERED && (mask.mask1 != kRateFilteredMask1 || mask.mask2 != 0))
        return TVN_ERR_CAPTURE_MASK;
    opticalRule(mode);
    return device->dataCollection->startCaptureByPeriod(mode, buffer, mask, count, period, event);
} catch (...) {
    return unexpectedFailure();
}

// Differs from the overload by period only in the type of the fifth argument, float against
// uint32_t. A plain int or a double there is ambiguous, so callers must pass the exact type.
int CDevController::TrackerCapturingOperation(TCK_CAPTUREMODE mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask,
                                              uint32_t count, float step, void*& event) try {
    if (!guarded(D)) return TVN_ERR_NOT_INITIALIZED;
    opticalRule(mode);
    return device->dataCollection->startCaptureByDistance(mode, buffer, mask, count, step, event);
} catch (...) {
    return unexpectedFailure();
}

// Mask and buffer are swapped against the overload by period, and that order alone selects the
// kernel capture.
int CDevController::TrackerCapturingOperation(TCK_CAPTUREMODE mode, TCKDATAMASK mask, GDATCAP_TYPE* buffer,
                                              uint32_t count, uint32_t rate, void*& event) try {
    if (!guarded(D)) return TVN_ERR_NOT_INITIALIZED;
    opticalRule(mode);
    return device->dataCollection->startKernelCapture(mode, mask, buffer, count, rate, event);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::TrackerFIFOinformation(FIFO_INFO& info) try {
    if (!guarded(D)) return TVN_ERR_NOT_INITIALIZED;
    return device->dataCollection->getFIFOInformation(info);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::pauseMeasure() try {
    if (!guarded(D | T)) return TVN_ERR_NOT_INITIALIZED;
    return device->dataCollection->pauseMeasure();
} catch (...) {
    return unexpectedFailure();
}

int CDevController::resumeMeasure() try {
    if (!guarded(D | T)) return TVN_ERR_NOT_INITIALIZED;
    return device->dataCollection->resumeMeasure();
} catch (...) {
    return unexpectedFailure();
}

int CDevController::SetControllerAction(float value, uint32_t parameter, int kind) try {
    if (!guarded(D)) return TVN_ERR_NOT_INITIALIZED;
    // No result comes back from this call, so TVN_OK means that the action was handed on, not that
    // it took effect.
    device->dataCollection->setControllerAction(value, parameter, kind);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::TrackerStopDataCollection() try {
    if (!guarded(D | T)) return TVN_ERR_NOT_INITIALIZED;
    // The measuring task is aborted before the collection is stopped, and the caller gets the code
    // of the second step.
    device->abortMeasureTask();
    return device->dataCollection->stopDataCollection();
} catch (...) {
    return unexpectedFailure();
}

int CDevController::getSize() try {
    if (!guarded(D)) return TVN_ERR_NOT_INITIALIZED;
    // On success this is the number of results itself, not TVN_OK.
    return device->dataCollection->getResultCount();
} catch (...) {
    return unexpectedFailure();
}

int CDevController::collectDataCollectionData(bool on, uint32_t interval) try {
    // LP does not include dataCollection, so it is tested separately, as in CollectPNTData.
    if (!guarded(LP) || !device->dataCollection) return TVN_ERR_NOT_INITIALIZED;
    device->dataCollection->setDataLog(on, interval);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::CollectPNTData(bool on) try {
    if (!guarded(LP) || !device->dataCollection) return TVN_ERR_NOT_INITIALIZED;
    device->dataCollection->setPntDataLog(on);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::startExternalTrigger(uint32_t count, void*& event, int kind) try {
    if (!guarded(T) || !device->dataCollection || !device->tracker) return TVN_ERR_NOT_INITIALIZED;
    // A running measurement is given up only after a Yes. Any other answer returns before the
    // collection, the trigger or the task is touched.
    if (!device->dataCollection->isIdle()) {
        const int answer = win32::MessageBoxW(
            nullptr, L"Other measurement is on-going. This command will stop the current measurement. Continue?",
            L"TVN Error Message", win32::MB_YESNO);
        if (answer != win32::IDYES) return TVN_ERR_OTHER_MEASUREMENT_ONGOING;
    }
    // The collection is set up before the TTL trigger is switched on, so that a first pulse finds
    // it prepared. The task comes last and its code is the one returned.
    device->dataCollection->startSigmaMeasure(count, event, kind);
    device->tracker->StartTTLTrigger(1);
    return device->taskManager->SetTask(TASK_EXTERNAL_TRIGGER, nullptr, nullptr, nullptr);
} catch (...) {
    return unexpectedFailure();
}

}  // namespace TVNSVII
