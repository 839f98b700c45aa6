#pragma once
// Curve fits: least-squares polynomials and interpolating cubic splines.
// On failure the coefficients are zeroed (when the pointer and count allow it).
#include "TvnUtility/result.h"

// Least-squares polynomial of the given degree through n points given as interleaved pairs
// (pairs[2i] = x, pairs[2i + 1] = y; the order of the pairs does not matter).
// coefficients[0..degree]: c[k] multiplies x^k, so for degree 1 c[0] is the intercept and c[1]
// the slope. Large abscissae such as millisecond time stamps are centred before the solve.
// TVNU_INVALID_ARGUMENT for null pointers, degree < 0, n < degree + 1 or non-finite input;
// TVNU_SINGULAR when fewer than degree + 1 distinct abscissae exist.
int JPolyfit(int n, const double* pairs, int degree, double* coefficients);

// Natural cubic spline (second derivative 0 at both ends) through intervals + 1 points
// x[0..intervals], y[0..intervals]; x must be strictly increasing or strictly decreasing.
// coefficients[4i .. 4i + 3] = a, b, c, d of interval i, where on that interval
//   S(t) = a + b (t - x[i]) + c (t - x[i])^2 + d (t - x[i])^3.
// TVNU_INVALID_ARGUMENT for null pointers, intervals < 1, non-finite input or abscissae that
// repeat or change direction.
int CubicSplines(const float* x, const float* y, int intervals, double* coefficients);
int CubicSplines(const double* x, const double* y, int intervals, double* coefficients);
