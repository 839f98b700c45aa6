#pragma once
// Streaming filters for one scalar reading per sample (the tracker level filter).

// Noise settings of KalmanFilter, in squared units of the reading: the state may drift by
// about sqrt(Q) per sample and a reading scatters by about sqrt(R), so the steady gain is
// about 0.1 (roughly a 10-sample smoothing).
inline constexpr double kKalmanProcessNoise = 1e-3;      // Q
inline constexpr double kKalmanMeasurementNoise = 1e-1;  // R

// One step of a scalar random-walk Kalman filter. estimate and variance are the caller's state
// (start them at 0.0 and 1.0); both are updated and the new estimate is answered. A NaN or
// infinite measurement is not used (the state stays, the current estimate is answered). A
// variance that is negative or not finite restarts at 1.0; an estimate that is not finite
// restarts at 0.0 with variance 1.0.
double KalmanFilter(double measurement, double& estimate, double& variance);

// Moving average over the last `length` values. window holds `length` doubles owned by the
// caller; count is the number of values given so far including this one, which the caller
// increments before each call and stops at length + 1. While count <= length the value is
// stored at window[count - 1]; beyond that the window shifts by one and the value goes last.
// Answers the mean of the stored values. Answers value unchanged (window untouched) for a null
// window, count < 1, length < 1 or a non-finite value.
double MovingFilter(double* window, int count, int length, double value);
