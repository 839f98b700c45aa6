/*
 * Builds and tears down the facade, answers its connection and probe queries, keeps settings for
 * later use, and gives access to the chooser library and the error texts. The setters and
 * autoDetect take the lifecycle lock, while IsConnected takes only the task manager lock.
 * SetDIDllDirectory has to come before autoDetect to influence where the library is loaded from.
 */
#include "TVNSVII/TVNSVIIDevice.h"

#include <cwchar>
#include <string_view>

#include "KVInterface/TvnKV.h"
#include "PNTInterface/Pnt.h"
#include "PrmFileReader/FTPManager.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "device/ConnectionAttempt.h"
#include "device/ErrorMessages.h"
#include "device/LedStateHolders.h"
#include "device/Logger.h"
#include "device/TrackerDiscovery.h"
#include "dialogs/AttAngle.h"
#include "dialogs/ProbeWirelessStrength.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "scanner/Quarl3Client.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"
#include "win32/text.h"
#include "win32/sync.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {
// timeBeginPeriod and timeEndPeriod must be called in pairs with the same value, so the
// constructor and destructor share this constant.
constexpr uint32_t kTimerResolutionMs = 2;
}

CTVNSVIIDevice::CTVNSVIIDevice()
    : admCutoffIntensity(0.15f),
      workFolder{},
      accessoryId(0),
      lock(std::make_unique<win32::CriticalSection>()),
      taskHooks(std::make_unique<TaskHooks>(*this)) {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    win32::timeBeginPeriod(kTimerResolutionMs);
}

CTVNSVIIDevice::~CTVNSVIIDevice() {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    try {
        // An exception leaving a destructor would end the program. Catching it here also makes
        // sure that the timer period below is given back.
        disconnect();
    } catch (...) {
        unexpectedFailure();
    }
    win32::timeEndPeriod(kTimerResolutionMs);
}

bool CTVNSVIIDevice::IsConnected() try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // Not the lifecycle lock: a callback on the task thread may ask while a teardown holds it
    // and waits for that thread.
    std::lock_guard<std::mutex> guard(taskManagerLock);
    // The lock covers both the pointer test and the call through the pointer.
    return taskManager && taskManager->isConnected();
} catch (...) {
    unexpectedFailure();
    return false;
}

bool CTVNSVIIDevice::IsKelvane3() const try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    return probe && probe->IsKV3();
} catch (...) {
    return false;
}

int CTVNSVIIDevice::SetRealTimeDataCallBack(ApplicationCallback callback) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!callback) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::lock_guard<std::recursive_mutex> guard(lifecycleLock);
    realTimeCallback = callback;
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

void CTVNSVIIDevice::SetDIDllDirectory(const wchar_t* directory) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    std::lock_guard<std::recursive_mutex> guard(lifecycleLock);
    // A null directory clears the setting, and the library is then looked up by its bare file
    // name.
    dllDirectory = directory ? directory : L"";
} catch (...) {
    unexpectedFailure();
}

int CTVNSVIIDevice::autoDetect(double value, ApplicationCallback callback, void* context) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    std::lock_guard<std::recursive_mutex> guard(lifecycleLock);
    // Drops a library left from an earlier call, which also stops its detection, before a new one
    // is loaded.
    releaseChooser();
    chooserModule = ChooserLibrary::Load(win32::ToPath(dllDirectory));
    if (!chooserModule) {
        win32::MessageBoxW(nullptr, L"Can not locate file SVII_IPConfiger.dll", kErrorBoxCaption,
                           win32::MB_ICONWARNING);
        return TVN_ERR_CONNECTION_CANCELLED;
    }
    ChooserLibrary::AutoDetectEntry entry = chooserModule->autoDetectConnect();
    // A library without this export is of no use here and is unloaded at once.
    if (!entry) {
        releaseChooser();
        return TVN_ERR_CONNECTION_CANCELLED;
    }
    // The library stays loaded: it reports through the callback until it is released.
    return entry(value, callback, context, 1) ? TVN_OK : TVN_ERR_CONNECTION_CANCELLED;
} catch (...) {
    return unexpectedFailure();
}

// Destroying the object calls the library's stop function, if it has one, and then unloads it.
void CTVNSVIIDevice::releaseChooser() { chooserModule.reset(); }

void CTVNSVIIDevice::DisplayTVNErrorMessage(int code) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    ErrorTextContext context;
    // This is a view into the member array, not a copy, so workFolder must stay terminated and
    // unchanged while the box is shown.
    context.workFolder = std::wstring_view(workFolder, std::wcslen(workFolder));
    context.accessoryId = accessoryId;
    context.admCutoffIntensity = admCutoffIntensity;
    context.nexilProbeFile = probeUsesNexilFile();
    ShowErrorBox(code, context);
} catch (...) {
    unexpectedFailure();
}

bool CTVNSVIIDevice::getTVNErrorMessage(wchar_t* buffer, int code) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // This overload cannot know the buffer's size, so the caller must provide room for
    // kErrorMessageCapacity characters. The overload below takes the real capacity.
    return WriteErrorMessage(buffer, kErrorMessageCapacity, code);
} catch (...) {
    return false;
}

bool CTVNSVIIDevice::getTVNErrorMessage(wchar_t* buffer, int capacity, int code) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    return WriteErrorMessage(buffer, capacity, code);
} catch (...) {
    return false;
}

// Having no probe counts as using the Nexil file.
bool CTVNSVIIDevice::probeUsesNexilFile() const { return !probe || probe->IsNexil() || probe->IsNX2(); }

}  // namespace TVNSVII
