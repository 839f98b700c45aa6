#pragma once
// The scanner calibration's matrix work: 4 x 4 row-major doubles, of which the first three rows
// place points.
namespace TVNSVII {

// Places `count` points (x, y, z each) and turns `count` vectors in place with the matrix's
// first three rows; either array may be null. True.
bool TransformPoints(double* points, double* vectors, const double matrix[16], int count);
// Inverts in place; false (unchanged) when the determinant is 0 or the matrix not finite.
bool InvertMatrix4x4(double matrix[16]);

}  // namespace TVNSVII
