#pragma once
// One tracker session of the demo: the device, the task records its callback receives and the
// live samples of the real-time callback, with the waits and the error reporting the steps share.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TVNSVII/TVNSVIIDevice.h"

namespace demo {

// Narrow text for the console (the library's texts are wide).
std::string Narrow(const std::wstring& text);

class DemoSession {
public:
    DemoSession();
    ~DemoSession();  // disconnects
    DemoSession(const DemoSession&) = delete;
    DemoSession& operator=(const DemoSession&) = delete;

    TVNSVII::CTVNSVIIDevice& device() { return device_; }

    // Connects and waits for the connect task's record. False after printing the reason.
    bool connect(const std::wstring& address, const std::wstring& folder);
    // Runs a command that posts `taskCode` and waits for that task's record. False after
    // printing the reason.
    template <class Command> bool runTask(const char* what, uint32_t taskCode, Command command) {
        const size_t seen = recordCount();
        const int posted = command();
        if (posted != 0) return reportFailure(what, posted);
        return awaitTask(what, taskCode, seen);
    }
    // Checks a member's immediate result; false after printing the library's text.
    bool check(const char* what, int result);
    bool reportFailure(const char* what, int code);

    // Live samples: how many arrived, and the latest.
    uint64_t sampleCount();
    TVNSVII::REALTIME_INFO latestSample();

    void disconnect();

private:
    static void OnTask(void* record, void* context);
    static void OnSample(void* record, void* context);
    size_t recordCount();
    bool awaitTask(const char* what, uint32_t taskCode, size_t seen);

    TVNSVII::CTVNSVIIDevice device_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TVNSVII::TaskCompletionRecord> records_;
    bool connected_ = false;
};

}  // namespace demo
