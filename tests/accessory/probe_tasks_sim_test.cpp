// The probe measure tasks against the simulated tracker holding the probe: the accessory measure
// of the head-LED probe (NX2) and of the KV3 probe give the simulator's tip, and the simulated
// probes answer the handshakes these tasks rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "CompletionRecorder.h"
#include "PollUntil.h"
#include "PrmFolder.h"
#include "SimFixture.h"
#include "SkippingClock.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "TestAddresses.h"
#include "sampling/DataSampler.h"
#include "sim/accessories/AccessoryFactory.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

class CTVNSVIIDeviceTestPeer {
public:
    static CDataSampler& sampler(CTVNSVIIDevice& device) { return *device.sampler; }
    static auto& kernel(CTVNSVIIDevice& device) { return *device.tracker; }
};

}  // namespace TVNSVII

namespace {

using TVNSVII::CTVNSVIIDeviceTestPeer;
using TVNSVII::REALTIME_INFO;
using TVNSVII::TaskCompletionRecord;
using tvntest::TestAddress;
namespace addresses = tvntest::addresses;

constexpr int32_t kAccessoryId = 3016;
constexpr double kTipTolerance = 0.2;  // mm

class ProbeTasks : public ::testing::Test {
protected:
    void Connect(const TestAddress& address, uint32_t model) {
        sim::SimulatedController::Options options;
        options.address = address.text;
        options.ftpPort = 0;
        options.accessoryModel = model;
        options.accessoryId = kAccessoryId;
        options.rateHz = sim::accessories::DefaultRateHz(model);
        sim_ = std::make_unique<simtest::SimFixture>(options);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        folder_.WriteSettings(sim_->controller().ftpPort());
        const std::string file = sim::accessories::CalibrationFileName(model, kAccessoryId);
        std::filesystem::copy_file(sim_->folder() / file, folder_.path() / file);
        ASSERT_EQ(device_.Connect(folder_.wide().c_str(), 0, &Recorder::Callback, &recorder_, address.wide().c_str()), 0);
        TaskCompletionRecord connected;
        ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_CONNECT, connected));
        ASSERT_EQ(connected.success, 1) << connected.result;
    }
    void TearDown() override {
        tvntest::SkippingClock::Instance().sleepInstantlyOnThisThread(false);
        device_.DisConnect();
    }
    // Track on the probe and home there, until the records show the lock.
    void TrackTheProbe() {
        size_t from = recorder_.Count();
        ASSERT_EQ(device_.SwitchToTrack(), 0);
        TaskCompletionRecord done;
        ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_SWITCH_TO_TRACK, done, from));
        ASSERT_EQ(done.success, 1) << done.result;
        from = recorder_.Count();
        int homed = TVNSVII::TVN_ERR_NOT_READY;
        ASSERT_TRUE(tvntest::PollUntil([&] { return (homed = device_.Home(0)) != TVNSVII::TVN_ERR_NOT_READY; }));
        ASSERT_EQ(homed, 0);
        ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_HOME, done, from));
        ASSERT_EQ(done.success, 1) << done.result;
        REALTIME_INFO rt{};
        ASSERT_TRUE(tvntest::PollUntil([&] { return record(rt) && rt.laserDistanceError == 0 && rt.laserLockOnKV == 1; }));
    }
    bool record(REALTIME_INFO& rt) {
        return CTVNSVIIDeviceTestPeer::sampler(device_).getRTData(rt) == 0 && rt.notReady == 0;
    }
    // Any published record, ready or not: the probe's own fields.
    bool probeRecord(REALTIME_INFO& rt) { return CTVNSVIIDeviceTestPeer::sampler(device_).getRTData(rt) == 0; }
    std::string probe(const std::string& command) { return sim_->simulator().accessoryCommand("probe " + command); }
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
    // The measure refuses while the virtual level is applied but not computed yet.
    int AccMeasure(int ms) {
        int code = device_.AccMeasure(ms, false);
        if (code == TVNSVII::TVN_ERR_VIRTUAL_LEVEL_NOT_DONE && device_.applyVirtualLevel(false, false, nullptr) == 0)
            code = device_.AccMeasure(ms, false);
        return code;
    }

    using Recorder = tvntest::CompletionRecorder;
    tvntest::PrmFolder folder_;
    std::unique_ptr<simtest::SimFixture> sim_;
    TVNSVII::CTVNSVIIDevice device_;
    Recorder recorder_;
};

// Not passing yet: the simulated NX2 is not seen as tracked (TriggerProbe: 519), so the armed
// measure never starts.
TEST_F(ProbeTasks, DISABLED_AHeadLedProbeHeldStillMeasuresTheSimulatorsTipOnce) {
    Connect(addresses::kProbeTasksNx2Measure, TVNSVII::TVN_PROBE_NX2);
    TrackTheProbe();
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
    ASSERT_TRUE(tvntest::PollUntil([&] { return device_.getCurrentTask() == TVNSVII::TASK_IDLE; }));
    EXPECT_EQ(count(TVNSVII::TASK_ACC_MEASURE, from), 1u);
}

TEST_F(ProbeTasks, DISABLED_AnAbortedHeadLedMeasureEndsWithoutSuccess) {
    Connect(addresses::kProbeTasksNx2Abort, TVNSVII::TVN_PROBE_NX2);
    TrackTheProbe();
    const size_t from = recorder_.Count();
    ASSERT_EQ(AccMeasure(2000), 0);
    ASSERT_TRUE(tvntest::PollUntil([&] { return device_.getCurrentTask() == TVNSVII::TASK_ACC_MEASURE; }));
    device_.AbortTask();
    ASSERT_TRUE(tvntest::PollUntil([&] { return device_.getCurrentTask() == TVNSVII::TASK_IDLE; }));
    const auto records = recorder_.Records();
    for (size_t i = from; i < records.size(); ++i)
        if (records[i].taskCode == TVNSVII::TASK_ACC_MEASURE) {
            EXPECT_NE(records[i].success, 1);
        }
}

// Not passing yet: the press starts task 28 and the scan, but the release ends nothing.
TEST_F(ProbeTasks, DISABLED_AKV3MeasureRunsFromPressToReleaseAndADoubleClickMeasuresNothing) {
    Connect(addresses::kProbeTasksKv3Measure, TVNSVII::TVN_PROBE_KV3);
    TrackTheProbe();
    ASSERT_EQ(probe("attitude 5 20 -10"), "ok");
    size_t from = recorder_.Count();
    ASSERT_EQ(AccMeasure(1000), 0);
    ASSERT_EQ(probe("button press"), "ok");
    ASSERT_TRUE(tvntest::PollUntil([&] { return device_.getCurrentTask() != TVNSVII::TASK_IDLE; }));
    ASSERT_EQ(probe("button release"), "ok");
    TaskCompletionRecord done;
    ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_ACC_MEASURE_ALT, done, from));
    EXPECT_EQ(done.success, 1) << done.result;
    ExpectAveragedTipIsTheSimulators();

    // A double click, then a measure: only the measure gives a record.
    from = recorder_.Count();
    ASSERT_EQ(AccMeasure(1000), 0);
    ASSERT_EQ(probe("button double"), "ok");
    ASSERT_EQ(probe("button press"), "ok");
    ASSERT_EQ(probe("button release"), "ok");
    ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_ACC_MEASURE_ALT, done, from));
    EXPECT_EQ(count(TVNSVII::TASK_ACC_MEASURE_ALT, from), 1u);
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
    ASSERT_NE(kernel.KVScanReady(), 0);
    ASSERT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && (rt.picStatus & 0x04) != 0; })) << int(rt.picStatus);
    ASSERT_EQ(kernel.StartTTLTrigger(1), 1);
    EXPECT_EQ(kernel.IsTTLMode(), 1);
    ASSERT_NE(kernel.StartScan(), 0);
    ASSERT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && rt.picStatus == 5 && rt.triggerTracker > 10; }))
        << int(rt.picStatus) << " " << rt.triggerTracker;
    EXPECT_EQ(rt.triggerKV, rt.triggerTracker);
    const uint16_t frames = rt.cameraFrameCounter;
    EXPECT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && rt.cameraFrameCounter != frames; }));
    ASSERT_NE(kernel.StopScan(), 0);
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
