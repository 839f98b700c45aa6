// The nest reading on the data collection's nest-reading mode, and the held-back completion.
#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"
#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

// Fixture in which the test plays both sides of a reading: step() runs the task, and feed()
// supplies the samples the collection averages. A reading therefore moves on only when a test does
// both in turn.
class NestReading : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        registerCallback();
        collection.Initialize(&kernel, &led, &sampler);
        tm.sample = trackingSample(1);
    }
    static REALTIME_INFO trackingSample(uint32_t stamp, float admIntensity = 1.0f) {
        REALTIME_INFO rt{};
        rt.operationMode = TCK_MODE_TRACK;
        rt.timeStamp = stamp;
        rt.x = 1000.0f, rt.y = 200.0f, rt.z = 100.0f;
        // The distance must agree with the coordinates: the square root of 1,050,000 is about
        // 1024.7. The remaining fields are zero, so there is no distance error.
        rt.laserDistance = std::sqrt(1000.0f * 1000.0f + 200.0f * 200.0f + 100.0f * 100.0f);
        rt.admDistance = rt.laserDistance;
        rt.admIntensity = admIntensity;
        return rt;
    }
    void post(int32_t count = 10) {
        const NestReadingRequest request{count, 1};
        ASSERT_EQ(tm.SetTask(TASK_NEST_READ, &request, nullptr, nullptr), 0);
    }
    // What the sampling thread hands the collection.
    void feed(int samples, float admIntensity = 1.0f) {
        for (int i = 0; i < samples; ++i) {
            const REALTIME_INFO rt = trackingSample(uint32_t(100 + i), admIntensity);
            // Checked before each sample, so any left over once the collection has stopped are
            // dropped. Stamps run from 100 upwards and differ within one call.
            if (collection.isRunning()) collection.CollectData(&rt, rt, REALTIMEINFOINTERNAL{}, false);
        }
    }
};

TEST_F(NestReading, AveragedPositionIsHandedOutFreshOnce) {
    post();
    step();  // started and triggered
    step(5);  // waits while nothing has come
    EXPECT_TRUE(received.records.empty());
    // One sample more than the ten requested, after which two steps are enough to finish.
    feed(11);
    step(2);
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_NEST_READ, 1, 0);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    D_VECTOR3 position;
    double a = -1, b = -1, c = -1;
    bool fresh = false;
    ASSERT_EQ(tm.getNestReading(position, a, b, c, fresh), 0);
    EXPECT_TRUE(fresh);
    EXPECT_NEAR(position.x, 1000.0, 1e-3);
    EXPECT_NEAR(position.y, 200.0, 1e-3);
    EXPECT_NEAR(position.z, 100.0, 1e-3);
    // The first call uses up the reading: a second one still returns 0, but hands out a zero
    // position that is not fresh.
    ASSERT_EQ(tm.getNestReading(position, a, b, c, fresh), 0);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(position.x, 0.0);
    EXPECT_FALSE(collection.isRunning());  // reset after the fetch
}

// With no steps before it, the fault meets the task's start; with three, it meets the wait for
// samples. Either way the very next step reports it and clears the code.
TEST_F(NestReading, TrackingFaultsFailAtAnyStep) {
    struct Case {
        const char* name;
        int stepsBefore;
        uint32_t mode;
        uint8_t distanceError;
        int32_t expected;
    };
    const Case cases[] = {
        {"not tracking at the start", 0, TCK_MODE_POSITION, 0, TVN_ERR_NOT_IN_TRACK_MODE},
        {"distance error at the start", 0, TCK_MODE_TRACK, 1, TVN_ERR_NEST_READING},
        {"distance error while waiting", 3, TCK_MODE_TRACK, 1, TVN_ERR_NEST_READING},
        {"beam lost while waiting", 3, TCK_MODE_POSITION, 0, TVN_ERR_NOT_IN_TRACK_MODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.records.clear();
        // Undoes the fault of the previous case, which would otherwise fail this one at its start.
        tm.sample = trackingSample(1);
        post();
        step(c.stepsBefore);
        tm.sample.operationMode = c.mode;
        tm.sample.laserDistanceError = c.distanceError;
        step();
        ASSERT_EQ(received.records.size(), 1u);
        expectRecord(received.records[0], TASK_NEST_READ, 0, c.expected);
        EXPECT_EQ(peer.code(), TASK_IDLE);
    }
}

TEST_F(NestReading, NoCompletionWithinTheJogTimeoutFailsWith41AndKeepsTheCollectionRunning) {
    post();
    step();
    // Stops a second short of the limit to show that the task is still waiting; the next advance
    // completes it.
    clock.advance(CTaskManager::kDefaultJogTimeoutMs - 1000);
    step();
    EXPECT_TRUE(received.records.empty());
    clock.advance(1000);
    step();
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_NEST_READ, 0, TVN_ERR_NEST_READING_41);
    EXPECT_TRUE(collection.isRunning());  // until stopMeasure, AbortTask or the next measurement
}

// Enough samples arrive to finish the reading, but their intensity of 0 makes the result invalid.
// `fresh` starts as true, so the call itself has to clear it.
TEST_F(NestReading, ReadingDoneButNotValidFailsWith581AndIsNotFresh) {
    post();
    step();
    feed(11, 0.0f);  // accepted, but no intensity: not valid
    step(2);
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_NEST_READ, 0, TVN_ERR_SINGLE_POINT_NO_DATA);
    D_VECTOR3 position;
    double a, b, c;
    bool fresh = true;
    tm.getNestReading(position, a, b, c, fresh);
    EXPECT_FALSE(fresh);
}

// The last argument decides what happens besides the callback. With true, the record also becomes
// the last one and the code goes idle, even though the code was another task's. With false, the
// callback gets its result of 7 but the code stays.
TEST_F(NestReading, HeldBackCompletionBecomesTheLastRecordAndClearsTheCode) {
    peer.setCode(TASK_ADM_RESET);
    tm.notifyTaskDone(TASK_TARGET_SEARCH, 0, true);
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_TARGET_SEARCH, 1, 0);
    expectRecord(peer.lastRecord(), TASK_TARGET_SEARCH, 1, 0);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    peer.setCode(TASK_ADM_RESET);
    tm.notifyTaskDone(TASK_ADM_RESET, 7, false);
    EXPECT_EQ(received.records.back().result, 7);
    EXPECT_EQ(peer.code(), TASK_ADM_RESET);
}

}  // namespace
}  // namespace tvntest
