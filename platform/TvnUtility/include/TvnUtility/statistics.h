#pragma once
// Means, spreads and robust (sigma-rejecting) means of measurement series.
//
// Shared rules:
// - Only finite values count; a NaN or infinite entry is skipped like an unflagged one.
// - Standard deviations are sample deviations (divided by N - 1); a single value gives 0.0.
// - A function answering a double answers NaN when no usable value is left (n < 1, null array,
//   nothing flagged) or an argument is out of range.
// - Sigma rejection: one pass computes the mean m and deviation s of the values still kept and
//   rejects those with |v - m| > k * s. Passes repeat up to the given count and stop early when
//   a pass rejects nothing, when s is 0 or when fewer than 3 values are kept. With k >= 1 at
//   least one value always survives.
#include <vector>

// Mean of values[0..n) whose flag use[i] is set (all when use is null).
double avg(const int& n, const double* values, const bool* use = nullptr);

// Sample standard deviation of values[0..n) whose flag use[i] is set (all when use is null).
double stdev(const int& n, const double* values, const bool* use = nullptr);

// Population standard deviation of values[0..n): sqrt(sum (v - mean)^2 / n), the spread the
// offset calibration checks and the verification report prints.
double calStdev(int n, const double* values);

// Deviation of the values about a given mean: sqrt(sum (v - mean)^2 / N).
double stdDev(const std::vector<double>& values, double mean);

// Mean of values[0..n) after one pass rejecting values beyond k standard deviations.
double calAvgSigma(int n, const double* values, double k);

// Mean of values[0..n) after up to `passes` passes rejecting values beyond k deviations.
// passes < 1 or k <= 0 is refused (NaN).
double calAvgSigma2(int passes, int n, const double* values, double k);

// Rate filter on flags: clears keep[i] of every entry it rejects and of every non-finite
// value; entries whose flag is clear on entry are not used and stay clear (set all flags before
// the first call). passes: number of rejection passes (the "kind", 1..5 in the callers);
// k: rejection threshold in standard deviations. values are not changed.
// Answers true when it filtered (the flags are then the result); false for n < 1, null arrays,
// passes < 1 or k < 1, in which case the flags are untouched.
bool rateFilter(const int& n, const int& passes, const int& k, const double* values, bool* keep);

// Rate-filtered mean: the mean of the values that rateFilter(n, 2, k, ...) keeps, i.e. two
// passes rejecting values beyond k deviations. NaN when rateFilter refuses or nothing is kept.
double rateFilter(int n, const double* values, int k);
// As above over the first n entries of the vector (n is limited to its size).
double rateFilter(int n, const std::vector<double>& values, int k);

// Index 0, 1 or 2 of the middle one of three values (the median). Equal values keep their
// argument order; a NaN counts as larger than any number.
int mid_value(float a, float b, float c);
