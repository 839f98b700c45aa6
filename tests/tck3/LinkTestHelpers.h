#pragma once
// Helpers of the kernel link tests: a simulator on its own loopback address and bounded waits.
#include <arpa/inet.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "PollUntil.h"
#include "sim/TrackerSimulator.h"
#include "tck3/SixdTracker.h"
#include "tck3/TckRtData.h"

namespace linktest {

using tvntest::PollUntil;

inline std::array<unsigned char, 5> AddressBytes(const std::string& address) {
    std::array<unsigned char, 5> b{};
    inet_pton(AF_INET, address.c_str(), b.data());
    return b;
}

// Reads frames until one satisfies `pred` (true) or the bound passes (false).
inline bool WaitForFrame(S_SIXDTRACKER& k, const std::function<bool(const TCKRTDATA&)>& pred, TCKRTDATA* last = nullptr,
                         int boundMs = 5000) {
    TCKRTDATA f;
    return PollUntil(
        [&] {
            while (k.RetrieveRTData(&f)) {
                if (last) *last = f;
                if (pred(f)) return true;
            }
            return false;
        },
        boundMs);
}

inline int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace linktest
