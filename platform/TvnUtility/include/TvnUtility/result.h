#pragma once
// Result codes of the utility functions that answer an int.
//
// Common rules of the library: every matrix is row-major doubles; angles are radians unless a
// declaration says degrees. No function keeps state, so all may be called from any thread.
// - Null pointer or size below 1: TVNU_INVALID_ARGUMENT, nothing written.
// - NaN or infinite input: TVNU_INVALID_ARGUMENT. Products and rotations still write their
//   result, which then carries the non-finite values, so that no stale output survives; the
//   in-place conversions and the inverse leave their array as it was.
// - Singular or degenerate data: TVNU_SINGULAR, outputs as they were, except the curve fits,
//   which zero their coefficients so that a caller ignoring the result reads a flat curve.
// - Functions that answer a double answer NaN when they have nothing to compute from.

inline constexpr int TVNU_OK = 0;
inline constexpr int TVNU_INVALID_ARGUMENT = 1;  // null pointer, size below 1, NaN or infinite input
inline constexpr int TVNU_SINGULAR = 2;          // singular matrix, or data too degenerate to fit
