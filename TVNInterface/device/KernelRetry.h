#pragma once
// The retry rules of the kernel's maintenance commands. The waits go through the library clock,
// so a virtual clock in tests passes them at once.
#include <cstdint>

#include "win32/clock.h"

namespace TVNSVII {

// Calls `call` until the kernel accepts (answers 1), at most `calls` times, pausing `pauseMs`
// before each further call. The last answer.
template <class Call> int CallUntilAccepted(int calls, uint32_t pauseMs, Call&& call) {
    int answer = call();
    for (int made = 1; made < calls && answer != 1; ++made) {
        win32::Sleep(pauseMs);
        answer = call();
    }
    return answer;
}

// Calls `call` until the kernel answers non-zero or `boundMs` have passed since the first call,
// pausing `pauseMs` between calls. Whether the kernel accepted.
template <class Call> bool CallWithin(uint32_t boundMs, uint32_t pauseMs, Call&& call) {
    const uint32_t start = win32::GetTickCount();
    while (call() == 0) {
        if (win32::TickDiff(win32::GetTickCount(), start) >= boundMs) return false;
        win32::Sleep(pauseMs);
    }
    return true;
}

}  // namespace TVNSVII
