// The probe measure tasks against the simulated tracker holding the probe: the accessory measure
// of the head-LED probe (NX2) and of the KV3 probe give the simulator's tip, and the simulated
// probes answer the handshakes these tasks rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ProbeOnSimulator.h"
#include "SkippingClock.h"
#include "TVNSVII/DevController.h"

namespace {

using TVNSVII::CTVNSVIIDeviceTestPeer;
using TVNSVII::REALTIME_INFO;
using TVNSVII::TaskCompletionRecord;
namespace addresses = tvntest::addresses;

constexpr int32_t kAccessoryId = 3016;

class ProbeTasks : public simtest::ProbeOnSimulator {
protected:
    ProbeTasks() : ProbeOnSimulator(kAccessoryId) {}
    void TearDown() override {
        tvntest::SkippingClock::Instance().sleepInstantlyOnThisThread(false);
        ProbeOnSimulator::TearDown();
    }
    size_t count(uint32_t taskCode, size_t from = 0) {
        const auto records = recorder_.Records();
        return size_t(std::count_if(records.begin() + std::ptrdiff_t(std::min(from, records.size())), records.end(),
                                    [&](const TaskCompletionRecord& r) { return r.taskCode == taskCode; }));
    }
    void ExpectAveragedTipIsTheSimulators() {
        TVNSVII::D_VECTOR3 tip{}, vector{};
        double frame[16] = {};
        bool fresh = false;
        ASSERT_EQ(device_.getAveragedTipPos(tip, vector, frame, fresh), 0);
        EXPECT_TRUE(fresh);
        const sim::SimState truth = sim_->simulator().state();
        ASSERT_TRUE(truth.probeTip);
        EXPECT_NEAR(tip.x, (*truth.probeTip)[0], kTipTolerance);
        EXPECT_NEAR(tip.y, (*truth.probeTip)[1], kTipTolerance);
        EXPECT_NEAR(tip.z, (*truth.probeTip)[2], kTipTolerance);
    }
    static constexpr uint32_t kDoubleClickMs = 300;  // the simulator's double click
    // The KV3 samples at 100 Hz and its points are every fourth sample's: a history of 12
    // points takes 480 ms, a measure of 25 points 34 of them.
    static constexpr uint32_t kHistoryMs = 1000, kMeasureSamplesMs = 2000;
    static constexpr uint32_t kPressMs = 200;

    // The scan's compensated tip is the simulator's, and the processing has a history behind it.
    void WaitForTheScannedTip() {
        ASSERT_TRUE(tvntest::PollUntil([&] {
            TVNSVII::D_VECTOR3 tip{}, vector{};
            double frame[16];
            bool fresh = false;
            const sim::SimState truth = state();
            return device_.getTipPos(tip, vector, frame, fresh) == 0 && truth.probeTip &&
                   std::fabs(tip.x - (*truth.probeTip)[0]) < kTipTolerance &&
                   std::fabs(tip.y - (*truth.probeTip)[1]) < kTipTolerance &&
                   std::fabs(tip.z - (*truth.probeTip)[2]) < kTipTolerance;
        }));
        ASSERT_NO_FATAL_FAILURE(PassControllerTime(kHistoryMs));
    }
    // Pressed for some of the processing's points (every fourth 100 Hz sample), then released.
    void Click() {
        ASSERT_EQ(probe("button press"), "ok");
        ASSERT_NO_FATAL_FAILURE(PassControllerTime(kPressMs));
        ASSERT_EQ(probe("button release"), "ok");
    }
    // The measure and the scan refuse while the virtual level is applied but not computed yet.
    template <class Post> int AfterTheVirtualLevel(Post post) {
        int code = post();
        if (code == TVNSVII::TVN_ERR_VIRTUAL_LEVEL_NOT_DONE && device_.applyVirtualLevel(false, false, nullptr) == 0)
            code = post();
        return code;
    }
    int AccMeasure(int ms) {
        return AfterTheVirtualLevel([&] { return device_.AccMeasure(ms, false); });
    }

};

// The measure ends with its collection reset.
bool MeasureEnded(TVNSVII::CTVNSVIIDevice& device) { return CTVNSVIIDeviceTestPeer::collection(device).isIdle(); }

TEST_F(ProbeTasks, AHeadLedProbeHeldStillMeasuresTheSimulatorsTipOnce) {
    ASSERT_NO_FATAL_FAILURE(HoldHeadLedProbeStill(addresses::kProbeTasksNx2Measure, TVNSVII::TVN_PROBE_NX2));
    for (int ms : {499, 2001}) EXPECT_EQ(device_.AccMeasure(ms, false), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE) << ms;
    const size_t from = recorder_.Count();
    ASSERT_EQ(AccMeasure(1000), 0);
    ASSERT_EQ(device_.TriggerProbe(), 0);  // armed: the software trigger starts it
    TaskCompletionRecord done;
    ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_ACC_MEASURE, done, from));
    EXPECT_EQ(done.size, 36u);
    EXPECT_EQ(done.success, 1);
    EXPECT_EQ(done.result, 0);
    ExpectAveragedTipIsTheSimulators();
    ASSERT_TRUE(tvntest::PollUntil([&] { return MeasureEnded(device_); }));
    EXPECT_EQ(state().opticalSwitchMode, TVNSVII::OPTICAL_SWITCH_STARTUP);
    EXPECT_EQ(count(TVNSVII::TASK_ACC_MEASURE, from), 1u);
}

// Aborted while it collects: no success, no averaged tip, the optical switch back.
TEST_F(ProbeTasks, AnAbortedHeadLedMeasureEndsWithoutSuccessOrResult) {
    ASSERT_NO_FATAL_FAILURE(HoldHeadLedProbeStill(addresses::kProbeTasksNx2Abort, TVNSVII::TVN_PROBE_NX2));
    const size_t from = recorder_.Count();
    ASSERT_EQ(AccMeasure(2000), 0);
    ASSERT_EQ(device_.TriggerProbe(), 0);
    ASSERT_TRUE(tvntest::PollUntil([&] { return state().opticalSwitchMode == TVNSVII::OPTICAL_SWITCH_MEASURE; }));
    EXPECT_EQ(device_.AbortTask(), 0);
    ASSERT_TRUE(tvntest::PollUntil([&] { return state().opticalSwitchMode == TVNSVII::OPTICAL_SWITCH_STARTUP; }));
    EXPECT_EQ(device_.getCurrentTask(), TVNSVII::TASK_IDLE);
    const auto records = recorder_.Records();
    for (size_t i = from; i < records.size(); ++i)
        EXPECT_FALSE(records[i].taskCode == TVNSVII::TASK_ACC_MEASURE && records[i].success == 1);
    TVNSVII::D_VECTOR3 tip{}, vector{};
    double frame[16] = {};
    bool fresh = true;
    device_.getAveragedTipPos(tip, vector, frame, fresh);
    EXPECT_FALSE(fresh);
}

// Armed, the KV3 measure scans at once; a click counts once its compensated tips come out.
TEST_F(ProbeTasks, AKV3MeasureAveragesAClickAndADoubleClickMeasuresNothing) {
    Connect(addresses::kProbeTasksKv3Measure, TVNSVII::TVN_PROBE_KV3);
    ASSERT_NO_FATAL_FAILURE(TrackTheProbe());
    ASSERT_EQ(probe("attitude 5 20 -10"), "ok");
    size_t from = recorder_.Count();
    ASSERT_EQ(AccMeasure(1000), 0);
    ASSERT_NO_FATAL_FAILURE(WaitForTheScannedTip());
    ASSERT_NO_FATAL_FAILURE(Click());
    TaskCompletionRecord done;
    ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_ACC_MEASURE_ALT, done, from));
    EXPECT_EQ(done.success, 1) << done.result;
    ExpectAveragedTipIsTheSimulators();

    // Still armed: the second command changes nothing. A double click, then a click: only the
    // click gives a record.
    from = recorder_.Count();
    ASSERT_EQ(AccMeasure(1000), 0);
    ASSERT_EQ(probe("button double"), "ok");
    ASSERT_NO_FATAL_FAILURE(PassControllerTime(kDoubleClickMs + kMeasureSamplesMs));
    EXPECT_EQ(count(TVNSVII::TASK_ACC_MEASURE_ALT, from), 0u);
    ASSERT_NO_FATAL_FAILURE(Click());
    ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_ACC_MEASURE_ALT, done, from));
    EXPECT_EQ(count(TVNSVII::TASK_ACC_MEASURE_ALT, from), 1u);
}

// Scanning with its button held, the KV3 moved along a line streams its points spaced by the
// probing distance.
TEST_F(ProbeTasks, AKV3ScanStreamsPointsSpacedByTheProbingDistance) {
    Connect(addresses::kProbeTasksKv3Scan, TVNSVII::TVN_PROBE_KV3);
    ASSERT_NO_FATAL_FAILURE(TrackTheProbe());
    ASSERT_EQ(probe("attitude 5 20 -10"), "ok");
    constexpr double kSpacing = 5.0, kLength = 80.0;  // mm
    constexpr uint32_t kMoveMs = 8000;
    // The compensated tips come every fourth 100 Hz sample: 0.4 mm apart at this speed, and
    // the spacing is met within that step and the dynamic filter's lag behind it.
    constexpr double kStep = kLength / kMoveMs * 40.0;
    ASSERT_EQ(device_.setProbingDynamicDistance(kSpacing), 0);
    ASSERT_EQ(TVNSVII::CDevController(&device_).startProbeScanFilter(), 0);
    ASSERT_EQ(AfterTheVirtualLevel([&] { return device_.AccScan(1000, false, nullptr, nullptr); }), 0);
    ASSERT_EQ(probe("button press"), "ok");  // it scans while the button is held
    ASSERT_NO_FATAL_FAILURE(WaitForTheScannedTip());

    // Straight out along the beam, the attitude held.
    const sim::SimState start = state();
    ASSERT_TRUE(start.probeTip);
    const sim::SphericalPoint& r = start.reflector;
    ASSERT_EQ(probe("move " + std::to_string(r.azimuthDeg) + " " + std::to_string(r.elevationDeg) + " " +
                    std::to_string(r.distanceMm + kLength) + " 5 20 -10 " + std::to_string(kMoveMs)),
              "ok");
    const std::array<double, 3> from = *start.probeTip;
    std::array<double, 3> direction{};
    std::vector<std::array<double, 3>> points;
    const uint32_t endMs = start.timeMs + kMoveMs;
    ASSERT_TRUE(tvntest::PollUntil(
        [&] {
            TVNSVII::D_VECTOR3 tip{}, vector{};
            double frame[16];
            bool fresh = false;
            if (device_.getTipPos(tip, vector, frame, fresh) == 0 && fresh) points.push_back({tip.x, tip.y, tip.z});
            return state().timeMs > endMs;
        },
        60000));
    const sim::SimState end = state();
    ASSERT_TRUE(end.probeTip);
    double length = 0.0;
    for (size_t i = 0; i < 3; ++i) length += std::pow((*end.probeTip)[i] - from[i], 2);
    length = std::sqrt(length);
    ASSERT_NEAR(length, kLength, 0.01);
    for (size_t i = 0; i < 3; ++i) direction[i] = ((*end.probeTip)[i] - from[i]) / length;

    // A point the reader missed only doubles a gap: no gap is shorter than the spacing, and most
    // are the spacing.
    ASSERT_GE(points.size(), 5u);
    std::vector<double> gaps;
    for (size_t k = 1; k < points.size(); ++k) {
        double d2 = 0.0;
        for (size_t i = 0; i < 3; ++i) d2 += std::pow(points[k][i] - points[k - 1][i], 2);
        gaps.push_back(std::sqrt(d2));
        EXPECT_GT(gaps.back(), kSpacing - 2 * kStep) << k;
    }
    std::sort(gaps.begin(), gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], kSpacing, 2 * kStep);
    // On the line the tip moved along.
    for (const auto& p : points) {
        double along = 0.0, off = 0.0;
        for (size_t i = 0; i < 3; ++i) along += (p[i] - from[i]) * direction[i];
        for (size_t i = 0; i < 3; ++i) off += std::pow(p[i] - from[i] - along * direction[i], 2);
        EXPECT_LT(std::sqrt(off), kTipTolerance) << along;
    }
}

// Without both index marks found the KV3 measure is refused after the readiness retry.
TEST_F(ProbeTasks, AKV3WithoutItsEncoderIndexIsRefused) {
    Connect(addresses::kProbeTasksKv3Encoder, TVNSVII::TVN_PROBE_KV3);
    REALTIME_INFO rt{};
    ASSERT_EQ(probe("encoder 1"), "ok");
    ASSERT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && rt.encoderStatus == 1; }));
    tvntest::SkippingClock::Instance().sleepInstantlyOnThisThread(true);  // the 2 s retry passes at once
    EXPECT_EQ(device_.AccMeasure(1000, false), TVNSVII::TVN_ERR_ENCODER_INDEX_NOT_FINISHED);
    ASSERT_EQ(probe("encoder 0x11"), "ok");
    ASSERT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && rt.encoderStatus == 0x11; }));
    EXPECT_NE(AccMeasure(1000), TVNSVII::TVN_ERR_ENCODER_INDEX_NOT_FINISHED);
}

// The KV3 scan handshake: ready after KVScanReady, scanning after StartScan, and in TTL mode
// the probe's trigger counter is the tracker's; the camera counts its frames.
TEST_F(ProbeTasks, TheSimulatedKV3AnswersTheScanHandshake) {
    Connect(addresses::kProbeTasksKv3Handshake, TVNSVII::TVN_PROBE_KV3);
    auto& kernel = CTVNSVIIDeviceTestPeer::kernel(device_);
    REALTIME_INFO rt{};
    // Each scan counts its camera frames from the same start as its triggers: the collection
    // keeps the first scan's frame base for the next ones.
    for (int scan = 0; scan < 2; ++scan) {
        SCOPED_TRACE(scan);
        ASSERT_NE(kernel.KVScanReady(), 0);
        ASSERT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && (rt.picStatus & 0x04) != 0; })) << int(rt.picStatus);
        ASSERT_EQ(kernel.StartTTLTrigger(1), 1);
        EXPECT_EQ(kernel.IsTTLMode(), 1);
        ASSERT_NE(kernel.StartScan(), 0);
        ASSERT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && rt.picStatus == 5 && rt.triggerTracker > 10; }))
            << int(rt.picStatus) << " " << rt.triggerTracker;
        EXPECT_EQ(rt.triggerKV, rt.triggerTracker);
        EXPECT_EQ(rt.cameraFrameCounter, (rt.triggerKV - 1) / 4) << rt.triggerKV;
        const uint16_t frames = rt.cameraFrameCounter;
        EXPECT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && rt.cameraFrameCounter != frames; }));
        ASSERT_NE(kernel.StopScan(), 0);
        ASSERT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && rt.picStatus != 5; })) << int(rt.picStatus);
    }
    ASSERT_NE(kernel.SetKVShift(7), 0);
    const auto log = sim_->simulator().operationLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "SetKVShift 1 7"), log.end());
}

// The older probe measures for a while after a software trigger: word 324 shows 2 meanwhile.
TEST_F(ProbeTasks, TheSimulatedOlderProbeMeasuresAfterATrigger) {
    Connect(addresses::kProbeTasksOlderTrigger, TVNSVII::TVN_PROBE);
    REALTIME_INFO rt{};
    ASSERT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && rt.probeScanState == 0; }));
    ASSERT_NE(CTVNSVIIDeviceTestPeer::kernel(device_).ProbeTrigger(), 0);
    ASSERT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && rt.probeScanState == 2; }));
    EXPECT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && rt.probeScanState == 0; }));
}

}  // namespace
