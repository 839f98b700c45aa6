/*
 * Works on row-major arrays owned by the caller, with results built apart from the inputs before
 * they are stored. Products and transposes go through Scratch, the cross product through three
 * locals, and the inverse through Eigen's own decomposition. Sizes are widened to size_t before
 * they are multiplied, so an element count does not overflow int.
 */
#include "TvnUtility/matrix.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Scratch space for results, so that an output may alias an input; small matrices stay on
// the stack because the sampling thread multiplies 3 x 3 matrices on every sample.
class Scratch {
public:
    explicit Scratch(std::size_t count) {
        if (count > local_.size()) heap_.resize(count);
    }
    // The heap vector is filled only when the count exceeds the 64 local elements, so its being
    // empty tells which storage is in use. An 8 x 8 result still fits locally.
    double* data() { return heap_.empty() ? local_.data() : heap_.data(); }

private:
    std::array<double, 64> local_{};
    std::vector<double> heap_;
};

bool allFinite(const double* values, std::size_t count) {
    return std::all_of(values, values + count, [](double v) { return std::isfinite(v); });
}

}  // namespace

int MatrixMultiply(const double* A, const double* B, int m, int n, int p, double* out) {
    if (A == nullptr || B == nullptr || out == nullptr || m < 1 || n < 1 || p < 1)
        return TVNU_INVALID_ARGUMENT;
    const std::size_t rows = m, inner = n, cols = p;
    Scratch product(rows * cols);
    double* r = product.data();
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) {
            double sum = 0.0;
            for (std::size_t k = 0; k < inner; ++k) sum += A[i * inner + k] * B[k * cols + j];
            r[i * cols + j] = sum;
        }
    }
    // Copied only when the whole product is done, since writing out directly would spoil inputs
    // still to be read when they share the array.
    std::copy(r, r + rows * cols, out);
    return allFinite(out, rows * cols) ? TVNU_OK : TVNU_INVALID_ARGUMENT;
}

int MatrixInverse(double* matrix, int n) {
    if (matrix == nullptr || n < 1) return TVNU_INVALID_ARGUMENT;
    using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    // The map is a view of the caller's array, so assigning to it below writes the inverse
    // straight into that array.
    Eigen::Map<RowMajor> m(matrix, n, n);
    if (!m.allFinite()) return TVNU_INVALID_ARGUMENT;
    // The decomposition keeps its own copy of the matrix. That leaves the input intact on a
    // singular result and lets the inverse be assigned over it.
    const Eigen::FullPivLU<RowMajor> lu(m);
    if (!lu.isInvertible()) return TVNU_SINGULAR;
    m = lu.inverse();
    return TVNU_OK;
}

int MatrixTransform(double* matrix, int rows, int cols) {
    if (matrix == nullptr || rows < 1 || cols < 1) return TVNU_INVALID_ARGUMENT;
    const std::size_t r = rows, c = cols;
    Scratch copy(r * c);
    double* t = copy.data();
    for (std::size_t i = 0; i < r; ++i) {
        // Element (i, j) moves to (j, i) with r as the new row length: the 2 x 3 array 1 2 3 4 5 6
        // becomes 1 4 2 5 3 6.
        for (std::size_t j = 0; j < c; ++j) t[j * r + i] = matrix[i * c + j];
    }
    std::copy(t, t + r * c, matrix);
    return TVNU_OK;
}

int EyeMatrix(double* matrix, int n) {
    if (matrix == nullptr || n < 1) return TVNU_INVALID_ARGUMENT;
    const std::size_t size = n;
    std::fill_n(matrix, size * size, 0.0);
    for (std::size_t i = 0; i < size; ++i) matrix[i * size + i] = 1.0;
    return TVNU_OK;
}

int ZeroMatrix(double* matrix, int n) {
    if (matrix == nullptr || n < 1) return TVNU_INVALID_ARGUMENT;
    const std::size_t size = n;
    std::fill_n(matrix, size * size, 0.0);
    return TVNU_OK;
}

int CrossMultiply(const double* a, const double* b, double* out) {
    if (a == nullptr || b == nullptr || out == nullptr) return TVNU_INVALID_ARGUMENT;
    // All three components are computed before the first write, because out may be a or b.
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
    return allFinite(out, 3) ? TVNU_OK : TVNU_INVALID_ARGUMENT;
}
