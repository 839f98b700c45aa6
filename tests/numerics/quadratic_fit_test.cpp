/*
 * Tests a least-squares parabola fit that takes times and values as row vectors and fills a 3 x 1
 * coefficient matrix, constant term first, and a row of residuals. One test uses exact and then
 * disturbed data. The other checks that input without a unique parabola, or with unequal lengths,
 * returns an error and leaves the outputs as they were.
 */
#include <gtest/gtest.h>

#include "TVNSVII/TVNErrorCodes.h"
#include "tasks/QuadraticFit.h"

#include <newmat.h>

namespace {

using NEWMAT::Matrix;
using NEWMAT::RowVector;
using TVNSVII::fitQuadratic;

RowVector row(std::initializer_list<double> values) {
    RowVector v(static_cast<int>(values.size()));
    // NEWMAT counts elements from 1.
    int i = 1;
    for (double x : values) v(i++) = x;
    return v;
}

TEST(QuadraticFit, RecoversCoefficientsAndLeavesTheResiduals) {
    const RowVector t = row({-2, -1, 0, 1, 2, 3});
    RowVector y(6);
    // y = 1 + 2t + 3t^2, then the same with an arbitrary bump.
    const double bump[6] = {1, -3, 2, 0.5, -3, 1};
    for (int i = 1; i <= 6; ++i) y(i) = 1 + 2 * t(i) + 3 * t(i) * t(i);
    RowVector noisy = y;
    for (int i = 1; i <= 6; ++i) noisy(i) += 0.1 * bump[i - 1];

    Matrix coefficients, residuals;
    ASSERT_EQ(fitQuadratic(t, y, coefficients, residuals), 0);
    ASSERT_EQ(coefficients.Nrows(), 3);
    ASSERT_EQ(coefficients.Ncols(), 1);
    EXPECT_NEAR(coefficients(1, 1), 1.0, 1e-12);
    EXPECT_NEAR(coefficients(2, 1), 2.0, 1e-12);
    EXPECT_NEAR(coefficients(3, 1), 3.0, 1e-12);
    ASSERT_EQ(residuals.Nrows(), 1);
    ASSERT_EQ(residuals.Ncols(), 6);
    for (int i = 1; i <= 6; ++i) EXPECT_NEAR(residuals(1, i), 0.0, 1e-12);

    ASSERT_EQ(fitQuadratic(t, noisy, coefficients, residuals), 0);
    const double a = coefficients(1, 1), b = coefficients(2, 1), c = coefficients(3, 1);
    // At the least-squares minimum the residuals are orthogonal to 1, t and t^2, so these three
    // sums must vanish; other coefficients would leave at least one of them nonzero.
    double normal[3] = {};
    for (int i = 1; i <= 6; ++i) {
        const double fitted = a + b * t(i) + c * t(i) * t(i);
        EXPECT_NEAR(residuals(1, i), noisy(i) - fitted, 1e-12);
        normal[0] += residuals(1, i);
        normal[1] += residuals(1, i) * t(i);
        normal[2] += residuals(1, i) * t(i) * t(i);
    }
    for (double n : normal) EXPECT_NEAR(n, 0.0, 1e-12);  // least squares
}

TEST(QuadraticFit, RefusesRowsThatCannotBeFitted) {
    Matrix coefficients(2, 2), residuals(2, 2);
    coefficients = 7.0;
    EXPECT_EQ(fitQuadratic(row({1, 2}), row({1, 2}), coefficients, residuals),
              TVNSVII::TVN_ERR_PARAMETER_INVALID);
    EXPECT_EQ(fitQuadratic(row({1, 2, 3, 4}), row({1, 2, 3}), coefficients, residuals),
              TVNSVII::TVN_ERR_PARAMETER_INVALID);
    EXPECT_EQ(coefficients(1, 1), 7.0);
    for (double t : {0.0, 2.0, 0.1})  // fewer than three distinct t: singular
        EXPECT_EQ(fitQuadratic(row({t, t, t, t}), row({1, 2, 3, 4}), coefficients, residuals),
                  TVNSVII::TVN_ERR_PARAMETER_INVALID) << t;
    // Any multiple of (t - 1)(t - 3) is zero at both t values and could be added to a solution, so
    // there is no single best parabola.
    EXPECT_EQ(fitQuadratic(row({1, 1, 3, 3}), row({1, 2, 3, 4}), coefficients, residuals),
              TVNSVII::TVN_ERR_PARAMETER_INVALID);
    // A successful fit would have resized these to 3 rows and 1 row.
    EXPECT_EQ(coefficients.Nrows(), 2);
    EXPECT_EQ(residuals.Nrows(), 2);
}

}  // namespace
