/*
 * Checks the three axis rotations, which fill row-major 3x3 matrices from an angle in radians, and
 * the turn of a vector about a free axis, which takes degrees. The matrices are tested for layout,
 * addition of angles and inversion, and then serve as the reference for the free-axis turn.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "TvnUtility/matrix.h"
#include "TvnUtility/rotation.h"

namespace {

using Mat = std::array<double, 9>;
using Rotation = int (*)(double*, double);

constexpr double kHalfPi = 1.5707963267948966;

// Checks the status on the way, so callers can nest the result in an expression.
Mat rotation(Rotation f, double angle) {
    Mat m{};
    EXPECT_EQ(f(m.data(), angle), TVNU_OK);
    return m;
}

Mat product(const Mat& a, const Mat& b) {
    Mat out{};
    MatrixMultiply(a.data(), b.data(), 3, 3, 3, out.data());
    return out;
}

void expectNear(const Mat& actual, const Mat& expected) {
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << i;
}

}  // namespace

TEST(Rotation, QuarterTurnsHaveTheLibraryLayout) {
    // Columns are the images of the axes: a positive quarter turn takes y to z about x, z to x
    // about y, and x to y about z.
    expectNear(rotation(rotation_x, kHalfPi), {1, 0, 0, 0, 0, -1, 0, 1, 0});
    expectNear(rotation(rotation_y, kHalfPi), {0, 0, 1, 0, 1, 0, -1, 0, 0});
    expectNear(rotation(rotation_z, kHalfPi), {0, -1, 0, 1, 0, 0, 0, 0, 1});
}

TEST(Rotation, AnglesAddAndTheTransposeUndoes) {
    for (Rotation f : {rotation_x, rotation_y, rotation_z}) {
        expectNear(product(rotation(f, 0.3), rotation(f, -1.1)), rotation(f, -0.8));
        Mat r = rotation(f, 0.7);
        const Mat original = r;
        MatrixTransform(r.data(), 3, 3);
        expectNear(product(original, r), {1, 0, 0, 0, 1, 0, 0, 0, 1});
        Mat inverse = original;
        ASSERT_EQ(MatrixInverse(inverse.data(), 3), TVNU_OK);
        // For a rotation, the general inverse and the transpose must be the same matrix.
        expectNear(inverse, r);
    }
    EXPECT_EQ(rotation_x(nullptr, 1.0), TVNU_INVALID_ARGUMENT);
    Mat m{};
    EXPECT_EQ(rotation_z(m.data(), std::nan("")), TVNU_INVALID_ARGUMENT);
}

TEST(Rotation, TurnAboutAxisInDegreesMatchesTheRotationMatrices) {
    const double v[3] = {0.3, -1.2, 2.5};
    struct Case { std::array<double, 3> axis; Rotation f; };
    // Axis lengths 2, 0.5 and 1 show that only the direction of the axis counts.
    const Case cases[] = {{{2, 0, 0}, rotation_x}, {{0, 0.5, 0}, rotation_y}, {{0, 0, 1}, rotation_z}};
    for (const Case& c : cases) {
        double turned[3];
        ASSERT_EQ(mlaRotateAroundAxis(c.axis.data(), 37.0, v, turned), TVNU_OK);
        const Mat r = rotation(c.f, 37.0 * 0.01745329251994);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(turned[i], r[3 * i] * v[0] + r[3 * i + 1] * v[1] + r[3 * i + 2] * v[2], 1e-12);
        }
    }
    double w[3] = {1, 0, 0};
    const double diagonal[3] = {1, 1, 1};
    // w is both input and output, so the turn must not read components it has already replaced.
    ASSERT_EQ(mlaRotateAroundAxis(diagonal, 120.0, w, w), TVNU_OK);  // x -> y about (1,1,1)
    EXPECT_NEAR(w[0], 0.0, 1e-12);
    EXPECT_NEAR(w[1], 1.0, 1e-12);
    EXPECT_NEAR(w[2], 0.0, 1e-12);
}

TEST(Rotation, TurnAboutAZeroAxisIsRefused) {
    const double zero[3] = {0, 0, 0};
    const double v[3] = {1, 2, 3};
    double out[3] = {9, 9, 9};
    EXPECT_EQ(mlaRotateAroundAxis(zero, 10.0, v, out), TVNU_INVALID_ARGUMENT);
    // A zero axis has no direction to turn about; the output keeps its old content.
    EXPECT_EQ(out[0], 9.0);
}
