#pragma once
// Polls a condition until it holds or a generous bound passes; for states that no event
// announces (a simulator's log, a flag of another thread).
#include <chrono>
#include <thread>

namespace tvntest {

constexpr std::chrono::milliseconds kPollBound{30000};

template <class Condition> bool PollUntil(Condition done, std::chrono::milliseconds bound = kPollBound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace tvntest
