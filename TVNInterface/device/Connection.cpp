// The connection lifecycle of the facade: Connect, the connection monitor, the connect task's
// outcome (ConnDone, ConnFail), DisConnect and Destroy.
#include <filesystem>
#include <vector>

#include "PrmFileReader/FTPManager.h"
#include "PrmFileReader/SoftwareSettings.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "device/ConnectedTrackers.h"
#include "device/ConnectionAttempt.h"
#include "device/LedStateHolders.h"
#include "device/Logger.h"
#include "KVInterface/TvnKV.h"
#include "PNTInterface/Pnt.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "device/TrackerDiscovery.h"
#include "dialogs/AttAngle.h"
#include "dialogs/ProbeWirelessStrength.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "scanner/Quarl3Client.h"
#include "tasks/TaskCodes.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/files.h"
#include "win32/text.h"

namespace TVNSVII {

namespace {

// The attempt whose monitor runs on this thread: that monitor must not wait for itself.
thread_local const void* monitoredAttempt = nullptr;

// How long DisConnect waits for a monitor that is delivering its failure record (it runs the
// application's callback).
constexpr uint32_t kMonitorEndMs = 10000;

constexpr int32_t kTimerAttitudeRefresh = 1;
constexpr wchar_t kControllerSettingsFile[] = L"ralvoon.ini";

}  // namespace

int CTVNSVIIDevice::TaskHooks::getAccID(int& id) {
    if (!device.taskManager) {
        id = 0;
        return TVN_ERR_NOT_INITIALIZED;
    }
    id = static_cast<int>(device.accessoryId);
    return TVN_OK;
}

int CTVNSVIIDevice::Connect(const wchar_t* folder, int interfaceFlag, ApplicationCallback callback,
                            void* context, const wchar_t* ip) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // Claimed before anything waits, so that a Connect made while an attempt initialises (from
    // another thread or from a prompt it shows) is refused at once.
    bool idle = false;
    if (!connecting.compare_exchange_strong(idle, true)) {
        // A connected attempt may still be ending its monitor: that is "already connected".
        std::lock_guard<std::mutex> taskManagerGuard(taskManagerLock);
        return taskManager && taskManager->isConnected() ? TVN_ERR_ALREADY_CONNECTED
                                                         : TVN_ERR_CONNECTION_ONGOING;
    }
    std::lock_guard<std::recursive_mutex> guard(lifecycleLock);
    const auto refuse = [this](int code) {
        connecting.store(false);
        return code;
    };
    releaseChooser();
    if (!callback) return refuse(TVN_ERR_PARAMETER_OUT_OF_RANGE);
    if (taskManager && taskManager->isConnected()) return refuse(TVN_ERR_ALREADY_CONNECTED);

    endAttempt();  // the previous attempt's monitor has ended; let it go
    if (currentAttempt()) return refuse(TVN_ERR_CONNECTION_ONGOING);
    // A connection whose link was lost stays until DisConnect; a new Connect ends it first.
    if (linkOpen || taskManager) tearDown();
    auto next = std::make_shared<ConnectionAttempt>();
    if (!next->failEvent || !next->doneEvent || !next->endEvent || !next->lostEvent)
        return refuse(TVN_ERR_CANNOT_CONNECT);
    next->callback = callback;
    next->context = context;
    {
        std::lock_guard<std::mutex> attemptGuard(attemptLock);
        attempt = next;
    }
    ConnectionAttempt* raw = next.get();
    if (!next->monitorThread.Start([this, raw] { ConMonitor(this, raw); })) {
        std::lock_guard<std::mutex> attemptGuard(attemptLock);
        attempt.reset();
        return refuse(TVN_ERR_CANNOT_CONNECT);
    }

    const int code = Initialization(folder, interfaceFlag, ip);
    if (code != TVN_OK) {
        ConnFail(code);
        return code;
    }
    tracker->SetLinkLostEvent(next->lostEvent);
    taskManager->setConnectAbortFlag(false);
    const int posted = taskManager->SetTask(TASK_CONNECT, nullptr, callback, context);
    // A refused post would leave the facade initialised with nothing to end the attempt.
    if (posted != TVN_OK) ConnFail(posted);
    return posted;
} catch (...) {
    return unexpectedFailure();
}

unsigned CTVNSVIIDevice::ConMonitor(CTVNSVIIDevice* device, ConnectionAttempt* attempt) {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    monitoredAttempt = attempt;
    try {
        watchAttempt(device, attempt);
    } catch (...) {
        // An application callback that throws must not end the process from our thread.
        TVN_LOG(GetDeviceLogger(), LOG_ERR, L"The connection monitor caught an exception.");
    }
    monitoredAttempt = nullptr;
    // Last: until now a new Connect is refused with 332.
    device->connecting.store(false);
    return 0;
}

void CTVNSVIIDevice::watchAttempt(CTVNSVIIDevice* device, ConnectionAttempt* attempt) {
    enum : uint32_t { kFail, kDone, kEnd, kLost };
    uint32_t outcome = win32::WaitForMultipleEvents(
        {attempt->failEvent.get(), attempt->doneEvent.get(), attempt->endEvent.get(), attempt->lostEvent.get()},
        false, win32::INFINITE);
    // A loss before the outcome fails the attempt; after ConnFail or ConnDone decided, their
    // event follows at once.
    if (outcome == kLost && !attempt->decide(ConnectionAttempt::kFailed))
        outcome = win32::WaitForMultipleEvents(
            {attempt->failEvent.get(), attempt->doneEvent.get(), attempt->endEvent.get()}, false, win32::INFINITE);
    const auto linkLost = [attempt] { return attempt->lostEvent->Wait(0) == win32::WAIT_OBJECT_0; };
    if (outcome == kFail || outcome == kLost) {
        TaskCompletionRecord record;
        record.taskCode = TASK_CONNECT;
        record.success = 0;
        // A step that failed because the tracker went away reports the loss.
        record.result = linkLost() ? TVN_ERR_CANNOT_CONNECT : attempt->failCode.load();
        {
            std::lock_guard<std::recursive_mutex> guard(device->lifecycleLock);
            device->tearDown();
        }
        TVN_LOG(GetDeviceLogger(), LOG_ERR, L"Connection failed with %d.", record.result);
        if (attempt->callback) attempt->callback(&record, attempt->context);
    } else if (outcome == kDone) {
        // Connected: a new Connect is now refused with 353, not 332. The monitor stays to report
        // a loss of the link; the objects stay until DisConnect, answering their codes.
        device->connecting.store(false);
        const uint32_t after = win32::WaitForMultipleEvents({attempt->endEvent.get(), attempt->lostEvent.get()},
                                                            false, win32::INFINITE);
        if (after == 1) {
            TaskCompletionRecord record;
            record.taskCode = TASK_CONNECT;
            record.success = 0;
            record.result = TVN_ERR_CANNOT_CONNECT;
            TVN_LOG(GetDeviceLogger(), LOG_ERR, L"The link to the tracker was lost.");
            if (attempt->callback) attempt->callback(&record, attempt->context);
        }
    }
}

void CTVNSVIIDevice::ConnFail(int code) {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    std::shared_ptr<ConnectionAttempt> current = currentAttempt();
    if (!current || !current->decide(ConnectionAttempt::kFailed)) return;
    current->failCode.store(code);
    current->failEvent->Set();
}

int CTVNSVIIDevice::ConnDone() {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // Runs on the task thread. A failure is only reported: the task manager passes it to
    // ConnFail, and the monitor tears the connection down (stopping that very thread).
    const int code = ftpManager ? ftpManager->fetchStatusFiles(ipText.c_str()) : TVN_ERR_NOT_INITIALIZED;
    if (code != TVN_OK) return code;
    // The files may come while the link is already gone: that is no connection.
    if (tracker && tracker->IsLinkLost()) return TVN_ERR_CANNOT_CONNECT;
    if (sampler) sampler->loadORBFile(win32::ToPath(prmFolder) / "ORB_file");
    std::shared_ptr<ConnectionAttempt> current = currentAttempt();
    if (current && current->decide(ConnectionAttempt::kDone)) current->doneEvent->Set();
    return TVN_OK;
}

std::shared_ptr<CTVNSVIIDevice::ConnectionAttempt> CTVNSVIIDevice::currentAttempt() {
    std::lock_guard<std::mutex> guard(attemptLock);
    return attempt;
}

void CTVNSVIIDevice::endAttempt() {
    std::lock_guard<std::mutex> joinGuard(monitorJoinLock);
    std::shared_ptr<ConnectionAttempt> current = currentAttempt();
    if (!current || monitoredAttempt == current.get()) return;
    current->endEvent->Set();
    if (!current->monitorThread.Join(kMonitorEndMs)) {
        TVN_LOG(GetDeviceLogger(), LOG_WRN, L"The connection monitor has not ended.");
        return;
    }
    std::lock_guard<std::mutex> guard(attemptLock);
    if (attempt == current) attempt.reset();
}

int CTVNSVIIDevice::DisConnect() try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    disconnect();
    return TVN_OK;
} catch (...) {
    unexpectedFailure();
    return TVN_OK;  // DisConnect always answers 0
}

int CTVNSVIIDevice::unexpectedFailure() noexcept {
    try {
        TVN_LOG(GetDeviceLogger(), LOG_ERR, L"Unexpected failure: the connection is torn down.");
        std::shared_ptr<ConnectionAttempt> current = currentAttempt();
        if (current && current->decide(ConnectionAttempt::kFailed)) {
            // The attempt's monitor tears down and sends its one failure record.
            current->failCode.store(TVN_ERR_NOT_INITIALIZED);
            current->failEvent->Set();
            return TVN_ERR_NOT_INITIALIZED;
        }
        disconnect();
        // No monitor left to clear it (the teardown ended any that ran).
        if (!current || !current->monitorThread.Running()) connecting.store(false);
    } catch (...) {
    }
    return TVN_ERR_NOT_INITIALIZED;
}

void CTVNSVIIDevice::disconnect() {
    // Outside the lifecycle lock: a monitor in its failure path needs it for its teardown.
    endAttempt();
    std::lock_guard<std::recursive_mutex> guard(lifecycleLock);
    tearDown();
}

void CTVNSVIIDevice::tearDown() {
    if (tracker && linkOpen) tracker->OpticalSwitchMode(OPTICAL_SWITCH_DISCONNECT, 1);
    const bool wasOpen = linkOpen;

    // Only what this connection fetched is deleted; the controller's settings file stays when
    // the link never opened.
    std::vector<std::filesystem::path> downloaded;
    if (ftpManager) {
        for (const std::filesystem::path& file : ftpManager->downloadedFiles()) {
            if (wasOpen || file.filename() != kControllerSettingsFile) downloaded.push_back(file);
        }
    }

    if (wasOpen) {
        if (attitudeWindow) {
            mfc::UiGuard ui(mfc::UiLock());  // the view's thread may be drawing it
            attitudeWindow->KillTimer(kTimerAttitudeRefresh);
            attitudeWindow->setClosing(true);
            attitudeWindow->DestroyWindow();
        }
        if (taskManager && sampler) AbortTask();
        if (taskManager) {
            // A tracker left in camera mode or with its probe LED lit is restored.
            taskManager->setQL3RGBLed(0);
            taskManager->setCameraMode(0);
            taskManager->stopTaskThread();
        }
        if (sampler) {
            sampler->restorePntLed();
            sampler->stopThreads();
        }
        closeKernelLink();
    }
    destroyObjects();
    for (const std::filesystem::path& file : downloaded) win32::DeleteFileIfExists(file);
    if (connectedAddress) {
        ReleaseTrackerAddress(*connectedAddress);
        connectedAddress.reset();
    }
    realTimeCallback = nullptr;
}

void CTVNSVIIDevice::closeKernelLink() {
    if (!tracker || !linkOpen) return;
    tracker->StopRTDataTransmission();
    tracker->StartTTLTrigger(0);
    if (!isFeatureEnabled(kHoldPositionAfterDisconnect)) {
        if (ledState) ledState->setStatus2();
        tracker->SwitchToIdle();
        tracker->PowerOff();
    }
    tracker->setQL3Laser(0);
    tracker->EndSession();
    tracker->Close_ComPort();
    tracker->ReleaseLink();
    linkOpen = false;
}

// A connected facade is torn down as DisConnect does: deleting the objects alone would leave
// the link open and the tracker's address reserved.
void CTVNSVIIDevice::Destroy() try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    disconnect();
} catch (...) {
    unexpectedFailure();
}

void CTVNSVIIDevice::destroyObjects() {
    // The threads stop before anything they use is deleted.
    if (taskManager) taskManager->stopTaskThread();
    if (sampler) sampler->stopThreads();

    dataCollection.reset();
    scannerClient.reset();
    {
        std::lock_guard<std::mutex> taskManagerGuard(taskManagerLock);
        taskManager.reset();
    }
    sampler.reset();
    prmManager = nullptr;  // it belonged to the sampler's tracker model
    tracker.reset();
    if (ftpManager) {
        ftpManager->logoff();
        ftpManager.reset();
    }
    ledState.reset();
    probe.reset();
    probePrmReader.reset();
    if (pntSensor) pntSensor->Destroy();
    pntSensor.reset();
    probeLedState.reset();
    attitudeWindow.reset();
    wirelessDialog.reset();
    sampleEvent.reset();
    taskEvent.reset();
    releaseChooser();
}

}  // namespace TVNSVII
