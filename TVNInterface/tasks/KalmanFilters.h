#pragma once
// Kalman filters of the task manager and the data collection. MyKalman holds a three-state
// model that its owners build, reset and query, but nothing predicts or updates with it;
// MyKalman1D and c_k1 smooth one value per call. Owners set Q and R directly. No locks: each
// filter belongs to one thread.
#include <cstdint>

#include "tasks/Matrix.h"

namespace TVNSVII {

class MyKalman {
public:
    MyKalman();
    virtual ~MyKalman() = default;

    // Not initialised, P the identity.
    void reset();
    bool isInitialized() const { return initialised != 0; }

    double dt = 0.04;  // the time step
    uint8_t initialised = 0;
    CMatrix H;  // 1 x 3, zeros
    CMatrix P;  // 3 x 3, the identity
    CMatrix Q;  // 3 x 3 process noise of a constant-jerk model over dt
    CMatrix F;  // 3 x 3 transition
    CMatrix x;  // 3 x 1, zeros
};

// The state and correction step the two scalar filters share; they differ in their noise
// defaults and in the variance the first value leaves.
class ScalarKalman {
public:
    virtual ~ScalarKalman() = default;

    // Estimate, gain and priors 0, P 1.0, not initialised; Q and R unchanged.
    void reset();

    double Q;       // process noise, added to the variance before each gain
    double R;       // measurement noise
    double xPrior = 0.0;
    double K = 0.0;
    double PPrior = 0.0;
    double P = 1.0;
    double x = 0.0;
    int32_t initialised = 0;

protected:
    ScalarKalman(double q, double r) : Q(q), R(r) {}
    // One correction with z after the first value; returns the new estimate.
    double correct(double z);
};

class MyKalman1D : public ScalarKalman {
public:
    MyKalman1D() : ScalarKalman(1e-6, 3e-5) {}
    // The first value after construction or reset is taken as it is, with P := Q.
    double update(double z);
};

class c_k1 : public ScalarKalman {
public:
    c_k1() : ScalarKalman(1e-4, 1e-5) {}
    // The first value after construction or reset is taken as it is, P unchanged.
    double update(double z);
};

}  // namespace TVNSVII
