/*
 * A thread copies the sampler's latest record, packs status and button into one word, and on a
 * change counts it and sets the event before the hook runs. The mutex guards only the stop flag;
 * readers of the atomics need no lock.
 */
#include "tasks/ProbeStatusPoller.h"

#include <chrono>

#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "sampling/DataSampler.h"

namespace TVNSVII {

ProbeStatusPoller::~ProbeStatusPoller() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Each pass is one record copy: the thread ends within a pass.
    if (thread_.joinable()) thread_.join();
}

bool ProbeStatusPoller::start(CDataSampler* sampler, RecordHook hook) {
    if (thread_.joinable()) return true;
    if (!sampler || !changed_) return false;
    // Stored before the thread starts, since run works on a reference to it.
    hook_ = std::move(hook);
    try {
        thread_ = std::thread([this, sampler] { run(sampler, hook_); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ProbeStatusPoller::run(CDataSampler* sampler, const RecordHook& hook) {
    std::unique_lock<std::mutex> guard(mutex_);
    while (!stop_) {
        guard.unlock();
        REALTIME_INFO record;
        if (sampler->getRTData(record) == TVN_OK) {
            // Status 5 with button byte 1 gives 5 + 65536 = 65541.
            const uint32_t status = uint32_t(record.status) | (uint32_t(record.probeButtonPress) << 16);
            // The latch begins at 0, so a nonzero first value already counts as a change.
            if (latched_.exchange(status) != status) {
                changes_.fetch_add(1);
                changed_->Set();
            }
            if (hook) hook(record);
        }
        guard.lock();
        wake_.wait_for(guard, std::chrono::milliseconds(kPollMs), [this] { return stop_; });
    }
}

}  // namespace TVNSVII
