/*
 * Checks least-squares polynomial fits and natural cubic splines by evaluating the returned
 * coefficients here and comparing them with known values. Coefficients come in ascending powers; a
 * spline has four per interval, in powers of the distance from that interval's first abscissa. The
 * refusal tests put non-zero values in the output beforehand, so zeros read afterwards prove that
 * the failed call cleared it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TvnUtility/curves.h"

namespace {

// Horner's scheme, highest power first; c holds degree + 1 values. With c = {1, 2} and x = 3, y
// goes 0, 2, 7.
double evaluate(const double* c, int degree, double x) {
    double y = 0.0;
    for (int k = degree; k >= 0; --k) y = y * x + c[k];
    return y;
}

// Value and first two derivatives of spline interval i at t (measured from x[i]).
struct Piece { double s, ds, dds; };
// c points at the first of the interval's four coefficients. t is negative inside a table with
// decreasing abscissae.
Piece piece(const double* c, double t) {
    return {c[0] + t * (c[1] + t * (c[2] + t * c[3])), c[1] + t * (2 * c[2] + 3 * t * c[3]),
            2 * c[2] + 6 * t * c[3]};
}

}  // namespace

TEST(Curves, PolyfitLineThroughMillisecondStampsGivesTheSlope) {
    // Five (time, value) pairs as the speed trend keeps them, in ring order.
    const double t0 = 4.2e9;
    std::vector<double> pairs;
    // The stamps arrive as t0 + 30, 40, 0, 10, 20, so the fit must not depend on ascending x.
    for (int i : {3, 4, 0, 1, 2}) pairs.insert(pairs.end(), {t0 + 10.0 * i, 7.0 - 0.025 * 10.0 * i});
    double c[2] = {};
    ASSERT_EQ(JPolyfit(5, pairs.data(), 1, c), TVNU_OK);
    EXPECT_NEAR(c[1], -0.025, 1e-12);
    // 7 - 0.025 * 20 = 6.5. The tolerance is wider than the slope's because c[0] is about 1.05e8
    // and cancels against a slope term of the same size.
    EXPECT_NEAR(evaluate(c, 1, t0 + 20.0), 6.5, 1e-3);
}

TEST(Curves, PolyfitQuadraticIsExactAndNoisyLineIsLeastSquares) {
    std::vector<double> pairs;
    for (double x : {-2.0, -1.0, 0.5, 1.0, 3.0, 4.0}) pairs.insert(pairs.end(), {x, 1 - 2 * x + 0.5 * x * x});
    double q[3] = {};
    ASSERT_EQ(JPolyfit(6, pairs.data(), 2, q), TVNU_OK);
    EXPECT_NEAR(q[0], 1.0, 1e-12);
    EXPECT_NEAR(q[1], -2.0, 1e-12);
    EXPECT_NEAR(q[2], 0.5, 1e-12);

    const double noisy[] = {0, 0.1, 1, 0.9, 2, 2.1, 3, 2.9};  // y = x +- 0.1
    double l[2] = {};
    ASSERT_EQ(JPolyfit(4, noisy, 1, l), TVNU_OK);
    // Both means are 1.5, and the centred sums are 4.8 for xy and 5 for xx: slope 4.8 / 5 = 0.96,
    // intercept 1.5 - 0.96 * 1.5 = 0.06.
    EXPECT_NEAR(l[1], 0.96, 1e-12);
    EXPECT_NEAR(l[0], 0.06, 1e-12);
}

TEST(Curves, PolyfitRefusesDegenerateInputWithZeroCoefficients) {
    const double sameX[] = {5, 1, 5, 2, 5, 3};
    double c[2] = {9, 9};
    EXPECT_EQ(JPolyfit(3, sameX, 1, c), TVNU_SINGULAR);
    EXPECT_EQ(c[0], 0.0);
    EXPECT_EQ(c[1], 0.0);
    const double one[] = {1, 2};
    // The call above left a zero here; without a new value the next check would prove nothing.
    c[1] = 9;
    EXPECT_EQ(JPolyfit(1, one, 1, c), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(c[1], 0.0);
    const double nan[] = {1, 2, 3, std::nan("")};
    EXPECT_EQ(JPolyfit(2, nan, 1, c), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(JPolyfit(2, nullptr, 1, c), TVNU_INVALID_ARGUMENT);
}

TEST(Curves, SplineInterpolatesSmoothlyWithNaturalEnds) {
    // Tilt tables are given as floats, abscissae increasing or decreasing.
    const std::vector<std::vector<float>> abscissae = {{0, 1, 2.5, 3, 5}, {5, 3, 2.5, 1, 0}};
    const std::vector<float> y = {0, 2, 1, -1, 4};
    for (const std::vector<float>& x : abscissae) {
        const int n = 4;
        std::vector<double> c(4 * n);
        ASSERT_EQ(CubicSplines(x.data(), y.data(), n, c.data()), TVNU_OK);
        for (int i = 0; i < n; ++i) {
            const double h = double(x[i + 1]) - x[i];
            EXPECT_NEAR(piece(&c[4 * i], 0).s, y[i], 1e-12);
            const Piece end = piece(&c[4 * i], h);
            EXPECT_NEAR(end.s, y[i + 1], 1e-12);
            if (i + 1 < n) {
                const Piece next = piece(&c[4 * (i + 1)], 0);
                // Where two intervals meet, slope and curvature must agree as well as the value.
                EXPECT_NEAR(end.ds, next.ds, 1e-10);
                EXPECT_NEAR(end.dds, next.dds, 1e-10);
            }
        }
        EXPECT_NEAR(piece(&c[0], 0).dds, 0.0, 1e-12);
        EXPECT_NEAR(piece(&c[4 * (n - 1)], double(x[n]) - x[n - 1]).dds, 0.0, 1e-10);
    }
}

TEST(Curves, SplineOfALineIsTheLine) {
    const double x[] = {0, 1, 3}, y[] = {1, 3, 7};
    double c[8];
    ASSERT_EQ(CubicSplines(x, y, 2, c), TVNU_OK);
    for (int i = 0; i < 2; ++i) {
        // Both chords have slope 2, (3 - 1) / 1 and (7 - 3) / 2, so no curvature may remain.
        EXPECT_NEAR(c[4 * i + 1], 2.0, 1e-12);
        EXPECT_NEAR(c[4 * i + 2], 0.0, 1e-12);
        EXPECT_NEAR(c[4 * i + 3], 0.0, 1e-12);
    }
    ASSERT_EQ(CubicSplines(x, y, 1, c), TVNU_OK);  // one interval: the chord
    EXPECT_NEAR(c[1], 2.0, 1e-12);
}

TEST(Curves, SplineRefusesRepeatedOrTurningAbscissae) {
    const double repeated[] = {0, 1, 1, 2}, turning[] = {0, 2, 1, 3}, y[] = {0, 1, 2, 3};
    double c[12] = {5};
    EXPECT_EQ(CubicSplines(repeated, y, 3, c), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(c[0], 0.0);
    EXPECT_EQ(CubicSplines(turning, y, 3, c), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(CubicSplines(repeated, y, 0, c), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(CubicSplines(static_cast<const double*>(nullptr), y, 3, c), TVNU_INVALID_ARGUMENT);
}
