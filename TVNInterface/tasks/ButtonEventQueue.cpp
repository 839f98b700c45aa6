/*
 * Debounces raw status words and queues the accepted button presses as events. push packs a word
 * with its lock flag; mappingLoop pops it on its own thread and feeds a debouncer local to that
 * loop, so the debouncing state needs no lock.
 */
#include "tasks/ButtonEventQueue.h"

#include "win32/clock.h"

namespace TVNSVII {

int32_t ButtonDebouncer::ButtonState(int32_t rawElement) {
    switch ((rawElement >> 2) & 0x7) {
        case 1: return 2;
        case 2: return 3;
        case 3: return 1;
        default: return 0;
    }
}

int32_t ButtonDebouncer::MakeRawElement(uint16_t statusWord, uint8_t lockFlag) {
    // The flag sits above the 16 status bits: word 0x0004 with flag 1 gives 0x10004, which feed
    // reads as state 2, locked.
    return static_cast<int32_t>(statusWord) | (static_cast<int32_t>(lockFlag) << 16);
}

std::optional<int32_t> ButtonDebouncer::feed(int32_t rawElement) {
    const int32_t state = ButtonState(rawElement);
    if (state == lastState_) return std::nullopt;
    const bool locked = ((rawElement >> 16) & 0xFF) != 0;
    if (locked) {
        // While the beam is on the probe, state changes are taken as they come, without an event.
        lastState_ = state;
        changes_ = 0;
        return std::nullopt;
    }
    // Ten samples that differ from the accepted state are swallowed; the eleventh is accepted.
    if (++changes_ <= kChangesBeforeAccept) return std::nullopt;
    lastState_ = state;
    changes_ = 0;
    if (state == 0) return std::nullopt;  // a release is accepted silently
    return state;
}

ButtonEventQueue::ButtonEventQueue() {
    // thread_ is declared last, so the queues and stop_ exist before the loop starts.
    mapping_ = thread_.Start([this] { mappingLoop(); });
}

ButtonEventQueue::~ButtonEventQueue() {
    stop_.store(1);
    thread_.Join(win32::INFINITE);
}

void ButtonEventQueue::push(uint16_t statusWord, uint8_t lockFlag) {
    rawWords_.push(ButtonDebouncer::MakeRawElement(statusWord, lockFlag));
}

void ButtonEventQueue::mappingLoop() {
    ButtonDebouncer debouncer;
    while (stop_.load() == 0) {
        int32_t raw = 0;
        if (!rawWords_.pop(raw)) continue;
        if (std::optional<int32_t> event = debouncer.feed(raw)) events_.push(*event);
    }
}

}  // namespace TVNSVII
