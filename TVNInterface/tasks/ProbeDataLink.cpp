// The probe data link of the scanning probes: with the scanner application's shared memory
// switched on, the "ProbeData" queue and its writer; the head LED, and the probe status thread.
#include "PrmFileReader/SoftwareSettings.h"
#include "tasks/ProbeStatusPoller.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

namespace {
constexpr int32_t kHeadLedOn = 1;
}  // namespace

// The status thread's part of the probe button: a latched state that turns non-zero arms the
// latch once, until the idle monitor takes it.
void CTaskManager::latchProbeStatus(const REALTIME_INFO& record) {
    int state = 0, unused1, unused2;
    if (latchKVButtonStatus(record, state, unused1, unused2) != 0) return;
    const int previous = latchedButtonState_.exchange(state);
    uint8_t clear = 0;
    if (previous == 0 && state != 0) probeStatusLatch_.compare_exchange_strong(clear, 1);
}

bool CTaskManager::startProbeDataLink() {
    if (isFeatureEnabled(kQuibbonInitialization) && !startProbePointWriter()) return false;
    if (kernel_) kernel_->setQL3HeadLED(kHeadLedOn);
    Guard guard(mainLock_);
    // Started once: a second link would be a second reader of the same status.
    if (!probeStatus_) probeStatus_ = std::make_unique<ProbeStatusPoller>();
    return probeStatus_->start(sampler_, [this](const REALTIME_INFO& record) { latchProbeStatus(record); });
}

}  // namespace TVNSVII
