/*
 * Exercises a scalar Kalman filter and a moving average whose state belongs to the caller. Each
 * Kalman reading updates estimate and variance through references; the moving average needs a
 * window array and a count that the caller advances before each call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "TvnUtility/filters.h"

TEST(Filters, KalmanSettlesOnAConstantReadingAndIgnoresNaN) {
    double estimate = 0.0, variance = 1.0;  // the sampler's initial state
    double out = 0.0;
    for (int i = 0; i < 200; ++i) out = KalmanFilter(12.5, estimate, variance);
    EXPECT_NEAR(out, 12.5, 1e-6);
    EXPECT_EQ(out, estimate);
    EXPECT_GT(variance, 0.0);
    EXPECT_LT(variance, 1.0);

    const double before = variance;
    EXPECT_EQ(KalmanFilter(std::numeric_limits<double>::quiet_NaN(), estimate, variance), out);
    EXPECT_EQ(variance, before);
}

TEST(Filters, KalmanSmoothsAStep) {
    double estimate = 10.0, variance = 0.01;
    // The result must move towards 20 but cover less than half of the step, since the small
    // variance gives the old estimate more weight.
    const double first = KalmanFilter(20.0, estimate, variance);
    EXPECT_GT(first, 10.0);
    EXPECT_LT(first, 15.0);
}

TEST(Filters, KalmanRestartsABrokenState) {
    double estimate = std::numeric_limits<double>::infinity(), variance = -3.0;
    const double out = KalmanFilter(4.0, estimate, variance);
    EXPECT_TRUE(std::isfinite(out));
    EXPECT_TRUE(std::isfinite(variance));
    EXPECT_GE(variance, 0.0);
}

TEST(Filters, MovingFilterAveragesTheLastLengthValues) {
    const int length = 3;
    std::vector<double> window(length, 0.0);
    const double inputs[] = {3, 6, 9, 12, 15};
    // While the window fills, the divisor is the count: (3 + 6) / 2 = 4.5. Once full it is the
    // length: (6 + 9 + 12) / 3 = 9.
    const double means[] = {3, 4.5, 6, 9, 12};
    int count = 0;
    for (int i = 0; i < 5; ++i) {
        // count runs 1, 2, 3, 4, 4, so the call that fills the window differs from later ones.
        if (count <= length) ++count;  // the sampler stops counting at length + 1
        EXPECT_DOUBLE_EQ(MovingFilter(window.data(), count, length, inputs[i]), means[i]) << i;
    }
    EXPECT_EQ(window, (std::vector<double>{9, 12, 15}));
}

TEST(Filters, MovingFilterPassesTheValueThroughOnBadArguments) {
    double window[2] = {1, 1};
    EXPECT_EQ(MovingFilter(nullptr, 1, 2, 5.0), 5.0);
    EXPECT_EQ(MovingFilter(window, 0, 2, 5.0), 5.0);
    EXPECT_EQ(MovingFilter(window, 1, 0, 5.0), 5.0);
    EXPECT_TRUE(std::isnan(MovingFilter(window, 1, 2, std::nan(""))));
    EXPECT_EQ(window[0], 1.0);
}
