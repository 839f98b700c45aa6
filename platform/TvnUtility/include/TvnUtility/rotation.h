#pragma once
// Rotation matrices (3 x 3, row-major doubles) and turning a vector about an axis.
// These are the double versions; the tracker library exports its own float templates
// rotation_x<float> etc. with the same matrices. A call with double arguments picks these.
// A NaN or infinite angle answers TVNU_INVALID_ARGUMENT (the matrix then holds NaNs).
#include "TvnUtility/result.h"

// m[9] := rotation about x by angle (rad): [1, 0, 0; 0, c, -s; 0, s, c].
int rotation_x(double* m, double angle);
// m[9] := rotation about y by angle (rad): [c, 0, s; 0, 1, 0; -s, 0, c].
int rotation_y(double* m, double angle);
// m[9] := rotation about z by angle (rad): [c, -s, 0; s, c, 0; 0, 0, 1].
int rotation_z(double* m, double angle);

// result[3] := vector[3] turned right-handedly about axis[3] by angle, in DEGREES (the roll
// correction searches +-0.2 with a 0.01 tolerance in this unit). The axis is normalised here;
// a zero or non-finite axis is TVNU_INVALID_ARGUMENT. result may be the vector itself.
int mlaRotateAroundAxis(const double* axis, double angle, const double* vector, double* result);
