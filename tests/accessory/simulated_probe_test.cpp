// The library against the simulated tracker holding each accessory family: the accessory search
// finds it, and for the probes whose pose the probe maths give per sample (KV3, the older
// probe) and the tracking sensor the published records give back the simulator's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CompletionRecorder.h"
#include "KVInterface/ProbePose.h"
#include "PollUntil.h"
#include "PrmFolder.h"
#include "SimFixture.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "TestAddresses.h"
#include "sampling/AttitudeSolver.h"
#include "sampling/DataSampler.h"
#include "sim/accessories/AccessoryFactory.h"

namespace TVNSVII {

class CTVNSVIIDeviceTestPeer {
public:
    static CDataSampler& sampler(CTVNSVIIDevice& device) { return *device.sampler; }
};

}  // namespace TVNSVII

namespace {

using TVNSVII::REALTIME_INFO;
using TVNSVII::TaskCompletionRecord;
using tvntest::TestAddress;
namespace addresses = tvntest::addresses;

constexpr int32_t kAccessoryId = 2207;
constexpr double kAngleTolerance = 0.05;  // degrees
constexpr double kTipTolerance = 0.2;     // mm

// Pitch, yaw, roll (degrees) of the rotation that the probe maths' angles stand for, split the
// way the simulator reports its attitude (R = Rx(pitch) Ry(roll) Rz(yaw)).
std::array<double, 3> SplitAsSimulator(const REALTIME_INFO& r) {
    double R[9], a[3];
    kvpose::RotationFromAttitude({r.finalPitch, r.finalYaw, r.finalRoll}, R);
    TVNSVII::RotationMatrixToAngles(R, a);
    constexpr double kDeg = 57.29577951308232;
    return {a[0] * kDeg, a[2] * kDeg, a[1] * kDeg};
}

class SimulatedAccessory : public ::testing::Test {
protected:
    TaskCompletionRecord Connect(const TestAddress& address, uint32_t model) {
        sim::SimulatedController::Options options;
        options.address = address.text;
        options.ftpPort = 0;
        options.accessoryModel = model;
        options.accessoryId = kAccessoryId;
        options.rateHz = sim::accessories::DefaultRateHz(model);
        sim_ = std::make_unique<simtest::SimFixture>(options);
        std::string error;
        EXPECT_TRUE(sim_->start(&error)) << error;
        folder_.WriteSettings(sim_->controller().ftpPort());
        // The file the simulated accessory wrote into the controller folder, in the parameter folder.
        const std::string file = sim::accessories::CalibrationFileName(model, kAccessoryId);
        std::filesystem::copy_file(sim_->folder() / file, folder_.path() / file);
        EXPECT_EQ(device_.Connect(folder_.wide().c_str(), 0, &Recorder::Callback, &recorder_, address.wide().c_str()), 0);
        TaskCompletionRecord connected;
        EXPECT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_CONNECT, connected));
        return connected;
    }
    void TearDown() override { device_.DisConnect(); }

    // Track on the probe at the nest, home there (which clears the distance error), until the
    // records are ready and show the lock.
    void TrackTheProbe() {
        size_t from = recorder_.Count();
        ASSERT_EQ(device_.SwitchToTrack(), 0);
        TaskCompletionRecord done;
        ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_SWITCH_TO_TRACK, done, from));
        ASSERT_EQ(done.success, 1) << done.result;
        REALTIME_INFO rt{};
        ASSERT_TRUE(tvntest::PollUntil([&] { return record(rt); }));
        from = recorder_.Count();
        ASSERT_EQ(device_.Home(0), 0);
        ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_HOME, done, from));
        ASSERT_EQ(done.success, 1) << done.result;
        ASSERT_TRUE(tvntest::PollUntil([&] { return record(rt) && rt.laserDistanceError == 0 && rt.laserLockOnKV == 1; }))
            << "no lock on the probe: centroid " << rt.centroidX << ", " << rt.centroidY << ", distance error "
            << int(rt.laserDistanceError);
    }
    // The sampler's published record: the facade's copy leaves the tip out for these probes.
    bool record(REALTIME_INFO& rt) {
        return TVNSVII::CTVNSVIIDeviceTestPeer::sampler(device_).getRTData(rt) == 0 && rt.notReady == 0;
    }
    std::string probe(const std::string& command) { return sim_->simulator().accessoryCommand("probe " + command); }
    sim::SimState state() { return sim_->simulator().state(); }
    // Whether the published pose is the simulator's (the attitude unchanged meanwhile).
    bool poseMatches(REALTIME_INFO& rt, sim::SimState& truth) {
        truth = state();
        if (!record(rt) || !truth.probeAttitude || !truth.probeTip) return false;
        const auto a = SplitAsSimulator(rt);
        const float tip[3] = {rt.tipX, rt.tipY, rt.tipZ};
        for (int i = 0; i < 3; ++i)
            if (std::fabs(a[i] - (*truth.probeAttitude)[i]) > kAngleTolerance ||
                std::fabs(tip[i] - (*truth.probeTip)[i]) > kTipTolerance)
                return false;
        return true;
    }
    using Recorder = tvntest::CompletionRecorder;
    tvntest::PrmFolder folder_;
    std::unique_ptr<simtest::SimFixture> sim_;
    TVNSVII::CTVNSVIIDevice device_;
    Recorder recorder_;
};

// --- the accessory search finds each family

struct Family {
    const TestAddress& address;
    uint32_t model;
    int32_t success, result;
};

class AccessorySearch : public SimulatedAccessory, public ::testing::WithParamInterface<Family> {};

TEST_P(AccessorySearch, FindsTheFamilyOnTheSimulatedTracker) {
    const Family& f = GetParam();
    const TaskCompletionRecord r = Connect(f.address, f.model);
    EXPECT_EQ(r.success, f.success) << r.result;
    EXPECT_EQ(r.result, f.result);
    if (f.success != 1) return;
    EXPECT_EQ(r.word1, f.model);
    EXPECT_EQ(r.word2, uint32_t(kAccessoryId));
    TVNSVII::TVNDEVICE_MODEL model = TVNSVII::TVN_NO_ACCESSORY;
    EXPECT_EQ(device_.getModel(model), 0);
    EXPECT_EQ(uint32_t(model), f.model);
}

// The QL3 probe is identified (state 8), but its scanner link is not built yet: its search
// ends with 357 and the connection fails.
INSTANTIATE_TEST_SUITE_P(
    Models, AccessorySearch,
    ::testing::Values(Family{addresses::kAccessorySearch[0], TVNSVII::TVN_PROBE, 1, 0},
                      Family{addresses::kAccessorySearch[1], TVNSVII::TVN_PROBE_KV3, 1, 0},
                      Family{addresses::kAccessorySearch[2], TVNSVII::TVN_PNT, 1, 0},
                      Family{addresses::kAccessorySearch[3], TVNSVII::TVN_NEXIL, 1, 0},
                      Family{addresses::kAccessorySearch[4], TVNSVII::TVN_PROBE_QL3, 0, TVNSVII::TVN_ERR_CONNECT_357},
                      Family{addresses::kAccessorySearch[5], TVNSVII::TVN_PROBE_NX2, 1, 0}),
    [](const auto& info) { return std::to_string(info.param.model); });

// --- the probes whose maths give the pose per sample

struct StillPose {
    const TestAddress& address;
    uint32_t model;
    double pitch, yaw, roll;  // the simulator's attitude
};

class ProbeHeldStill : public SimulatedAccessory, public ::testing::WithParamInterface<StillPose> {};

TEST_P(ProbeHeldStill, PublishesTheSimulatorsAttitudeAndTip) {
    const StillPose& p = GetParam();
    const TaskCompletionRecord r = Connect(p.address, p.model);
    ASSERT_EQ(r.success, 1) << r.result;
    TrackTheProbe();
    ASSERT_EQ(probe("attitude " + std::to_string(p.pitch) + " " + std::to_string(p.yaw) + " " + std::to_string(p.roll)),
              "ok");
    REALTIME_INFO rt{};
    sim::SimState truth;
    ASSERT_TRUE(tvntest::PollUntil([&] {
        if (!record(rt) || !(truth = state()).probeAttitude) return false;
        const auto a = SplitAsSimulator(rt);
        return std::fabs(a[0] - p.pitch) < kAngleTolerance && std::fabs(a[1] - p.yaw) < kAngleTolerance &&
               std::fabs(a[2] - p.roll) < kAngleTolerance;
    })) << "published " << rt.finalPitch << ", " << rt.finalYaw << ", " << rt.finalRoll;
    truth = state();
    ASSERT_TRUE(record(rt));
    const auto a = SplitAsSimulator(rt);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], (*truth.probeAttitude)[i], kAngleTolerance) << i;
    EXPECT_NEAR(rt.tipX, (*truth.probeTip)[0], kTipTolerance);
    EXPECT_NEAR(rt.tipY, (*truth.probeTip)[1], kTipTolerance);
    EXPECT_NEAR(rt.tipZ, (*truth.probeTip)[2], kTipTolerance);
    EXPECT_EQ(rt.laserLockOnKV, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ProbeHeldStill,
    ::testing::Values(StillPose{addresses::kProbePose[0], TVNSVII::TVN_PROBE_KV3, 8.0, 47.0, -23.0},
                      StillPose{addresses::kProbePose[1], TVNSVII::TVN_PROBE, 6.5, 12.0, -4.0}),
    [](const auto& info) { return std::to_string(info.param.model); });

TEST_F(SimulatedAccessory, AlongAMoveThePoseFollowsThePath) {
    const TaskCompletionRecord r = Connect(addresses::kProbeMove, TVNSVII::TVN_PROBE_KV3);
    ASSERT_EQ(r.success, 1) << r.result;
    TrackTheProbe();
    const std::array<double, 3> from{2.0, 10.0, -5.0}, to{12.0, 40.0, 15.0};
    ASSERT_EQ(probe("attitude 2 10 -5"), "ok");
    REALTIME_INFO rt{};
    sim::SimState truth;
    ASSERT_TRUE(tvntest::PollUntil([&] { return poseMatches(rt, truth); }));
    const sim::SphericalPoint end{-25.0, -5.0, 900.0};
    ASSERT_EQ(probe("move -25 -5 900 12 40 15 3000"), "ok");
    // Every record on the way shows one point of the path: the same fraction of each angle.
    std::vector<double> fractions;
    ASSERT_TRUE(tvntest::PollUntil(
        [&] {
            if (!record(rt)) return false;
            const auto a = SplitAsSimulator(rt);
            const double f = (a[1] - from[1]) / (to[1] - from[1]);
            EXPECT_NEAR(a[0], from[0] + f * (to[0] - from[0]), 0.1) << f;
            EXPECT_NEAR(a[2], from[2] + f * (to[2] - from[2]), 0.1) << f;
            if (fractions.empty() || f != fractions.back()) fractions.push_back(f);
            return f > 1.0 - 1e-6;
        },
        60000));
    EXPECT_GT(fractions.size(), 20u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    // At the end the pose is the simulator's again, the reflector where the move ended.
    EXPECT_TRUE(tvntest::PollUntil([&] {
        return poseMatches(rt, truth) && std::fabs(truth.reflector.distanceMm - end.distanceMm) < 1e-6;
    })) << truth.reflector.distanceMm;
}

TEST_F(SimulatedAccessory, ABrokenBeamClearsTheLockOnTheProbe) {
    const TaskCompletionRecord r = Connect(addresses::kProbeBeamBreak, TVNSVII::TVN_PROBE);
    ASSERT_EQ(r.success, 1) << r.result;
    TrackTheProbe();
    sim_->simulator().setBeamBroken(true);
    REALTIME_INFO rt{};
    ASSERT_TRUE(tvntest::PollUntil([&] { return device_.getRTData(rt) == 0 && rt.laserLockOnKV == 0; }));
    EXPECT_EQ(rt.laserPathError, 1);
}

TEST_F(SimulatedAccessory, AStalledProbeCounterIsReported) {
    const TaskCompletionRecord r = Connect(addresses::kProbeStall, TVNSVII::TVN_PROBE_KV3);
    ASSERT_EQ(r.success, 1) << r.result;
    TVNSVII::CDataSampler& sampler = TVNSVII::CTVNSVIIDeviceTestPeer::sampler(device_);
    ASSERT_TRUE(tvntest::PollUntil([&] { return !sampler.isProbeCounterStalled(); }));
    ASSERT_EQ(probe("counter stall"), "ok");
    // 5000 samples without a change: 5 s at the simulator's 1000 a second.
    ASSERT_TRUE(tvntest::PollUntil([&] { return sampler.isProbeCounterStalled(); }, 60000));
    ASSERT_EQ(probe("counter run"), "ok");
    EXPECT_TRUE(tvntest::PollUntil([&] { return !sampler.isProbeCounterStalled(); }));
}

// --- the tracking sensor

TEST_F(SimulatedAccessory, TheSensorsResultAnglesAreItsHeadAngles) {
    const TaskCompletionRecord r = Connect(addresses::kSensorHead, TVNSVII::TVN_PNT);
    ASSERT_EQ(r.success, 1) << r.result;
    // The sensor's index search follows the connection; its end moves the head.
    TaskCompletionRecord indexed;
    ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_ACC_SEARCH, indexed));
    ASSERT_EQ(indexed.success, 1) << indexed.result;
    // The sensor where the head points, a little turned.
    ASSERT_TRUE(tvntest::PollUntil([&] { return !state().moving; }));
    const sim::SimState head = state();
    sim_->simulator().placeReflector({head.azimuthDeg, head.elevationDeg, 2500.0});
    ASSERT_EQ(probe("attitude 1.5 20 -2"), "ok");
    const size_t from = recorder_.Count();
    ASSERT_EQ(device_.SwitchToTrack(), 0);
    TaskCompletionRecord tracking;
    ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_SWITCH_TO_TRACK, tracking, from));
    REALTIME_INFO rt{};
    ASSERT_TRUE(tvntest::PollUntil([&] { return record(rt) && rt.status == 2; })) << rt.status;
    const sim::SimState truth = state();
    ASSERT_TRUE(truth.sensorHead);
    EXPECT_NEAR(rt.accessoryValue[2], (*truth.sensorHead)[0], 0.01);
    EXPECT_NEAR(rt.accessoryValue[3], (*truth.sensorHead)[1], 0.01);
}

}  // namespace
