/*
 * Keeps the last three positions of a point with times spaced by the fixed step, turns them into
 * an acceleration once three have been pushed, and smooths single values with a one-pole filter.
 */
#include "tasks/MotionFilters.h"

#include <cstring>

namespace TVNSVII {

int MotionEstimator::push(const double p[3]) {
    std::memmove(positions_[0], positions_[1], 2 * sizeof positions_[0]);
    std::memcpy(positions_[2], p, sizeof positions_[2]);
    times_[0] = times_[1];
    times_[1] = times_[2];
    times_[2] = times_[1] + dt_;
    if (count_ < kMaxCount) ++count_;
    return 0;
}

int MotionEstimator::estimate(double out[3]) const {
    out[0] = out[1] = out[2] = 0.0;
    if (count_ < 3) return kTooFewSamples;
    constexpr double kMinStep = 1e-12;
    const double h1 = times_[1] - times_[0], h2 = times_[2] - times_[1];
    if (h1 < kMinStep) return kFirstStepTooSmall;
    if (h2 < kMinStep) return kSecondStepTooSmall;
    // With steps of 0.07 s, positions 0, 0.0049 and 0.0196 on one axis give velocities 0.07 and
    // 0.21, so the result is 0.14 / 0.07 = 2.
    for (int i = 0; i < 3; ++i)
        out[i] = ((positions_[2][i] - positions_[1][i]) / h2 - (positions_[1][i] - positions_[0][i]) / h1) / h2;
    return 0;
}

int MotionEstimator::reset() {
    times_[0] = 0.0;
    times_[1] = dt_;
    times_[2] = 2.0 * dt_;
    std::memset(positions_, 0, sizeof positions_);
    count_ = 0;
    return 0;
}

double LowPassFilter::update(double v) {
    x_ = (1.0 - a_) * x_ + a_ * v;
    return x_;
}

int LowPassFilter::reset() {
    x_ = 0.0;
    return 0;
}

}  // namespace TVNSVII
