#include "tasks/QuadraticFit.h"

#include "TVNSVII/TVNErrorCodes.h"

#include <newmat.h>
#include <newmatap.h>

namespace TVNSVII {

std::recursive_mutex& newmatMutex() {
    static std::recursive_mutex m;
    return m;
}

int fitQuadratic(const NEWMAT::RowVector& t, const NEWMAT::RowVector& y,
                 NEWMAT::Matrix& coefficients, NEWMAT::Matrix& residuals) {
    const int n = t.Ncols();
    if (n < 3 || y.Ncols() != n) return TVN_ERR_PARAMETER_INVALID;
    std::lock_guard<std::recursive_mutex> guard(newmatMutex());
    NEWMAT::Matrix design(n, 3);
    for (int i = 1; i <= n; ++i) {
        const double ti = t(i);
        design(i, 1) = 1.0;
        design(i, 2) = ti;
        design(i, 3) = ti * ti;
    }
    NEWMAT::UpperTriangularMatrix u;
    NEWMAT::QRZ(design, u);
    NEWMAT::Matrix yt = y.t();
    NEWMAT::Matrix projections;
    NEWMAT::QRZ(design, yt, projections);  // yt keeps the residuals
    coefficients = u.i() * projections;
    residuals = yt.t();
    return 0;
}

}  // namespace TVNSVII
