/*
 * Finds a tracker by asking the configured candidate addresses for their device type, one after
 * another. OpenDlg does so in the caller's thread and returns the result; autoDetectConnect hands
 * the same search to one background thread, which reports through a callback. Both read the
 * candidate list afresh on each call, and autoDetectStop ends the background search.
 */
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include "CandidateAddresses.h"
#include "IPConfiger/IPConfiger.h"
#include "win32/text.h"

namespace ipconfiger {
namespace {

struct Choice {
    // Points into the vector given to PickFirstAnswering, which must outlive the Choice.
    const Candidate* candidate;
    uint32_t deviceType;
};

// Queries the candidates in order; the first valid reply decides.
std::optional<Choice> PickFirstAnswering(const std::vector<Candidate>& candidates,
                                         int replyWaitMs, const std::atomic<bool>* stop) {
    DeviceTypeQueryOptions options;
    options.replyWaitMs = replyWaitMs;
    options.stop = stop;
    for (const Candidate& candidate : candidates) {
        if (stop && stop->load()) break;
        uint32_t deviceType = 0;
        if (QueryDeviceType(candidate.bytes, deviceType, options) == DeviceTypeQueryOutcome::Answered)
            return Choice{&candidate, deviceType};
    }
    return std::nullopt;
}

// The one detection that may run at a time; joined before the library goes away.
class Detector {
public:
    ~Detector() { Stop(); }

    bool Start(int replyWaitMs, TrackerDetectionCallback callback, void* context) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (running_.load()) return false;
        // An ended run leaves its thread joinable, and assigning over a joinable std::thread
        // terminates the process.
        if (thread_.joinable()) thread_.join();
        stop_ = false;
        // Set before the thread exists, or a quick Run could clear it first and leave it stuck at
        // true.
        running_ = true;
        thread_ = std::thread([this, replyWaitMs, callback, context] {
            Run(replyWaitMs, callback, context);
        });
        return true;
    }

    void Stop() {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run(int replyWaitMs, TrackerDetectionCallback callback, void* context) {
        const auto candidates = ConfiguredCandidates();
        const auto choice = PickFirstAnswering(candidates, replyWaitMs, &stop_);
        TrackerDetection record{};
        if (choice) {
            record.found = 1;
            record.deviceType = choice->deviceType;
            win32::CopyToUtf16Field(record.address, 16, win32::FromUtf8(choice->candidate->text));
        }
        // With no answer the callback still comes, with found 0; after a stop it is skipped. The
        // record lives on this stack, so its pointer is good only during the call.
        if (!stop_.load()) callback(&record, context);
        running_ = false;
    }

    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};

Detector& TheDetector() {
    static Detector detector;
    return detector;
}

int ReplyWaitMs(double seconds) {
    // Zero, negative and NaN all fail this test and give 1000 ms; 2.5 gives 2500 and 60 is capped
    // to 10000.
    if (!(seconds > 0)) return 1000;
    return static_cast<int>(std::lround(std::fmin(seconds, 10.0) * 1000.0));
}

}  // namespace
}  // namespace ipconfiger

extern "C" {

bool OpenDlg(uint32_t* serial, wchar_t* ipText, uint32_t* deviceType, int32_t /*mode*/) {
    using namespace ipconfiger;
    if (!serial || !ipText || !deviceType) return false;
    const auto candidates = ConfiguredCandidates();
    const auto choice = PickFirstAnswering(candidates, DeviceTypeQueryOptions{}.replyWaitMs, nullptr);
    if (!choice) return false;
    *serial = 0;
    win32::CopyToWideBuffer(ipText, 255, win32::FromUtf8(choice->candidate->text));
    *deviceType = choice->deviceType;
    return true;
}

bool autoDetectConnect(double replyWaitSeconds, TrackerDetectionCallback callback, void* context,
                       int32_t /*mode*/) {
    using namespace ipconfiger;
    if (!callback) return false;
    // True means the search has started, not that a tracker was found.
    return TheDetector().Start(ReplyWaitMs(replyWaitSeconds), callback, context);
}

void autoDetectStop() { ipconfiger::TheDetector().Stop(); }

}  // extern "C"
