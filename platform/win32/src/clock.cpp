/*
 * Sends time readings, sleeps and timed waits through one swappable process-wide clock. The free
 * functions look the clock up on each call, so a newly installed one serves the next call. The
 * real clock follows the steady clock; the virtual one moves only through its own calls.
 */
#include "win32/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace win32 {

namespace {
RealClock g_real;
std::atomic<Clock*> g_clock{&g_real};
std::atomic<int> g_raisings{0};
}  // namespace

uint32_t RealClock::ticks() {
    using namespace std::chrono;
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days; take differences in
    // uint32_t.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RealClock::sleep(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool RealClock::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                        uint32_t timeoutMs, const std::function<bool()>& ready) {
    if (timeoutMs == INFINITE) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

uint32_t VirtualClock::ticks() {
    std::lock_guard<std::mutex> g(m_);
    return now_;
}

void VirtualClock::sleep(uint32_t ms) {
    std::lock_guard<std::mutex> g(m_);
    now_ += ms;
    ++sleeps_;
}

// A finite wait does not sleep on cv: it adds the whole timeout to the virtual time and tests
// ready once more. Only INFINITE blocks, until a notification finds ready true.
bool VirtualClock::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           uint32_t timeoutMs, const std::function<bool()>& ready) {
    if (ready()) return true;
    if (timeoutMs == INFINITE) {
        cv.wait(lock, ready);
        return true;
    }
    advance(timeoutMs);
    return ready();
}

void VirtualClock::advance(uint32_t ms) {
    std::lock_guard<std::mutex> g(m_);
    now_ += ms;
}

void VirtualClock::set(uint32_t t) {
    std::lock_guard<std::mutex> g(m_);
    now_ = t;
}

uint64_t VirtualClock::sleepCalls() const {
    std::lock_guard<std::mutex> g(m_);
    return sleeps_;
}

// The clock is not owned and must outlive its installation; null brings back the real one.
void SetClock(Clock* clock) { g_clock.store(clock ? clock : &g_real); }
Clock& CurrentClock() { return *g_clock.load(); }

uint32_t GetTickCount() { return CurrentClock().ticks(); }
void Sleep(uint32_t ms) { CurrentClock().sleep(ms); }

uint32_t timeBeginPeriod(uint32_t) {
    ++g_raisings;
    return 0;
}
uint32_t timeEndPeriod(uint32_t) {
    --g_raisings;
    return 0;
}
int TimerResolutionRaisings() { return g_raisings.load(); }

}  // namespace win32
