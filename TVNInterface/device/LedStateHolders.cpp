/*
 * Compares each LED request with the state held in memory before calling the tracker kernel. A
 * setter reads that state under the lock, releases the lock for the kernel call and takes it again
 * to store the new state, so a reader does not wait for the kernel. The lock covers the fields
 * alone: two threads that ask at once may both send. The tracker is borrowed and must outlive its
 * last use here.
 */
#include "device/LedStateHolders.h"

#include <chrono>
#include <mutex>

#include "TVNSVII/TVNErrorCodes.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

namespace {
constexpr int kPairTries = 3;
}  // namespace

LedStateHolder::LedStateHolder(S_SIXDTRACKER* tracker) : tracker_(tracker) {}
LedStateHolder::~LedStateHolder() { tracker_ = nullptr; }

int LedStateHolder::setStatus(int state) {
    if (!tracker_) return TVN_ERR_LED_OPERATION;
    int current;
    {
        std::lock_guard<win32::CriticalSection> g(lock_);
        current = state_;
    }
    // state_ starts at 1, so setStatus1 on a fresh holder sends nothing, while setStatus3 sends 3.
    if (current != state) tracker_->GetLedManager()->setStatus(state);  // result not checked
    std::lock_guard<win32::CriticalSection> g(lock_);
    state_ = state;
    return 0;
}

int LedStateHolder::getStatus(int& status) {
    if (!tracker_) return TVN_ERR_LED_OPERATION;
    std::lock_guard<win32::CriticalSection> g(lock_);
    status = state_;
    return 0;
}

int LedStateHolder::setAccLEDPair(ACC_LEDSTATUS first, ACC_LEDSTATUS second) {
    // Each LED has four bits: a value above 15 must not spill into the other LED's nibble.
    const int32_t pair = ((static_cast<int32_t>(first) & 0xF) << 4) | (static_cast<int32_t>(second) & 0xF);
    {
        std::lock_guard<win32::CriticalSection> g(lock_);
        // A pair lies between 0 and 255 (2 and 5 give 0x25), so the initial -1 never matches and
        // the first request goes out.
        if (pair == lastPair_) return 0;
    }
    if (!tracker_) return 0;
    bool accepted = false;
    for (int i = 0; i < kPairTries && !accepted; ++i)
        accepted = tracker_->GetLedManager()->setAccLEDStatusGeneric(static_cast<uint8_t>(pair)) != 0;
    if (accepted) {
        std::lock_guard<win32::CriticalSection> g(lock_);
        lastPair_ = pair;
    }
    return 0;
}

ProbeLedStateHolder::ProbeLedStateHolder(S_SIXDTRACKER* tracker) : tracker_(tracker) {}
ProbeLedStateHolder::~ProbeLedStateHolder() { tracker_ = nullptr; }

int ProbeLedStateHolder::setRepeatedMode(int mode, int32_t command) {
    if (!tracker_) return TVN_ERR_LED_OPERATION;
    int current;
    {
        std::lock_guard<win32::CriticalSection> g(lock_);
        current = mode_;
    }
    if (current != mode) {
        // A steady clock: the window must end even where ticks wrap or a test clock stands still.
        const auto start = std::chrono::steady_clock::now();
        const auto window = std::chrono::milliseconds(kRepeatWindowMs);
        // The command goes out at least once, because the window is looked at only after a
        // refusal. It bounds when a further try may start, not how long a call lasts.
        while (tracker_->ProbeLedCmd(command) == 0 && std::chrono::steady_clock::now() - start < window) {
        }
    }
    // Stored even when every try failed: retrying on every sample would stall the sampler.
    std::lock_guard<win32::CriticalSection> g(lock_);
    mode_ = mode;
    return 0;
}

int ProbeLedStateHolder::setMode3(bool hold) {
    if (!tracker_) return TVN_ERR_LED_OPERATION;
    int current;
    {
        std::lock_guard<win32::CriticalSection> g(lock_);
        current = mode_;
    }
    if (current != 3) tracker_->ProbeLedCmd(8);
    std::lock_guard<win32::CriticalSection> g(lock_);
    mode_ = 3;
    // Updated even when mode 3 was already set and no command went out, so a second call can add
    // or lift the hold.
    hold_ = hold;
    return 0;
}

int ProbeLedStateHolder::setMode2UnlessHeld() {
    if (!tracker_) return TVN_ERR_LED_OPERATION;
    {
        std::lock_guard<win32::CriticalSection> g(lock_);
        // hold_ is written only by setMode3, so after a hold it takes setMode3(false) to let this
        // method act again.
        if (mode_ == 2 || hold_) return 0;
    }
    tracker_->ProbeLedCmd(4);
    std::lock_guard<win32::CriticalSection> g(lock_);
    mode_ = 2;
    return 0;
}

int ProbeLedStateHolder::getMode(int& mode) {
    if (!tracker_) return TVN_ERR_LED_OPERATION;
    std::lock_guard<win32::CriticalSection> g(lock_);
    mode = mode_;
    return 0;
}

}  // namespace TVNSVII
