#pragma once
// Turns the probe's per-sample status words into discrete button events. The sampling thread
// pushes every word; a mapping thread debounces changes of the button state; the task thread
// takes the accepted events and reports each to the application.
#include <atomic>
#include <cstdint>
#include <optional>

#include "scanner/BlockingQueue.h"
#include "win32/thread.h"

namespace TVNSVII {

// The debouncing rule alone, so that it can be driven element by element.
class ButtonDebouncer {
public:
    // Button state of a raw element: bits 2..4 of its status word; 1 -> 2, 2 -> 3, 3 -> 1,
    // anything else -> 0.
    static int32_t ButtonState(int32_t rawElement);
    static int32_t MakeRawElement(uint16_t statusWord, uint8_t lockFlag);

    // Feeds one raw element; answers the event (1, 2 or 3) it completes, if any.
    std::optional<int32_t> feed(int32_t rawElement);
    int32_t lastAcceptedState() const { return lastState_; }

private:
    static constexpr int kChangesBeforeAccept = 10;
    int32_t lastState_ = 0;
    int changes_ = 0;
};

class ButtonEventQueue {
public:
    // At 1 kHz this holds ten seconds of words; beyond it a stalled mapping thread makes the
    // sampler drop words instead of growing the queue without limit.
    static constexpr std::size_t kMaxRawWords = 10000;

    ButtonEventQueue();
    ~ButtonEventQueue();  // returns within about a second: the mapping thread's pop time-out
    ButtonEventQueue(const ButtonEventQueue&) = delete;
    ButtonEventQueue& operator=(const ButtonEventQueue&) = delete;

    // Sampling thread, once per probe sample; never waits for the consumer.
    void push(uint16_t statusWord, uint8_t lockFlag);

    bool hasEvents() const { return events_.size() > 0; }
    // Waits at most 1 s for an event.
    bool popEvent(int32_t& event) { return events_.pop(event); }
    // False when the mapping thread could not be started (no events will come).
    bool isMapping() const { return mapping_; }

private:
    void mappingLoop();

    BlockingQueue<int32_t> events_;
    BlockingQueue<int32_t> rawWords_{kMaxRawWords};
    std::atomic<int32_t> stop_{0};
    bool mapping_ = false;
    win32::Thread thread_;
};

}  // namespace TVNSVII
