#pragma once
// Rotation matrices the library exports: each fills m[9] row by row with the rotation by the
// angle a (rad) about its axis and answers 0; c = cos a, s = sin a.
//   rotation_x: [1, 0, 0; 0, c, -s; 0, s, c]
//   rotation_y: [c, 0, s; 0, 1, 0; -s, 0, c]
//   rotation_z: [c, -s, 0; s, c, 0; 0, 0, 1]
// Instantiated for float. A null matrix answers 25.
#include "TVNSVII/TVNSVIIExport.h"

namespace TVNSVII {

template <typename T>
TVNSVII_API int rotation_x(T* m, T a);
template <typename T>
TVNSVII_API int rotation_y(T* m, T a);
template <typename T>
TVNSVII_API int rotation_z(T* m, T a);

extern template TVNSVII_API int rotation_x<float>(float* m, float a);
extern template TVNSVII_API int rotation_y<float>(float* m, float a);
extern template TVNSVII_API int rotation_z<float>(float* m, float a);

}  // namespace TVNSVII
