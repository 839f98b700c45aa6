#include "tasks/QuadraticFit.h"

#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"

#include <newmat.h>
#include <newmatap.h>

namespace TVNSVII {

namespace {

// A diagonal element of the triangular factor this much smaller than the largest one means
// the design has fewer than three independent columns (fewer than three distinct t).
constexpr double kRankTolerance = 1e-12;

}  // namespace

std::recursive_mutex& newmatMutex() {
    static std::recursive_mutex m;
    return m;
}

int fitQuadratic(const NEWMAT::RowVector& t, const NEWMAT::RowVector& y,
                 NEWMAT::Matrix& coefficients, NEWMAT::Matrix& residuals) {
    const int n = t.Ncols();
    if (n < 3 || y.Ncols() != n) return TVN_ERR_PARAMETER_INVALID;
    std::lock_guard<std::recursive_mutex> guard(newmatMutex());
    NEWMAT::Matrix design(n, 3);  // stored by rows
    NEWMAT::Matrix yt(n, 1);
    const double* tv = t.Store();
    double* d = design.Store();
    double* r = yt.Store();
    for (int i = 0; i < n; ++i) {
        d[3 * i] = 1.0;
        d[3 * i + 1] = tv[i];
        d[3 * i + 2] = tv[i] * tv[i];
        r[i] = y.Store()[i];
    }
    NEWMAT::UpperTriangularMatrix u;
    NEWMAT::Matrix projections;
    try {
        NEWMAT::QRZ(design, u);  // refuses a singular design
        NEWMAT::QRZ(design, yt, projections);  // yt keeps the residuals
    } catch (const NEWMAT::BaseException&) {
        return TVN_ERR_PARAMETER_INVALID;
    }

    const double largest = std::fmax(std::fabs(u(1, 1)), std::fmax(std::fabs(u(2, 2)), std::fabs(u(3, 3))));
    for (int k = 1; k <= 3; ++k)
        if (!(std::fabs(u(k, k)) > kRankTolerance * largest)) return TVN_ERR_PARAMETER_INVALID;
    double x[3];
    for (int k = 3; k >= 1; --k) {
        double s = projections(k, 1);
        for (int j = k + 1; j <= 3; ++j) s -= u(k, j) * x[j - 1];
        x[k - 1] = s / u(k, k);
    }
    if (coefficients.Nrows() != 3 || coefficients.Ncols() != 1) coefficients.ReSize(3, 1);
    for (int k = 0; k < 3; ++k) coefficients.Store()[k] = x[k];
    if (residuals.Nrows() != 1 || residuals.Ncols() != n) residuals.ReSize(1, n);
    for (int i = 0; i < n; ++i) residuals.Store()[i] = r[i];
    return 0;
}

}  // namespace TVNSVII
