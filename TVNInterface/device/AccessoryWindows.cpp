// The facade's accessory windows: the attitude-angle window, the stylus dialogs and the
// wireless signal window.
#include <cstdio>

#include "KVInterface/KelvanePRM.h"
#include "KVInterface/TvnKV.h"
#include "PrmFileReader/FTPManager.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "device/Logger.h"
#include "dialogs/AttAngle.h"
#include "dialogs/KelvaneDlg.h"
#include "dialogs/ManageStylusDlg.h"
#include "dialogs/ProbeWirelessStrength.h"
#include "mfcview/View.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"
#include "win32/sync.h"
#include "win32/text.h"

namespace TVNSVII {

namespace {
// Two bits, 0x10 and 0x01, and both must be set: probeReadiness compares the masked status with
// the whole mask, not with zero.
constexpr uint8_t kEncoderIndexFound = 0x11;  // both encoders found their index
constexpr uint32_t kReadinessRetryMs = 2000;
constexpr uint32_t kTriggerSettleMs = 100;  // after the KV3's trigger is stopped

// "Attitude Angles - [Stylus n: <position> <length> mm - <name>]" for the probe's active stylus;
// empty when the probe has no such stylus.
std::string StylusCaption(const CTvnKV& probe) {
    // Without PRM data there is nothing to describe; the empty result tells the callers to leave
    // the window's title as it is.
    const CKelvanePRM* prm = probe.getProbePRM();
    if (!prm) return {};
    int index = 0;
    {
        // The stylus lock covers just the copy of the index and is released before getTipOffsetOEM
        // is called with that copy.
        std::lock_guard<std::mutex> guard(prm->stylusLock());
        index = prm->currentStylus;
    }
    CTipOffset tip;
    if (prm->getTipOffsetOEM(tip, index) != TVN_OK) return {};
    // Kinds other than 1 and 2 are shown as horizontal.
    const char* position = tip.kind == 1 ? "Vertical Bottom" : tip.kind == 2 ? "Vertical Top" : "Horizontal";
    const std::string name = win32::ToUtf8(win32::FromUtf16Field(tip.name, CTipOffset::kNameLength));
    // A longer text is cut to 159 bytes and still terminated. The index counts from 0 but is shown
    // from 1: index 0, kind 2, length 50 and name A give "Attitude Angles - [Stylus 1: Vertical
    // Top 50.000 mm - A]".
    char caption[160];
    std::snprintf(caption, sizeof caption, "Attitude Angles - [Stylus %d: %s %.3f mm - %s]", index + 1, position,
                  double(tip.length), name.c_str());
    return caption;
}

}  // namespace

int CTVNSVIIDevice::displayAttitudes() try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager || !sampler) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    {
        // The device lock guards the test of the probe alone; it is released before the UI lock is
        // taken, so the two are not held together here.
        std::lock_guard<win32::CriticalSection> guard(*lock);
        if (!probeActive || !probe) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    }
    const std::string caption = probe->IsKV3() ? StylusCaption(*probe) : std::string();
    mfcview::StartIfDisplay();  // with a display the window is drawn; headless otherwise
    mfc::UiGuard ui(mfc::UiLock());
    // The window is built at the first call and kept; later calls only retitle and show it, until
    // CloseAttDlg or the teardown empties the pointer.
    if (!attitudeWindow) {
        // Built in a local and moved to the member last: if creating or placing it throws,
        // attitudeWindow stays null and no half-made window is kept.
        auto window = std::make_unique<CAttAngle>(SamplerAttitudeSource(sampler.get(), probe.get()),
                                                  &CTVNSVIIDevice::CloseAttDlg, this, nullptr);
        window->Create(CAttAngle::kTemplateId, nullptr);
        const mfc::Rect screen = mfc::ScreenRect();
        window->SetWindowPos(1, 1, screen.width() / 2, screen.height() / 2, true);
        attitudeWindow = std::move(window);
    }
    if (!caption.empty()) attitudeWindow->SetWindowText(caption);
    attitudeWindow->ShowWindow(mfc::SW_SHOW);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

// The pointer is cleared first; the window is deleted once its last event has been handled.
void CTVNSVIIDevice::CloseAttDlg(void* device) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // The pointer is the facade that displayAttitudes handed to the window as context; null is
    // ignored.
    if (auto* self = static_cast<CTVNSVIIDevice*>(device)) {
        mfc::UiGuard ui(mfc::UiLock());
        std::unique_ptr<mfc::CWnd> window(self->attitudeWindow.release());
        mfc::DeleteLater(std::move(window));
    }
} catch (...) {
    // There is no this in the callback, so the failure is reported through the context pointer.
    if (device) static_cast<CTVNSVIIDevice*>(device)->unexpectedFailure();
}

// Takes up to two readings, the second 2000 ms after the first, and ends at the first good one. A
// failed read counts as not ready. The sampler is used unchecked, so the caller must have tested
// it, as openAccOffsetDlg does.
int CTVNSVIIDevice::probeReadiness() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) win32::Sleep(kReadinessRetryMs);
        REALTIME_INFO record;
        // A status of 0x01 masks to 0x01 and fails; 0x31 masks to 0x11 and passes.
        if (sampler->getRTData(record) == TVN_OK && (record.encoderStatus & kEncoderIndexFound) == kEncoderIndexFound)
            return TVN_OK;
    }
    return TVN_ERR_ENCODER_INDEX_NOT_FINISHED;
}

int CTVNSVIIDevice::openAccOffsetDlg() try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!sampler || !taskManager) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    {
        std::lock_guard<win32::CriticalSection> guard(*lock);
        if (!probeActive || !probe) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    }
    // Refused while a task runs, before a dialog that is given the task manager can open.
    if (!taskManager->isIdle()) return TVN_ERR_TASK_RUNNING;
    if (probe->IsKV3() || probe->IsQL3() || probe->IsNX2()) {
        if (const int code = probeReadiness()) return code;
        mfcview::StartIfDisplay();
        {
            // The stylus selection; its ending is not looked at.
            mfc::UiGuard ui(mfc::UiLock());
            CManageStylusDlg dialog(this, probe.get(), taskManager.get(), probePrmReader.get(), sampler.get(),
                                    sampler->dataCollection(), taskEvent, nullptr);
            dialog.DoModal();
        }
        // The selection dialog and its UI lock are gone by now, so the wait does not hold up other
        // users of that lock.
        if (probe->IsKV3() && tracker) {
            tracker->StartTTLTrigger(0);
            win32::Sleep(kTriggerSettleMs);
        }
        // Read after the dialog, since the active stylus may have changed in it; an open attitude
        // window then gets the new title.
        const std::string caption = StylusCaption(*probe);
        // Taken before attitudeWindow is tested, because CloseAttDlg empties that pointer under
        // the same lock.
        mfc::UiGuard ui(mfc::UiLock());
        if (attitudeWindow && !caption.empty()) {
            attitudeWindow->SetWindowText(caption);
            attitudeWindow->Invalidate();
        }
        return TVN_OK;
    }
    mfcview::StartIfDisplay();
    mfc::UiGuard ui(mfc::UiLock());
    CKelvaneDlg dialog(this, sampler.get(), probe.get(), taskManager.get(), probePrmReader.get(), taskEvent, nullptr);
    // An ending other than IDOK, a cancel included, answers this code and leaves the calibration
    // file unwritten.
    if (dialog.DoModal() != mfc::IDOK) return TVN_ERR_PROBE_MOVING;
    taskManager->setOffsetCalibActive(false);
    // The new offset is kept in the probe's calibration file, or it would be gone at the next
    // connection.
    CKelvanePRM* prm = probe->getProbePRM();
    // Without PRM data there is no file to update and the call succeeds; otherwise a failed update
    // becomes the result, though the dialog was confirmed.
    return prm ? prm->UpdateCalibrateFile(true) : TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::openProbeWirelessStrengthDialog(void* parent) try {
    if (!sampler || !taskManager || !tracker || !prmManager || !ftpManager) return TVN_ERR_NOT_INITIALIZED;
    {
        std::lock_guard<win32::CriticalSection> guard(*lock);
        if (!probeActive) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    }
    mfcview::StartIfDisplay();
    mfc::UiGuard ui(mfc::UiLock());
    // The old window goes before its successor is made, so two do not exist at once. Unlike
    // displayAttitudes, a repeated call starts afresh.
    wirelessDialog.reset();
    wirelessDialog = std::make_unique<CProbeWirelessStrength>(DeviceSignalSource(this), parent);
    wirelessDialog->Create(CProbeWirelessStrength::kTemplateId, nullptr);
    wirelessDialog->ShowWindow(mfc::SW_SHOW);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

}  // namespace TVNSVII
