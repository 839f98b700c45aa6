// The model components' inverses, which the raw-reading synthesis relies on.
#include <gtest/gtest.h>

#include <cmath>

#include "TVNTracker/Encoder.h"
#include "TVNTracker/Tracker.h"
#include "TVNTracker/Level.h"
#include "TVNTracker/PhotoSensor.h"

namespace {

// Each harmonic takes two floats, so the table of four holds 2. The angles include values beyond
// half a turn, since the encoder range is not limited to one circle.
TEST(Encoder, InverseUndoesTheHarmonics) {
  CEncoder enc;
  const float table[4] = {2.0e-3f, -1.0e-3f, 5.0e-4f, 3.0e-4f};
  ASSERT_EQ(enc.setParams(table, 2), 0);
  for (double angle : {-270.0, -90.0, 0.0, 33.3, 179.999, 260.0})
    EXPECT_NEAR(enc.calibrate(enc.inverse(angle)), angle, 1e-12) << angle;
  // The count is refused before the table is used, as the four floats here could not supply 65
  // harmonics. A NaN coefficient is refused too, and after both the encoder still has its 2
  // harmonics.
  EXPECT_EQ(enc.setParams(table, 65), 20);
  const float bad[2] = {std::nanf(""), 0.0f};
  EXPECT_EQ(enc.setParams(bad, 1), 20);
  EXPECT_EQ(enc.harmonics(), 2);
}

// The head holds three values and then one breakpoint per correction, here -1000, 0 and 1000. The
// inverse has to close on both sides of the middle breakpoint and at it.
TEST(Level, InverseAcrossTheTable) {
  CLevel level;
  const float head[6] = {0.001f, 0.002f, 5.0f, -1000.0f, 0.0f, 1000.0f};
  const float corr[3] = {1e-5f, 0.0f, -1e-5f};
  ASSERT_EQ(level.setParams(head, corr, 3), 0);
  for (double reading : {-0.9, -0.01, 0.0, 0.0123, 0.5, 1.2})
    EXPECT_NEAR(level.evaluate(level.inverse(reading)), reading, 1e-12) << reading;
  // The breakpoints 0, -1, 1 do not ascend, so no segment could be looked up; a table with no
  // entries is refused as well.
  const float unordered[6] = {0.001f, 0.0f, 5.0f, 0.0f, -1.0f, 1.0f};
  EXPECT_EQ(level.setParams(unordered, corr, 3), 20);
  EXPECT_EQ(level.setParams(head, corr, 0), 20);
}

// Readings 0 and 2 are sums, 1 and 3 differences. Each spot coordinate is factor times difference
// over sum plus offset: 2 * (1 / 2) + 0.1 = 1.1 and 3 * (-0.5 / 2) - 0.1 = -0.85.
TEST(PhotoSensor, SpotPositionAndNoBeam) {
  CPhotoSensor photo;
  ASSERT_EQ(photo.setFactors({{2.0f, 3.0f, 0.1f, -0.1f}}), 0);
  photo.setRawReading({{2.0f, 1.0f, 2.0f, -0.5f}});
  TVNSVII::F_VECTOR2 spot;
  photo.getDistance(spot);
  EXPECT_FLOAT_EQ(spot.v[0], 1.1f);
  EXPECT_FLOAT_EQ(spot.v[1], -0.85f);
  // With both sums at zero the quotient does not exist. The spot is then exactly 0, without even
  // the offsets of 0.1 and -0.1.
  photo.setRawReading({{0.0f, 1.0f, 0.0f, 1.0f}});
  photo.getDistance(spot);
  EXPECT_EQ(spot.v[0], 0.0f);
  EXPECT_EQ(spot.v[1], 0.0f);
}

// The ADM and thermal values are kept as handed over; a refused one leaves the one before.
TEST(TrackerAdmValues, AreKeptAndReadBack) {
  // A local model with an empty processFrame is enough, as the test only stores values and reads
  // them back.
  struct Model : CTracker {
    Model() : CTracker(TVNSVII::TRACKER_FAMILY_V7) {}
    void processFrame(const TCKRTDATA*, int) override {}
  } tracker;
  const float table[3] = {1.5f, -2.0f, 3.25f};
  EXPECT_EQ(tracker.setADMDistParam(table, 3), 0);
  EXPECT_EQ(tracker.setThermalFactors(0.5f, -0.25f), 0);
  EXPECT_EQ(tracker.setADMLinearParam(2.0f, 3.0f), 0);
  EXPECT_EQ(tracker.setMaxWaitTime(40.0f), 0);
  // One segment needs two breakpoints, its ends, and four coefficients.
  const float breakpoints[2] = {0.0f, 10.0f}, coefs[4] = {1, 2, 3, 4};
  int segments = 1;
  EXPECT_EQ(tracker.setADMPiecewisePolyfitFactors(segments, breakpoints, coefs), 0);
  // A NaN, a null table and a negative time are each refused. The values are read only after these
  // calls, so the comparison also shows that the earlier ones survived.
  EXPECT_NE(tracker.setThermalFactors(NAN, 1.0f), 0);
  EXPECT_NE(tracker.setADMDistParam(nullptr, 3), 0);
  EXPECT_NE(tracker.setMaxWaitTime(-1.0f), 0);

  const CTracker::AdmValues kept = tracker.getAdmValues();
  EXPECT_EQ(kept.distParam, std::vector<float>(table, table + 3));
  EXPECT_FLOAT_EQ(kept.thermalFactors[0], 0.5f);
  EXPECT_FLOAT_EQ(kept.thermalFactors[1], -0.25f);
  EXPECT_FLOAT_EQ(kept.linearParam[1], 3.0f);
  EXPECT_FLOAT_EQ(kept.maxWaitTime, 40.0f);
  EXPECT_EQ(kept.polyfitSegments, 1);
  EXPECT_EQ(kept.polyfitCoefs, std::vector<float>(coefs, coefs + 4));
}

} // namespace
