// The probe data link of the scanning probes: the head LED, and the probe status thread. The
// probe-point writer and its "ProbeData" queue come with the line-scanner path; until then the
// link is up without them and no probe point is written.
#include "tasks/ProbeStatusPoller.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

namespace {
constexpr int32_t kHeadLedOn = 1;
}  // namespace

bool CTaskManager::startProbeDataLink() {
    if (kernel_) kernel_->setQL3HeadLED(kHeadLedOn);
    Guard guard(mainLock_);
    // Started once: a second link would be a second reader of the same status.
    if (!probeStatus_) probeStatus_ = std::make_unique<ProbeStatusPoller>();
    return probeStatus_->start(sampler_);
}

}  // namespace TVNSVII
