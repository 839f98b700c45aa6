/*
 * Checks the replaceable clock behind GetTickCount and Sleep, the 32-bit tick wrap and the count
 * of timer resolution requests.
 */
#include <gtest/gtest.h>

#include "win32/clock.h"

using namespace win32;

TEST(Clock, VirtualClockMovesOnlyBySleepAndRealClockIsRestored) {
    VirtualClock clock(1000);
    {
        ScopedClock use(clock);
        EXPECT_EQ(GetTickCount(), 1000u);
        Sleep(25);
        Sleep(0);
        EXPECT_EQ(GetTickCount(), 1025u);
        EXPECT_EQ(clock.sleepCalls(), 2u);
    }
    EXPECT_EQ(&CurrentClock() == &clock, false);
}

TEST(Clock, TickDifferencesSurviveTheWrap) {
    VirtualClock clock(0xFFFFFFF0u);
    ScopedClock use(clock);
    uint32_t start = GetTickCount();
    Sleep(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    // 0xFFFFFFF0 + 0x20 wraps to 0x10, and the unsigned difference 0x10 - 0xFFFFFFF0 is 0x20
    // again.
    EXPECT_EQ(TickDiff(GetTickCount(), start), 0x20u);
}

TEST(Clock, TimerResolutionCallsAreCounted) {
    // Compared relatively, since other code may already hold a request.
    int before = TimerResolutionRaisings();
    timeBeginPeriod(2);
    timeBeginPeriod(2);
    timeEndPeriod(2);
    EXPECT_EQ(TimerResolutionRaisings(), before + 1);
    timeEndPeriod(2);
    EXPECT_EQ(TimerResolutionRaisings(), before);
}
