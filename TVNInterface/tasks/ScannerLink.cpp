// The link to the scanner application of a scanning probe: its launch, the command channel and
// the watchdog that starts it again when it ends. The start is a machine of short steps, so the
// accessory search steps it without blocking its task thread; the watchdog steps the same
// machine on its own thread. Only copies of the application started from the same program path
// by the same user are ended, never processes that merely share its name.
#include <chrono>
#include <climits>
#include <cstdlib>

#include "PrmFileReader/SoftwareSettings.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "scanner/Quarl3Client.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"
#include "win32/process.h"

namespace TVNSVII {

namespace {
constexpr const char* kProgramName = "QuarlApplication";
constexpr std::size_t kFolderLimit = 1024, kPathLimit = 1023;
constexpr uint32_t kSettleMs = 500, kConnectRetryMs = 1000;
constexpr int32_t kConnectAttempts = 11;
constexpr int32_t kLedStarting = 8, kLedFailed = 1, kLedUp = 7, kLedEnded = 3;
constexpr int32_t kHeadLedOn = 1;
constexpr uint32_t kWatchdogPeriodMs = 1000, kWatchdogPollMs = 10;
constexpr uint32_t kShutDownWaitMs = 2000;
constexpr const char* kDefaultHost = "127.0.0.1";
constexpr int32_t kDefaultCommandPort = 4567, kHighestCommandPort = 65532;

bool TickReached(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) >= 0; }
}  // namespace

bool CTaskManager::launchQuarlApplication() {
    setQL3RGBLed(kLedStarting);
    win32::ProcessService& processes = win32::Processes();
    {
        // Our previous copy is ended and reaped, wherever its program was.
        std::lock_guard<std::recursive_mutex> guard(quarlLinkMutex_);
        if (quarlPid_ > 0) processes.terminate(quarlPid_);
        quarlPid_ = -1;
    }
    const std::optional<std::string> folder = processes.getEnvironment("QUARL_APP_DIR");
    if (!folder || folder->empty() || folder->size() >= kFolderLimit) return false;
    const std::filesystem::path program = std::filesystem::path(*folder) / kProgramName;
    if (program.string().size() > kPathLimit) return false;

    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(program, error);
    const uint32_t uid = processes.currentUid();
    for (const win32::ProcessEntry& entry : processes.listProcesses())
        if (!error && entry.uid == uid && entry.executable == canonical) processes.terminate(entry.pid);

    const int pid = processes.spawn(program, *folder);
    if (pid <= 0) {
        setQL3RGBLed(kLedFailed);
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(quarlLinkMutex_);
    quarlPid_ = pid;
    return true;
}

void CTaskManager::configureQuarlAddress() {
    win32::ProcessService& processes = win32::Processes();
    const std::optional<std::string> host = processes.getEnvironment("QUARL_LINK_HOST");
    const std::optional<std::string> port = processes.getEnvironment("QUARL_LINK_PORT");
    int32_t commandPort = kDefaultCommandPort;
    if (port && !port->empty()) {
        char* end = nullptr;
        const long value = std::strtol(port->c_str(), &end, 10);
        if (end && *end == '\0' && value > 0 && value <= kHighestCommandPort) commandPort = int32_t(value);
    }
    scannerLink_->SetLinkAddress(host && !host->empty() ? *host : kDefaultHost, commandPort);
}

CTaskManager::LinkProgress CTaskManager::quarlLinkStep() {
    std::lock_guard<std::recursive_mutex> guard(quarlLinkMutex_);
    if (quarlLinkUp_.load()) return LinkProgress::Up;
    if (!scannerLink_) return LinkProgress::Failed;
    QuarlLinkState& s = quarlLink_;
    const uint32_t now = win32::GetTickCount();
    switch (s.phase) {
    case QuarlLinkState::Idle:
        if (!launchQuarlApplication()) return LinkProgress::Failed;
        configureQuarlAddress();
        s.phase = QuarlLinkState::Connect;
        s.attempts = 0;
        s.nextTick = now + kSettleMs;
        return LinkProgress::Pending;
    case QuarlLinkState::Connect:
        if (!TickReached(now, s.nextTick)) return LinkProgress::Pending;
        ++s.attempts;
        if (scannerLink_->Connect()) {
            s.phase = QuarlLinkState::Idle;
            setQL3RGBLed(kLedUp);
            quarlCommandConnected_.store(true);
            allocScanBuffers();
            quarlLinkUp_.store(true);
            return LinkProgress::Up;
        }
        if (s.attempts >= kConnectAttempts) {
            s.phase = QuarlLinkState::Idle;
            quarlCommandConnected_.store(false);
            setQL3RGBLed(kLedFailed);
            return LinkProgress::Failed;
        }
        s.nextTick = now + kConnectRetryMs;
        return LinkProgress::Pending;
    }
    return LinkProgress::Failed;
}

// What a first start adds to a link that is up; each piece only once.
void CTaskManager::finishQuarlLink() {
    if (kernel_) kernel_->setQL3HeadLED(kHeadLedOn);
    if (isFeatureEnabled(kQuibbonInitialization)) openScannerDataQueue();
    {
        std::lock_guard<std::mutex> guard(watchdogMutex_);
        // Never again once the teardown has stopped it: the client it uses is going away.
        if (!quarlWatchdog_.joinable() && !watchdogEnded_) {
            watchdogStop_ = false;
            try {
                quarlWatchdog_ = std::thread([this] { QuarlAppWatchdogThreadProc(); });
            } catch (const std::system_error&) {
                // The link works without its watchdog; it is only not restarted.
            }
        }
    }
    startProbeDataLink();
    createMergePipeline();
}

bool CTaskManager::startQuarlLink(bool restart) {
    for (;;) {
        const LinkProgress progress = quarlLinkStep();
        if (progress == LinkProgress::Failed) return false;
        if (progress == LinkProgress::Up) break;
        std::unique_lock<std::mutex> guard(watchdogMutex_);
        if (watchdogWake_.wait_for(guard, std::chrono::milliseconds(kWatchdogPollMs), [this] { return watchdogStop_; }))
            return false;
    }
    if (!restart) finishQuarlLink();
    return true;
}

int CTaskManager::quarlApplicationPid() {
    std::lock_guard<std::recursive_mutex> guard(quarlLinkMutex_);
    return quarlPid_;
}

void CTaskManager::QuarlAppWatchdogThreadProc() {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(watchdogMutex_);
            if (watchdogWake_.wait_for(guard, std::chrono::milliseconds(kWatchdogPeriodMs),
                                       [this] { return watchdogStop_; }))
                return;
        }
        win32::ProcessState state = win32::ProcessState::Unknown;
        {
            std::lock_guard<std::recursive_mutex> guard(quarlLinkMutex_);
            int exitCode = 0;
            if (quarlPid_ > 0) state = win32::Processes().exitStatus(quarlPid_, exitCode);
            if (state == win32::ProcessState::Exited) quarlPid_ = -1;
        }
        if (state == win32::ProcessState::Running) continue;
        // Ended, or a restart that failed: try again, and keep watching either way.
        if (state == win32::ProcessState::Exited) setQL3RGBLed(kLedEnded);
        quarlLinkUp_.store(false);
        startQuarlLink(true);
    }
}

void CTaskManager::stopQuarlWatchdog() {
    std::thread watchdog;
    {
        std::lock_guard<std::mutex> guard(watchdogMutex_);
        watchdogStop_ = true;
        watchdogEnded_ = true;
        watchdog = std::move(quarlWatchdog_);
    }
    watchdogWake_.notify_all();
    // Each pass of the watchdog is short (one start step at a time): the join is bounded.
    if (watchdog.joinable()) watchdog.join();
}

void CTaskManager::endQuarlApplication() {
    stopQuarlWatchdog();
    std::lock_guard<std::recursive_mutex> guard(quarlLinkMutex_);
    if (quarlPid_ > 0) {
        // The client's shut-down command is on its way: give the application time to end.
        win32::ProcessService& processes = win32::Processes();
        if (!processes.waitForExit(quarlPid_, kShutDownWaitMs)) processes.terminate(quarlPid_);
        quarlPid_ = -1;
    }
    quarlLinkUp_.store(false);
}

}  // namespace TVNSVII
