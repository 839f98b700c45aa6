/*
 * Checks dense matrix helpers on row-major double arrays whose dimensions are passed separately.
 * Multiply, inverse and identity are also checked against each other, since a matrix times its
 * inverse must give the identity. Several tests let the output overlap an input, and others pin
 * down the status codes and what the output holds after a refusal.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "TvnUtility/matrix.h"

namespace {

// N is deduced from actual, which lets callers write expected as a plain braced list. A failure
// prints the element's index.
template <std::size_t N>
void expectNear(const std::array<double, N>& actual, const std::array<double, N>& expected,
                double tolerance = 1e-12) {
    for (std::size_t i = 0; i < N; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << i;
}

}  // namespace

TEST(Matrix, MultiplyRectangularRowMajor) {
    const std::array<double, 6> A{1, 2, 3, 4, 5, 6};     // 2 x 3
    const std::array<double, 6> B{7, 8, 9, 10, 11, 12};  // 3 x 2
    std::array<double, 4> out{};
    ASSERT_EQ(MatrixMultiply(A.data(), B.data(), 2, 3, 2, out.data()), TVNU_OK);
    // First row: 1*7 + 2*9 + 3*11 = 58 and 1*8 + 2*10 + 3*12 = 64.
    expectNear(out, {58, 64, 139, 154});
}

TEST(Matrix, MultiplyIntoOneOfItsInputs) {
    std::array<double, 4> A{1, 2, 3, 4};
    const std::array<double, 4> B{0, 1, 1, 0};
    // B swaps the columns of A. Writing results straight into A would spoil the row still being
    // read: A[0] becomes 2, and A[1] would then also come out as 2 instead of 1.
    ASSERT_EQ(MatrixMultiply(A.data(), B.data(), 2, 2, 2, A.data()), TVNU_OK);
    expectNear(A, {2, 1, 4, 3});
    std::array<double, 3> v{1, 2, 3};  // 3x3 by 3x1 in place, as the level frame is applied
    const std::array<double, 9> swapXY{0, 1, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(MatrixMultiply(swapXY.data(), v.data(), 3, 3, 1, v.data()), TVNU_OK);
    expectNear(v, {2, 1, 3});
}

TEST(Matrix, InverseRoundTrips) {
    const std::array<double, 16> A{4, 1, 0, 2, 1, 3, 1, 0, 0, 1, 5, 1, 2, 0, 1, 6};
    std::array<double, 16> inverse = A;
    ASSERT_EQ(MatrixInverse(inverse.data(), 4), TVNU_OK);
    std::array<double, 16> product{};
    MatrixMultiply(A.data(), inverse.data(), 4, 4, 4, product.data());
    std::array<double, 16> identity{};
    EyeMatrix(identity.data(), 4);
    expectNear(product, identity, 1e-14);
    // Inverting twice must lead back to A; the tolerance is wider because the rounding of both
    // inversions adds up.
    ASSERT_EQ(MatrixInverse(inverse.data(), 4), TVNU_OK);
    expectNear(inverse, A, 1e-13);
}

TEST(Matrix, InverseRefusesSingularAndNonFiniteMatricesUnchanged) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { std::array<double, 9> m; int result; };
    const Case cases[] = {
        {{1, 2, 3, 2, 4, 6, 0, 1, 1}, TVNU_SINGULAR},  // first two rows dependent
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, TVNU_SINGULAR},
        {{1, 0, 0, 0, nan, 0, 0, 0, 1}, TVNU_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        std::array<double, 9> m = c.m;
        EXPECT_EQ(MatrixInverse(m.data(), 3), c.result);
        for (std::size_t i = 0; i < 9; ++i) {
            // NaN compares unequal even to itself, so that entry can't be checked with EXPECT_EQ.
            if (!std::isnan(c.m[i])) {
                EXPECT_EQ(m[i], c.m[i]);
            }
        }
    }
}

TEST(Matrix, TransposeInPlaceChangesTheShape) {
    std::array<double, 6> m{1, 2, 3, 4, 5, 6};  // 2 x 3
    // The six values stay in the same storage, but the caller must index them as 3 x 2 from here
    // on.
    ASSERT_EQ(MatrixTransform(m.data(), 2, 3), TVNU_OK);
    expectNear(m, {1, 4, 2, 5, 3, 6});  // 3 x 2
}

TEST(Matrix, IdentityZeroAndCrossProduct) {
    std::array<double, 9> m{};
    // A non-zero fill makes sure the zeros of the identity are really written.
    m.fill(7.0);
    EyeMatrix(m.data(), 3);
    expectNear(m, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    ZeroMatrix(m.data(), 3);
    expectNear(m, {0, 0, 0, 0, 0, 0, 0, 0, 0});

    std::array<double, 3> x{1, 0, 0}, y{0, 1, 0}, out{};
    CrossMultiply(x.data(), y.data(), out.data());
    expectNear(out, {0, 0, 1});
    std::array<double, 3> a{1, 2, 3};
    const std::array<double, 3> b{4, 5, 6};
    // (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3), with the output replacing the first
    // operand.
    CrossMultiply(a.data(), b.data(), a.data());
    expectNear(a, {-3, 6, -3});
}

TEST(Matrix, NullPointersAndEmptySizesAreRefused) {
    double m[9] = {};
    EXPECT_EQ(MatrixMultiply(nullptr, m, 3, 3, 3, m), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(MatrixMultiply(m, m, 3, 0, 3, m), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(MatrixInverse(nullptr, 3), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(MatrixInverse(m, 0), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(MatrixTransform(m, 3, -1), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(EyeMatrix(nullptr, 4), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(ZeroMatrix(m, 0), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(CrossMultiply(m, nullptr, m), TVNU_INVALID_ARGUMENT);
}

TEST(Matrix, NonFiniteProductIsReportedAndStillWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double A[4] = {1, nan, 0, 1}, B[4] = {1, 0, 0, 1};
    double out[4] = {7, 7, 7, 7};
    // Unlike a refused inverse, the product is written despite the error code: out[1] = 1*0 +
    // nan*1 is NaN, while the second row has no NaN and gives out[2] = 0.
    EXPECT_EQ(MatrixMultiply(A, B, 2, 2, 2, out), TVNU_INVALID_ARGUMENT);
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_EQ(out[2], 0.0);  // no stale value survives
    double cross[3];
    EXPECT_EQ(CrossMultiply(A, B, cross), TVNU_INVALID_ARGUMENT);
}
