// The facade's accessory windows: the attitude-angle window, the stylus dialogs and the
// wireless signal window. Their checks run as they will with the windows; the windows come with
// the accessory dialogs, so where one would open these answer 6 ("not supported").
#include "KVInterface/TvnKV.h"
#include "PrmFileReader/FTPManager.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "device/Logger.h"
#include "dialogs/AttAngle.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "win32/clock.h"
#include "win32/sync.h"

namespace TVNSVII {

namespace {
constexpr uint8_t kEncoderIndexFound = 0x11;  // both encoders found their index
constexpr uint32_t kReadinessRetryMs = 2000;
}  // namespace

int CTVNSVIIDevice::displayAttitudes() try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager || !sampler) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    {
        std::lock_guard<win32::CriticalSection> guard(*lock);
        if (!probeActive || !probe) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    }
    // An open window is only shown again; a new one cannot be made yet.
    return attitudeWindow ? TVN_OK : TVN_ERR_NOT_SUPPORTED;
} catch (...) {
    return unexpectedFailure();
}

void CTVNSVIIDevice::CloseAttDlg(void* device) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (auto* self = static_cast<CTVNSVIIDevice*>(device)) self->attitudeWindow.reset();
} catch (...) {
    if (device) static_cast<CTVNSVIIDevice*>(device)->unexpectedFailure();
}

int CTVNSVIIDevice::probeReadiness() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) win32::Sleep(kReadinessRetryMs);
        REALTIME_INFO record;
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
    if (!taskManager->isIdle()) return TVN_ERR_TASK_RUNNING;
    if (probe->IsKV3() || probe->IsQL3() || probe->IsNX2()) {
        if (const int code = probeReadiness()) return code;
    }
    // The stylus offset calibration and the stylus selection dialogs come with the dialogs.
    return TVN_ERR_NOT_SUPPORTED;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::openProbeWirelessStrengthDialog(void*) try {
    if (!sampler || !taskManager || !tracker || !prmManager || !ftpManager) return TVN_ERR_NOT_INITIALIZED;
    {
        std::lock_guard<win32::CriticalSection> guard(*lock);
        if (!probeActive) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    }
    return TVN_ERR_NOT_SUPPORTED;
} catch (...) {
    return unexpectedFailure();
}

}  // namespace TVNSVII
