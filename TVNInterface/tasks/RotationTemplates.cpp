// The exported rotation templates (TVNRotations.h).
#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNRotations.h"

namespace TVNSVII {

namespace {
// Writes nine values row by row; the caller's array must have room for them.
template <typename T>
int fill(T* m, T m0, T m1, T m2, T m3, T m4, T m5, T m6, T m7, T m8) {
    if (!m) return TVN_ERR_PARAMETER_INVALID;
    const T values[9] = {m0, m1, m2, m3, m4, m5, m6, m7, m8};
    for (int i = 0; i < 9; ++i) m[i] = values[i];
    return 0;
}
}  // namespace

// The angle is in radians. For column vectors a quarter turn takes +y to +z.
template <typename T>
int rotation_x(T* m, T a) {
    const T c = std::cos(a), s = std::sin(a);
    return fill<T>(m, 1, 0, 0, 0, c, -s, 0, s, c);
}

template <typename T>
int rotation_y(T* m, T a) {
    const T c = std::cos(a), s = std::sin(a);
    return fill<T>(m, c, 0, s, 0, 1, 0, -s, 0, c);
}

template <typename T>
int rotation_z(T* m, T a) {
    const T c = std::cos(a), s = std::sin(a);
    return fill<T>(m, c, -s, 0, s, c, 0, 0, 0, 1);
}

// The template bodies live in this source file, so these are the types other code can link
// against; a double version needs its own lines here.
template TVNSVII_API int rotation_x<float>(float* m, float a);
template TVNSVII_API int rotation_y<float>(float* m, float a);
template TVNSVII_API int rotation_z<float>(float* m, float a);

}  // namespace TVNSVII
