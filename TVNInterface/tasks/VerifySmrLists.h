#pragma once
// The SMR points the stylus verification dialog measured, kept by the task manager so that they
// outlive the dialog while the device stays connected. Both lists change together (equal
// length); only the dialog, on the UI thread, touches them.
#include <vector>

#include "TVNSVII/TVNVectors.h"

namespace TVNSVII {

struct VerifySmrLists {
    std::vector<F_VECTOR3> points;  // X, Y, Z (mm), in measuring order
    std::vector<D_VECTOR3> angles;  // azimuth, elevation at completion, 0.0
    void append(const F_VECTOR3& point, const D_VECTOR3& angle) {
        points.push_back(point);
        angles.push_back(angle);
    }
    void erase(size_t index) {
        if (index >= points.size()) return;
        points.erase(points.begin() + std::ptrdiff_t(index));
        angles.erase(angles.begin() + std::ptrdiff_t(index));
    }
};

}  // namespace TVNSVII
