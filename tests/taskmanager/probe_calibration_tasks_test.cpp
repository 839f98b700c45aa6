// The older probes' stylus offset calibration and the global compensation, stepped by the
// dispatcher with a fake kernel and the virtual clock: the offset recovered from the samples,
// too few samples, a probe that never measures, the reference point's position check and a
// spread that never settles.
#include <gtest/gtest.h>

#include <cmath>

#include "KVInterface/ProbePose.h"
#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

class CalibrationTaskManager : public ScriptedTaskManager {
protected:
    bool probeCounterStalled() override { return false; }
    bool ledSequencePending() override { return false; }
};

class ProbeCalibrationTest : public ::testing::Test {
protected:
    ProbeCalibrationTest() : clockInstall(clock) {}

    void SetUp() override {
        peer.bind(&kernel, taskEvent, &sampler, &led, &device, &probeLed, &collection, 2);
        collection.Initialize(&kernel, &led, &sampler);
        ASSERT_EQ(tm.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 0);
        peer.setCode(TASK_IDLE);
        peer.setConnectSequence(false);
        tm.setProbeMathObject(&maths);
        peer.setAccessory(TVN_PROBE, 2);
        ASSERT_TRUE(tm.setAccessoryMode(2));
        REALTIME_INFO& rt = tm.sample;
        rt.operationMode = TCK_MODE_TRACK;
        rt.cameraIntensity = 500.0f;
        rt.accessoryRaw[1] = rt.accessoryRaw[3] = 1.0f;  // the camera sees the probe
        rt.laserDistance = 3000.0f;
    }
    // One step; the probe measures and gives a new sample with the attitude (degrees) and the
    // reflector placed so that `offset` lies on `reference`.
    void measure(const kvpose::Attitude& a, const double* offset, const double* reference) {
        double R[9], t[3];
        kvpose::RotationFromAttitude(a, R);
        const double zero[3] = {};
        kvpose::Place(R, offset, zero, t);
        REALTIME_INFO& rt = tm.sample;
        rt.probeScanState = 2;
        rt.timeStamp += 10;
        rt.x = float(reference[0] - t[0]), rt.y = float(reference[1] - t[1]), rt.z = float(reference[2] - t[2]);
        rt.finalPitch = a.pitch, rt.finalYaw = a.yaw, rt.finalRoll = a.roll;
        step();
    }
    void step(int times = 1, uint32_t ms = 10) {
        for (int i = 0; i < times; ++i) {
            tm.TaskDispatchStep(&stop);
            clock.advance(ms);
        }
    }
    int outcome(bool& ok) {
        int result = -1;
        bool aborted = false;
        ok = tm.IsTaskSuccessful(result, aborted);
        return result;
    }

    win32::VirtualClock clock{1000};
    win32::ScopedClock clockInstall;
    FakeKernel kernel;
    CDataSampler sampler;
    LedStateHolder led{&kernel};
    ProbeLedStateHolder probeLed{&kernel};
    CDataCollection collection{920001};
    RecordingDevice device;
    win32::EventHandle taskEvent = win32::CreateEvent(true, false);
    CalibrationTaskManager tm;
    CTaskManagerTestPeer peer{tm};
    Received received;
    CTvnKV maths;
    bool stop = false;
};

// --- the older probes' offset calibration

class OffsetCalibTest : public ProbeCalibrationTest {
protected:
    static constexpr double kReference[3] = {2500.0, -300.0, 150.0};
    static constexpr double kOffset[3] = {5.0, -3.0, 120.0};
    void start() {
        ASSERT_EQ(tm.SetTask(TASK_ACC_OFFSET_CALIB, kReference, nullptr, nullptr), 0);
        step(2);  // checks, trigger
        EXPECT_EQ(kernel.callsOf(tck3::Op::ProbeTrigger).size(), 1u);
    }
    // The probe starts measuring, then gives `samples` new samples while it turns about its
    // tip, then the same one until the sample limit has passed.
    void turnAboutTheTip(int samples) {
        for (int i = 0; i <= samples; ++i)
            measure({10.0 * std::sin(0.05 * i), 15.0 * std::cos(0.03 * i), 5.0}, kOffset, kReference);
        for (int i = 0; i < 400 && peer.code() == TASK_ACC_OFFSET_CALIB; ++i) step();
    }
};

TEST_F(OffsetCalibTest, TheSamplesAboutTheReferenceGiveTheTipOffset) {
    start();
    turnAboutTheTip(250);
    bool ok = false;
    EXPECT_EQ(outcome(ok), 0);
    EXPECT_TRUE(ok);
    D_VECTOR3 tip;
    maths.GetProbeTipOffset(tip);
    EXPECT_NEAR(tip.x, kOffset[0], 0.01);
    EXPECT_NEAR(tip.y, kOffset[1], 0.01);
    EXPECT_NEAR(tip.z, kOffset[2], 0.01);
    EXPECT_EQ(kernel.callsOf(tck3::Op::SetKVShift).size(), 1u);
    EXPECT_FALSE(kernel.callsOf(tck3::Op::StopScan).empty());
}

TEST_F(OffsetCalibTest, AHundredSamplesAreNeeded) {
    for (const auto& [samples, expected] : {std::pair{99, TVN_ERR_PROBE_DATA_NOT_COLLECTED}, std::pair{100, TVN_OK}}) {
        start();
        turnAboutTheTip(samples);
        bool ok = false;
        EXPECT_EQ(outcome(ok), expected) << samples;
        EXPECT_EQ(ok, expected == TVN_OK) << samples;
        kernel.clearCalls();
    }
}

TEST_F(OffsetCalibTest, AProbeThatNeverMeasuresTimesOutAfterTheSampleLimit) {
    start();
    const uint32_t started = clock.ticks();
    while (peer.code() == TASK_ACC_OFFSET_CALIB && clock.ticks() - started < 10000) step();
    bool ok = true;
    EXPECT_EQ(outcome(ok), TVN_ERR_TIMED_OUT);
    EXPECT_FALSE(ok);
    EXPECT_NEAR(double(clock.ticks() - started), 3000.0, 30.0);
}

TEST_F(OffsetCalibTest, TheStatusCountsTheProceduresSteps) {
    start();
    int step = 0, steps = 0;
    tm.getTaskStatus(step, steps);
    EXPECT_EQ(step, 2);
    EXPECT_EQ(steps, 6);
    peer.setCode(TASK_IDLE);
    const int32_t index = 0;
    ASSERT_EQ(tm.SetTask(TASK_ACC_GLOBAL_COMP, &index, nullptr, nullptr), 0);
    step = -1;
    tm.getTaskStatus(step, steps);
    EXPECT_EQ(step, 0);
    EXPECT_EQ(steps, 3);
}

// --- the global compensation

class GlobalCompTest : public ProbeCalibrationTest {
protected:
    static constexpr double kPoint[3] = {1800.0, 200.0, -40.0};
    static constexpr double kOffset[3] = {0.0, -100.0, 0.0};
    void start(int32_t index) {
        ASSERT_EQ(tm.SetTask(TASK_ACC_GLOBAL_COMP, &index, nullptr, nullptr), 0);
        step();  // the trigger
    }
    // The probe at `attitude` measures until the task ends or `steps` have passed.
    void holdAt(const kvpose::Attitude& attitude, int steps) {
        for (int i = 0; i < steps && peer.code() == TASK_ACC_GLOBAL_COMP; ++i) measure(attitude, kOffset, kPoint);
    }
};

TEST_F(GlobalCompTest, AtTheReferenceAttitudeThePointListIsKept) {
    double residuals[27] = {};
    EXPECT_NE(tm.CheckAccuracy(kPoint[0], kPoint[1], kPoint[2], residuals, nullptr), TVN_OK);  // no list yet
    start(3);  // pitch 10
    holdAt({10.5, -1.0, 1.5}, 400);
    bool ok = false;
    EXPECT_EQ(outcome(ok), 0);
    EXPECT_TRUE(ok);
    maths.SetProbeTipOffset({kOffset[0], kOffset[1], kOffset[2]});
    start(3);
    holdAt({10.5, -1.0, 1.5}, 400);
    residuals[0] = 1.0;  // point 0 has no list: its row is 0
    ASSERT_EQ(tm.CheckAccuracy(kPoint[0], kPoint[1], kPoint[2], residuals, nullptr), TVN_OK);
    for (int i = 0; i < 27; ++i) EXPECT_NEAR(residuals[i], 0.0, 0.01) << i;  // every pose puts the tip on the point
    double eight[8];
    ASSERT_EQ(tm.RuledOptimization(kPoint[0], kPoint[1], kPoint[2], eight), TVN_OK);
    EXPECT_NEAR(eight[1], kOffset[1], 0.01);
}

TEST_F(GlobalCompTest, TheSeventhFailedPositionCheckInARowGives519) {
    start(0);
    tm.sample.probeScanState = 2;
    tm.sample.finalPitch = 3.0;  // 3 degrees off
    int steps = 0;
    while (peer.code() == TASK_ACC_GLOBAL_COMP && steps < 50) step(), ++steps;
    EXPECT_EQ(steps, 7);
    bool ok = true;
    EXPECT_EQ(outcome(ok), TVN_ERR_NOT_TRACKING_PROBE_CENTER);
    EXPECT_FALSE(ok);
    // A passing check in between starts the count again.
    start(0);
    for (int i = 0; i < 6; ++i) step();
    tm.sample.finalPitch = 1.0;
    step();
    tm.sample.finalPitch = 3.0;
    for (int i = 0; i < 6; ++i) step();
    EXPECT_EQ(peer.code(), TASK_ACC_GLOBAL_COMP);
    step();
    EXPECT_EQ(peer.code(), TASK_IDLE);
}

TEST_F(GlobalCompTest, ASpreadThatNeverSettlesFailsWith517AfterOneMoreSampleLimit) {
    start(0);
    const uint32_t started = clock.ticks();
    for (int i = 0; i < 1000 && peer.code() == TASK_ACC_GLOBAL_COMP; ++i)
        measure({(i % 2) ? 1.9 : -1.9, 0.0, 0.0}, kOffset, kPoint);  // the reflector swings by 6 mm
    bool ok = true;
    EXPECT_EQ(outcome(ok), TVN_ERR_PROBE_MOVING);
    EXPECT_FALSE(ok);
    EXPECT_NEAR(double(clock.ticks() - started), 6000.0, 50.0);
}

// Nothing to evaluate, or more resampled records than the point's list holds: 518.
TEST_F(GlobalCompTest, NoSampleOrTooLongASpanGives518) {
    start(0);
    measure({0.0, 0.0, 0.0}, kOffset, kPoint);  // measuring: the collection starts
    tm.sample.probeScanState = 0;                // and ends before a new sample
    step();
    bool ok = true;
    EXPECT_EQ(outcome(ok), TVN_ERR_PROBE_DATA_NOT_COLLECTED);

    ASSERT_EQ(tm.setKVMeasPoints(100), 0);  // a sample limit of 12 s: 1000 samples over 10 s
    start(0);
    holdAt({0.0, 0.0, 0.0}, 2000);
    EXPECT_EQ(outcome(ok), TVN_ERR_PROBE_DATA_NOT_COLLECTED);
    EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace tvntest
