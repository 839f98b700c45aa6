#pragma once
// Milliseconds since the library was loaded, on the monotonic clock; the scan logs stamp
// their lines with it.
#include <chrono>
#include <cstdint>

namespace TVNSVII {

class HighResTimer {
public:
    HighResTimer() : start_(std::chrono::steady_clock::now()) {}
    uint64_t elapsedMs() const {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
    }
    // The one instance, started when the library loads.
    static const HighResTimer& library();

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace TVNSVII
