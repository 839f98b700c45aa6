#include "win32/sync.h"

#include <algorithm>
#include <condition_variable>
#include <map>

namespace win32 {

// One per waiting thread; registered with every event it waits on so that a Set wakes it.
struct EventWaiter {
    std::mutex m;
    std::condition_variable cv;
    uint64_t wakeups = 0;
};

bool Event::tryConsumeLocked() {
    if (!signaled_) return false;
    if (!manual_) signaled_ = false;
    return true;
}

void Event::addWaiter(const std::shared_ptr<EventWaiter>& w) {
    std::lock_guard<std::mutex> g(m_);
    waiters_.push_back(w);
}

void Event::removeWaiter(EventWaiter* w) {
    std::lock_guard<std::mutex> g(m_);
    waiters_.erase(std::remove_if(waiters_.begin(), waiters_.end(),
                                  [w](const std::shared_ptr<EventWaiter>& x) { return x.get() == w; }),
                   waiters_.end());
}

void Event::wakeWaiters() {
    std::vector<std::shared_ptr<EventWaiter>> ws;
    {
        std::lock_guard<std::mutex> g(m_);
        ws = waiters_;
    }
    for (const auto& w : ws) {
        std::lock_guard<std::mutex> g(w->m);
        ++w->wakeups;
        w->cv.notify_all();
    }
}

void Event::Set() {
    {
        std::lock_guard<std::mutex> g(m_);
        signaled_ = true;
    }
    wakeWaiters();
}

void Event::Reset() {
    std::lock_guard<std::mutex> g(m_);
    signaled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> g(m_);
    return signaled_;
}

uint32_t Event::Wait(uint32_t timeoutMs) { return WaitForMultipleEvents({this}, false, timeoutMs); }

// Checks (and for auto-reset events consumes) the wait condition; -1 when not satisfied.
int TrySatisfyEvents(const std::vector<Event*>& events, bool waitAll) {
    if (!waitAll) {
        for (size_t i = 0; i < events.size(); ++i) {
            std::lock_guard<std::mutex> g(events[i]->m_);
            if (events[i]->tryConsumeLocked()) return static_cast<int>(i);
        }
        return -1;
    }
    // All at once: lock every distinct event in address order, then check and consume.
    std::vector<Event*> sorted(events);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::unique_lock<std::mutex>> locks;
    locks.reserve(sorted.size());
    for (Event* e : sorted) locks.emplace_back(e->m_);
    for (Event* e : sorted)
        if (!e->signaled_) return -1;
    for (Event* e : sorted) e->tryConsumeLocked();
    return 0;
}

uint32_t WaitForMultipleEvents(const std::vector<Event*>& events, bool waitAll, uint32_t timeoutMs) {
    if (events.empty()) return WAIT_FAILED;
    for (Event* e : events)
        if (!e) return WAIT_FAILED;

    auto waiterPtr = std::make_shared<EventWaiter>();
    EventWaiter& waiter = *waiterPtr;
    for (Event* e : events) e->addWaiter(waiterPtr);
    int index = -1;
    {
        std::unique_lock<std::mutex> lock(waiter.m);
        // The waiter's mutex is held while checking, so a Set between the check and the
        // sleep is not lost: its wake-up blocks until the cv wait releases the mutex.
        CurrentClock().waitFor(waiter.cv, lock, timeoutMs, [&] {
            index = TrySatisfyEvents(events, waitAll);
            return index >= 0;
        });
    }
    for (Event* e : events) e->removeWaiter(&waiter);
    return index >= 0 ? WAIT_OBJECT_0 + static_cast<uint32_t>(index) : WAIT_TIMEOUT;
}

uint32_t WaitForMultipleEvents(std::initializer_list<Event*> events, bool waitAll, uint32_t timeoutMs) {
    return WaitForMultipleEvents(std::vector<Event*>(events), waitAll, timeoutMs);
}

EventHandle CreateEvent(bool manualReset, bool initialState) {
    return std::make_shared<Event>(manualReset, initialState);
}

namespace {
std::mutex g_namedMutex;
std::map<std::wstring, std::weak_ptr<Event>>& NamedEvents() {
    static auto* m = new std::map<std::wstring, std::weak_ptr<Event>>();  // outlives static dtors
    return *m;
}
}  // namespace

EventHandle CreateNamedEvent(const std::wstring& name, bool manualReset, bool initialState,
                             bool* alreadyExisted) {
    std::lock_guard<std::mutex> g(g_namedMutex);
    auto& reg = NamedEvents();
    auto it = reg.find(name);
    if (it != reg.end()) {
        if (EventHandle existing = it->second.lock()) {
            if (alreadyExisted) *alreadyExisted = true;
            return existing;
        }
    }
    if (alreadyExisted) *alreadyExisted = false;
    auto ev = std::make_shared<Event>(manualReset, initialState);
    reg[name] = ev;
    // Drop expired names so the registry does not grow with every connection.
    for (auto i = reg.begin(); i != reg.end();) {
        if (i->second.expired()) i = reg.erase(i);
        else ++i;
    }
    return ev;
}

EventHandle OpenNamedEvent(const std::wstring& name) {
    std::lock_guard<std::mutex> g(g_namedMutex);
    auto& reg = NamedEvents();
    auto it = reg.find(name);
    return it == reg.end() ? nullptr : it->second.lock();
}

}  // namespace win32
