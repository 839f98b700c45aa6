#pragma once
// Win32-style synchronisation: recursive critical sections with try-enter, manual- and
// auto-reset events with timed waits on one or several, and named events in a
// process-wide registry. Timed waits go through the replaceable clock (clock.h).
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/clock.h"

namespace win32 {

constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;

// A recursive lock; also BasicLockable, so std::lock_guard / std::unique_lock work.
class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount = 0) : spinCount_(spinCount) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { m_.lock(); }
    bool TryEnter() { return m_.try_lock(); }
    void Leave() { m_.unlock(); }

    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

    uint32_t spinCount() const { return spinCount_; }

private:
    std::recursive_mutex m_;
    uint32_t spinCount_;  // kept for callers that set one; a futex needs no spinning
};

struct EventWaiter;

class Event {
public:
    Event(bool manualReset, bool initialState) : manual_(manualReset), signaled_(initialState) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    bool manualReset() const { return manual_; }

    // WAIT_OBJECT_0 or WAIT_TIMEOUT; an auto-reset event is reset by the wait it releases.
    uint32_t Wait(uint32_t timeoutMs);

private:
    friend uint32_t WaitForMultipleEvents(const std::vector<Event*>&, bool, uint32_t);
    friend int TrySatisfyEvents(const std::vector<Event*>&, bool);
    bool tryConsumeLocked();
    void addWaiter(const std::shared_ptr<EventWaiter>& w);
    void removeWaiter(EventWaiter* w);
    void wakeWaiters();

    const bool manual_;
    mutable std::mutex m_;
    bool signaled_;
    std::vector<std::shared_ptr<EventWaiter>> waiters_;  // shared: a Set may outlive the wait
};

using EventHandle = std::shared_ptr<Event>;

// WAIT_OBJECT_0 + index of the event that released the wait (waitAll: WAIT_OBJECT_0 once all
// are set together), WAIT_TIMEOUT, or WAIT_FAILED for an empty list or a null event.
uint32_t WaitForMultipleEvents(const std::vector<Event*>& events, bool waitAll, uint32_t timeoutMs);
uint32_t WaitForMultipleEvents(std::initializer_list<Event*> events, bool waitAll, uint32_t timeoutMs);

EventHandle CreateEvent(bool manualReset, bool initialState);

// Named events live while any handle to them lives. Creating a name that exists opens the
// existing event (its reset mode and state are kept) and sets *alreadyExisted.
EventHandle CreateNamedEvent(const std::wstring& name, bool manualReset, bool initialState,
                             bool* alreadyExisted = nullptr);
// nullptr when no event of that name exists.
EventHandle OpenNamedEvent(const std::wstring& name);

}  // namespace win32
