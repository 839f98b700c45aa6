/*
 * Checks ringbuffer with tracker poses that carry an id, so a test can tell which records survived
 * and in what order. Each case sizes the ring, pushes ascending ids, may pop some or resize, and
 * then reads the rest back oldest first. Two parameterized suites cover overwriting and resizing,
 * while single tests cover the indices and the refusals.
 */
#include "sampling/RingBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "TVNSVII/TVNSVIITypes.h"

namespace {

// The tracker poses of the scan-data collection, told apart by their trigger counter word.
using Pose = TVNSVII::D_VECTOR8;

Pose pose(int32_t id) {
    Pose p;
    p.v[0] = id;
    p.word[1] = static_cast<uint32_t>(id);
    return p;
}

int32_t idOf(const Pose& p) { return static_cast<int32_t>(p.word[1]); }

// Reads with at, which leaves the records in the ring, from the oldest at index 0 up to the first
// refused index. The loop ends only because at returns false for an index equal to the count.
std::vector<int32_t> contents(const ringbuffer<Pose>& ring) {
    std::vector<int32_t> ids;
    Pose p{};
    for (int32_t i = 0; ring.at(p, i); ++i) ids.push_back(idOf(p));
    return ids;
}

TEST(RingBuffer, OverwritesTheOldestWhenFull) {
    ringbuffer<Pose> ring;
    ring.resize(100);
    bool last = true;
    for (int32_t i = 0; i < 101; ++i) last = ring.push(pose(i));
    // False here reports an overwrite, not a lost push: the 101st record is stored in place of id
    // 0, so ids 1 to 100 remain.
    EXPECT_FALSE(last);
    EXPECT_EQ(ring.count(), 100);
    EXPECT_EQ(ring.readIndex(), 1);
    Pose p{};
    ASSERT_TRUE(ring.at(p, 0));
    EXPECT_EQ(idOf(p), 1);
    ASSERT_TRUE(ring.latest(p));
    EXPECT_EQ(idOf(p), 100);
}

struct OverwriteCase {
    int32_t capacity, pushes, pops;
    std::vector<int32_t> expected;
};

class RingBufferOrder : public testing::TestWithParam<OverwriteCase> {};

TEST_P(RingBufferOrder, KeepsTheLatestOldestFirst) {
    const auto& c = GetParam();
    ringbuffer<Pose> ring;
    ring.resize(c.capacity);
    for (int32_t i = 0; i < c.pushes; ++i) ring.push(pose(i));
    for (int32_t i = 0; i < c.pops; ++i) ring.pop();
    EXPECT_EQ(contents(ring), c.expected);
    EXPECT_EQ(ring.count(), static_cast<int32_t>(c.expected.size()));
}

// In the fifth case eight pushes leave 5, 6 and 7, and the two pops then remove 5 and 6.
INSTANTIATE_TEST_SUITE_P(Cases, RingBufferOrder,
                         testing::Values(OverwriteCase{3, 2, 0, {0, 1}},
                                         OverwriteCase{3, 3, 0, {0, 1, 2}},
                                         OverwriteCase{3, 4, 0, {1, 2, 3}},
                                         OverwriteCase{3, 8, 0, {5, 6, 7}},
                                         OverwriteCase{3, 8, 2, {7}},
                                         OverwriteCase{3, 5, 3, {}}));

TEST(RingBuffer, EmptyAndUnsizedBuffersRefuseWithoutChange) {
    ringbuffer<Pose> ring;
    EXPECT_FALSE(ring.push(pose(1)));  // no slots before resize
    ring.resize(4);
    EXPECT_FALSE(ring.pop());
    EXPECT_EQ(ring.readIndex(), 0);
    EXPECT_EQ(ring.writeIndex(), -1);
    // Id 5 is never pushed, so finding it at the end shows that the refused reads left p alone.
    Pose p = pose(5);
    EXPECT_FALSE(ring.latest(p));
    ring.push(pose(1));
    EXPECT_FALSE(ring.at(p, -1));
    EXPECT_FALSE(ring.at(p, 1));
    EXPECT_EQ(idOf(p), 5);
    EXPECT_TRUE(ring.clear());
    ring.resize(0);
    EXPECT_FALSE(ring.push(pose(1)));
}

// Resizing keeps the records in order: in place while they fit unwrapped, else laid out
// again with the newest kept.
struct ResizeCase {
    int32_t capacity, pushes, pops, newCapacity;
    std::vector<int32_t> expected;
    int32_t readIndex;
};

class RingBufferResize : public testing::TestWithParam<ResizeCase> {};

TEST_P(RingBufferResize, KeepsTheRecordsInOrder) {
    const auto& c = GetParam();
    ringbuffer<Pose> ring;
    ring.resize(c.capacity);
    for (int32_t i = 0; i < c.pushes; ++i) ring.push(pose(i));
    for (int32_t i = 0; i < c.pops; ++i) ring.pop();
    ring.resize(c.newCapacity);
    EXPECT_EQ(contents(ring), c.expected);
    EXPECT_EQ(ring.readIndex(), c.readIndex);
    // A push after the resize shows that the write position moved along with the records.
    ring.push(pose(99));
    Pose p{};
    ASSERT_TRUE(ring.latest(p));
    EXPECT_EQ(idOf(p), 99);
}

// In the first case ids 1 and 2 stay in slots 1 and 2, so the read index stays 1. In the second,
// ids 4 and 5 had wrapped into slots 0 and 1, so the records are laid out again from slot 0.
INSTANTIATE_TEST_SUITE_P(Cases, RingBufferResize,
                         testing::Values(ResizeCase{4, 3, 1, 8, {1, 2}, 1},          // in place
                                         ResizeCase{4, 6, 0, 8, {2, 3, 4, 5}, 0},    // wrapped
                                         ResizeCase{4, 4, 0, 2, {2, 3}, 0},          // shrunk
                                         ResizeCase{4, 0, 0, 2, {}, 0}));

}  // namespace
