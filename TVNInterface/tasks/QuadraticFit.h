#pragma once
// Least-squares quadratic fit on NEWMAT row vectors. The NEWMAT headers stay in the .cpp
// files that use them (they put `using namespace std` at global scope).
#include <mutex>

namespace NEWMAT {
class Matrix;
class RowVector;
}  // namespace NEWMAT

namespace TVNSVII {

// NEWMAT keeps its call trace and its exception text in globals, so two threads must not run
// NEWMAT at once: every NEWMAT user in the library holds this lock (it is recursive, so a
// holder may call fitQuadratic).
std::recursive_mutex& newmatMutex();

// Fits y ~ a + b t + c t^2 over the n columns of t and y by Householder QR. coefficients :=
// the 3 x 1 column (a, b, c), residuals := the 1 x n row of y minus the fitted values. 0;
// TVN_ERR_PARAMETER_INVALID, outputs untouched, when t and y differ in length, have fewer
// than three columns or fewer than three distinct t (a singular design).
int fitQuadratic(const NEWMAT::RowVector& t, const NEWMAT::RowVector& y,
                 NEWMAT::Matrix& coefficients, NEWMAT::Matrix& residuals);

}  // namespace TVNSVII
