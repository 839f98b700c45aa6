/*
 * Smooths one reading per call, recursively or over a window, with all state held by the caller
 * between calls.
 */
#include "TvnUtility/filters.h"

#include <algorithm>
#include <cmath>

double KalmanFilter(double measurement, double& estimate, double& variance) {
    if (!std::isfinite(variance) || variance < 0.0) variance = 1.0;
    if (!std::isfinite(estimate)) estimate = 0.0, variance = 1.0;
    if (!std::isfinite(measurement)) return estimate;
    const double predicted = variance + kKalmanProcessNoise;
    // From the starting state 0.0 and 1.0 the gain is 1.001 / 1.101, about 0.91, so the first
    // reading is taken over almost entirely.
    const double gain = predicted / (predicted + kKalmanMeasurementNoise);
    estimate += gain * (measurement - estimate);
    variance = (1.0 - gain) * predicted;
    return estimate;
}

double MovingFilter(double* window, int count, int length, double value) {
    if (window == nullptr || count < 1 || length < 1 || !std::isfinite(value)) return value;
    int stored = count;
    if (count <= length) {
        window[count - 1] = value;
    } else {
        // Drops the oldest value; copying forwards is valid here because the destination starts
        // before the source.
        std::copy(window + 1, window + length, window);
        window[length - 1] = value;
        stored = length;
    }
    double sum = 0.0;
    for (int i = 0; i < stored; ++i) sum += window[i];
    return sum / stored;
}
