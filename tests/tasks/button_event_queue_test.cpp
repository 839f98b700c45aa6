/*
 * Feeds status words to the debouncer by hand and then, in the last test, through the queue and
 * its mapping thread. The debouncer tests are deterministic because Feed calls it on the test's
 * own thread. A state is accepted on the 11th word that differs from the accepted one, or at once
 * when the word is locked.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tasks/ButtonEventQueue.h"

using TVNSVII::ButtonDebouncer;
using TVNSVII::ButtonEventQueue;

namespace {
// Status word whose bits 2..4 carry `bits`.
uint16_t Status(int bits) { return static_cast<uint16_t>(bits << 2); }

// The debouncer keeps its count between calls, so Feed(d, 10, 1) followed by Feed(d, 1, 1) is one
// stream of 11 words.
std::vector<int32_t> Feed(ButtonDebouncer& d, int count, int bits, uint8_t lock = 0) {
    std::vector<int32_t> events;
    for (int i = 0; i < count; ++i)
        if (auto e = d.feed(ButtonDebouncer::MakeRawElement(Status(bits), lock))) events.push_back(*e);
    return events;
}
}  // namespace

TEST(ButtonDebouncer, StatusBitsMapToButtonStates) {
    // Indexed by the three bits; OR-ing in 0x3 shows that the two lowest status bits do not
    // matter.
    const int expected[8] = {0, 2, 3, 1, 0, 0, 0, 0};
    for (int bits = 0; bits < 8; ++bits)
        EXPECT_EQ(ButtonDebouncer::ButtonState(ButtonDebouncer::MakeRawElement(Status(bits) | 0x3, 0)),
                  expected[bits]) << bits;
}

TEST(ButtonDebouncer, EleventhDifferingWordGivesOneEventThenNothing) {
    ButtonDebouncer d;
    EXPECT_TRUE(Feed(d, 10, 1).empty());
    EXPECT_EQ(Feed(d, 1, 1), std::vector<int32_t>{2});
    EXPECT_TRUE(Feed(d, 50, 1).empty());
    EXPECT_EQ(d.lastAcceptedState(), 2);
}

TEST(ButtonDebouncer, LockedWordsAreAcceptedAtOnceWithoutEvent) {
    ButtonDebouncer d;
    EXPECT_TRUE(Feed(d, 1, 1, 1).empty());
    EXPECT_EQ(d.lastAcceptedState(), 2);
    EXPECT_TRUE(Feed(d, 10, 1, 1).empty());
}

TEST(ButtonDebouncer, EqualWordsDoNotResetTheCountAndReleaseGivesNoEvent) {
    ButtonDebouncer d;
    EXPECT_TRUE(Feed(d, 10, 2).empty());
    EXPECT_TRUE(Feed(d, 100, 0).empty()) << "equal to the accepted state: not counted";
    EXPECT_EQ(Feed(d, 1, 3), std::vector<int32_t>{1}) << "the 11th differing word decides the state";
    EXPECT_TRUE(Feed(d, 11, 0).empty());
    EXPECT_EQ(d.lastAcceptedState(), 0);
}

TEST(ButtonEventQueue, MappingThreadDeliversEventsAndStopsWithinItsBound) {
    auto queue = std::make_unique<ButtonEventQueue>();
    ASSERT_TRUE(queue->isMapping());
    // Eleven words with bits 2 are just enough for one event, and bits 2 map to state 3.
    for (int i = 0; i < 11; ++i) queue->push(Status(2), 0);
    int32_t event = 0;
    bool got = false;
    for (int tries = 0; tries < 10 && !got; ++tries) got = queue->popEvent(event);
    ASSERT_TRUE(got);
    EXPECT_EQ(event, 3);
    queue.reset();  // the mapping thread waits in pop; the destructor must still return
}
