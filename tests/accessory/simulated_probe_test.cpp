// The library against the simulated tracker holding each accessory family: the accessory search
// finds it, and for the probes whose pose the probe maths give per sample (KV3, the older
// probe) and the tracking sensor the published records give back the simulator's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "KVInterface/ProbePose.h"
#include "ProbeOnSimulator.h"
#include "sampling/AttitudeSolver.h"

namespace {

using TVNSVII::REALTIME_INFO;
using TVNSVII::TaskCompletionRecord;
using tvntest::TestAddress;
namespace addresses = tvntest::addresses;

constexpr int32_t kAccessoryId = 2207;

// Pitch, yaw, roll (degrees) of the rotation that the probe maths' angles stand for, split the
// way the simulator reports its attitude (R = Rx(pitch) Ry(roll) Rz(yaw)).
std::array<double, 3> SplitAsSimulator(const REALTIME_INFO& r) {
    double R[9], a[3];
    kvpose::RotationFromAttitude({r.finalPitch, r.finalYaw, r.finalRoll}, R);
    TVNSVII::RotationMatrixToAngles(R, a);
    constexpr double kDeg = 57.29577951308232;
    return {a[0] * kDeg, a[2] * kDeg, a[1] * kDeg};
}

class SimulatedAccessory : public simtest::ProbeOnSimulator {
protected:
    SimulatedAccessory() : ProbeOnSimulator(kAccessoryId) {}

    // Whether the published pose is the simulator's (the attitude unchanged meanwhile).
    bool poseMatches(REALTIME_INFO& rt, sim::SimState& truth) {
        truth = state();
        return record(rt) && matchesTruth(rt, truth, SplitAsSimulator(rt));
    }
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
    // The search's record goes out before its task code clears: a post before that is refused.
    ASSERT_TRUE(tvntest::PollUntil([&] { return device_.getCurrentTask() == TVNSVII::TASK_IDLE; }));
    const size_t from = recorder_.Count();
    ASSERT_EQ(device_.SwitchToTrack(), 0);
    TaskCompletionRecord tracking;
    ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_SWITCH_TO_TRACK, tracking, from));
    // The head follows the tracker's settling beam sample by sample, and the truth is read
    // after the record: until a measuring record shows the head the truth shows.
    REALTIME_INFO rt{};
    sim::SimState truth;
    EXPECT_TRUE(tvntest::PollUntil([&] {
        if (!record(rt) || rt.status != 2 || !(truth = state()).sensorHead) return false;
        return std::fabs(rt.accessoryValue[2] - (*truth.sensorHead)[0]) < 0.01 &&
               std::fabs(rt.accessoryValue[3] - (*truth.sensorHead)[1]) < 0.01;
    })) << "status " << rt.status << " published " << rt.accessoryValue[2] << ", " << rt.accessoryValue[3];
}


// --- NX2: the attitude engine's pose against the simulator's truth. Its angles are those of
// RotationMatrixToAngles, as the simulator reports them: no conversion.

class Nx2Probe : public SimulatedAccessory {
protected:
    void HoldStill(const TestAddress& address) { HoldHeadLedProbeStill(address, TVNSVII::TVN_PROBE_NX2); }
};

TEST_F(Nx2Probe, HeldStillPublishesTheSimulatorsAttitudeAndTip) {
    HoldStill(addresses::kNx2Still);
    REALTIME_INFO rt{};
    sim::SimState truth;
    // Still matching a while later: the averages have settled on it.
    const uint32_t from = (record(rt), rt.timeStamp);
    ASSERT_TRUE(tvntest::PollUntil([&] { return record(rt) && rt.timeStamp > from + 500; }));
    ASSERT_TRUE(record(rt));
    truth = state();
    ASSERT_TRUE(truth.probeAttitude && truth.probeTip);
    EXPECT_NEAR(rt.finalPitch, (*truth.probeAttitude)[0], kAngleTolerance);
    EXPECT_NEAR(rt.finalYaw, (*truth.probeAttitude)[1], kAngleTolerance);
    EXPECT_NEAR(rt.finalRoll, (*truth.probeAttitude)[2], kAngleTolerance);
    EXPECT_NEAR(rt.tipX, (*truth.probeTip)[0], kTipTolerance);
    EXPECT_NEAR(rt.tipY, (*truth.probeTip)[1], kTipTolerance);
    EXPECT_NEAR(rt.tipZ, (*truth.probeTip)[2], kTipTolerance);
    EXPECT_EQ(rt.laserLockOnKV, 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*truth.probeAttitude)[i], still_[i], 1e-6);
}

// Along a move the published angles trail the truth by the engine's input delay plus the centre
// of its orientation window, and the tip by that plus the centre of the tip average. Both sides are timed by
// the controller's clock (record stamps, the state's time), so the test's own pace is no part.
TEST_F(Nx2Probe, AlongAMoveThePoseFollowsWithTheEnginesLag) {
    HoldStill(addresses::kNx2Move);
    const double yawFrom = still_[1], yawTo = still_[1] + 12.0;
    const sim::SimState start = state();
    const uint32_t durationMs = 4000;
    ASSERT_EQ(probe("move " + std::to_string(start.reflector.azimuthDeg) + " " +
                    std::to_string(start.reflector.elevationDeg) + " " +
                    std::to_string(start.reflector.distanceMm + 60.0) + " " + std::to_string(still_[0]) + " " +
                    std::to_string(yawTo) + " " + std::to_string(still_[2]) + " " + std::to_string(durationMs)),
              "ok");
    struct Sample {
        double timeMs, yaw, tipY;
    };
    std::vector<Sample> truths, published;
    const double endMs = double(start.timeMs) + durationMs + 1500.0;  // controller time, the pose settled
    REALTIME_INFO rt{};
    ASSERT_TRUE(tvntest::PollUntil(
        [&] {
            const sim::SimState s = state();
            if (s.probeAttitude && s.probeTip) truths.push_back({double(s.timeMs), (*s.probeAttitude)[1], (*s.probeTip)[1]});
            if (record(rt) && (published.empty() || rt.timeStamp != uint32_t(published.back().timeMs)))
                published.push_back({double(rt.timeStamp), rt.finalYaw, rt.tipY});
            return !published.empty() && published.back().timeMs > endMs;
        },
        60000));
    // The truth's time of a value on its path, by the least-squares line through the truth
    // inside the move.
    const auto timeOf = [&](double Sample::*value) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        const double lo = std::min(truths.front().*value, (truths.back().*value)), hi = std::max(truths.front().*value, truths.back().*value);
        for (const Sample& t : truths) {
            const double v = t.*value;
            if (v <= lo + 0.05 * (hi - lo) || v >= hi - 0.05 * (hi - lo)) continue;
            n += 1, sx += v, sy += t.timeMs, sxx += v * v, sxy += v * t.timeMs;
        }
        const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx), a = (sy - b * sx) / n;
        return std::make_pair(a, b);
    };
    // The median lag of the published values in the middle of the path, in updates.
    const auto lagOf = [&](double Sample::*value) {
        const auto [a, b] = timeOf(value);
        const double lo = std::min(truths.front().*value, truths.back().*value), hi = std::max(truths.front().*value, truths.back().*value);
        std::vector<double> lags;
        for (const Sample& p : published) {
            const double v = p.*value;
            if (v <= lo + 0.3 * (hi - lo) || v >= hi - 0.3 * (hi - lo)) continue;
            lags.push_back((p.timeMs - (a + b * v)) / (1000.0 * TVNSVII::AttitudeEngine::kUpdateInterval));
        }
        EXPECT_GT(lags.size(), 20u);
        if (lags.empty()) return -1.0;
        std::nth_element(lags.begin(), lags.begin() + long(lags.size() / 2), lags.end());
        return lags[lags.size() / 2];
    };
    const int w = window();
    // The published angles are those of the window's mean orientation, the tip also passes the
    // tip average (of the same length in the nominal file).
    const double poseLag = TVNSVII::AttitudeEngine::kPoseLag + (w + 1) / 2.0;
    EXPECT_NEAR(lagOf(&Sample::yaw), poseLag, 2.0) << "yaw " << yawFrom << " to " << yawTo;
    EXPECT_NEAR(lagOf(&Sample::tipY), poseLag + (w + 1) / 2.0, 3.0) << "window " << w;
    // At the end the pose is the simulator's again.
    sim::SimState truth;
    EXPECT_TRUE(tvntest::PollUntil([&] { return headLedPoseMatches(rt, truth); }));
}


// A broken beam clears the probe's lock-on byte; back on the beam (homed again, which clears the
// distance error) the pose is the simulator's once more. That the averages restart with the lock
// is shown by the pose path's own test, where the inputs can change under a break.
TEST_F(Nx2Probe, ABrokenBeamClearsTheLockOnByte) {
    HoldStill(addresses::kNx2BeamBreak);
    sim_->simulator().setBeamBroken(true);
    REALTIME_INFO rt{};
    ASSERT_TRUE(tvntest::PollUntil([&] { return record(rt) && rt.laserLockOnKV == 0; }));
    EXPECT_EQ(rt.laserPathError, 1);
    sim_->simulator().setBeamBroken(false);
    TrackTheProbe();
    SettleAndMatch();
}

// A stylus id the table does not know becomes its entry: named from the id, made the active
// stylus (its kind in byte 396) and written to the probe's file once.
TEST_F(Nx2Probe, ANewStylusIdGetsItsEntryNameAndOneSave) {
    HoldStill(addresses::kNx2Stylus);
    TVNSVII::CDataSampler& sampler = TVNSVII::CTVNSVIIDeviceTestPeer::sampler(device_);
    ASSERT_EQ(sampler.stylusSavesDone(), 0u);
    ASSERT_EQ(probe("stylus 13"), "ok");  // horizontal id 13: 100 mm long, 0.2 mm ball
    TVNSVII::CTipOffset active;
    ASSERT_TRUE(tvntest::PollUntil([&] { return sampler.getActiveTipOffset(active) == 0 && active.id == 13; }));
    EXPECT_EQ(active.getName(), u"H100_0.200mm");
    EXPECT_EQ(active.kind, 0u);
    EXPECT_FLOAT_EQ(active.length, 100.0f);
    ASSERT_TRUE(tvntest::PollUntil([&] { return sampler.stylusSavesDone() == 1; }));
    // Many samples later: still one save, and the file holds the entry.
    REALTIME_INFO rt{};
    const uint32_t from = (record(rt), rt.timeStamp);
    ASSERT_TRUE(tvntest::PollUntil([&] { return record(rt) && rt.timeStamp > from + 500; }));
    EXPECT_EQ(sampler.stylusSavesDone(), 1u);
    EXPECT_EQ(rt.probeButtonBits, 0);
    ProbePrmReader reader;
    ASSERT_EQ(reader.LoadPrmFile(folder_.path().string().c_str(), kAccessoryId, true), 0);
    int entries = 0;
    for (const TVNSVII::CTipOffset& s : reader.stylusList)
        if (s.id == 13 && s.getName() == u"H100_0.200mm") ++entries;
    EXPECT_EQ(entries, 1);
}

}  // namespace
