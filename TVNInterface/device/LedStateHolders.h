#pragma once
// Remember the LED states last sent to the tracker and send a kernel command only on a change,
// so that the real-time thread can ask for a state on every sample at no cost.
#include <cstdint>

#include "TVNSVII/TVNSVIITypes.h"
#include "win32/sync.h"

class S_SIXDTRACKER;

namespace TVNSVII {

// Tracker LED (states 1..4) and the accessory LED pair.
class LedStateHolder {
public:
    explicit LedStateHolder(S_SIXDTRACKER* tracker);
    ~LedStateHolder();
    LedStateHolder(const LedStateHolder&) = delete;
    LedStateHolder& operator=(const LedStateHolder&) = delete;

    int setStatus1() { return setStatus(1); }
    int setStatus2() { return setStatus(2); }
    int setStatus3() { return setStatus(3); }
    int setStatus4() { return setStatus(4); }
    int getStatus(int& status);
    // Always 0; the pair is sent again on the next call when the kernel refused it.
    int setAccLEDPair(ACC_LEDSTATUS first, ACC_LEDSTATUS second);

private:
    int setStatus(int state);

    int state_ = 1;
    S_SIXDTRACKER* tracker_;
    win32::CriticalSection lock_;
    int32_t lastPair_ = -1;  // compared as 32 bits, so the pair 0xFF is not taken as "sent"
};

// Probe LED modes 1..5.
class ProbeLedStateHolder {
public:
    explicit ProbeLedStateHolder(S_SIXDTRACKER* tracker);
    ~ProbeLedStateHolder();
    ProbeLedStateHolder(const ProbeLedStateHolder&) = delete;
    ProbeLedStateHolder& operator=(const ProbeLedStateHolder&) = delete;

    int setMode1() { return setRepeatedMode(1, 0); }
    int setMode2() { return setRepeatedMode(2, 4); }
    int setMode4() { return setRepeatedMode(4, 10); }
    int setMode5() { return setRepeatedMode(5, 2); }
    // Mode 3 is sent once; with hold set it stays against setMode2UnlessHeld.
    int setMode3(bool hold);
    int setMode2UnlessHeld();
    int getMode(int& mode);

    static constexpr uint32_t kRepeatWindowMs = 400;

private:
    int setRepeatedMode(int mode, int32_t command);

    S_SIXDTRACKER* tracker_;
    win32::CriticalSection lock_;
    int mode_ = 0;
    bool hold_ = false;
};

}  // namespace TVNSVII
