/*
 * Pins three Kalman filters to numbers worked out by hand. Both scalar filters return their first
 * value unchanged and start weighing with the second, so the order of calls matters, and a shared
 * template checks that a reset brings that starting state back. The matrix filter is only
 * inspected here, not fed.
 */
#include <gtest/gtest.h>

#include "tasks/KalmanFilters.h"

namespace {

using TVNSVII::c_k1;
using TVNSVII::MyKalman;
using TVNSVII::MyKalman1D;

TEST(ScalarKalman, MyKalman1DTakesTheFirstValueThenWeighsByVariance) {
    MyKalman1D f;
    EXPECT_EQ(f.update(1.0), 1.0);
    EXPECT_DOUBLE_EQ(f.P, 1e-6);
    EXPECT_EQ(f.update(1.0), 1.0);
    EXPECT_DOUBLE_EQ(f.K, 0.0625);
    // The second update left P at 2e-6 * 0.9375. Adding 1e-6, then dividing by that sum plus 3e-5,
    // gives a gain near 0.0875, so the output is about 1.0875.
    EXPECT_DOUBLE_EQ(f.update(2.0), 1.0 + (2e-6 * 0.9375 + 1e-6) / (2e-6 * 0.9375 + 1e-6 + 3e-5));
}

TEST(ScalarKalman, CK1KeepsItsVarianceOnTheFirstValue) {
    c_k1 f;
    EXPECT_EQ(f.update(5.0), 5.0);
    EXPECT_EQ(f.P, 1.0);
    const double out = f.update(7.0);
    EXPECT_DOUBLE_EQ(f.K, 1.0001 / 1.00011);
    EXPECT_NEAR(out, 6.99998, 1e-5);
}

template <typename Filter>
void resetStartsOver() {
    Filter f;
    f.Q = 0.01;
    f.R = 0.04;
    f.update(3.0);
    f.update(4.0);
    f.reset();
    EXPECT_EQ(f.x, 0.0);
    EXPECT_EQ(f.P, 1.0);
    EXPECT_EQ(f.Q, 0.01);
    EXPECT_EQ(f.R, 0.04);
    Filter fresh;
    fresh.Q = 0.01;
    fresh.R = 0.04;
    EXPECT_EQ(f.update(9.0), fresh.update(9.0));
    EXPECT_EQ(f.P, fresh.P);
    // The first update just returns its input, so this second one is what shows the restored
    // variance at work in the output.
    EXPECT_EQ(f.update(8.0), fresh.update(8.0));
}

TEST(ScalarKalman, ResetMakesTheNextValueTheFirst) {
    resetStartsOver<MyKalman1D>();
    resetStartsOver<c_k1>();
}

TEST(MyKalman, BuildsItsModelAndResetsItsCovariance) {
    MyKalman k;
    const double dt = 0.04;
    EXPECT_FALSE(k.isInitialized());
    EXPECT_DOUBLE_EQ(k.Q.getElement(0, 0), dt * dt * dt * dt * dt / 20);
    EXPECT_DOUBLE_EQ(k.Q.getElement(0, 2), dt * dt * dt / 6);
    EXPECT_DOUBLE_EQ(k.Q.getElement(2, 1), dt * dt / 2);
    // The dt terms sit below the diagonal, the transpose of the usual constant-acceleration
    // transition matrix.
    EXPECT_DOUBLE_EQ(k.F.getElement(1, 0), dt);
    EXPECT_DOUBLE_EQ(k.F.getElement(2, 0), dt * dt / 2);
    EXPECT_EQ(k.F.getElement(0, 1), 0.0);
    EXPECT_EQ(k.H.getCols(), 3);
    EXPECT_EQ(k.x.getRows(), 3);

    k.P.setElement(0, 1, 5.0);
    k.P.setElement(2, 2, 7.0);
    k.reset();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(k.P.getElement(r, c), r == c ? 1.0 : 0.0);
}

}  // namespace
