// The sampler's steps for the probes whose pose the probe maths give per sample (KV3 and the
// older probes): the frame's probe fields are synthesised from a chosen pose through the probe
// maths' inverse, and the published record must give that pose back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>

#include "KVInterface/TvnKV.h"
#include "ModelSetup.h"
#include "PrmFileReader/SoftwareSettings.h"
#include "SamplerHarness.h"
#include "TVNTracker/RawSynthesis.h"
#include "TVNTracker/Tracker.h"

namespace {

using samplertest::CallbackRecorder;
using samplertest::SamplerHarness;
using TVNSVII::REALTIME_INFO;

// The camera reports pixels of its image; its centre is the camera centre shift.
constexpr double kImageCentre[2] = {640.0, 512.0};

class ProbeSampler : public ::testing::Test {
protected:
    static constexpr uint32_t kModelSerial = 4713;
    void SetUp() override {
        char f[] = "/tmp/tvn-sampler-probe-XXXXXX";
        ASSERT_NE(::mkdtemp(f), nullptr);
        folder_ = f;
        ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder_, kModelSerial), 0);
        ASSERT_EQ(modeltest::LoadModel(*h_.sampler.getTrackerModel(), folder_, kModelSerial), 0);
        double sys[CTvnKV::kSystemParameterCount] = {kImageCentre[0], kImageCentre[1]};
        probe_.setSysParam(sys);
    }
    void TearDown() override {
        h_.sampler.stopThreads();
        resetConfigurationSettings();
        std::filesystem::remove_all(folder_);
    }
    void start(int type, bool kv3) {
        probe_.SetKV3(kv3);
        ASSERT_EQ(h_.sampler.setAccessoryType(type), 0);
        ASSERT_EQ(h_.sampler.setProbe(&probe_), 0);
        ASSERT_EQ(h_.initialize(), 0);
    }
    // A tracking frame whose probe fields show the given attitude; the reflector position the
    // probe maths get is the tracker's own X, Y, Z, which the model gives.
    TCKRTDATA frame(const kvpose::Attitude& attitude, uint32_t counter) {
        tvntracker::TrueHeadState truth;
        truth.tracking = true;
        truth.distanceMm = 3000.0;
        truth.azimuthDeg = 10.0;
        TCKRTDATA f = modeltest::FrameFor(*h_.sampler.getTrackerModel()->getPrmManager(), truth, ++stamp_);
        const double t[3] = {};
        KELVANE_RAWINFO raw;
        constexpr double kEncYaw = 30.0, kEncRoll = -12.0;
        probe_.KVRawFromPose(attitude, t, kEncYaw, kEncRoll, raw);
        f.probeSampleCounter = counter;
        f.probeTriggerCounter = counter + 1;
        if (probe_.IsKV3()) {
            f.kv3CentroidX = raw.centroid[0];
            f.kv3CentroidY = raw.centroid[1];
            f.kv3Value = int16_t(std::lround(raw.level));
            f.probeValue[0] = uint32_t(raw.encoder[0]);
            f.probeValue[1] = uint32_t(raw.encoder[1]);
            f.kv3CameraIntensity = 900;
            f.kv3ButtonByte = 0x01;  // released
        } else {
            f.probeCamera[1] = raw.centroid[0];
            f.probeCamera[3] = raw.centroid[1];
            f.accessoryValue[0] = raw.level;
            f.accessoryStatus = 0x02;  // released
            f.probeScanState = 4;      // ready: this camera reports no intensity
        }
        return f;
    }
    REALTIME_INFO sample(const TCKRTDATA& f) {
        const size_t n = recorder_.size();
        h_.kernel.pushFrame(f);
        EXPECT_TRUE(recorder_.waitFor(n + 1));
        return recorder_.records().back();
    }

    CallbackRecorder recorder_;
    CTvnKV probe_;  // outlives the sampler's threads
    SamplerHarness h_{1};
    std::filesystem::path folder_;
    uint32_t stamp_ = 100;
};

TEST_F(ProbeSampler, PublishedPoseIsThePoseTheFrameShows) {
    struct Case {
        int type;
        bool kv3;
    };
    for (const Case c : {Case{TVNSVII::TVN_PROBE_KV3, true}, Case{TVNSVII::TVN_PROBE, false}}) {
        SCOPED_TRACE(c.type);
        start(c.type, c.kv3);
        const TVNSVII::D_VECTOR3 offset{10.0, -120.0, 5.0};
        probe_.SetProbeTipOffset(offset);
        const kvpose::Attitude attitude{c.kv3 ? 14.0 : -6.5, c.kv3 ? 47.0 : 8.25, c.kv3 ? -20.0 : 3.0};
        const REALTIME_INFO r = sample(frame(attitude, 77));
        EXPECT_NEAR(r.finalPitch, attitude.pitch, 1e-3);
        EXPECT_NEAR(r.finalYaw, attitude.yaw, 1e-3);
        EXPECT_NEAR(r.finalRoll, attitude.roll, 1e-3);
        double R[9];
        kvpose::RotationFromAttitude(attitude, R);
        const double p[3] = {offset.x, offset.y, offset.z}, t[3] = {r.x, r.y, r.z};
        double tip[3];
        kvpose::Place(R, p, t, tip);
        EXPECT_NEAR(r.tipX, tip[0], 0.01);
        EXPECT_NEAR(r.tipY, tip[1], 0.01);
        EXPECT_NEAR(r.tipZ, tip[2], 0.01);
        const double axis = std::hypot(r.probeAngle[0], r.probeAngle[1], r.probeAngle[2]);
        EXPECT_NEAR(axis, 1.0, 1e-5);
        EXPECT_EQ(r.laserLockOnKV, 1);
        EXPECT_EQ(r.probeTS, 77u);
        EXPECT_EQ(r.triggerKV, 78);
        EXPECT_GT(r.centroidX, 0.0f);
        if (c.kv3) {
            EXPECT_NEAR(r.encoderYaw, 30.0, 1e-3);
            EXPECT_NEAR(r.encoderRoll, -12.0, 1e-3);
            EXPECT_EQ(r.cameraIntensity, 900.0f);
        }
        h_.sampler.stopThreads();
    }
}

TEST_F(ProbeSampler, BeamOffTheCameraDropsTheLockAndParksTheCentroid) {
    start(TVNSVII::TVN_PROBE, false);
    const kvpose::Attitude attitude{5.0, 5.0, 0.0};
    ASSERT_EQ(sample(frame(attitude, 1)).laserLockOnKV, 1);
    // A camera that sees nothing says nothing about the lock: it holds.
    TCKRTDATA f = frame(attitude, 2);
    f.probeCamera[1] = f.probeCamera[3] = 0.0f;
    const REALTIME_INFO held = sample(f);
    EXPECT_EQ(held.laserLockOnKV, 1);
    // Not tracking: the lock goes, and the pose is that of the image centre.
    f = frame(attitude, 3);
    f.operationMode = 0;
    const REALTIME_INFO off = sample(f);
    EXPECT_EQ(off.laserLockOnKV, 0);
    EXPECT_NEAR(off.finalPitch, 0.0, 1e-6);
    EXPECT_NEAR(off.finalYaw, 0.0, 1e-6);
}

TEST_F(ProbeSampler, ButtonInLevelAndLatchedMode) {
    // Per sample: pressed or not; what byte 352 reports.
    struct Step {
        bool pressed;
        uint8_t level, latched;
    };
    // A probe that starts with the button held reports nothing until it is let go.
    const Step steps[] = {{true, 1, 0}, {true, 1, 0}, {false, 0, 1}, {true, 1, 0}, {false, 0, 1}};
    for (const bool kv3 : {true, false}) {
        for (const bool levelMode : {true, false}) {
            SCOPED_TRACE(testing::Message() << "kv3 " << kv3 << " level " << levelMode);
            ASSERT_EQ(h_.sampler.setButtonLevelMode(levelMode), 0);
            start(kv3 ? TVNSVII::TVN_PROBE_KV3 : TVNSVII::TVN_PROBE, kv3);
            uint32_t counter = 0;
            for (const Step& s : steps) {
                TCKRTDATA f = frame({}, ++counter);
                if (kv3) f.kv3ButtonByte = uint8_t((s.pressed ? 0x00 : 0x01) | 0x40);
                else f.accessoryStatus = s.pressed ? 0x00 : 0x02;
                const REALTIME_INFO r = sample(f);
                EXPECT_EQ(r.probeButtonPress, levelMode ? s.level : s.latched);
                EXPECT_EQ(r.probeButtonBits, kv3 ? 2 : 0);  // bits 5 and 6 of the button byte
            }
            h_.sampler.stopThreads();
        }
    }
}

// A latch cleared while the button is still held keeps its press, which counts once the
// button is let go; a press that was read is gone with the clear.
TEST_F(ProbeSampler, ALatchClearedWhileTheButtonIsHeldKeepsThePress) {
    ASSERT_EQ(h_.sampler.setButtonLevelMode(false), 0);
    start(TVNSVII::TVN_PROBE, false);
    REALTIME_INFO read;
    const std::function<void()> clears[] = {[&] { h_.sampler.getRTDataAndClearLatch(read); },
                                            [&] { h_.sampler.clearButtonLatch(); }};
    uint32_t counter = 0;
    for (size_t i = 0; i < std::size(clears); ++i) {
        SCOPED_TRACE(i);
        TCKRTDATA held = frame({}, ++counter);
        held.accessoryStatus = 0x00;
        EXPECT_EQ(sample(held).probeButtonPress, 0);
        clears[i]();  // the last held sample is the latest
        EXPECT_EQ(sample(frame({}, ++counter)).probeButtonPress, 1);
        EXPECT_EQ(sample(frame({}, ++counter)).probeButtonPress, 1);  // until it is cleared
        clears[i]();
        EXPECT_EQ(sample(frame({}, ++counter)).probeButtonPress, 0);
    }
}

TEST_F(ProbeSampler, UnchangedCounterFor5000SamplesIsStalled) {
    start(TVNSVII::TVN_PROBE_KV3, true);
    const TCKRTDATA f = frame({}, 7);
    sample(f);  // the counter moves from 0 to 7
    const size_t first = recorder_.size();
    for (int i = 0; i < 4999; ++i) h_.kernel.pushFrame(f);
    ASSERT_TRUE(recorder_.waitFor(first + 4999, 60000));
    EXPECT_FALSE(h_.sampler.isProbeCounterStalled());
    sample(f);
    EXPECT_TRUE(h_.sampler.isProbeCounterStalled());
    sample(frame({}, 8));
    EXPECT_FALSE(h_.sampler.isProbeCounterStalled());
}

}  // namespace
