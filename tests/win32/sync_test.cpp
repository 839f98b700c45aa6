/*
 * Checks events, multiple waits, the recursive critical section and named events. Event takes its
 * manual-reset mode first and its initial state second. Tests of timeouts install a virtual clock,
 * which makes them instant and lets them read the time waited; tests with a second thread run on
 * the default clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "win32/sync.h"

using namespace win32;

TEST(Event, AutoResetReleasesOneWaitManualStaysSet) {
    VirtualClock clock;
    ScopedClock use(clock);
    Event autoEv(false, true), manualEv(true, true);
    EXPECT_EQ(autoEv.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(autoEv.Wait(5), WAIT_TIMEOUT);
    EXPECT_EQ(manualEv.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(manualEv.Wait(0), WAIT_OBJECT_0);
    manualEv.Reset();
    EXPECT_EQ(manualEv.Wait(7), WAIT_TIMEOUT);
    // Only the two timed-out waits cost time: 5 + 7 = 12.
    EXPECT_EQ(clock.ticks(), 12u) << "timed-out waits advance the virtual clock";
}

TEST(Event, WaitAnyAnswersFirstSignalledIndexAndWaitAllNeedsAll) {
    VirtualClock clock;
    ScopedClock use(clock);
    Event a(false, false), b(false, true), c(true, true);
    EXPECT_EQ(WaitForMultipleEvents({&a, &b, &c}, false, 0), WAIT_OBJECT_0 + 1);
    // The call before consumed auto-reset b at index 1, so the search now reaches c at index 2.
    EXPECT_EQ(WaitForMultipleEvents({&a, &b, &c}, false, 0), WAIT_OBJECT_0 + 2);
    b.Set();
    EXPECT_EQ(WaitForMultipleEvents({&a, &b}, true, 10), WAIT_TIMEOUT);
    EXPECT_TRUE(b.IsSet()) << "a failed wait-all consumes nothing";
    a.Set();
    EXPECT_EQ(WaitForMultipleEvents({&a, &b, &c}, true, 10), WAIT_OBJECT_0);
    EXPECT_FALSE(a.IsSet());
    EXPECT_FALSE(b.IsSet());
    EXPECT_TRUE(c.IsSet());
    EXPECT_EQ(WaitForMultipleEvents(std::vector<Event*>{}, false, 0), WAIT_FAILED);
}

TEST(Event, SetFromAnotherThreadWakesAnInfiniteWait) {
    Event ev(false, false);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        EXPECT_EQ(ev.Wait(INFINITE), WAIT_OBJECT_0);
        woke = true;
    });
    // Set may run before the waiter reaches Wait; the event stays set until a wait consumes it, so
    // either order works.
    ev.Set();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_FALSE(ev.IsSet());
}

TEST(Event, ManySettersAndWaitersLoseNoWakeup) {
    Event ev(false, false);
    constexpr int kRounds = 2000;
    std::atomic<int> got{0};
    std::thread consumer([&] {
        for (int i = 0; i < kRounds; ++i)
            if (ev.Wait(10000) == WAIT_OBJECT_0) ++got;
    });
    for (int i = 0; i < kRounds; ++i) {
        // Each signal must be consumed before the next: setting an event that is already set adds
        // nothing, and got would fall short of kRounds.
        ev.Set();
        while (ev.IsSet()) std::this_thread::yield();
    }
    consumer.join();
    EXPECT_EQ(got.load(), kRounds);
}

TEST(CriticalSection, IsRecursiveAndTryEnterFailsWhileAnotherThreadHoldsIt) {
    CriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
    bool other = true;
    // The attempt needs another thread, as the owner could simply enter again. One Leave has
    // undone only one of two entries, so the section is still held.
    std::thread([&] { other = cs.TryEnter(); }).join();
    EXPECT_FALSE(other);
    cs.Leave();
    std::thread([&] {
        other = cs.TryEnter();
        // A section must be left by the thread that entered it.
        if (other) cs.Leave();
    }).join();
    EXPECT_TRUE(other);
}

TEST(NamedEvent, CreateOpensExistingAndNameDiesWithLastHandle) {
    // Starts as true so that the first creation has to write false.
    bool existed = true;
    EventHandle first = CreateNamedEvent(L"Event12345", false, false, &existed);
    EXPECT_FALSE(existed);
    EventHandle second = CreateNamedEvent(L"Event12345", true, true, &existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(second->manualReset()) << "the existing event keeps its mode";
    EXPECT_EQ(OpenNamedEvent(L"Event12345"), first);
    EXPECT_EQ(OpenNamedEvent(L"Event54321"), nullptr);
    // Both pointers share one event, and the name is gone only after the second is released.
    first.reset();
    second.reset();
    EXPECT_EQ(OpenNamedEvent(L"Event12345"), nullptr);
}
