// The spiral and target searches, step by step on the fake kernel and the virtual clock.
#include <limits>

#include "TVNSVII/TVNErrorCodes.h"
#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

// Plays the tracker's side of a search by editing tm.sample, the sample that the next steps work
// on, and then counting steps. start() posts a request and runs it to the point where the spiral
// is under way; from there a test changes the operation mode, the beam angles or the clock.
// Results are read from three places: the records sent to the registered callback, the fake
// kernel's call log, and the task code and step seen through peer. Where a test runs several
// searches in a loop, each pass must leave the task idle and start with no old records.
class Search : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        registerCallback();
        tm.sample.operationMode = 7;
    }
    // Posts and runs the two start steps: the spiral then runs from (azimuth, elevation).
    void start(int32_t code, SearchRequest request, float azimuth = 10.0f, float elevation = 5.0f) {
        // The beam's start angles must be in the sample before the two steps run, because the
        // distance moved is later measured from them.
        tm.sample.trackerAz = azimuth;
        tm.sample.trackerEl = elevation;
        ASSERT_EQ(tm.SetTask(code, &request, nullptr, nullptr), 0);
        step(2);
        // An ASSERT in a helper returns only from the helper, so the calling test goes on after a
        // failure here.
        ASSERT_EQ(peer.searchStep(), 2);
    }
    bool runUntilRecord(int bound) {
        for (int i = 0; i < bound && received.records.empty(); ++i) step();
        return !received.records.empty();
    }
};

TEST_F(Search, SpiralStartsWithTheDistancesRateAndSucceedsAfterASecondOfTracking) {
    start(TASK_SPIRAL_SEARCH, {2.0f, 10.0f, 0.0f, 0.0f});
    const auto spirals = kernel.callsOf(tck3::Op::TargetSearch);
    ASSERT_EQ(spirals.size(), 1u);
    EXPECT_FLOAT_EQ(spirals[0].floatArg(0), 0.008f);
    EXPECT_FLOAT_EQ(spirals[0].floatArg(1), 0.03f);
    EXPECT_EQ(peer.jogTimeout(), 60000u);

    tm.sample.operationMode = 2;
    // 600 tracked steps pass the 50 at which track is commanded but stay below the 1001 needed for
    // success. With the count kept across the interruption, the next 1000 steps would already have
    // ended the search.
    step(600);
    tm.sample.operationMode = 3;  // one step out of track restarts the count
    step();
    tm.sample.operationMode = 2;
    step(1000);
    EXPECT_TRUE(received.records.empty());
    EXPECT_EQ(kernel.count(tck3::Op::SwitchToTrack), 2u);  // at the 50th tracked step, twice
    step();
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_SPIRAL_SEARCH, 1, 0);
    EXPECT_EQ(peer.code(), TASK_IDLE);
}

// Elevation counts like azimuth. From 179.8 to -179.9 the beam moved 0.3 degree, about 5.2 mm, and
// the search goes on; to -179.3 it moved 0.9 degree, about 15.7 mm, and it ends. A plain
// subtraction would give nearly 360 degrees for both.
TEST_F(Search, BeamMovedFartherThanTheMaximumEndsWith835) {
    struct Case {
        float azimuthStart, azimuthNow, elevationNow;
        bool ends;
    };
    // d = 1 m, r = 10 mm: 0.6 degree is 10.47 mm, 0.5 degree 8.73 mm; across the seam the
    // short way round counts.
    const Case cases[] = {
        {10.0f, 10.6f, 5.0f, true}, {10.0f, 10.5f, 5.0f, false}, {10.0f, 10.0f, 5.6f, true},
        {179.8f, -179.9f, 5.0f, false}, {179.8f, -179.3f, 5.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.azimuthNow);
        received.records.clear();
        start(TASK_SPIRAL_SEARCH, {1.0f, 10.0f, 0.0f, 0.0f}, c.azimuthStart, 5.0f);
        tm.sample.trackerAz = c.azimuthNow;
        tm.sample.trackerEl = c.elevationNow;
        step();
        if (c.ends) {
            ASSERT_EQ(received.records.size(), 1u);
            expectRecord(received.records[0], TASK_SPIRAL_SEARCH, 0, 835);
            // The call log is not cleared between the cases, so only a lower bound can be checked.
            EXPECT_GE(kernel.count(tck3::Op::SwitchToPosition), 1u);
        } else {
            EXPECT_TRUE(received.records.empty());
            // The spiral is still current in this case and has to end before the next one can be
            // posted.
            ASSERT_EQ(tm.AbortTask(), 0);
            step();
        }
    }
}

TEST_F(Search, TargetSearchTimesOutWith400OnlyWhileSearching) {
    start(TASK_TARGET_SEARCH, {1.0f, 100.0f, 2.0f, 0.0f});
    tm.sample.operationMode = 3;  // the limit does not apply in mode 3
    // 2500 steps outlast the 2 s limit. Restarts come after 1001 and 2002 of them, and a third
    // would need 3003, which makes three calls with the first start.
    step(2500);
    EXPECT_TRUE(received.records.empty());
    EXPECT_EQ(kernel.count(tck3::Op::TargetSearch), 3u);  // restarted after 1001 mode-3 steps, twice
    tm.sample.operationMode = 7;
    step();
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_TARGET_SEARCH, 0, 400);
}

TEST_F(Search, HugeTimeLimitDoesNotWrap) {
    // 4294968 s are 4294968000 ms, 704 more than 32 bits can hold. A wrapped limit would be 704
    // ms, and the 100000 ms below would exceed it.
    start(TASK_TARGET_SEARCH, {1.0f, 100.0f, 4294968.0f, 0.0f});
    clock.advance(100000);
    step(10);
    EXPECT_TRUE(received.records.empty());
}

TEST_F(Search, TargetSearchChainsToTheAdmResetOnV7AndEndsOnSV) {
    for (int32_t fam : {2, 1}) {
        SCOPED_TRACE(fam);
        peer.bind(&kernel, taskEvent, &sampler, &led, &device, &probeLed, &collection, fam);
        received.records.clear();
        start(TASK_TARGET_SEARCH, {1.0f, 100.0f, 30.0f, 0.0f});
        tm.sample.operationMode = 2;
        step(1001);
        if (fam == 1) {
            ASSERT_EQ(received.records.size(), 1u);
            expectRecord(received.records[0], TASK_TARGET_SEARCH, 1, 0);
        } else {
            EXPECT_TRUE(received.records.empty());
            EXPECT_EQ(peer.code(), TASK_ADM_RESET);
            EXPECT_EQ(peer.admResetStep(), 0);
            // On family 2 the chained reset is still current and would stand in the way of the
            // next pass.
            ASSERT_EQ(tm.AbortTask(), 0);
            step();
        }
    }
}

TEST_F(Search, DistanceThatIsNotPositiveIsRefused) {
    // NaN compares false with everything, so a check written as d <= 0 would let it through.
    for (float d : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const SearchRequest request{d, 10.0f, 30.0f, 0.0f};
        EXPECT_EQ(tm.SetTask(TASK_TARGET_SEARCH, &request, nullptr, nullptr), TVN_ERR_PARAMETER_OUT_OF_RANGE);
        EXPECT_EQ(tm.SetTask(TASK_SPIRAL_SEARCH, &request, nullptr, nullptr), TVN_ERR_PARAMETER_OUT_OF_RANGE);
        JogThenSearchRecord jog;
        jog.searchAfterJog = 1;
        jog.searchDistance = d;
        EXPECT_EQ(tm.SetTask(TASK_JOG_BY_THEN_SEARCH, &jog, nullptr, nullptr), TVN_ERR_PARAMETER_OUT_OF_RANGE);
        EXPECT_EQ(peer.code(), TASK_IDLE);
    }
}

TEST_F(Search, InvalidSampleWaitsBeforeTheSpiralStarts) {
    tm.sample.opticalReference = 1;
    const SearchRequest request{1.0f, 10.0f, 30.0f, 0.0f};
    ASSERT_EQ(tm.SetTask(TASK_SPIRAL_SEARCH, &request, nullptr, nullptr), 0);
    // Two steps are enough to start on a valid sample; after five the search still stands at step
    // 1.
    step(5);
    EXPECT_EQ(kernel.count(tck3::Op::TargetSearch), 0u);
    EXPECT_EQ(peer.searchStep(), 1);
}

}  // namespace
}  // namespace tvntest
