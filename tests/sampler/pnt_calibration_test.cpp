// The tracking-sensor model with its calibration applied, and its inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PNTInterface/Pnt.h"
#include "TVNSVII/TVNErrorCodes.h"

namespace {

// Checks the sensor model's calibration in both directions. The first test loads offsets, tables
// and matrices through Calibrate, turns a pose into raw readings with rawFromPNTData and expects
// updatePNTData to give the pose back. An error shared by both directions would cancel out there,
// so the second test compares results before and after single values are set. The third expects
// bad input to be refused with the model unchanged. The calibration lives in the CPnt object, so
// each test makes its own.
constexpr double kRad = 0.01745329251994;

// A calibrated sensor: offsets, angle tables, tilt tables, turned matrices, a known vector.
void Calibrate(CPnt& sensor) {
    ASSERT_EQ(sensor.setEncoderOffset(float(10.0 * kRad), float(-2.0 * kRad)), 0);
    // Pairs of angle and correction in degrees, angles rising; the count passed is of pairs, so
    // six floats make 3.
    const float azimuth[] = {-180, 0.1f, 0, -0.2f, 180, 0.1f};
    ASSERT_EQ(sensor.setAzimuthComp(3, azimuth), 0);
    const float elevation[] = {-90, 0.05f, 90, -0.05f};
    ASSERT_EQ(sensor.setElevationComp(2, elevation), 0);
    // Tilt X: bits to arc seconds, 20 arcsec per bit with a bend in the middle segment; Y linear.
    const float xValues[] = {-1000, 0, 1000, -500, 500, 0};
    // Four coefficients per point, lowest power first, applied to the distance from that point:
    // 100 bits in the middle segment give 20 x 100 + 0.001 x 100 x 100 = 2010 arcsec.
    const double xCoefficients[] = {-20000, 20, 0, 0, 0, 20, 0.001, 0, 21000, 22, 0, 0};
    ASSERT_EQ(sensor.setLevelXComp(3, xValues, xCoefficients), 0);
    const float yValues[] = {-1000, 1000, -500, 500, 0};
    const double yCoefficients[] = {-30000, 30, 0, 0, 30000, 30, 0, 0};
    ASSERT_EQ(sensor.setLevelYComp(2, yValues, yCoefficients), 0);
    ASSERT_EQ(sensor.setTiltOffset(15.0f, -30.0f), 0);
    const double c = std::cos(5 * kRad), s = std::sin(5 * kRad);
    const double local[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    const double machine[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    ASSERT_EQ(sensor.setLocalMatrix(local, 3), 0);
    ASSERT_EQ(sensor.setMachineMatrix(machine, 3), 0);
    const double known[3] = {0.0, 20.0, -35.0};
    ASSERT_EQ(sensor.setKnownVector(known), 0);
}

TEST(PntCalibration, TheInverseGivesTheRawRecordOfAPose) {
    CPnt sensor;
    Calibrate(sensor);
    struct Pose {
        double pitch, yaw, roll, elevation, point[3];
    };
    const Pose poses[] = {
        {0.0, 0.0, 0.0, 0.0, {0.0, 3000.0, 0.0}},
        {2.0, -40.0, 1.5, 12.0, {1500.0, 2500.0, -400.0}},
        {-3.0, 150.0, -2.0, -20.0, {-4000.0, -1000.0, 800.0}},
    };
    for (const Pose& p : poses) {
        PNT_RAWINFO raw;
        ASSERT_EQ(sensor.rawFromPNTData(p.pitch, p.yaw, p.roll, p.elevation, p.point, raw), 0);
        PNT_INFO result;
        ASSERT_EQ(sensor.updatePNTData(raw, result), 0);
        EXPECT_NEAR(result.pitch, p.pitch, 2e-3);
        EXPECT_NEAR(result.yaw, p.yaw, 2e-3);
        EXPECT_NEAR(result.roll, p.roll, 2e-3);
        EXPECT_NEAR(result.elevation, p.elevation, 1e-3);
        EXPECT_NEAR(result.x, p.point[0], 0.01);
        EXPECT_NEAR(result.y, p.point[1], 0.01);
        EXPECT_NEAR(result.z, p.point[2], 0.01);
        double R[9];
        // ReadMatrix takes no pose, so it has to follow the updatePNTData call whose matrix is
        // wanted.
        ASSERT_EQ(sensor.ReadMatrix(R), 0);
        EXPECT_NEAR(R[7], std::sin(p.pitch * kRad), 1e-4);  // R's pitch term
    }
}

TEST(PntCalibration, EachPartAppliesItsValues) {
    CPnt sensor;
    PNT_RAWINFO raw;
    raw.azimuth = 100.0f;
    raw.elevation = 5.0f;
    raw.tilt[0] = 500.0f;
    raw.trackerY = 1000.0f;
    PNT_INFO before, after;
    sensor.updatePNTData(raw, before);
    ASSERT_EQ(sensor.setEncoderOffset(float(10.0 * kRad), 0.0f), 0);
    // Equal corrections at both ends make the lookup angle irrelevant, so offset and table
    // together take exactly 10 + 0.5 degrees off.
    const float azimuth[] = {0, 0.5f, 360, 0.5f};
    ASSERT_EQ(sensor.setAzimuthComp(2, azimuth), 0);
    const float xValues[] = {0, 1000, 0, 0, 0};
    const double xCoefficients[] = {0, 2, 0, 0, 2000, 2, 0, 0};
    ASSERT_EQ(sensor.setLevelXComp(2, xValues, xCoefficients), 0);
    ASSERT_EQ(sensor.setTiltOffset(100.0f, 0.0f), 0);
    sensor.updatePNTData(raw, after);
    EXPECT_NEAR(after.azimuth, before.azimuth - 10.5f, 1e-4);
    // The tilt offset comes off the table's result: 2 x 500 - 100 = 900. Subtracting it first
    // would give 2 x (500 - 100) = 800.
    EXPECT_NEAR(after.levelX, 2 * 500.0f - 100.0f, 1e-3);
    // The factor multiplies the angle, 2 x 45 = 90 degrees; doubling the counts instead would give
    // atan(2), about 63.4.
    const float scale[] = {2.0f, 0.0f};
    ASSERT_EQ(sensor.setScaleFactors(scale, 2), 0);
    raw.psd[0] = 50000.0f;  // 45 degrees unscaled
    sensor.updatePNTData(raw, after);
    EXPECT_NEAR(after.azimuth, before.azimuth - 10.5f + 90.0f, 1e-3);
    EXPECT_EQ(sensor.calibration().scale.size(), 2u);
}

TEST(PntCalibration, SettersRefuseWhatTheyCannotUse) {
    CPnt sensor;
    const double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float values[] = {0, 1, 2, 3, 4};
    const double coefficients[8] = {};
    const float pairs[] = {0, 0, 0, 0};  // indexes not rising
    const int bad = TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    EXPECT_EQ(sensor.setLocalMatrix(m, 4), bad);
    EXPECT_EQ(sensor.setMachineMatrix(nullptr, 3), bad);
    EXPECT_EQ(sensor.setKnownVector(nullptr), bad);
    EXPECT_EQ(sensor.setThermalFactor(nullptr), bad);
    EXPECT_EQ(sensor.setScaleFactors(values, -1), bad);
    EXPECT_EQ(sensor.setQVCParameters(nullptr, 6), bad);
    EXPECT_EQ(sensor.setLevelXComp(1, values, coefficients), bad);
    EXPECT_EQ(sensor.setLevelYComp(2, values, nullptr), bad);
    // The count has to be refused before the arrays are read, because coefficients holds only two
    // points' worth.
    EXPECT_EQ(sensor.setLevelXComp(CPnt::kMaxTablePoints + 1, values, coefficients), bad);
    EXPECT_EQ(sensor.setAzimuthComp(2, pairs), bad);
    EXPECT_EQ(sensor.setElevationComp(2, nullptr), bad);
    EXPECT_EQ(sensor.ReadMatrix(nullptr), bad);
    // Refusals leave the identity model.
    PNT_RAWINFO raw;
    raw.azimuth = 33.0f;
    PNT_INFO result;
    sensor.updatePNTData(raw, result);
    EXPECT_FLOAT_EQ(result.azimuth, 33.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN is not a refusal: the setter returns 0 and stores 0 in its place.
    const float thermal[4] = {nan, 1, 2, 3};
    ASSERT_EQ(sensor.setThermalFactor(thermal), 0);
    EXPECT_EQ(sensor.calibration().thermal[0], 0.0f);
}

}  // namespace
