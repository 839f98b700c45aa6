// The tracking-sensor maths stand-in: its calibration getters and its sensor model.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "PNTInterface/Pnt.h"

namespace {

// Tests the parameter reader's getters and the uncalibrated sensor model. The reader answers with
// an error code until its loaded flag is set, then derives ranges and limits from its fields. The
// model tests build a raw record, pass it to updatePNTData and compare the resulting angles with
// values worked out by hand, then repeat this with extreme inputs. The sensor owns a reader that
// Destroy releases, and the model must work without it.
constexpr double kRad = 0.01745329251994;

TEST(PntPrmReader, GettersAnswer551UntilLoaded) {
    PNTPrmReader reader;
    // The 7s are markers: they show that a getter answering 551 leaves its outputs untouched.
    float first = 7.0f, last = 7.0f, limits[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    EXPECT_EQ(reader.getAzimuthTableRange(first, last), 551);
    EXPECT_EQ(reader.getAngleLimits(limits), 551);
    EXPECT_EQ(reader.getAngleLimits(nullptr), 551);
    EXPECT_EQ(first, 7.0f);
    EXPECT_EQ(limits[3], 7.0f);

    reader.loaded = true;
    reader.azimuthIndexRange[0] = -170.0f;
    reader.azimuthIndexRange[1] = 190.0f;
    // Offsets and half angles are stored in radians, while the limits come out in degrees as
    // offset minus and plus half angle: 90 - 10 = 80 and 90 + 10 = 100, then -5 - 30 = -35 and -5
    // + 30 = 25.
    reader.encoderOffsets[0] = 90.0 * kRad;
    reader.halfAngles[0] = float(10.0 * kRad);
    reader.encoderOffsets[1] = -5.0 * kRad;
    reader.halfAngles[1] = float(30.0 * kRad);
    EXPECT_EQ(reader.getAzimuthTableRange(first, last), 0);
    EXPECT_EQ(first, -170.0f);
    EXPECT_EQ(last, 190.0f);
    ASSERT_EQ(reader.getAngleLimits(limits), 0);
    EXPECT_NEAR(limits[0], 80.0f, 1e-4);
    EXPECT_NEAR(limits[1], 100.0f, 1e-4);
    EXPECT_NEAR(limits[2], -35.0f, 1e-4);
    EXPECT_NEAR(limits[3], 25.0f, 1e-4);
    // A null pointer gives 20 only once loaded; before that 551 wins, so the loaded check comes
    // first.
    EXPECT_EQ(reader.getAngleLimits(nullptr), 20);
}

TEST(PntSensor, DestroyReleasesTheReader) {
    CPnt sensor;
    ASSERT_NE(sensor.getPrmReader(), nullptr);
    EXPECT_FALSE(sensor.getPrmReader()->loaded);
    sensor.Destroy();
    EXPECT_EQ(sensor.getPrmReader(), nullptr);
    sensor.Destroy();  // a second call does nothing
    PNT_RAWINFO raw;
    PNT_INFO result;
    EXPECT_EQ(sensor.updatePNTData(raw, result), 0);  // still usable
}

// Leaves tilt and psd at the record's own initial values, which add nothing to the angles.
PNT_RAWINFO Raw(float azimuth, float elevation, float x, float y, float z) {
    PNT_RAWINFO raw;
    raw.azimuth = azimuth;
    raw.elevation = elevation;
    raw.trackerX = x;
    raw.trackerY = y;
    raw.trackerZ = z;
    return raw;
}

TEST(PntSensor, ModelTurnsEncodersPsdAndLevelsIntoAngles) {
    CPnt sensor;
    PNT_INFO r;
    // On the tracker's +y axis the tracker is seen at azimuth 180: a head at 170 leaves 10 of yaw.
    PNT_RAWINFO raw = Raw(170.0f, 5.0f, 0.0f, 1000.0f, 200.0f);
    // Levels are in arc seconds: 3600 make 1 degree of pitch and -7200 make -2 of roll.
    raw.tilt[0] = 3600.0f;
    raw.tilt[1] = -7200.0f;
    ASSERT_EQ(sensor.updatePNTData(raw, r), 0);
    EXPECT_FLOAT_EQ(r.azimuth, 170.0f);
    EXPECT_FLOAT_EQ(r.elevation, 5.0f);
    EXPECT_NEAR(r.yaw, 10.0f, 1e-4);
    EXPECT_FLOAT_EQ(r.levelX, 3600.0f);
    EXPECT_FLOAT_EQ(r.levelY, -7200.0f);
    EXPECT_FLOAT_EQ(r.pitch, 1.0f);
    EXPECT_FLOAT_EQ(r.roll, -2.0f);
    EXPECT_FLOAT_EQ(r.x, 0.0f);
    EXPECT_FLOAT_EQ(r.y, 1000.0f);
    EXPECT_FLOAT_EQ(r.z, 200.0f);

    // 50000 counts are 50 mm at gain 1, at the 50 mm focal length 45 degrees; gain 2 halves the
    // offset; a gain below 1 counts as 1. The yaw wraps into (-180, 180].
    raw.psd[0] = 50000.0f;
    raw.psd[1] = 50000.0f;
    ASSERT_EQ(sensor.updatePNTData(raw, r), 0);
    // The azimuth is not wrapped, 170 + 45 = 215, and the yaw follows from it as 180 - 215 = -35.
    EXPECT_NEAR(r.azimuth, 215.0f, 1e-4);
    EXPECT_NEAR(r.yaw, -35.0f, 1e-4);
    ASSERT_EQ(sensor.setPSDParameters(2, 0, 7), 0);
    ASSERT_EQ(sensor.updatePNTData(raw, r), 0);
    EXPECT_NEAR(r.azimuth, 170.0 + std::atan(0.5) / kRad, 1e-3);
    EXPECT_NEAR(r.elevation, 50.0f, 1e-4);
}

TEST(PntSensor, ModelIsFiniteAndRepeatableForEveryInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, -0.0f, nan, inf, -inf, FLT_MAX, -FLT_MAX, FLT_MIN / 4, 1e30f, -359.5f};
    const int gains[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
    for (float v : values) {
        for (int gain : gains) {
            SCOPED_TRACE(testing::Message() << v << " gain " << gain);
            PNT_RAWINFO raw = Raw(v, v, v, v, v);
            raw.tilt[0] = raw.tilt[1] = v;
            raw.psd[0] = raw.psd[1] = raw.psd[2] = v;
            // Two separate sensors get the same input, so a result that depended on leftover
            // memory could differ between them.
            CPnt a, b;
            a.setPSDParameters(gain, gain, gain);
            b.setPSDParameters(gain, gain, gain);
            PNT_INFO ra, rb;
            a.updatePNTData(raw, ra);
            b.updatePNTData(raw, rb);
            // Compares bytes, so even 0 against -0 would show; two equal NaNs would pass, which is
            // why finiteness is checked separately.
            EXPECT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0);
            const float out[] = {ra.azimuth, ra.elevation, ra.levelX, ra.levelY, ra.pitch,
                                 ra.yaw,     ra.roll,      ra.x,      ra.y,      ra.z};
            for (float o : out) ASSERT_TRUE(std::isfinite(o));
            // The lower bound is strict: a half turn has to come out as 180, not -180.
            EXPECT_GT(ra.yaw, -180.0f);
            EXPECT_LE(ra.yaw, 180.0f);
        }
    }
}

}  // namespace
