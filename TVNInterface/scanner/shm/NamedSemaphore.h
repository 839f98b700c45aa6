#pragma once
// The system-wide named semaphore that stands in for the application's named events
// ("ScannerEvent", "ProbeEvent"): the application makes them, the library only opens them; a
// signal is a post.
#include <cstdint>
#include <memory>
#include <string>

namespace sharedqueue {

class NamedSemaphore {
public:
    // The library's side: null when none of that name exists.
    static std::unique_ptr<NamedSemaphore> open(const std::string& name);
    // The application's side: opens, or makes it (count 0).
    static std::unique_ptr<NamedSemaphore> openOrCreate(const std::string& name);
    static bool remove(const std::string& name);
    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    bool post();
    // True when a post was taken within `timeoutMs` (monotonic clock).
    bool wait(uint32_t timeoutMs);

private:
    explicit NamedSemaphore(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace sharedqueue
