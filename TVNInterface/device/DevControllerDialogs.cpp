// The controller's dialog entries and probe tests.
#include <mutex>

#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "device/ErrorMessages.h"
#include "dialogs/AttAngle.h"
#include "dialogs/KvGlbMod.h"
#include "dialogs/QuarlCalibDlg.h"
#include "mfc/Dialog.h"
#include "mfcview/View.h"
#include "KVInterface/TvnKV.h"
#include "sampling/DataSampler.h"
#include "device/LedStateHolders.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"
#include "win32/sync.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {
constexpr uint32_t kBeepWindowMs = 400;
constexpr uint32_t kBeepPauseMs = 5;
}  // namespace

int CDevController::displayAttitudes() try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    const bool kv3 = device->IsKelvane3();
    // The UI lock is taken before the window pointer is read and is held until the window is
    // shown, so code under the same lock cannot remove it in between.
    mfc::UiGuard ui(mfc::UiLock());
    if (!device->attitudeWindow) return TVN_ERR_NOT_INITIALIZED;
    // With other probes nothing is shown and the call still returns TVN_OK.
    if (kv3) device->attitudeWindow->ShowWindow(mfc::SW_SHOW);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::openKVGlbDlg() try {
    if (!guarded(S | T)) return TVN_ERR_NOT_INITIALIZED;
    {
        // Covers just the look at the probe. The modal dialog below runs until the user closes it,
        // and holding the lock that long would stall every other thread that needs it.
        std::lock_guard<win32::CriticalSection> guard(*device->lock);
        if (!device->probeActive || !device->probe) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    }
    // This probe needs no global compensation, so the user gets a warning and the caller gets
    // TVN_OK, not an error.
    if (device->IsKelvane3()) {
        win32::MessageBoxW(nullptr, StringTableText(TVN_ERR_NO_GLOBAL_COMPENSATION_NEEDED), kErrorBoxCaption,
                           win32::MB_ICONWARNING);
        return TVN_OK;
    }
    if (!device->taskManager->isIdle()) return TVN_ERR_TASK_RUNNING;
    mfcview::StartIfDisplay();
    {
        // The inner block destroys the dialog before the compensation flag is cleared, so the
        // dialog's destructor still runs with the flag as the dialog left it.
        CKvGlbMod dialog(device->sampler.get(), device->probe.get(), device->taskManager.get(),
                         device->probe->getProbePRM(), device->taskEvent, nullptr);
        dialog.DoModal();
    }
    device->taskManager->setGlobalCompActive(false);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::openQLCalibDlg() try {
    if (!guarded(S | T)) return TVN_ERR_NOT_INITIALIZED;
    // The conditions are tested in a fixed order, so with a busy task manager and no scanner
    // attached the caller is told about the scanner.
    if (device->currentAccessoryModel() != TVN_QUARL) return TVN_ERR_SCANNER_NOT_DETECTED;
    if (!device->taskManager->isIdle()) return TVN_ERR_TASK_RUNNING;
    if (device->trackerFamily == TRACKER_FAMILY_SV) return TVN_ERR_NOT_SUPPORTED;
    mfcview::StartIfDisplay();
    {
        CQuarlCalibDlg dialog(device, nullptr);
        dialog.SetPrmFolder(device->prmFolder.c_str());
        dialog.DoModal();
    }
    // Runs after the dialog is destroyed, whichever way the user closed it, so a scan started from
    // there does not go on without its window.
    device->taskManager->stopQLScan();
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::openOrdellDlg() try {
    if (!guarded(L)) return TVN_ERR_NOT_INITIALIZED;
    // No dialog is opened and each path returns an error code; the parameter manager only decides
    // which one.
    return device->prmManager ? TVN_ERR_FEATURE_UNSUPPORTED : TVN_ERR_NOT_INITIALIZED;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::XbeeComm(char* data, uint32_t length) try {
    if (!guarded(K)) {
        // Unlike most entries here, a missing tracker is also shown to the user, provided there is
        // a device to show it.
        if (device) device->DisplayTVNErrorMessage(TVN_ERR_NOT_INITIALIZED);
        return TVN_ERR_NOT_INITIALIZED;
    }
    // Null data is accepted with a length of 0 and refused with any other length.
    if (!data && length > 0) return TVN_ERR_PARAMETER_INVALID;
    return device->tracker->XbeeComm(data, length);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::nexilBeepTest() try {
    if (!device || !device->tracker) return TVN_ERR_NOT_INITIALIZED;
    // The command goes out before the clock is looked at, so it is tried at least once. After that
    // it is repeated with 5 ms pauses until one is accepted or 400 ms have passed, which allows
    // roughly 80 tries.
    const uint32_t start = win32::GetTickCount();
    for (;;) {
        if (device->tracker->ProbeDataCollectDoneBeepCmd()) return TVN_OK;
        if (win32::TickDiff(win32::GetTickCount(), start) >= kBeepWindowMs) return TVN_ERR_TIMED_OUT;
        win32::Sleep(kBeepPauseMs);
    }
} catch (...) {
    return unexpectedFailure();
}

int CDevController::nexilLEDTest(int mode) try {
    if (!device || !device->probeLedState) return TVN_ERR_NOT_INITIALIZED;
    ProbeLedStateHolder& holder = *device->probeLedState;
    int code = 0;
    // The test numbers are not the holder's mode numbers: 1 selects setMode2, 2 setMode4 and 3
    // setMode5. Everything else, 0 and negative values included, selects setMode1.
    switch (mode) {
    case 1: code = holder.setMode2(); break;
    case 2: code = holder.setMode4(); break;
    case 3: code = holder.setMode5(); break;
    default: code = holder.setMode1(); break;
    }
    // Any nonzero code from the holder is reduced to this one error, so its own value does not
    // reach the caller.
    return code ? TVN_ERR_NOT_INITIALIZED : TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

}  // namespace TVNSVII
