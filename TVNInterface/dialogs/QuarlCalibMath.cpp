/*
 * Applies and inverts the 4 x 4 matrices that carry points between the calibration's frames. Both
 * functions overwrite their input, so a caller that still needs the old values keeps a copy.
 */
#include "dialogs/QuarlCalibMath.h"

#include <cmath>
#include <newmat.h>

namespace TVNSVII {

bool TransformPoints(double* points, double* vectors, const double m[16], int count) {
    for (int i = 0; i < count; ++i) {
        if (points) {
            double* p = points + 3 * i;
            // The old coordinates are copied first, since p[0] is overwritten before the other two
            // rows use it.
            const double x = p[0], y = p[1], z = p[2];
            p[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
            p[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
            p[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
        }
        if (vectors) {
            double* v = vectors + 3 * i;
            const double x = v[0], y = v[1], z = v[2];
            v[0] = m[0] * x + m[1] * y + m[2] * z;
            v[1] = m[4] * x + m[5] * y + m[6] * z;
            v[2] = m[8] * x + m[9] * y + m[10] * z;
        }
    }
    return true;
}

bool InvertMatrix4x4(double matrix[16]) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(matrix[i])) return false;
    try {
        NEWMAT::Matrix a(4, 4);
        a << matrix;
        if (a.Determinant() == 0.0) return false;
        const NEWMAT::Matrix inverse = a.i();
        // The whole inverse is checked before the first write, which keeps the matrix unchanged on
        // failure. NEWMAT counts rows and columns from 1.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const double v = inverse(r + 1, c + 1);
                if (!std::isfinite(v)) return false;
            }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) matrix[4 * r + c] = inverse(r + 1, c + 1);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace TVNSVII
