/*
 * Checks a ring of samples that are paired with trigger counts, searched by counter and smoothed
 * with a weighted window. A slot's match field carries its state: -1 for free, 0 for queued
 * without a match, 1 for matched. Pushing fills slots, a trigger or a search marks them as
 * matched, and the filter uses matched records only. The record popped last keeps its slot until
 * the next pop, because the filter starts its window there. Counters are compared in 16 bits, so
 * many cases sit around the wrap from 65535 to 0.
 */
#include "sampling/KV3CircularQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

using TVNSVII::D_VECTOR16;
using Queue = CKV3CircularQueue<D_VECTOR16>;

// Sample counters come from a 16-bit device counter, stored widened.
uint32_t wrap16(uint32_t c) { return c & 0xFFFFu; }

// Every channel but the roll follows from the counter, so a test can tell which sample a value
// came from and whether a record is whole. level is quadratic on purpose: averaging a linear
// channel over three neighbours with symmetric weights gives the centre value again, which would
// hide a filter that did nothing.
D_VECTOR16 sample(uint32_t counter, int32_t match = 0) {
    D_VECTOR16 r;
    r.kvTs = counter;
    r.match = match;
    r.camX = 1000.0 + counter;
    r.camY = 2000.0 + counter;
    r.level = static_cast<double>(counter) * counter;
    r.laccX = 2.0 * counter;
    r.laccY = 3.0 * counter;
    r.laccZ = -1.0 * counter;
    r.encRoll = 10.0;
    return r;
}

struct TriggerCase {
    const char* name;
    uint32_t firstCounter;          // of 12 consecutive queued samples
    uint16_t base;                  // first trigger seen
    std::vector<uint16_t> triggers;  // then these, in order
    std::map<uint32_t, uint16_t> claimed;  // sample counter -> trigger offset k
};

class KV3ApplyTrigger : public testing::TestWithParam<TriggerCase> {};

// The first trigger only sets the base. A later trigger t has offset k = t - base and claims
// samples (k - 1) * 4 + 1 to k * 4: with base 100, trigger 101 claims 1 to 4 and 102 claims 5 to
// 8. Repeating a trigger changes nothing.
TEST_P(KV3ApplyTrigger, ClaimsTheSamplesOfEachNewTrigger) {
    const TriggerCase& c = GetParam();
    Queue queue;
    ASSERT_TRUE(queue.resize(50));
    for (uint32_t i = 0; i < 12; ++i) ASSERT_TRUE(queue.push(sample(wrap16(c.firstCounter + i))));
    // Claimed samples take camX and camY from the newest queued sample, so all of them must show
    // the values of the twelfth.
    const D_VECTOR16 newest = sample(wrap16(c.firstCounter + 11));

    EXPECT_EQ(queue.applyTrigger(c.base, 4), 1);
    for (uint16_t t : c.triggers) EXPECT_EQ(queue.applyTrigger(t, 4), 1);

    std::map<uint32_t, uint16_t> claimed;
    // Walks the raw slots, not only the queued records, so a claim on a slot that was never filled
    // would show up too.
    for (int32_t i = 0; i < queue.capacity(); ++i) {
        const D_VECTOR16& slot = queue.data()[i];
        if (slot.match != 1) continue;
        claimed[slot.kvTs] = slot.frameCounter;
        EXPECT_EQ(slot.camX, newest.camX);
        EXPECT_EQ(slot.camY, newest.camY);
    }
    EXPECT_EQ(claimed, c.claimed);
}

const std::map<uint32_t, uint16_t> kFirstTwoTriggers = {{1, 1}, {2, 1}, {3, 1}, {4, 1},
                                                         {5, 2}, {6, 2}, {7, 2}, {8, 2}};

INSTANTIATE_TEST_SUITE_P(
    Cases, KV3ApplyTrigger,
    testing::Values(
        TriggerCase{"BaseThenNextTwo", 1, 100, {101, 101, 102}, kFirstTwoTriggers},
        // 65535 reads as "none": the counter passing it must not restart the count.
        TriggerCase{"TriggerCounterPasses65535", 1, 65534, {65535, 0}, kFirstTwoTriggers},
        TriggerCase{"NoneElsewhereStartsANewBase", 1, 100, {65535, 500, 501},
                    {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        // Samples 65533..65536 belong to trigger 16384, 65537..65540 to the next one.
        TriggerCase{"SampleCounterWraps", 65533, 7, {7 + 16384, 7 + 16385},
                    {{65533, 16384}, {65534, 16384}, {65535, 16384}, {0, 16384},
                     {1, 16385}, {2, 16385}, {3, 16385}, {4, 16385}}},
        // A full lap of the trigger counter lands on the base value again: trigger 65536.
        TriggerCase{"TriggerCounterFullLap", 65533, 3, {4, 3},
                    {{1, 1}, {2, 1}, {3, 1}, {4, 1},
                     {65533, 0}, {65534, 0}, {65535, 0}, {0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Samples 1 to 6 sit in slots 0 to 5. Base 9 and then trigger 10 give offset 1, which covers
// samples 1 to 4. Slot 0 is free and must be skipped, but slot 1 holds the record removed last and
// can still be claimed.
TEST(KV3Queue, TriggersNeverClaimFreeSlots) {
    Queue queue;
    ASSERT_TRUE(queue.resize(10));
    for (uint32_t c = 1; c <= 6; ++c) queue.push(sample(c));
    D_VECTOR16 out;
    ASSERT_TRUE(queue.pop(out));
    ASSERT_TRUE(queue.pop(out));  // sample 1's slot is now free, sample 2 was removed last
    queue.applyTrigger(9, 4);
    queue.applyTrigger(10, 4);
    EXPECT_EQ(queue.data()[0].match, -1);
    EXPECT_EQ(queue.data()[1].match, 1);
}

// A slot is freed one pop late: the first pop leaves slot 0 in place, and the second frees it
// while keeping slot 1.
TEST(KV3Queue, PopFreesTheSlotOfThePreviousPop) {
    Queue queue;
    ASSERT_TRUE(queue.resize(10));
    queue.push(sample(1, 1));
    queue.push(sample(2, 1));
    D_VECTOR16 out;
    ASSERT_TRUE(queue.pop(out));
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out.kvTs, 2u);
    EXPECT_EQ(queue.data()[0].match, -1);
    EXPECT_EQ(queue.data()[1].match, 1);
}

struct SearchCase {
    const char* name;
    std::vector<uint32_t> queued;
    int32_t offset;
    uint32_t counter;
    int32_t expectedSlot;
};

class KV3Search : public testing::TestWithParam<SearchCase> {};

// A slot is found when its counter plus the offset equals the searched counter in 16 bits: with
// offset 1, searching 12 finds the sample 11, and searching 0 or 65536 finds 65535. The queue must
// also hold more records than the offset, so 10 + 2 = 12 is not found among only two.
TEST_P(KV3Search, FindsTheLiveSlotByCounterPlusOffset) {
    const SearchCase& c = GetParam();
    Queue queue;
    ASSERT_TRUE(queue.resize(10));
    for (uint32_t counter : c.queued) queue.push(sample(counter));

    EXPECT_EQ(queue.findByCounter(c.offset, c.counter), c.expectedSlot);
    if (c.expectedSlot >= 0) {
        // The samples were queued with match 0, so a successful search also marks the slot as
        // matched.
        EXPECT_EQ(queue.data()[c.expectedSlot].match, 1);
    }

    // The first search has already changed its queue, so matchRecord gets a fresh one. It finds
    // the same slot but also overwrites data in it; -5.0 cannot come from sample(), where level is
    // a square.
    Queue other;
    ASSERT_TRUE(other.resize(10));
    for (uint32_t counter : c.queued) other.push(sample(counter));
    D_VECTOR16 record = sample(c.counter);
    record.level = -5.0;
    EXPECT_EQ(other.matchRecord(c.offset, record), c.expectedSlot);
    if (c.expectedSlot >= 0) {
        EXPECT_EQ(other.data()[c.expectedSlot].level, -5.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KV3Search,
    testing::Values(SearchCase{"PreviousSample", {10, 11, 12}, 1, 12, 1},
                    SearchCase{"SameCounter", {10, 11, 12}, 0, 10, 0},
                    SearchCase{"None", {10, 11, 12}, 1, 20, -1},
                    SearchCase{"CountNotAboveOffset", {10, 11}, 2, 12, -1},
                    SearchCase{"AcrossTheWrap", {65534, 65535, 0}, 1, 0, 1},
                    SearchCase{"WidenedCounterAcrossTheWrap", {65534, 65535, 0}, 1, 65536, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KV3Queue, ResetSlotsLeavesOnlyFreeSlotsWithoutCounters) {
    Queue queue;
    ASSERT_TRUE(queue.resize(5));
    for (uint32_t c = 1; c <= 5; ++c) queue.push(sample(c, 1));
    EXPECT_FALSE(queue.resetSlots());
    EXPECT_EQ(queue.size(), 0);
    EXPECT_EQ(queue.frontIndex(), 5);
    for (int32_t i = 0; i < queue.capacity(); ++i) {
        EXPECT_EQ(queue.data()[i].match, -1);
        EXPECT_EQ(queue.data()[i].kvTs, Queue::kNoSequence);
        EXPECT_EQ(queue.data()[i].frameCounter, Queue::kNoTrigger);
    }
    // Every free slot holds kNoSequence, yet searching for that value must find nothing.
    EXPECT_EQ(queue.findByCounter(0, Queue::kNoSequence), -1);
}

// Ten matched samples, the first already popped (so it is the record removed last).
class KV3Filter : public testing::Test {
protected:
    // Counters 1 to 10 go to slots 0 to 9. After the pop, nine records are queued and slot 0 holds
    // the one removed last, so a window of three covers slots 0, 1 and 2.
    void SetUp() override {
        ASSERT_TRUE(queue.resize(20));
        for (uint32_t c = 1; c <= 10; ++c) queue.push(sample(c, 1));
        D_VECTOR16 removed;
        ASSERT_TRUE(queue.pop(removed));
    }
    // Writes straight into the array from slot 0, which reaches the right samples only because the
    // fixture's first push landed there.
    void setRolls(std::initializer_list<double> rolls) {
        int32_t slot = 0;
        for (double r : rolls) queue.data()[slot++].encRoll = r;
    }
    Queue queue;
    const std::vector<double> weights{0.25, 0.5, 0.25};
};

TEST_F(KV3Filter, WeightsTheWindowFromTheRecordRemovedLast) {
    D_VECTOR16 out;
    double five[5] = {};
    // The window starts at counter 1, the record removed last, so its centre is 1 + 3 / 2 = 2 in
    // integer division.
    ASSERT_TRUE(queue.filterMatchedWindow(weights, out, five));
    EXPECT_EQ(out.kvTs, 2u);  // centre: c0 + 3 / 2
    // Unfiltered centre channels: level, three accelerations, roll.
    EXPECT_DOUBLE_EQ(five[0], 4.0);
    EXPECT_DOUBLE_EQ(five[1], 4.0);
    EXPECT_DOUBLE_EQ(five[2], 6.0);
    EXPECT_DOUBLE_EQ(five[3], -2.0);
    EXPECT_DOUBLE_EQ(five[4], 10.0);
    // Filtered over samples 1, 2, 3.
    EXPECT_DOUBLE_EQ(out.level, 0.25 * 1 + 0.5 * 4 + 0.25 * 9);
    EXPECT_DOUBLE_EQ(out.laccX, 4.0);
    EXPECT_DOUBLE_EQ(out.laccY, 6.0);
    EXPECT_DOUBLE_EQ(out.laccZ, -2.0);
    EXPECT_DOUBLE_EQ(out.encRoll, 10.0);
}

TEST_F(KV3Filter, SkipsUnmatchedRecordsInTheWindow) {
    queue.data()[1].match = 0;  // sample 2
    D_VECTOR16 out;
    double five[5] = {};
    // Samples 1, 3, 4 are weighted; the centre (counter 2) is no longer matched.
    EXPECT_FALSE(queue.filterMatchedWindow(weights, out, five));
    EXPECT_EQ(out.kvTs, 2u);
    EXPECT_DOUBLE_EQ(out.level, 0.25 * 1 + 0.5 * 9 + 0.25 * 16);
}

// When the three rolls cross zero, the large ones are lowered by 360 before averaging. 359, 1, 3
// becomes -1, 1, 3 and gives -0.25 + 0.5 + 0.75 = 1. The result is not brought back into 0 to 360,
// so 1, 359, 357 gives -1.
struct RollCase {
    const char* name;
    double a, b, c;
    double expected;
};

class KV3FilterRoll : public KV3Filter, public testing::WithParamInterface<RollCase> {};

TEST_P(KV3FilterRoll, AveragesRollAcrossZero) {
    const RollCase& r = GetParam();
    setRolls({r.a, r.b, r.c});
    D_VECTOR16 out;
    double five[5] = {};
    ASSERT_TRUE(queue.filterMatchedWindow(weights, out, five));
    EXPECT_NEAR(out.encRoll, r.expected, 1e-12);
    // The unfiltered roll stays as stored, for instance 359 and not -1.
    EXPECT_EQ(five[4], r.b);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KV3FilterRoll,
    testing::Values(RollCase{"NoWrap", 100, 110, 130, 112.5},
                    RollCase{"WrapUpward", 359, 1, 3, 1.0},
                    RollCase{"WrapDownwardStaysNegative", 1, 359, 357, -1.0},
                    // A larger step across zero is a wrap as well, not a jump of 348 degrees.
                    RollCase{"WideStepAcrossZero", 350, 355, 3, -4.25},
                    RollCase{"NearHalfTurnNoWrap", 170, 180, 190, 180.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct FilterRefusal {
    const char* name;
    int32_t pops;           // more pops shrink the queue below weights + 2
    std::vector<int32_t> unmatchSlots;
    bool resetFirst;        // no record removed yet: the front slot has no counter
};

class KV3FilterRefuses : public KV3Filter, public testing::WithParamInterface<FilterRefusal> {};

// Unlike a window whose centre is unmatched, these cases are refused before anything is written,
// so the marker values 777 and 9 must survive.
TEST_P(KV3FilterRefuses, LeavesTheOutputAlone) {
    const FilterRefusal& f = GetParam();
    if (f.resetFirst) {
        queue.resetSlots();
        // Nine records match the count the fixture leaves queued, so the refusal comes from the
        // missing last-removed record and not from too few records.
        for (uint32_t c = 1; c <= 9; ++c) queue.push(sample(c, 1));
    }
    D_VECTOR16 removed;
    // The fixture leaves nine queued. Five pops leave 4, below the 3 + 2 needed; four pops leave
    // exactly 5, and unmatching slots 6 to 9 then leaves only slots 4 and 5 matched for three
    // weights.
    for (int32_t i = 0; i < f.pops; ++i) queue.pop(removed);
    for (int32_t slot : f.unmatchSlots) queue.data()[slot].match = 0;
    D_VECTOR16 out = sample(777);
    double five[5] = {9, 9, 9, 9, 9};
    EXPECT_FALSE(queue.filterMatchedWindow(weights, out, five));
    EXPECT_EQ(out.kvTs, 777u);
    EXPECT_EQ(five[0], 9.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KV3FilterRefuses,
    testing::Values(FilterRefusal{"TooFewQueued", 5, {}, false},
                    FilterRefusal{"RemovedLastNotMatched", 0, {0}, false},
                    FilterRefusal{"NothingRemovedYet", 0, {}, true},
                    FilterRefusal{"FewerMatchedThanWeights", 4, {6, 7, 8, 9}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The locked queue between the sampling thread (push) and the scan path (pop, search, filter):
// nothing is lost or duplicated and no record is seen half written.
TEST(KV3Queue, LockedQueueHandsOverWholeRecords) {
    constexpr uint32_t kSamples = 70000;  // past the 16-bit wrap
    Queue queue;
    ASSERT_TRUE(queue.resize(200));
    std::atomic<bool> done{false};
    std::thread producer([&] {
        // The counter advances only when a push is accepted. The ring holds 200 records, so the
        // producer often retries the same sample instead of skipping it.
        for (uint32_t c = 1; c <= kSamples;)
            if (queue.push(sample(wrap16(c), 1))) ++c;
        done = true;
    });
    uint32_t expected = 1;
    const std::vector<double> weights{0.25, 0.5, 0.25};
    while (expected <= kSamples) {
        D_VECTOR16 out;
        if (!queue.pop(out)) {
            // done is read before the size, and that order matters. Once done is set no push can
            // follow, so an empty queue then proves a loss; reading the size first could miss a
            // last push made just before done was set.
            ASSERT_FALSE(done.load() && queue.size() == 0) << "lost samples from " << expected;
            continue;
        }
        ASSERT_EQ(out.kvTs, wrap16(expected));
        // These fields are derived from the counter, so a record mixed from two pushes breaks the
        // relation.
        ASSERT_EQ(out.camX, 1000.0 + out.kvTs);
        ASSERT_EQ(out.laccZ, -1.0 * out.kvTs);
        ++expected;
        double five[5];
        D_VECTOR16 centre = sample(0);
        if (queue.filterMatchedWindow(weights, centre, five)) {
            ASSERT_EQ(centre.camX, 1000.0 + centre.kvTs);
        }
        // expected has already moved on, so this looks for the sample due to be popped next. The
        // result is ignored because that sample may not be queued yet; the call adds searches that
        // compete with the producer.
        queue.findByCounter(1, wrap16(expected + 1));
    }
    producer.join();
    EXPECT_EQ(queue.size(), 0);
}

}  // namespace
