// The sampler's tracking-sensor steps: a scripted sensor records what the loop hands it and
// answers a chosen result; the tracker model is loaded, so that the tracker's coordinates are
// real ones.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "ModelSetup.h"
#include "PNTInterface/Pnt.h"
#include "PrmFileReader/SoftwareSettings.h"
#include "SamplerHarness.h"
#include "TVNTracker/RawSynthesis.h"
#include "TVNTracker/Tracker.h"

namespace {

using samplertest::CallbackRecorder;
using samplertest::SamplerHarness;
using TVNSVII::F_VECTOR2;
using TVNSVII::REALTIME_INFO;

// Records every call on the sampling thread and answers the result set last.
class ScriptedSensor : public CPnt {
public:
    struct PsdCall {
        int gainX, gainY, setting;
    };
    int setPSDParameters(int gainX, int gainY, int setting) override {
        std::lock_guard<std::mutex> g(m_);
        psd_.push_back({gainX, gainY, setting});
        return 0;
    }
    int updatePNTData(const PNT_RAWINFO& raw, PNT_INFO& result) override {
        std::lock_guard<std::mutex> g(m_);
        raws_.push_back(raw);
        result = next_;
        return 0;
    }
    void answer(const PNT_INFO& result) {
        std::lock_guard<std::mutex> g(m_);
        next_ = result;
    }
    std::vector<PNT_RAWINFO> raws() const {
        std::lock_guard<std::mutex> g(m_);
        return raws_;
    }
    std::vector<PsdCall> psdCalls() const {
        std::lock_guard<std::mutex> g(m_);
        return psd_;
    }

private:
    mutable std::mutex m_;
    std::vector<PNT_RAWINFO> raws_;
    std::vector<PsdCall> psd_;
    PNT_INFO next_{};
};

PNT_INFO Result(float azimuth, float elevation, float levelX, float levelY) {
    PNT_INFO r;
    r.azimuth = azimuth;
    r.elevation = elevation;
    r.levelX = levelX;
    r.levelY = levelY;
    r.pitch = 4.0f;
    r.yaw = 5.0f;
    r.roll = 6.0f;
    r.x = -1000.0f;
    r.y = 0.0f;
    r.z = 1000.0f;
    return r;
}

// A sampler with a loaded tracker model and the scripted sensor. The sensor's calibration is
// set up by each test before it starts the loop.
class SensorSampler : public ::testing::Test {
protected:
    static constexpr uint32_t kModelSerial = 4712;
    void SetUp() override {
        char f[] = "/tmp/tvn-sampler-sensor-XXXXXX";
        ASSERT_NE(::mkdtemp(f), nullptr);
        folder_ = f;
        ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder_, kModelSerial), 0);
        ASSERT_EQ(modeltest::LoadModel(*h_.sampler.getTrackerModel(), folder_, kModelSerial), 0);
    }
    void TearDown() override {
        h_.sampler.stopThreads();
        resetConfigurationSettings();
        std::filesystem::remove_all(folder_);
    }
    void start() {
        ASSERT_EQ(h_.sampler.setPnt(&sensor_), 0);
        ASSERT_EQ(h_.initialize(), 0);
    }
    // A tracking frame of the tracker, with the sensor's first and second blocks filled with
    // values that tell each field apart.
    TCKRTDATA frame(uint16_t status = 2) {
        tvntracker::TrueHeadState truth;
        truth.tracking = true;
        truth.distanceMm = 3000.0;
        truth.azimuthDeg = 10.0;
        TCKRTDATA f = modeltest::FrameFor(*h_.sampler.getTrackerModel()->getPrmManager(), truth, ++stamp_);
        f.pntAngle[0] = 11.0f;  // first block: elevation, then azimuth
        f.pntAngle[1] = 22.0f;
        f.accessoryValue[0] = 3.5f;
        f.accessoryValue[1] = -4.5f;
        f.accessoryStatus = status;
        f.pntValue = 7.25f;
        f.probeCamera[0] = 12.7f;
        f.probeCamera[1] = -3.9f;
        const float block[5] = {91.0f, 92.0f, 93.0f, 94.0f, 95.0f};  // second block
        std::copy(block, block + 5, f.pntValueBlock);
        f.pntAngleValue[0] = -120;
        f.pntAngleValue[1] = 250;
        f.pntPsdParameter[0] = 3;
        f.pntPsdParameter[1] = -4;
        f.pntParameter = 65535;
        f.pntStatus = status;
        f.pntTriggerCounter = 300;
        return f;
    }
    REALTIME_INFO sample(const TCKRTDATA& f, bool secondBlock = false) {
        const size_t n = recorder_.size();
        h_.kernel.pushFrame(f, 0, 0, secondBlock ? tck3::kSampleSensorSecondBlock : 0);
        EXPECT_TRUE(recorder_.waitFor(n + 1));
        return recorder_.records().back();
    }
    PNT_RAWINFO lastRaw() const {
        const auto raws = sensor_.raws();
        return raws.empty() ? PNT_RAWINFO{} : raws.back();
    }
    // The accessory LED pair last sent to the kernel.
    int lastLedPair() const {
        const auto calls = h_.kernel.callsOf(tck3::Op::LedSetAccStatusGeneric);
        return calls.empty() ? -1 : calls.back().arg<uint8_t>();
    }

    CallbackRecorder recorder_;
    ScriptedSensor sensor_;  // outlives the sampler's threads
    SamplerHarness h_{1};
    std::filesystem::path folder_;
    uint32_t stamp_ = 100;
};

TEST_F(SensorSampler, FirstBlockFillsTheRawRecordAndLeavesThePsdAlone) {
    start();
    // Measuring: the accessory status word 2 makes the target status 1.
    const REALTIME_INFO measuring = sample(frame(2));
    PNT_RAWINFO raw = lastRaw();
    EXPECT_EQ(raw.status, 2u);
    EXPECT_EQ(raw.targetStatus, 1u);
    EXPECT_EQ(measuring.status, 2);

    // A status word with the top bit set is a signed word; not measuring, so the published X,
    // Y, Z are the tracker's own, which the raw record carries too.
    const REALTIME_INFO r = sample(frame(0xFFFF));
    raw = lastRaw();
    EXPECT_EQ(raw.status, 0xFFFFFFFFu);
    EXPECT_EQ(r.status, 0xFFFF);
    EXPECT_EQ(raw.targetStatus, 0u);
    EXPECT_FLOAT_EQ(raw.azimuth, 22.0f);  // no calibration: no table range to place it into
    EXPECT_FLOAT_EQ(raw.elevation, 11.0f);
    EXPECT_FLOAT_EQ(raw.tilt[0], 3.5f);
    EXPECT_FLOAT_EQ(raw.tilt[1], -4.5f);
    EXPECT_FLOAT_EQ(raw.sensorValue, 7.25f);
    EXPECT_EQ(raw.timeStamp, r.timeStamp);
    EXPECT_EQ(raw.distanceError, r.laserDistanceError);
    EXPECT_NE(r.x, 0.0f);
    EXPECT_EQ(raw.trackerX, r.x);
    EXPECT_EQ(raw.trackerY, r.y);
    EXPECT_EQ(raw.trackerZ, r.z);
    for (float v : raw.psd) EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(sensor_.psdCalls().empty());
    // The accessory raw values: the probe camera values truncated, and 0.
    EXPECT_EQ(r.accessoryRaw[0], 12.0);
    EXPECT_EQ(r.accessoryRaw[1], -3.0);
    EXPECT_EQ(r.accessoryRaw[2], 0.0);
    EXPECT_FLOAT_EQ(r.pntValue, 7.25f);
    EXPECT_EQ(r.triggerTracker, 300);
}

TEST_F(SensorSampler, SecondBlockFillsTheRawRecordAndHandsOnThePsdParameters) {
    start();
    TCKRTDATA f = frame(2);
    f.accessoryStatus = 0;  // the second block's status word decides
    const REALTIME_INFO r = sample(f, true);
    const PNT_RAWINFO raw = lastRaw();
    EXPECT_EQ(raw.status, 2u);
    EXPECT_EQ(raw.targetStatus, 1u);
    EXPECT_FLOAT_EQ(raw.azimuth, 91.0f);
    EXPECT_FLOAT_EQ(raw.elevation, 92.0f);
    EXPECT_FLOAT_EQ(raw.psd[0], 93.0f);
    EXPECT_FLOAT_EQ(raw.psd[1], 94.0f);
    EXPECT_FLOAT_EQ(raw.psd[2], 95.0f);
    EXPECT_FLOAT_EQ(raw.tilt[0], -120.0f);
    EXPECT_FLOAT_EQ(raw.tilt[1], 250.0f);
    const auto psd = sensor_.psdCalls();
    ASSERT_EQ(psd.size(), 1u);
    EXPECT_EQ(psd[0].gainX, 3);
    EXPECT_EQ(psd[0].gainY, -4);
    EXPECT_EQ(psd[0].setting, 65535);
    EXPECT_EQ(r.accessoryRaw[0], 3.0);
    EXPECT_EQ(r.accessoryRaw[1], -4.0);
    EXPECT_EQ(r.accessoryRaw[2], 65535.0);
}

TEST_F(SensorSampler, ResultsLandInThePublishedRecord) {
    sensor_.answer(Result(12.5f, -7.5f, 1.25f, -2.5f));
    start();
    const REALTIME_INFO r = sample(frame(2));
    EXPECT_FLOAT_EQ(r.accessoryValue[0], 1.25f);  // levels at 160, 164
    EXPECT_FLOAT_EQ(r.accessoryValue[1], -2.5f);
    EXPECT_FLOAT_EQ(r.accessoryValue[2], 12.5f);  // angles at 168, 172
    EXPECT_FLOAT_EQ(r.accessoryValue[3], -7.5f);
    EXPECT_DOUBLE_EQ(r.finalPitch, -4.0);
    EXPECT_DOUBLE_EQ(r.finalYaw, 5.0);
    EXPECT_DOUBLE_EQ(r.finalRoll, -6.0);
    // Measuring: the sensor's point, and the spherical values recomputed from it.
    EXPECT_FLOAT_EQ(r.x, -1000.0f);
    EXPECT_FLOAT_EQ(r.y, 0.0f);
    EXPECT_FLOAT_EQ(r.z, 1000.0f);
    EXPECT_NEAR(r.trackerAz, 90.0f, 1e-4);
    EXPECT_NEAR(r.trackerEl, 45.0f, 1e-4);
    EXPECT_NEAR(r.laserDistance, 1000.0f * std::sqrt(2.0f), 1e-2);
    REALTIME_INFO got;
    ASSERT_EQ(h_.sampler.getRTData(got), 0);
    EXPECT_EQ(got.trackerAz, r.trackerAz);
    EXPECT_EQ(got.laserDistance, r.laserDistance);

    // Not measuring: the tracker's own point and angles stay.
    const REALTIME_INFO idle = sample(frame(1));
    EXPECT_EQ(idle.x, lastRaw().trackerX);
    EXPECT_NEAR(idle.laserDistance, 3000.0f, 1.0f);
    EXPECT_FLOAT_EQ(idle.accessoryValue[2], 12.5f);  // the result is published all the same
}

TEST_F(SensorSampler, OpticalReferenceSampleSkipsTheModelAndKeepsTheLastResult) {
    sensor_.answer(Result(12.5f, -7.5f, 1.25f, -2.5f));
    start();
    sample(frame(2));
    sensor_.answer(Result(30.0f, 31.0f, 32.0f, 33.0f));
    TCKRTDATA reference = frame(2);
    reference.opticalReference = 1;
    const REALTIME_INFO kept = sample(reference);
    ASSERT_EQ(kept.opticalReference, 1);
    EXPECT_EQ(sensor_.raws().size(), 1u);
    EXPECT_FLOAT_EQ(kept.accessoryValue[2], 12.5f);
    EXPECT_FLOAT_EQ(kept.accessoryValue[0], 1.25f);
    const REALTIME_INFO next = sample(frame(2));
    EXPECT_EQ(sensor_.raws().size(), 2u);
    EXPECT_FLOAT_EQ(next.accessoryValue[2], 30.0f);
}

TEST_F(SensorSampler, RangeFlagsAndLedPairWithoutACalibration) {
    h_.sampler.setPntParameters(F_VECTOR2{{-10.0f, 10.0f}}, F_VECTOR2{{-5.0f, 5.0f}});
    start();
    // Without a calibration the angle limits keep their initial values: the elevation range is
    // [0, 0].
    struct Case {
        float levelX, levelY, elevation;
        uint16_t status;
        uint8_t firstOut, secondOut;
        int pair;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 2, 0, 0, 0x10},
        {10.0f, 0.0f, 0.0f, 2, 1, 0, 0x10},   // a limit itself is out; one level alone is no warning
        {20.0f, -7.0f, 0.0f, 2, 1, 1, 0x13},  // both levels out
        {0.0f, 0.0f, 0.0f, 2, 0, 0, 0x10},
        {0.0f, 0.0f, 0.5f, 2, 0, 0, 0x13},    // elevation above its maximum
        {0.0f, NAN, 0.0f, 1, 0, 1, 0x01},     // not measuring: the pair (off, 1)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.levelX << " " << c.levelY << " " << c.elevation);
        sensor_.answer(Result(0.0f, c.elevation, c.levelX, c.levelY));
        const REALTIME_INFO r = sample(frame(c.status));
        EXPECT_EQ(r.pntFirstAngleOutOfRange, c.firstOut);
        EXPECT_EQ(r.pntSecondAngleOutOfRange, c.secondOut);
        EXPECT_EQ(lastLedPair(), c.pair);
    }
}

TEST_F(SensorSampler, LoadedCalibrationPlacesTheAzimuthAndSetsTheElevationRange) {
    PNTPrmReader& reader = *sensor_.getPrmReader();
    reader.azimuthIndexRange[0] = -180.0f;
    reader.azimuthIndexRange[1] = 180.0f;
    reader.encoderOffsets[1] = 0.5;  // elevation offset 0.5 rad, half angle 0.25 rad
    reader.halfAngles[1] = 0.25f;
    reader.loaded = true;
    h_.sampler.setPntParameters(F_VECTOR2{{-10.0f, 10.0f}}, F_VECTOR2{{-5.0f, 5.0f}});
    start();
    struct Case {
        float azimuth, placed, elevation;
        int pair;
    };
    // Elevation range: 14.32 .. 42.97 degrees.
    const Case cases[] = {
        {400.0f, 40.0f, 30.0f, 0x10},  {-200.0f, 160.0f, 10.0f, 0x13},
        {180.0f, 180.0f, 30.0f, 0x10}, {-180.0f, -180.0f, 45.0f, 0x13},
        {900.0f, -180.0f, 30.0f, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.azimuth);
        sensor_.answer(Result(0.0f, c.elevation, 0.0f, 0.0f));
        TCKRTDATA f = frame(2);
        f.pntAngle[1] = c.azimuth;
        sample(f);
        EXPECT_FLOAT_EQ(lastRaw().azimuth, c.placed);
        EXPECT_EQ(lastLedPair(), c.pair);
    }
}

TEST_F(SensorSampler, DestroyedSensorIsTreatedAsUncalibrated) {
    sensor_.Destroy();
    ASSERT_EQ(sensor_.getPrmReader(), nullptr);
    start();
    sensor_.answer(Result(0.0f, 0.5f, 0.0f, 0.0f));
    TCKRTDATA f = frame(2);
    f.pntAngle[1] = 400.0f;
    sample(f);
    EXPECT_FLOAT_EQ(lastRaw().azimuth, 400.0f);
    EXPECT_EQ(lastLedPair(), 0x13);  // the initial elevation range [0, 0]
}

TEST_F(SensorSampler, DownDirectionKeepsTheRollOnOneSideOfTheTurn) {
    start();
    PNT_INFO result = Result(0.0f, 0.0f, 0.0f, 0.0f);
    result.roll = 30.0f;
    sensor_.answer(result);
    EXPECT_DOUBLE_EQ(sample(frame(2)).finalRoll, -30.0);

    const std::filesystem::path settings = folder_ / kConfigurationSettingsFileName;
    std::ofstream(settings) << R"({"Software Configuration": {"Down Direction PNT": true}})";
    loadConfigurationSettings(settings);
    ASSERT_TRUE(isFeatureEnabled(kDownDirectionPnt));
    EXPECT_DOUBLE_EQ(sample(frame(2)).finalRoll, 330.0);
    result.roll = -30.0f;
    sensor_.answer(result);
    EXPECT_DOUBLE_EQ(sample(frame(2)).finalRoll, 30.0);
}

TEST_F(SensorSampler, ClearedAccessoryStopsTheSensorSteps) {
    start();
    sample(frame(2));
    ASSERT_EQ(sensor_.raws().size(), 1u);
    h_.sampler.clearAccessory();
    sample(frame(2));
    EXPECT_EQ(sensor_.raws().size(), 1u);
}

}  // namespace
