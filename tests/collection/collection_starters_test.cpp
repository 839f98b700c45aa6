// Starter checks in their order, the trigger, the stop, and the mask helpers.
#include <gtest/gtest.h>

#include <functional>

#include "CollectionHarness.h"

using namespace TVNSVII;
using tvntest::CollectionHarness;

namespace {

// Checks the answers of the CDataCollection starters, its trigger and stop calls, and its two
// static mask helpers without feeding a single sample. Most tests build a fresh CollectionHarness,
// call a starter on its collection and judge the result by the returned code, the mode, the
// running state or the event pointer that came back. The order of calls matters, because a starter
// that succeeds leaves a mode set and a later capture starter is then refused. The buffer and the
// mask below are shared arguments of the capture calls.
GDATCAP_TYPE buffer[256];
constexpr TCKDATAMASK kStampXYZ{0x1 | 0x2000 | 0x4000 | 0x8000, 0};

struct StarterCase {
    const char* name;
    // Gets the event pointer by reference, as the starters hand it out that way. The dynamic and
    // rate filter starters take no event, so their rows leave the parameter unnamed.
    std::function<int(CDataCollection&, void*&)> start;
    int expected;
};

TEST(CollectionStarters, ChecksAnswerInTheirOrder) {
    // Several rows carry more than one bad argument, so the expected code shows which check comes
    // first. With mode 99, a null buffer, an empty mask and count 0 the buffer is reported; given
    // a buffer, the mask is (470); given a mask too, the count is (471), ahead of the mode. Keep
    // the extra bad arguments when editing a row, or it no longer proves the order.
    const StarterCase cases[] = {
        {"period mode 2 period 0", [](CDataCollection& c, void*& e) { return c.startCaptureByPeriod(2, buffer, kStampXYZ, 5, 0, e); }, TVN_ERR_COLLECTION_PARAMETER_473},
        {"period mode 2 period 11", [](CDataCollection& c, void*& e) { return c.startCaptureByPeriod(2, buffer, kStampXYZ, 5, 11, e); }, TVN_ERR_COLLECTION_PARAMETER_473},
        {"period mode 3 any period", [](CDataCollection& c, void*& e) { return c.startCaptureByPeriod(3, buffer, kStampXYZ, 5, 50, e); }, TVN_OK},
        {"period null buffer first", [](CDataCollection& c, void*& e) { return c.startCaptureByPeriod(99, nullptr, {}, 0, 0, e); }, TVN_ERR_PARAMETER_OUT_OF_RANGE},
        {"period empty mask", [](CDataCollection& c, void*& e) { return c.startCaptureByPeriod(99, buffer, {}, 0, 0, e); }, TVN_ERR_COLLECTION_PARAMETER_470},
        {"period count 0", [](CDataCollection& c, void*& e) { return c.startCaptureByPeriod(99, buffer, kStampXYZ, 0, 0, e); }, TVN_ERR_COLLECTION_PARAMETER_471},
        {"period unknown mode", [](CDataCollection& c, void*& e) { return c.startCaptureByPeriod(7, buffer, kStampXYZ, 1, 1, e); }, TVN_ERR_COLLECTION_MODE_UNKNOWN},
        {"capture mode 2 rate 1500", [](CDataCollection& c, void*& e) { return c.startCapture(2, buffer, kStampXYZ, 0, 0, 5, 1500, 0, e); }, TVN_OK},
        {"capture mode 2 rate 1501", [](CDataCollection& c, void*& e) { return c.startCapture(2, buffer, kStampXYZ, 0, 0, 5, 1501, 0, e); }, TVN_ERR_COLLECTION_PARAMETER_473},
        {"capture mode 1", [](CDataCollection& c, void*& e) { return c.startCapture(1, buffer, kStampXYZ, 0, 0, 5, 10, 0, e); }, TVN_ERR_COLLECTION_MODE_UNSUPPORTED},
        {"capture mode 8 has its own starter", [](CDataCollection& c, void*& e) { return c.startCapture(8, buffer, kStampXYZ, 0, 0, 5, 10, 0, e); }, TVN_ERR_COLLECTION_MODE_UNKNOWN},
        {"capture mode 7 step 0.5", [](CDataCollection& c, void*& e) { return c.startCapture(7, buffer, kStampXYZ, 0.5f, 0, 5, 0, 0, e); }, TVN_OK},
        {"distance step 0.5", [](CDataCollection& c, void*& e) { return c.startCaptureByDistance(7, buffer, kStampXYZ, 5, 0.5f, e); }, TVN_ERR_COLLECTION_PARAMETER_473},
        {"rate outside 1..1500", [](CDataCollection& c, void*& e) { return c.startCaptureByRate(4, buffer, kStampXYZ, 5, 0, 0, 0, 0, e); }, TVN_ERR_COLLECTION_PARAMETER_473},
        {"rate records overflow", [](CDataCollection& c, void*& e) { return c.startCaptureByRate(5, buffer, kStampXYZ, 0xFFFFFFFF, 0, 0, 0, 10, e); }, TVN_ERR_DATA_SIZE_OUT_OF_RANGE},
        {"without data, mode 10", [](CDataCollection& c, void*& e) { return c.startCaptureWithoutData(10, e); }, TVN_ERR_COLLECTION_MODE_UNKNOWN},
        {"sigma count 0, kind wrong too", [](CDataCollection& c, void*& e) { return c.startSigmaMeasure(0, e, 9); }, TVN_ERR_COLLECTION_PARAMETER_473},
        {"sigma kind 6", [](CDataCollection& c, void*& e) { return c.startSigmaMeasure(5, e, 6); }, TVN_ERR_PARAMETER_OUT_OF_RANGE},
        {"nest count 9", [](CDataCollection& c, void*& e) { return c.startNestReading(9, e, 1); }, TVN_ERR_NEST_READING_42},
        {"nest kind 0", [](CDataCollection& c, void*& e) { return c.startNestReading(10, e, 0); }, TVN_ERR_NEST_READING_40},
        {"dynamic time negative", [](CDataCollection& c, void*&) { return c.startDynaTempMeasure(-1); }, TVN_ERR_PARAMETER_OUT_OF_RANGE},
        {"dynamic distance negative", [](CDataCollection& c, void*&) { return c.startDynaDisMeasure(-0.1f); }, TVN_ERR_PARAMETER_OUT_OF_RANGE},
        {"rate filter negative", [](CDataCollection& c, void*&) { return c.startRateFilterMeasure(-1); }, TVN_ERR_PARAMETER_OUT_OF_RANGE},
    };
    for (const auto& c : cases) {
        // Each row needs its own collection: a row that expects TVN_OK leaves its mode set, and
        // the next capture row would get TVN_ERR_COLLECTION_ONGOING instead of its own code.
        CollectionHarness h;
        void* event = nullptr;
        EXPECT_EQ(c.start(h.collection, event), c.expected) << c.name;
        // A refused start must not leave a half-set mode behind, since that would block the next
        // capture starter.
        if (c.expected != TVN_OK) {
            EXPECT_TRUE(h.collection.isIdle()) << c.name;
        }
    }
}

TEST(CollectionStarters, CaptureStartersRefuseWhileAModeIsSet) {
    CollectionHarness h;
    void* event = nullptr;
    // The capture is prepared but not triggered, which shows that a set mode is enough for the
    // refusals below.
    ASSERT_EQ(h.collection.startCapture(10, buffer, kStampXYZ, 0, 0, 5, 5, 0, event), TVN_OK);
    EXPECT_NE(event, nullptr);
    // Points at itself just to be non-null, so that a null afterwards must come from a starter.
    void* other = &other;
    EXPECT_EQ(h.collection.startCaptureByPeriod(10, buffer, kStampXYZ, 5, 5, other), TVN_ERR_COLLECTION_ONGOING);
    EXPECT_EQ(h.collection.startCaptureByDistance(7, buffer, kStampXYZ, 5, 2.0f, other), TVN_ERR_COLLECTION_ONGOING);
    // startCapture hands out no event when it refuses.
    EXPECT_EQ(h.collection.startCapture(10, buffer, kStampXYZ, 0, 0, 5, 5, 0, other), TVN_ERR_COLLECTION_ONGOING);
    EXPECT_EQ(other, nullptr);
}

TEST(CollectionStarters, MaskHelpers) {
    // The word count is not the number of bits: three set bits give 8 words here, and the five
    // bits of 0x1F00 below give 32.
    EXPECT_EQ(CDataCollection::countMaskWords({0x3, 0x100}), 8u);
    EXPECT_EQ(CDataCollection::countMaskWords({0, 0x1F00}), 32u);
    // A mask with every bit set reaches exactly kMaxSampleWords, so a sample buffer of that size
    // fits the full selection.
    EXPECT_EQ(CDataCollection::countMaskWords({0xFFFFFFFF, 0xFFFFFFFF}), CDataCollection::kMaxSampleWords);
    uint32_t mask = 0, count = 0;
    // Bits 4 and 5 of the collection mask become bits 6 and 7 of the kernel mask, so the two
    // layouts must not be mixed up.
    CDataCollection::mapKernelDataMask({0x30, 0}, mask, count);
    EXPECT_EQ(mask, 0xC0u);
    EXPECT_EQ(count, 2u);
    // Cleared so that leftovers of the first call cannot influence the second result.
    mask = count = 0;
    // Twelve bits go in, four in the first word and eight in the second, but three come out: 0, 20
    // and 21. Not every requested value has a kernel bit of its own, so the count must come from
    // the mapping and not from the request.
    CDataCollection::mapKernelDataMask({0x1 | 0x800 | (1u << 21) | (1u << 12), 0xFF}, mask, count);
    EXPECT_EQ(mask, 0x1u | 0x100000u | (1u << 21));
    EXPECT_EQ(count, 3u);
}

TEST(CollectionStarters, TriggerStartsOnceAndStopEndsTheMode) {
    CollectionHarness h;
    EXPECT_EQ(h.collection.triggerCollection(), TVN_OK);  // nothing prepared, no controller action
    void* event = nullptr;
    ASSERT_EQ(h.collection.startSigmaMeasure(5, event, 1), TVN_OK);
    EXPECT_EQ(h.collection.triggerCollection(), TVN_OK);
    EXPECT_EQ(h.collection.triggerCollection(), TVN_ERR_COLLECTION_STARTED);

    // A nest reading goes on through a stop; a scan collection keeps its count as target.
    ASSERT_EQ(h.collection.startNestReading(10, event, 1), TVN_OK);
    // The nest reading was accepted while the triggered sigma measurement was still set, unlike
    // the capture starters, which refuse in that state. It also counts as running without a
    // trigger of its own.
    EXPECT_EQ(h.collection.stopDataCollection(), TVN_OK);
    EXPECT_EQ(h.collection.getMode(), TCK_MEASURE_NEST_READING);
    EXPECT_TRUE(h.collection.isRunning());

    ASSERT_EQ(h.collection.startCaptureWithoutData(13, event), TVN_OK);
    EXPECT_EQ(h.collection.stopDataCollection(), TVN_OK);
    // The stop clears the running state but leaves the mode readable, so getMode alone does not
    // tell whether a collection is still active.
    EXPECT_EQ(h.collection.getMode(), TCK_CAPTURE_EVENT);
    EXPECT_FALSE(h.collection.isRunning());
}

TEST(CollectionStarters, ATriggerOnAPreparedPeriodCaptureLeavesItUnstarted) {
    CollectionHarness h;
    void* event = nullptr;
    ASSERT_EQ(h.collection.startCaptureByPeriod(3, buffer, kStampXYZ, 5, 2, event), TVN_OK);
    // Contrast with the sigma measurement above, where the first trigger starts the collection and
    // the second is refused as already started.
    EXPECT_EQ(h.collection.triggerCollection(), TVN_OK);
    EXPECT_EQ(h.collection.triggerCollection(), TVN_OK);  // still not started: no 477
}

TEST(CollectionStarters, TwoCollectionsOfOneTrackerShareTheEvent) {
    tvntest::FakeKernel kernel;
    // Both get the same constructor arguments, which is what makes them collections of one
    // tracker.
    CDataCollection first(77001, 1, 0.0f), second(77001, 1, 0.0f);
    LedStateHolder led(&kernel);
    CDataSampler sampler;
    // Each call leaves out one of the three pointers, so every one of them is shown to be
    // required. The starts below work although no Initialize succeeded.
    EXPECT_EQ(first.Initialize(nullptr, &led, &sampler), TVN_ERR_PARAMETER_INVALID);
    EXPECT_EQ(first.Initialize(&kernel, nullptr, &sampler), TVN_ERR_PARAMETER_INVALID);
    EXPECT_EQ(first.Initialize(&kernel, &led, nullptr), TVN_ERR_PARAMETER_INVALID);
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(first.startCaptureWithoutData(13, a), TVN_OK);
    ASSERT_EQ(second.startCaptureWithoutData(13, b), TVN_OK);
    // The same pointer means one event object: a signal raised for one collection also wakes a
    // waiter of the other.
    EXPECT_EQ(a, b);
}

TEST(CollectionStarters, SwitchedRestartKeepsOneBlockLessAndResetRestoresTheSwitch) {
    CollectionHarness h;
    h.collection.startSwitchedTriggeredCollection(1000, 8);
    h.collection.restartSwitchedTriggeredCollection();  // before any block: stays at 0
    FIFO_INFO info;
    h.collection.getFIFOInformation(info);
    EXPECT_EQ(info.collected, 0u);
    // Forgets the kernel calls made by the start and restart, so that the count below covers the
    // two resets alone.
    h.kernel.clearCalls();
    h.collection.resetCollection();
    // The second reset finds the switch already restored and must not command it again, hence one
    // OpticalSwitchMode call and not two.
    h.collection.resetCollection();
    EXPECT_EQ(h.kernel.count(tck3::Op::OpticalSwitchMode), 1u);
}

}  // namespace
