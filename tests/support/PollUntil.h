#pragma once
// Polls a condition until it holds or a generous bound passes; for states that no event
// announces (a simulator's log, a flag of another thread).
#include <chrono>
#include <cstdint>
#include <thread>

namespace tvntest {

template <class Condition> bool PollUntil(Condition done, uint32_t boundMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace tvntest
