#pragma once
// Small dense matrices held as row-major arrays of doubles (element (r, c) at r * cols + c).
// Each function answers TVNU_OK, or the codes of result.h (a product that holds a NaN or
// infinite element answers TVNU_INVALID_ARGUMENT). Outputs may be the same arrays as the inputs.
#include "TvnUtility/result.h"

// out (m x p) := A (m x n) * B (n x p).
int MatrixMultiply(const double* A, const double* B, int m, int n, int p, double* out);

// Inverts the n x n matrix in place. TVNU_SINGULAR (matrix unchanged) when it is singular to
// working precision; TVNU_INVALID_ARGUMENT when an element is NaN or infinite.
int MatrixInverse(double* matrix, int n);

// Transposes the rows x cols matrix in place; it is then cols x rows. Values move as they are.
int MatrixTransform(double* matrix, int rows, int cols);

// Fills the n x n identity.
int EyeMatrix(double* matrix, int n);

// Fills the n x n matrix with zeros.
int ZeroMatrix(double* matrix, int n);

// out[3] := a[3] x b[3] (right-handed cross product).
int CrossMultiply(const double* a, const double* b, double* out);
