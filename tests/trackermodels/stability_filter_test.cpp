/*
 * Checks the filter that decides whether a stream of distance, azimuth and elevation points stands
 * still, and that averages the still part. init sets the window and threshold and has to come
 * before addPoint; each point then extends the current run or starts a new one, and getAverage
 * reports both the mean and whether the run is stable. Here 1 means accepted or stable and 0
 * refused or not stable, unlike the model calls where 0 is success.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "StabilityFilter.h"

namespace {

// A window of 5 gives room for 15 points, three windows. Twelve points fill more than two windows,
// and the run length still counts all of them.
TEST(StabilityFilter, RepeatedPointStaysStableAndIsTheAverage) {
  StabilityFilter f;
  ASSERT_EQ(f.init(5, 0.1), 1);
  EXPECT_EQ(f.capacity(), 15);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(f.addPoint(1000.0, 10.0, 20.0), 1);
  double d, a, e;
  EXPECT_EQ(f.getAverage(d, a, e), 1);
  EXPECT_EQ(f.runLength(), 12);
  EXPECT_EQ(f.totalCount(), 12);
  EXPECT_DOUBLE_EQ(d, 1000.0);
  EXPECT_DOUBLE_EQ(a, 10.0);
  EXPECT_DOUBLE_EQ(e, 20.0);
}

// Points 6 to 9 are the last four of ten, so the mean is 1000.075. Averaging the whole run would
// give 1000.045 and fail.
TEST(StabilityFilter, LongRunAveragesExactlyTheLastWindowPoints) {
  StabilityFilter f;
  f.init(4, 1.0);
  // Distances 1000.00 .. 1000.09 in steps of 0.01 mm: all within the threshold.
  for (int i = 0; i < 10; ++i) f.addPoint(1000.0 + 0.01 * i, 5.0, 6.0);
  double d, a, e;
  f.getAverage(d, a, e);
  EXPECT_NEAR(d, 1000.0 + 0.01 * (6 + 7 + 8 + 9) / 4.0, 1e-9);
}

TEST(StabilityFilter, PointAtTheThresholdRestartsTheRun) {
  StabilityFilter f;
  f.init(10000, 0.1);
  for (int i = 0; i < 5; ++i) f.addPoint(2000.0, 0.0, 0.0);
  // 0.1 mm further along the beam (and a little more, against rounding) is a break.
  f.addPoint(2000.1000001, 0.0, 0.0);
  double d, a, e;
  // Straight after a break the result is 0 and the average is the new point alone, with nothing
  // left of the five points at 2000. A second equal point is enough to be stable again, long
  // before the window of 10000 is full.
  EXPECT_EQ(f.getAverage(d, a, e), 0);
  EXPECT_EQ(f.runLength(), 1);
  EXPECT_DOUBLE_EQ(d, 2000.1000001);
  f.addPoint(2000.1000001, 0.0, 0.0);
  EXPECT_EQ(f.getAverage(d, a, e), 1);
  EXPECT_EQ(f.runLength(), 2);
}

// Averaging the signed values would give an azimuth of 0, on the far side of the circle. The run
// must also stay whole at 20 points, so the distance between neighbours may not see a jump of 360
// degrees.
TEST(StabilityFilter, AzimuthMeanDoesNotJumpAtTheWrap) {
  StabilityFilter f;
  f.init(100, 0.1);
  // 5 m away, 1e-6 degrees either side of +-180: a few micrometres apart.
  for (int i = 0; i < 20; ++i) f.addPoint(5000.0, (i % 2) ? 179.999999 : -179.999999, 10.0);
  double d, a, e;
  EXPECT_EQ(f.getAverage(d, a, e), 1);
  EXPECT_EQ(f.runLength(), 20);
  EXPECT_NEAR(std::fabs(a), 180.0, 1e-5);
}

// After reset the filter has no room and no counts, as before init. An empty filter still answers
// 1 with a distance of 0, so a caller has to look at the counts to tell it from a real stable
// point. A window of 0 is refused.
TEST(StabilityFilter, AddPointBeforeInitIsRefusedAndResetReturnsToConstruction) {
  StabilityFilter f;
  EXPECT_EQ(f.addPoint(1.0, 2.0, 3.0), 0);
  f.init(3, 0.5);
  f.addPoint(1.0, 2.0, 3.0);
  f.reset();
  EXPECT_EQ(f.capacity(), 0);
  EXPECT_EQ(f.totalCount(), 0);
  EXPECT_EQ(f.runLength(), 0);
  double d, a, e;
  EXPECT_EQ(f.getAverage(d, a, e), 1);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(f.init(0, 0.1), 0);
}

} // namespace
