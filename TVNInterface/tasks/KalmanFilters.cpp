/*
 * Sets up a three-state model's matrices and smooths single readings: the first value after a
 * reset seeds the estimate, later ones are blended in by a shared correction step.
 */
#include "tasks/KalmanFilters.h"

namespace TVNSVII {

MyKalman::MyKalman() : H(1, 3), P(3, 3), Q(3, 3), F(3, 3), x(3, 1) {
    P.setIdentity();
    const double dt2 = dt * dt;
    const double dt3 = dt2 * dt;
    const double dt4 = dt3 * dt;
    const double dt5 = dt4 * dt;
    const double q[3][3] = {{dt5 / 20, dt4 / 8, dt3 / 6}, {dt4 / 8, dt3 / 3, dt2 / 2},
                            {dt3 / 6, dt2 / 2, dt}};
    const double f[3][3] = {{1, 0, 0}, {dt, 1, 0}, {dt2 / 2, dt, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            Q.setElement(r, c, q[r][c]);
            F.setElement(r, c, f[r][c]);
        }
}

void MyKalman::reset() {
    initialised = 0;
    P.setIdentity();
}

void ScalarKalman::reset() {
    xPrior = 0.0;
    K = 0.0;
    PPrior = 0.0;
    x = 0.0;
    P = 1.0;
    initialised = 0;
}

double ScalarKalman::correct(double z) {
    xPrior = x;
    PPrior = P + Q;
    K = PPrior / (PPrior + R);
    x = (z - xPrior) * K + xPrior;
    P = (1.0 - K) * PPrior;
    return x;
}

double MyKalman1D::update(double z) {
    if (initialised == 0) {
        x = z;
        // With the default noises the second value then gets K = 2e-6 / 3.2e-5 = 0.0625, so it
        // moves the estimate by a sixteenth of the difference.
        P = Q;
        initialised = 1;
        return z;
    }
    return correct(z);
}

double c_k1::update(double z) {
    if (initialised == 0) {
        x = z;
        // P is still 1.0 here, so with the default noises the second value almost replaces the
        // first.
        initialised = 1;
        return z;
    }
    return correct(z);
}

}  // namespace TVNSVII
