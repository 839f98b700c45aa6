/*
 * Computes means, deviations and outlier-rejecting means over the finite, flagged entries of a
 * series. The plain functions each pick one field of the result of moments. The robust ones let
 * rejectBeyondSigma clear flags in a keep array and then average what is left. The values
 * themselves are not changed; rejection is recorded in the flags alone. The median index at the
 * end stands apart from this.
 */
#include "TvnUtility/statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The defaults are the answer for an empty series: count 0 and NaN everywhere else.
struct Moments {
    int count = 0;
    double mean = kNaN;
    double deviation = kNaN;  // sample standard deviation
    double populationDeviation = kNaN;
};

bool usable(const double* values, const bool* use, int i) {
    return (use == nullptr || use[i]) && std::isfinite(values[i]);
}

// Two passes (mean, then squared deviations) so that large offsets such as distances in
// millimetres do not swamp micrometre spreads.
Moments moments(int n, const double* values, const bool* use) {
    Moments m;
    if (n < 1 || values == nullptr) return m;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        if (usable(values, use, i)) {
            sum += values[i];
            ++m.count;
        }
    }
    if (m.count == 0) return m;
    m.mean = sum / m.count;
    double squares = 0.0;
    for (int i = 0; i < n; ++i) {
        if (usable(values, use, i)) squares += (values[i] - m.mean) * (values[i] - m.mean);
    }
    // One value would divide by zero here, so its deviation is set to 0.0.
    m.deviation = m.count > 1 ? std::sqrt(squares / (m.count - 1)) : 0.0;
    m.populationDeviation = std::sqrt(squares / m.count);
    return m;
}

// The sigma rejection shared by every robust mean; keep is in/out.
void rejectBeyondSigma(int n, const double* values, bool* keep, int passes, double k) {
    // Clears non-finite entries even when no rejection pass follows, so the flags alone describe
    // the result.
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) keep[i] = false;
    }
    for (int pass = 0; pass < passes; ++pass) {
        const Moments m = moments(n, values, keep);
        // Returning on a zero deviation matters because the limit would be 0 too, and rounding in
        // the mean could then reject equal values.
        if (m.count < 3 || m.deviation == 0.0) return;
        // Mean and limit stay fixed during the pass, so the order of the values does not matter.
        // For nine zeros and one 10 with k = 2, the mean is 1 and the deviation 3.16; the 10 lies
        // 9 away, beyond 6.32, and is dropped.
        const double limit = k * m.deviation;
        int rejected = 0;
        for (int i = 0; i < n; ++i) {
            if (keep[i] && std::fabs(values[i] - m.mean) > limit) {
                keep[i] = false;
                ++rejected;
            }
        }
        if (rejected == 0) return;
    }
}

double clippedMean(int passes, int n, const double* values, double k) {
    // Written as !(k > 0.0) so that a NaN threshold is refused as well. A k below 1 can reject
    // every value, and the mean is then NaN.
    if (n < 1 || values == nullptr || passes < 1 || !(k > 0.0)) return kNaN;
    // A plain bool array, because std::vector<bool> cannot supply the bool pointer the rejection
    // needs.
    std::unique_ptr<bool[]> keep(new bool[n]);
    std::fill_n(keep.get(), n, true);
    rejectBeyondSigma(n, values, keep.get(), passes, k);
    return moments(n, values, keep.get()).mean;
}

}  // namespace

double avg(const int& n, const double* values, const bool* use) {
    return moments(n, values, use).mean;
}

double stdev(const int& n, const double* values, const bool* use) {
    return moments(n, values, use).deviation;
}

double calStdev(int n, const double* values) {
    return moments(n, values, nullptr).populationDeviation;
}

double stdDev(const std::vector<double>& values, double mean) {
    if (!std::isfinite(mean)) return kNaN;
    double squares = 0.0;
    int count = 0;
    for (double v : values) {
        // Skipped entries are left out of the divisor as well, so it is the number of finite
        // values rather than the vector's size.
        if (!std::isfinite(v)) continue;
        squares += (v - mean) * (v - mean);
        ++count;
    }
    return count > 0 ? std::sqrt(squares / count) : kNaN;
}

double calAvgSigma(int n, const double* values, double k) {
    return clippedMean(1, n, values, k);
}

double calAvgSigma2(int passes, int n, const double* values, double k) {
    return clippedMean(passes, n, values, k);
}

bool rateFilter(const int& n, const int& passes, const int& k, const double* values, bool* keep) {
    if (n < 1 || values == nullptr || keep == nullptr || passes < 1 || k < 1) return false;
    rejectBeyondSigma(n, values, keep, passes, k);
    return true;
}

double rateFilter(int n, const double* values, int k) {
    if (k < 1) return kNaN;
    return clippedMean(2, n, values, k);
}

double rateFilter(int n, const std::vector<double>& values, int k) {
    const auto size = static_cast<long long>(values.size());
    // A negative n becomes 0, which ends in NaN, and a large n cannot read past the vector.
    const int count = static_cast<int>(std::clamp<long long>(n, 0, size));
    return rateFilter(count, values.data(), k);
}

int mid_value(float a, float b, float c) {
    const std::array<float, 3> v{a, b, c};
    std::array<int, 3> order{0, 1, 2};
    const auto less = [&v](int i, int j) {
        // Placing NaN last keeps this a consistent ordering, which the sort requires; a bare <
        // would not. For (3, NaN, 1) the order is 2, 0, 1 and the answer 0.
        if (std::isnan(v[i])) return false;
        if (std::isnan(v[j])) return true;
        return v[i] < v[j];
    };
    // The sort must be stable for ties to keep argument order: (2, 2, 1) sorts to 2, 0, 1 and
    // answers 0.
    std::stable_sort(order.begin(), order.end(), less);
    return order[1];
}
