#pragma once
// Real time plus what a test skipped: a wait that the library times with GetTickCount can be
// passed at once, while everything else runs on the real clock.
#include <atomic>
#include <cstdint>
#include <thread>

#include "win32/clock.h"

namespace tvntest {

class SkippingClock final : public win32::Clock {
public:
    // One per process, never destroyed: threads of the library may still read it while a
    // fixture that installed it ends.
    static SkippingClock& Instance() {
        static SkippingClock* clock = new SkippingClock;
        return *clock;
    }
    uint32_t ticks() override { return real_.ticks() + offset_.load(); }
    void sleep(uint32_t ms) override {
        if (std::this_thread::get_id() == instantSleeper_.load()) skip(ms);
        else real_.sleep(ms);
    }
    bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                 const std::function<bool()>& ready) override {
        return real_.waitFor(cv, lock, timeoutMs, ready);
    }
    void skip(uint32_t ms) { offset_ += ms; }
    // While on, the calling thread's sleeps pass at once and count as skipped time (a test's own
    // thread sitting out a library member's pauses); the other threads sleep for real.
    void sleepInstantlyOnThisThread(bool on) {
        instantSleeper_.store(on ? std::this_thread::get_id() : std::thread::id{});
    }

private:
    SkippingClock() = default;
    win32::RealClock real_;
    std::atomic<uint32_t> offset_{0};
    std::atomic<std::thread::id> instantSleeper_{};
};

}  // namespace tvntest
