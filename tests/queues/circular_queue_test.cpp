/*
 * Checks a fixed-size ring that keeps one slot unused, so that equal front and rear indices mean
 * empty and a queue for n records needs n + 1 slots. The tests cover the default size, resizing,
 * many laps around a small ring, and access to raw slots. Both indices start on the last slot,
 * which puts the first pushed record in slot 0; several expected values depend on that.
 */
#include "sampling/CircularQueue.h"

#include <gtest/gtest.h>

namespace {

struct Item {
    int32_t id;
};

// Carries on after a refused push and returns how many were accepted, so callers can offer one
// more than fits and see where the queue stopped.
int32_t pushRun(CircularQueue<Item>& queue, int32_t first, int32_t n) {
    int32_t accepted = 0;
    for (int32_t i = 0; i < n; ++i) accepted += queue.push(Item{first + i}) ? 1 : 0;
    return accepted;
}

TEST(CircularQueue, NewQueueHasRoomForOneHundredRecords) {
    CircularQueue<Item> queue;
    EXPECT_EQ(queue.capacity(), 101);
    EXPECT_EQ(queue.frontIndex(), 100);
    EXPECT_EQ(queue.rearIndex(), 100);
    // The queue has 101 slots but holds 100 records, so the last of these pushes is refused.
    EXPECT_EQ(pushRun(queue, 0, 101), 100);
    EXPECT_EQ(queue.size(), 100);
}

struct ResizeCase {
    const char* name;
    int32_t n;
    bool ok;
    // A refused resize leaves zero slots, not the earlier capacity.
    int32_t capacity;
};

class CircularQueueResize : public testing::TestWithParam<ResizeCase> {};

// resize(n) gives n + 1 slots for at most n records and discards what was queued.
TEST_P(CircularQueueResize, GivesRoomForNRecords) {
    const ResizeCase c = GetParam();
    CircularQueue<Item> queue;
    // Queued first so that the size of 0 after the resize shows the old records were dropped.
    pushRun(queue, 0, 10);
    EXPECT_EQ(queue.resize(c.n), c.ok);
    EXPECT_EQ(queue.capacity(), c.capacity);
    EXPECT_EQ(queue.size(), 0);
    Item out{-1};
    EXPECT_FALSE(queue.pop(out));
    EXPECT_FALSE(queue.peekFront(out));
    if (!c.ok) {
        // No slots: every operation reports failure instead of indexing into nothing.
        EXPECT_FALSE(queue.push(Item{1}));
        EXPECT_FALSE(queue.peekAt(0, out));
        EXPECT_EQ(out.id, -1);
        return;
    }
    EXPECT_EQ(queue.frontIndex(), c.n);
    EXPECT_EQ(queue.rearIndex(), c.n);
    EXPECT_EQ(pushRun(queue, 0, c.n + 1), c.n);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CircularQueueResize,
                         testing::Values(ResizeCase{"Zero", 0, true, 1},
                                         ResizeCase{"One", 1, true, 2},
                                         ResizeCase{"Thousand", 1000, true, 1001},
                                         ResizeCase{"Negative", -1, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Many laps around a small ring: order, count and the full/empty boundaries hold at every
// position of front and rear.
TEST(CircularQueue, KeepsOrderAcrossWrapAround) {
    CircularQueue<Item> queue;
    ASSERT_TRUE(queue.resize(3));
    int32_t nextIn = 0, nextOut = 0;
    for (int lap = 0; lap < 12; ++lap) {
        // Fills of 1, 2 and 3 repeat. Three laps move the indices by 6, which is 2 modulo the 4
        // slots, so the next three laps start from other positions.
        const int32_t fill = 1 + lap % 3;
        EXPECT_EQ(pushRun(queue, nextIn, fill), fill);
        nextIn += fill;
        EXPECT_EQ(queue.size(), fill);
        if (fill == 3) {
            // The ring is full here. The refused -7 must not show up in the pops below, which
            // expect consecutive ids.
            EXPECT_FALSE(queue.push(Item{-7}));
        }
        Item front{};
        ASSERT_TRUE(queue.peekFront(front));
        EXPECT_EQ(front.id, nextOut);
        for (int32_t i = 0; i < fill; ++i) {
            Item out{};
            ASSERT_TRUE(queue.pop(out));
            EXPECT_EQ(out.id, nextOut++);
        }
        // A failed pop must leave its output alone, hence the marker value -1.
        Item out{-1};
        EXPECT_FALSE(queue.pop(out));
        EXPECT_EQ(out.id, -1);
    }
}

TEST(CircularQueue, PeekAtReadsArraySlotsAndClearKeepsThem) {
    CircularQueue<Item> queue;
    ASSERT_TRUE(queue.resize(4));
    Item out{-1};
    EXPECT_FALSE(queue.peekAt(0, out));  // empty
    pushRun(queue, 10, 2);               // slots 0 and 1 (rear starts at slot 4)
    EXPECT_TRUE(queue.peekAt(1, out));
    EXPECT_EQ(out.id, 11);
    // resize(4) gives slots 0 to 4, so 5 is the first index out of range.
    EXPECT_FALSE(queue.peekAt(5, out));
    EXPECT_FALSE(queue.peekAt(-1, out));
    // clear answers false here and only moves the indices back to slot 4; the array keeps its
    // records, as slot 1 shows.
    EXPECT_FALSE(queue.clear());
    EXPECT_EQ(queue.size(), 0);
    EXPECT_EQ(queue.frontIndex(), 4);
    EXPECT_EQ(queue.data()[1].id, 11);
}

}  // namespace
