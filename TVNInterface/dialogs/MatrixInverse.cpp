/*
 * Inverts a square row-major float matrix in place by Gauss-Jordan elimination with full pivoting.
 * Each step swaps the largest remaining element onto the diagonal, eliminates with it and records
 * the swaps, which the last loop undoes. When it fails after the first step, the array is left
 * partly changed.
 */
#include "dialogs/MatrixInverse.h"

#include <cmath>
#include <utility>
#include <vector>

namespace TVNSVII {

bool InvertMatrixInPlace(float* a, int n) {
    if (!a || n <= 0) return false;
    auto at = [&](int i, int j) -> float& { return a[i * n + j]; };
    std::vector<int> pivotRow(static_cast<std::size_t>(n)), pivotColumn(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        int row = k, column = k;
        float largest = 0.0f;
        for (int i = k; i < n; ++i)
            for (int j = k; j < n; ++j)
                if (std::fabs(at(i, j)) > largest) {
                    largest = std::fabs(at(i, j));
                    row = i;
                    column = j;
                }
        // The limit is absolute: a pivot of about 1.1e-16 or less vanishes beside 1.0 in double
        // and counts as singular.
        if (double(largest) + 1.0 == 1.0) return false;
        pivotRow[std::size_t(k)] = row;
        pivotColumn[std::size_t(k)] = column;
        if (row != k)
            for (int j = 0; j < n; ++j) std::swap(at(k, j), at(row, j));
        if (column != k)
            for (int i = 0; i < n; ++i) std::swap(at(i, k), at(i, column));
        at(k, k) = 1.0f / at(k, k);
        for (int j = 0; j < n; ++j)
            if (j != k) at(k, j) *= at(k, k);
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            for (int j = 0; j < n; ++j)
                if (j != k) at(i, j) -= at(i, k) * at(k, j);
        }
        for (int i = 0; i < n; ++i)
            if (i != k) at(i, k) = -at(i, k) * at(k, k);
    }
    // Swaps are undone last to first and crosswise: a column swap of the input is a row swap of
    // its inverse.
    for (int k = n - 1; k >= 0; --k) {
        const int row = pivotRow[std::size_t(k)], column = pivotColumn[std::size_t(k)];
        if (column != k)
            for (int j = 0; j < n; ++j) std::swap(at(k, j), at(column, j));
        if (row != k)
            for (int i = 0; i < n; ++i) std::swap(at(i, k), at(i, row));
    }
    return true;
}

}  // namespace TVNSVII
