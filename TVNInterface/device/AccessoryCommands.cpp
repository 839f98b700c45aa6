// The facade's accessory commands: probe measures and scans checked here and posted to the task
// manager, whose procedures and the sample processing do the measuring; the software trigger of
// the probe and the tracker's TTL trigger.
#include <cstdint>
#include <mutex>

#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "PrmFileReader/SoftwareSettings.h"
#include "device/ErrorMessages.h"
#include "device/Logger.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

// Both ends are allowed: 500 and 2000 pass, 499 and 2001 are out of range.
constexpr int kMinMeasureMs = 500, kMaxMeasureMs = 2000;
constexpr int32_t kInspectMs = 750;
constexpr int kTTLAccepted = 1;

bool isTrackingSensor(int32_t model) { return model == TVN_PNT || model == TVN_PNT2; }

}  // namespace

#define TVN_ENTERED() TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.")

bool CTVNSVIIDevice::probePresent() const {
    // setModel changes the accessory flags under this same lock. The answer is a snapshot: the
    // flag may change as soon as the lock is released.
    std::lock_guard<win32::CriticalSection> guard(*lock);
    return probeActive;
}

// Returns the first obstacle found, with the code of probeReadiness passed on unchanged. The
// virtual level counts only when it is applied and not yet done.
int CTVNSVIIDevice::accessoryReadiness() {
    if (const int code = probeReadiness()) return code;
    if (taskManager->isVirtualLevelApplied() && !taskManager->isVirtualLevelDone())
        return TVN_ERR_VIRTUAL_LEVEL_NOT_DONE;
    return TVN_OK;
}

bool CTVNSVIIDevice::isHeadLedProbe() const { return probe && (probe->IsQL3() || probe->IsNX2()); }

// Shared gate of AccMeasure and AccScan; it changes nothing itself, so a refused call leaves data
// and tasks alone. Head-LED and KV3 probes must also pass accessoryReadiness, while other probes
// are checked for time and calibration alone. Callers must have tested taskManager for null.
int CTVNSVIIDevice::measureReadiness(int timeMs) {
    if (timeMs < kMinMeasureMs || timeMs > kMaxMeasureMs) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (isHeadLedProbe() || (probe && probe->IsKV3())) {
        if (const int code = accessoryReadiness()) return code;
    }
    // A calibration that runs refuses the post: it is not aborted nor its data reset for it.
    if (taskManager->isCalibrationActive()) return TVN_ERR_CALIBRATION_ONGOING;
    return TVN_OK;
}

// A head-LED probe gets the measure task at once; other probes also have their button trigger
// armed in sub mode 1. The function try block covers the whole body, so an exception becomes a
// return code and does not reach the caller.
int CTVNSVIIDevice::AccMeasure(int timeMs, bool flag) try {
    TVN_ENTERED();
    if (!taskManager || !dataCollection || !probePresent()) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    if (const int code = measureReadiness(timeMs)) return code;
    const bool headLed = isHeadLedProbe();
    // The task's parameters as two integers: 750 ms with the flag set gives {750, 1}.
    const int32_t record[2] = {timeMs, flag ? 1 : 0};
    if (headLed) {
        dataCollection->resetCollection();
        taskManager->AbortTask();
        return post(TASK_ACC_MEASURE, record);
    }
    int subMode = 0;
    // A repeated call ends here before the reset and the abort, so the waiting measurement and its
    // data survive.
    if (taskManager->getButtonTriggerMode(subMode) && subMode == 1) return TVN_OK;  // already armed
    dataCollection->resetCollection();
    taskManager->AbortTask();
    taskManager->enableButtonTrigger();
    taskManager->setButtonTriggerSubMode(1);
    return post(TASK_ACC_MEASURE, record);
} catch (...) {
    return unexpectedFailure();
}

// Takes no time from the caller: it posts a scan task with a fixed 750 ms and flag 0, after
// enabling the button trigger in sub mode 0. Probes other than a KV3 are turned away before
// anything else is checked.
int CTVNSVIIDevice::AccInspect() try {
    TVN_ENTERED();
    if (!probe || !probe->IsKV3()) {
        TVN_LOG(GetDeviceLogger(), LOG_INF, L"Exired: Feature not supported.");
        return TVN_ERR_FEATURE_UNSUPPORTED;
    }
    const int32_t record[2] = {kInspectMs, 0};
    if (!taskManager || !dataCollection) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    if (const int code = accessoryReadiness()) return code;
    if (taskManager->isCalibrationActive()) return TVN_ERR_CALIBRATION_ONGOING;
    dataCollection->resetCollection();
    taskManager->enableButtonTrigger();
    taskManager->setButtonTriggerSubMode(0);
    return post(TASK_ACC_SCAN, record);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::AccScan(int timeMs, bool flag, void (*callback)(void*, void*), void* user) try {
    TVN_ENTERED();
    if (!taskManager || !dataCollection) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    if (const int code = measureReadiness(timeMs)) return code;
    const bool headLed = isHeadLedProbe();
    const int32_t record[2] = {timeMs, flag ? 1 : 0};
    dataCollection->resetCollection();
    taskManager->disableButtonTrigger();
    // Sub mode 2 also means that a later AccMeasure does not take its "already armed" exit.
    taskManager->setButtonTriggerSubMode(2);
    // A head-LED probe has its current task aborted, and its scan goes straight to SetTask
    // together with callback and user. Other probes go through post with the record alone.
    if (headLed) {
        taskManager->AbortTask();
        return taskManager->SetTask(TASK_ACC_SCAN, record, callback, user);
    }
    return post(TASK_ACC_SCAN, record);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::QLScan(bool ask, void (*callback)(void*, void*), void* user) try {
    TVN_ENTERED();
    bool scanner;
    {
        // The flag is copied in a block of its own so that the lock is free again before the
        // message box below, which waits for the user.
        std::lock_guard<win32::CriticalSection> guard(*lock);
        scanner = scannerActive;
    }
    if (!taskManager || !dataCollection || !scanner) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    // With ask false, a measurement in progress is not asked about and its data are reset further
    // down. With ask true, an answer other than Yes leaves it untouched.
    if (ask && !dataCollection->isIdle()) {
        const int answer = win32::MessageBoxW(nullptr, StringTableText(TVN_ASK_STOP_MEASUREMENT), L"TVN Error Message",
                                              win32::MB_YESNO);
        if (answer != win32::IDYES) return TVN_ERR_OTHER_MEASUREMENT_ONGOING;
    }
    const bool ql3 = probe && probe->IsQL3();
    // A QL3 scan needs a callback unless the settings file has switched this feature on.
    if (ql3 && !callback && !isFeatureEnabled(kQuibbonInitialization)) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // The other probe kinds skip this check. It is probeReadiness alone, so an unfinished virtual
    // level does not stop this scan.
    if (ql3 || (probe && probe->IsKV3())) {
        if (const int code = probeReadiness()) return code;
    }
    if (ql3 && !taskManager->isQuarlLinkUp()) return TVN_ERR_SCANNER_LINK_DOWN;
    dataCollection->resetCollection();
    return taskManager->SetTask(TASK_QL_SCAN, nullptr, callback, user);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::TriggerProbe() try {
    TVN_ENTERED();
    if (!sampler || !taskManager) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    // The running task decides what a trigger means: a measure or button wait is passed to the
    // task manager, whose result is returned, while a scan just gets a flag set and the call
    // succeeds at once.
    switch (taskManager->getCurrentTask()) {
    case TASK_ACC_MEASURE:
    case TASK_BUTTON_TRIGGER_WAIT:
        return taskManager->TriggerProbe();
    case TASK_QL_SCAN:
        taskManager->setScanTriggered(true);
        return TVN_OK;
    default:
        return TVN_ERR_SINGLE_POINT_MODE_DISABLED;
    }
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::startTTL() try {
    TVN_ENTERED();
    if (!tracker) return TVN_ERR_NOT_INITIALIZED;
    if (const int code = readinessCode(Readiness::TrendOnly)) return code;
    // The tracking sensors need no tracker command here, so success is reported without one.
    // Readiness is tested first and can still refuse them.
    if (isTrackingSensor(currentAccessoryModel())) return TVN_OK;
    return tracker->StartTTLTrigger(1) == kTTLAccepted ? TVN_OK : TVN_ERR_TRIGGER_MODE_701;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::stopTTL() try {
    TVN_ENTERED();
    if (!tracker || !dataCollection) return TVN_ERR_NOT_INITIALIZED;
    // A running measurement is stopped before the trigger is switched off.
    if (!dataCollection->isIdle()) stopMeasure();
    int result = TVN_OK;
    // For a tracking sensor the && stops before StartTTLTrigger, and the result stays TVN_OK.
    if (!isTrackingSensor(currentAccessoryModel()) && tracker->StartTTLTrigger(0) != kTTLAccepted)
        result = TVN_ERR_TRIGGER_MODE_702;
    // Done even when the tracker refused, so no old stamp remains; the refusal is still returned.
    dataCollection->resetTriggerStamp();
    return result;
} catch (...) {
    return unexpectedFailure();
}

bool CTVNSVIIDevice::isTTLMode() try {
    TVN_ENTERED();
    return tracker && tracker->IsTTLMode() == 1;
} catch (...) {
    // A bool has no room for an error code, so the failure is reported through the call and the
    // answer is false.
    unexpectedFailure();
    return false;
}

bool CTVNSVIIDevice::ScanReady() try {
    TVN_ENTERED();
    return taskManager && taskManager->ScanReady();
} catch (...) {
    unexpectedFailure();
    return false;
}

bool CTVNSVIIDevice::isScanning() const try {
    TVN_ENTERED();
    return taskManager && taskManager->isScanning();
} catch (...) {
    const_cast<CTVNSVIIDevice*>(this)->unexpectedFailure();
    return false;
}

}  // namespace TVNSVII
