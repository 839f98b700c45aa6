/*
 * Checks means, deviations, outlier-rejecting averages and the index of a median. Values that are
 * not finite, or whose optional flag is false, don't count, and a mean or deviation with nothing
 * left to use is NaN. One form of rateFilter returns a bool instead and records its rejections in
 * the caller's flags, which can then be passed on to avg.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "TvnUtility/statistics.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Twenty readings scattered +-0.01 around 1000.0 and one outlier at the end.
std::vector<double> readingsWithOutlier() {
    std::vector<double> v;
    for (int i = 0; i < 20; ++i) v.push_back(1000.0 + ((i % 2) ? 0.01 : -0.01));
    v.push_back(1005.0);
    return v;
}

}  // namespace

TEST(Statistics, MeanAndDeviationOverFlaggedFiniteValues) {
    const double v[] = {1.0, 2.0, 3.0, 4.0, 100.0, kNaN};
    const bool use[] = {true, true, true, true, false, true};
    EXPECT_DOUBLE_EQ(avg(6, v, use), 2.5);
    // The mean is 2.5 and the squared deviations add up to 5; stdev divides by n - 1 = 3, calStdev
    // below by n = 4.
    EXPECT_DOUBLE_EQ(stdev(6, v, use), std::sqrt(5.0 / 3.0));
    EXPECT_DOUBLE_EQ(avg(4, v), 2.5);
    EXPECT_DOUBLE_EQ(calStdev(4, v), std::sqrt(5.0 / 4.0));  // population
    // A single value gives zero rather than a division by n - 1 = 0.
    EXPECT_DOUBLE_EQ(stdev(1, v), 0.0);
    EXPECT_DOUBLE_EQ(stdDev({1.0, 3.0}, 1.0), std::sqrt(2.0));
}

TEST(Statistics, LargeOffsetsKeepSmallSpreads) {
    const double v[] = {1e9 + 0.001, 1e9 - 0.001, 1e9 + 0.001, 1e9 - 0.001};
    // Squares near 1e18 are about 128 apart in a double, so subtracting the squared mean from the
    // mean of squares would lose this spread entirely.
    EXPECT_NEAR(stdev(4, v), 0.001 * std::sqrt(4.0 / 3.0), 1e-6);
}

TEST(Statistics, NothingToComputeGivesNaN) {
    const double v[] = {1.0, 2.0};
    const bool none[] = {false, false};
    const double nan[] = {kNaN};
    EXPECT_TRUE(std::isnan(avg(0, v)));
    EXPECT_TRUE(std::isnan(avg(2, nullptr)));
    EXPECT_TRUE(std::isnan(avg(2, v, none)));
    EXPECT_TRUE(std::isnan(stdev(-1, v)));
    EXPECT_TRUE(std::isnan(calStdev(1, nan)));
    EXPECT_TRUE(std::isnan(stdDev({}, 0.0)));
    EXPECT_TRUE(std::isnan(calAvgSigma(0, v, 2.0)));
    EXPECT_TRUE(std::isnan(calAvgSigma2(0, 2, v, 2.0)));
    EXPECT_TRUE(std::isnan(calAvgSigma(2, v, 0.0)));
    EXPECT_TRUE(std::isnan(rateFilter(0, v, 2)));
    EXPECT_TRUE(std::isnan(rateFilter(5, std::vector<double>{}, 2)));
}

TEST(Statistics, RobustMeansRejectTheOutlier) {
    const std::vector<double> v = readingsWithOutlier();
    const int n = static_cast<int>(v.size());
    // The outlier shifts the plain mean by 5 / 21, about 0.24. Without it the ten +0.01 and ten
    // -0.01 deviations cancel, so the robust means must hit 1000.
    EXPECT_GT(std::fabs(avg(n, v.data()) - 1000.0), 0.2);
    EXPECT_NEAR(calAvgSigma(n, v.data(), 2.0), 1000.0, 1e-9);
    EXPECT_NEAR(calAvgSigma2(5, n, v.data(), 1.0), 1000.0, 1e-9);
    EXPECT_NEAR(rateFilter(n, v, 2), 1000.0, 1e-9);
    EXPECT_NEAR(rateFilter(n, v.data(), 2), 1000.0, 1e-9);
    // n larger than the vector only uses what is there.
    EXPECT_NEAR(rateFilter(n + 100, v, 2), 1000.0, 1e-9);
}

TEST(Statistics, RobustMeanOfConstantOrTinySeries) {
    const double same[] = {5.0, 5.0, 5.0, 5.0};
    const double two[] = {1.0, 3.0};
    EXPECT_DOUBLE_EQ(calAvgSigma(4, same, 2.0), 5.0);
    EXPECT_DOUBLE_EQ(rateFilter(2, two, 2), 2.0);  // too few values to reject any
}

TEST(Statistics, RateFilterClearsRejectedAndNonFiniteFlagsOnly) {
    std::vector<double> v = readingsWithOutlier();
    v.push_back(kNaN);
    const int n = static_cast<int>(v.size());
    // A plain bool array is needed because std::vector<bool> packs its elements and can't supply a
    // bool pointer.
    std::unique_ptr<bool[]> keep(new bool[n]);
    std::fill_n(keep.get(), n, true);
    keep[3] = false;  // excluded by the caller: stays excluded
    ASSERT_TRUE(rateFilter(n, 2, 2, v.data(), keep.get()));
    EXPECT_FALSE(keep[3]);
    EXPECT_FALSE(keep[20]);  // outlier
    EXPECT_FALSE(keep[21]);  // NaN
    for (int i : {0, 1, 2, 4, 19}) EXPECT_TRUE(keep[i]) << i;
    // With index 3 left out, nine +0.01 face ten -0.01, so the mean is off by 0.01 / 19, about
    // 0.0005; hence the wider tolerance.
    EXPECT_NEAR(avg(n, v.data(), keep.get()), 1000.0, 1e-3);
}

TEST(Statistics, RateFilterRefusesBadArgumentsAndLeavesFlags) {
    const double v[] = {1.0, 2.0, 50.0};
    struct Case { int n, passes, k; bool nullValues; };
    const Case cases[] = {{0, 1, 2, false}, {3, 0, 2, false}, {3, 1, 0, false}, {3, 1, 2, true}};
    for (const Case& c : cases) {
        // Mixed flags reveal a refused call that sets them as well as one that clears them.
        bool keep[] = {true, false, true};
        EXPECT_FALSE(rateFilter(c.n, c.passes, c.k, c.nullValues ? nullptr : v, keep));
        EXPECT_TRUE(keep[0] && !keep[1] && keep[2]);
    }
    EXPECT_FALSE(rateFilter(3, 1, 2, v, nullptr));
}

TEST(Statistics, MidValueGivesIndexOfTheMedian) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float a, b, c; int index; };
    const Case cases[] = {
        {1, 2, 3, 1}, {3, 1, 2, 2}, {2, 3, 1, 0}, {5, 5, 1, 0}, {1, 5, 5, 1},
        {7, 7, 7, 1}, {nan, 1, 2, 2}, {2, nan, 1, 0}, {nan, nan, 3, 0},
    };
    // With one NaN the index of the larger remaining value is expected: {nan, 1, 2} gives 2. With
    // {nan, nan, 3} the answer 0 points at a NaN.
    for (const Case& c : cases) EXPECT_EQ(mid_value(c.a, c.b, c.c), c.index) << c.a << c.b << c.c;
}
