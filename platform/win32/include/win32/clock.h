#pragma once
// Millisecond ticks and sleeping through a replaceable clock.
//
// GetTickCount() wraps modulo 2^32 like the Win32 call; always subtract ticks with TickDiff().
// Tests install a VirtualClock: Sleep() and timed waits then advance virtual time instantly,
// so step-by-step tests never depend on wall-clock luck.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace win32 {

constexpr uint32_t INFINITE = 0xFFFFFFFFu;

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t ticks() = 0;
    virtual void sleep(uint32_t ms) = 0;
    // Waits on cv until ready() holds or timeoutMs elapses (INFINITE: no limit); answers ready().
    virtual bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         uint32_t timeoutMs, const std::function<bool()>& ready) = 0;
};

// The steady system clock (the default).
class RealClock final : public Clock {
public:
    uint32_t ticks() override;
    void sleep(uint32_t ms) override;
    bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 uint32_t timeoutMs, const std::function<bool()>& ready) override;
};

// Time moves only when Sleep, a timed-out wait or advance() moves it. Infinite waits still
// block for real, since nothing virtual could end them.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(uint32_t start = 0) : now_(start) {}
    uint32_t ticks() override;
    void sleep(uint32_t ms) override;
    bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 uint32_t timeoutMs, const std::function<bool()>& ready) override;
    void advance(uint32_t ms);
    void set(uint32_t ticks);
    uint64_t sleepCalls() const;

private:
    mutable std::mutex m_;
    uint32_t now_;
    uint64_t sleeps_ = 0;
};

// Installs a clock for the whole process; nullptr restores the real clock. Not owned.
void SetClock(Clock* clock);
Clock& CurrentClock();

// RAII installation for tests.
class ScopedClock {
public:
    explicit ScopedClock(Clock& c) { SetClock(&c); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

uint32_t GetTickCount();
void Sleep(uint32_t ms);

// Ticks elapsed from `earlier` to `later`, correct across the 2^32 wrap.
constexpr uint32_t TickDiff(uint32_t later, uint32_t earlier) { return later - earlier; }

// Multimedia timer resolution: Linux timers need no raising, so the calls are only counted
// (begin minus end is the number of raisings still in force).
uint32_t timeBeginPeriod(uint32_t ms);
uint32_t timeEndPeriod(uint32_t ms);
int TimerResolutionRaisings();

}  // namespace win32
