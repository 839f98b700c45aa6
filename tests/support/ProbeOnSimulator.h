#pragma once
// The test fixture on ProbeSim: tracking on the probe, and for the head-LED probes the
// attitude engine settled on the simulator's pose.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "PrmFileReader/ProbePrmReader.h"
#include "ProbeSim.h"
#include "sampling/AttitudeEngine.h"

namespace simtest {

class ProbeOnSimulator : public ::testing::Test {
protected:
    static constexpr double kAngleTolerance = 0.05;  // degrees
    static constexpr double kTipTolerance = 0.2;     // mm

    explicit ProbeOnSimulator(int32_t accessoryId) : accessoryId_(accessoryId) {}

    // The connect task's record.
    TVNSVII::TaskCompletionRecord Connect(const tvntest::TestAddress& address, uint32_t model) {
        TVNSVII::TaskCompletionRecord connected{};
        const std::string failed = parts_.connect(address, model, accessoryId_, connected);
        EXPECT_EQ(failed, "");
        return connected;
    }
    void TearDown() override { device_.DisConnect(); }

    void TrackTheProbe() {
        const std::string failed = parts_.track();
        ASSERT_EQ(failed, "");
    }

    // Connected, tracking at the nest, the head-LED probe turned a little off facing the beam
    // (kept in still_) and the published pose the simulator's.
    void HoldHeadLedProbeStill(const tvntest::TestAddress& address, uint32_t model) {
        const TVNSVII::TaskCompletionRecord r = Connect(address, model);
        ASSERT_EQ(r.success, 1) << r.result;
        ASSERT_NO_FATAL_FAILURE(TrackTheProbe());
        const auto facing = state().probeAttitude;
        ASSERT_TRUE(facing);
        still_ = {(*facing)[0] + 3.0, (*facing)[1] - 4.0, (*facing)[2] + 2.0};
        ASSERT_EQ(probe("attitude " + std::to_string(still_[0]) + " " + std::to_string(still_[1]) + " " +
                        std::to_string(still_[2])),
                  "ok");
        SettleAndMatch();
    }
    // The published pose of a head-LED probe the simulator's, once a change had time to pass
    // the engine's and the tip's averages.
    void SettleAndMatch() {
        // The new attitude reaches the tip through the input delay and average, the orientation
        // window and the tip window: wait that long (controller time) before comparing.
        constexpr int kLevelAverage = 13;  // updates the level readings are averaged over
        TVNSVII::REALTIME_INFO rt{};
        sim::SimState truth;
        const uint32_t settleMs = uint32_t(1000.0 * TVNSVII::AttitudeEngine::kUpdateInterval *
                                           (TVNSVII::AttitudeEngine::kPoseLag + kLevelAverage + 2 * window() + 10));
        ASSERT_NO_FATAL_FAILURE(PassControllerTime(settleMs));
        ASSERT_TRUE(tvntest::PollUntil([&] { return headLedPoseMatches(rt, truth); }))
            << "published " << rt.finalPitch << ", " << rt.finalYaw << ", " << rt.finalRoll << " tip " << rt.tipX << ", "
            << rt.tipY << ", " << rt.tipZ << "; simulator " << (*truth.probeAttitude)[0] << ", "
            << (*truth.probeAttitude)[1] << ", " << (*truth.probeAttitude)[2] << " tip " << (*truth.probeTip)[0] << ", "
            << (*truth.probeTip)[1] << ", " << (*truth.probeTip)[2];
    }
    // The head-LED probes' angles are those of RotationMatrixToAngles, as the simulator reports them.
    bool headLedPoseMatches(TVNSVII::REALTIME_INFO& rt, sim::SimState& truth) {
        truth = state();
        return record(rt) && rt.laserLockOnKV == 1 && matchesTruth(rt, truth, {rt.finalPitch, rt.finalYaw, rt.finalRoll});
    }
    // Whether the angles (split as the simulator reports them) and the record's tip are the truth's.
    static bool matchesTruth(const TVNSVII::REALTIME_INFO& rt, const sim::SimState& truth,
                             const std::array<double, 3>& angles) {
        if (!truth.probeAttitude || !truth.probeTip) return false;
        const float tip[3] = {rt.tipX, rt.tipY, rt.tipZ};
        for (size_t i = 0; i < 3; ++i)
            if (std::fabs(angles[i] - (*truth.probeAttitude)[i]) > kAngleTolerance ||
                std::fabs(tip[i] - (*truth.probeTip)[i]) > kTipTolerance)
                return false;
        return true;
    }
    // Until a record stamped `ms` after the simulator's present is published.
    void PassControllerTime(uint32_t ms) {
        TVNSVII::REALTIME_INFO rt{};
        const uint32_t from = state().timeMs;
        ASSERT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && int32_t(rt.timeStamp - from) > int32_t(ms); }));
    }
    // The attitude engine's window; the nominal file's tip window is the same length.
    int32_t window() {
        ProbePrmReader reader;
        EXPECT_EQ(reader.LoadPrmFile(folder_.path().string().c_str(), accessoryId_, true), 0);
        EXPECT_EQ(reader.tipAveragingWindow, reader.realTimeAveragingWindow);
        return reader.realTimeAveragingWindow;
    }

    bool record(TVNSVII::REALTIME_INFO& rt) { return parts_.record(rt); }
    // Any published record, ready or not: the probe's own fields.
    bool probeRecord(TVNSVII::REALTIME_INFO& rt) {
        return TVNSVII::CTVNSVIIDeviceTestPeer::sampler(device_).getRTData(rt) == 0;
    }
    std::string probe(const std::string& command) { return sim_->simulator().accessoryCommand("probe " + command); }
    sim::SimState state() { return sim_->simulator().state(); }

    const int32_t accessoryId_;
    ProbeSim parts_;
    tvntest::PrmFolder& folder_ = parts_.folder;
    std::unique_ptr<SimFixture>& sim_ = parts_.sim;
    TVNSVII::CTVNSVIIDevice& device_ = parts_.device;
    tvntest::CompletionRecorder& recorder_ = parts_.recorder;
    std::array<double, 3> still_{};
};

}  // namespace simtest
