#include "TVNSVII/TVNSVIIDevice.h"

#include <cwchar>
#include <string_view>

#include "device/ErrorMessages.h"
#include "device/Logger.h"
#include "win32/clock.h"
#include "win32/sync.h"

namespace TVNSVII {

namespace {
constexpr uint32_t kTimerResolutionMs = 2;
}

CTVNSVIIDevice::CTVNSVIIDevice()
    : admCutoffIntensity(0.15f),
      workFolder{},
      accessoryId(0),
      lock(std::make_unique<win32::CriticalSection>()) {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    win32::timeBeginPeriod(kTimerResolutionMs);
}

CTVNSVIIDevice::~CTVNSVIIDevice() {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    win32::timeEndPeriod(kTimerResolutionMs);
}

void CTVNSVIIDevice::DisplayTVNErrorMessage(int code) {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    ErrorTextContext context;
    context.workFolder = std::wstring_view(workFolder, std::wcslen(workFolder));
    context.accessoryId = accessoryId;
    context.admCutoffIntensity = admCutoffIntensity;
    context.nexilProbeFile = probeUsesNexilFile();
    ShowErrorBox(code, context);
}

bool CTVNSVIIDevice::getTVNErrorMessage(wchar_t* buffer, int code) {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    return WriteErrorMessage(buffer, kErrorMessageCapacity, code);
}

bool CTVNSVIIDevice::getTVNErrorMessage(wchar_t* buffer, int capacity, int code) {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    return WriteErrorMessage(buffer, capacity, code);
}

bool CTVNSVIIDevice::probeUsesNexilFile() const { return true; }

}  // namespace TVNSVII
