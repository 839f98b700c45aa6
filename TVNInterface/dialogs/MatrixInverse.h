#pragma once
// Gauss-Jordan inversion with full pivoting of an n x n row-major float matrix, in place.
namespace TVNSVII {

// False when a pivot is negligible (its magnitude added to 1 leaves 1): the matrix is singular
// and `a` is left partly transformed.
bool InvertMatrixInPlace(float* a, int n);

}  // namespace TVNSVII
