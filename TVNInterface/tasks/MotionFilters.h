#pragma once
// Two small filters of the probe-scan path. MotionEstimator takes the acceleration of a point
// from its last three positions at a fixed time step (the second divided difference; the times
// advance by dt per push, never from a clock). LowPassFilter is a first-order exponential
// smoother. Each belongs to one thread.
#include <cstdint>

namespace TVNSVII {

class MotionEstimator {
public:
    static constexpr int32_t kMaxCount = 10000;
    // Codes of estimate.
    static constexpr int kTooFewSamples = -3, kFirstStepTooSmall = -2, kSecondStepTooSmall = -1;

    MotionEstimator() { reset(); }
    // p becomes the newest of the three positions. 0.
    int push(const double p[3]);
    // out := the acceleration (zero unless the result is 0).
    int estimate(double out[3]) const;
    // The three positions and the count back to zero; dt stays. 0.
    int reset();
    int32_t count() const { return count_; }

private:
    int32_t count_ = 0;
    double dt_ = 0.07;  // s
    double times_[3] = {};
    double positions_[3][3] = {};  // oldest first
};

class LowPassFilter {
public:
    explicit LowPassFilter(double a) : a_(a) {}
    // x := (1 - a) x + a v; the new x.
    double update(double v);
    int reset();

private:
    double x_ = 0.0;
    double a_;
};

}  // namespace TVNSVII
