#pragma once
// The probe status thread of the probe data link: every millisecond it reads the sampler's
// latest record and latches the probe's status (its "Status" word and the button byte); a
// changed status sets its auto-reset event. Started once; the destructor ends the thread
// within a bound.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "win32/sync.h"

namespace TVNSVII {

class CDataSampler;
struct REALTIME_INFO;

class ProbeStatusPoller {
public:
    static constexpr uint32_t kPollMs = 1;

    ProbeStatusPoller() = default;
    ~ProbeStatusPoller();
    ProbeStatusPoller(const ProbeStatusPoller&) = delete;
    ProbeStatusPoller& operator=(const ProbeStatusPoller&) = delete;

    // Runs on the status thread with every record read, after the status is latched.
    using RecordHook = std::function<void(const REALTIME_INFO&)>;

    // Starts the thread on the sampler; true when it runs (also when it ran already, whose hook
    // stays).
    bool start(CDataSampler* sampler, RecordHook hook = {});
    bool running() const { return thread_.joinable(); }
    // The latched status: the "Status" word in the low 16 bits, the button byte above them;
    // and how many changes were latched.
    uint32_t latched() const { return latched_.load(); }
    uint32_t changes() const { return changes_.load(); }
    const win32::EventHandle& changedEvent() const { return changed_; }

private:
    void run(CDataSampler* sampler, const RecordHook& hook);

    RecordHook hook_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;  // under mutex_
    std::atomic<uint32_t> latched_{0}, changes_{0};
    win32::EventHandle changed_ = win32::CreateEvent(false, false);
};

}  // namespace TVNSVII
