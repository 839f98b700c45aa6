/*
 * Fits curves through measured points: one least-squares polynomial over all pairs, or a natural
 * cubic spline with four coefficients per interval. JPolyfit checks the pairs, solves in a centred
 * and scaled variable and converts the result back to powers of x. Both CubicSplines overloads run
 * the same template, which works in double whatever the input type. Once the pointer and size
 * checks pass, a failure leaves zeroed coefficients, never a partial fit.
 */
#include "TvnUtility/curves.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

int failPolyfit(double* coefficients, int degree, int code) {
    if (coefficients != nullptr && degree >= 0) std::fill_n(coefficients, degree + 1, 0.0);
    return code;
}

// Takes the vector by value because sorting would break the pairing of the caller's x with its y.
int distinctCount(std::vector<double> x) {
    std::sort(x.begin(), x.end());
    return static_cast<int>(std::unique(x.begin(), x.end()) - x.begin());
}

template <typename T>
int naturalSpline(const T* xs, const T* ys, int intervals, double* coefficients) {
    if (xs == nullptr || ys == nullptr || coefficients == nullptr || intervals < 1)
        return TVNU_INVALID_ARGUMENT;
    const int n = intervals;
    // Zeroing comes before the data checks, so each later refusal already leaves a flat curve.
    std::fill_n(coefficients, 4 * n, 0.0);
    std::vector<double> x(xs, xs + n + 1), y(ys, ys + n + 1), h(n);
    for (int i = 0; i <= n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return TVNU_INVALID_ARGUMENT;
    }
    for (int i = 0; i < n; ++i) {
        h[i] = x[i + 1] - x[i];
        // Every step must have the sign of the first one, so ascending and descending abscissae
        // both pass while a repeated or reversing one is refused.
        if (h[i] == 0.0 || (h[i] > 0.0) != (h[0] > 0.0)) return TVNU_INVALID_ARGUMENT;
    }
    // Second derivatives M[1..n-1] from the tridiagonal system (Thomas algorithm); the matrix
    // is diagonally dominant for monotone abscissae in either direction.
    std::vector<double> M(n + 1, 0.0), diag(n + 1), rhs(n + 1);
    // M[0] and M[n] stay 0, which is the natural end condition. With a single interval these loops
    // do not run and the result is the straight line.
    for (int i = 1; i < n; ++i) {
        diag[i] = 2.0 * (h[i - 1] + h[i]);
        rhs[i] = 6.0 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
    }
    for (int i = 2; i < n; ++i) {
        const double factor = h[i - 1] / diag[i - 1];
        diag[i] -= factor * h[i - 1];
        rhs[i] -= factor * rhs[i - 1];
    }
    for (int i = n - 1; i >= 1; --i) M[i] = (rhs[i] - h[i] * M[i + 1]) / diag[i];
    for (int i = 0; i < n; ++i) {
        double* c = coefficients + 4 * i;
        // Each cubic is in (X - x[i]), lowest power first. For points (0,0), (1,1), (2,0), M[1] =
        // -12 / 4 = -3, so the first interval gets 0, 1.5, 0, -0.5, which gives 1 at X = 1.
        c[0] = y[i];
        c[1] = (y[i + 1] - y[i]) / h[i] - h[i] * (2.0 * M[i] + M[i + 1]) / 6.0;
        c[2] = M[i] / 2.0;
        c[3] = (M[i + 1] - M[i]) / (6.0 * h[i]);
    }
    return TVNU_OK;
}

}  // namespace

int JPolyfit(int n, const double* pairs, int degree, double* coefficients) {
    if (pairs == nullptr || coefficients == nullptr || degree < 0 || n < degree + 1)
        return failPolyfit(coefficients, degree, TVNU_INVALID_ARGUMENT);
    std::vector<double> x(n);
    Eigen::VectorXd y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = pairs[2 * i], y[i] = pairs[2 * i + 1];
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            return failPolyfit(coefficients, degree, TVNU_INVALID_ARGUMENT);
    }
    // A polynomial of this degree needs degree + 1 different abscissae; repeated ones add no
    // information and would leave the system rank deficient.
    if (distinctCount(x) < degree + 1) return failPolyfit(coefficients, degree, TVNU_SINGULAR);

    // Fit in t = (x - centre) / scale, which keeps the Vandermonde matrix well conditioned.
    double centre = 0.0;
    for (double v : x) centre += v;
    centre /= n;
    double scale = 0.0;
    for (double v : x) scale = std::max(scale, std::fabs(v - centre));
    // The scale is 0 when all x equal the centre, which only a degree 0 fit gets past the distinct
    // count; 1.0 avoids dividing by zero.
    if (scale == 0.0) scale = 1.0;
    Eigen::MatrixXd V(n, degree + 1);
    for (int i = 0; i < n; ++i) {
        const double t = (x[i] - centre) / scale;
        double power = 1.0;
        for (int k = 0; k <= degree; ++k, power *= t) V(i, k) = power;
    }
    const Eigen::VectorXd a = V.colPivHouseholderQr().solve(y);

    // Back to powers of x: sum_k a_k ((x - centre) / scale)^k, expanded binomially.
    std::vector<double> c(degree + 1, 0.0);
    // With centre 2, scale 1 and a = (0, 0, 1) this expands (x - 2)^2 into c = (4, -4, 1).
    for (int k = 0; k <= degree; ++k) {
        const double ak = a[k] / std::pow(scale, k);
        double binomial = 1.0;  // C(k, j)
        for (int j = 0; j <= k; ++j) {
            c[j] += ak * binomial * std::pow(-centre, k - j);
            binomial = binomial * (k - j) / (j + 1);
        }
    }
    // Undoing the scaling can overflow, so the result is checked before anything reaches the
    // caller's array.
    for (double v : c) {
        if (!std::isfinite(v)) return failPolyfit(coefficients, degree, TVNU_SINGULAR);
    }
    std::copy(c.begin(), c.end(), coefficients);
    return TVNU_OK;
}

int CubicSplines(const float* x, const float* y, int intervals, double* coefficients) {
    return naturalSpline(x, y, intervals, coefficients);
}

int CubicSplines(const double* x, const double* y, int intervals, double* coefficients) {
    return naturalSpline(x, y, intervals, coefficients);
}
