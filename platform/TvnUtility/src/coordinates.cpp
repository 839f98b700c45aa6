/*
 * Turns a Cartesian vector in place into azimuth and elevation in degrees plus distance. Both
 * overloads take their angles from toSpherical and differ only in the range they bring the azimuth
 * to. The array is written after every check has passed, so refused input leaves it as it was.
 */
#include "TvnUtility/coordinates.h"

#include <cmath>

namespace {

constexpr double kDegreePerRad = 57.29577951308;

// Front-face azimuth and elevation; false when there is no direction.
bool toSpherical(const double* xyz, double& azimuth, double& elevation, double& distance) {
    const double x = xyz[0], y = xyz[1], z = xyz[2];
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    const double horizontal = std::hypot(x, y);
    distance = std::hypot(horizontal, z);
    if (distance == 0.0) return false;
    // Azimuth is 0 along +y and grows towards -x: (-1, 0, 0) gives atan2(1, 0), about 90.
    azimuth = std::atan2(-x, y) * kDegreePerRad;
    elevation = std::atan2(z, horizontal) * kDegreePerRad;
    return true;
}

}  // namespace

int ConvertCartesianToSphericalCoordinates(double* xyz) {
    if (xyz == nullptr) return TVNU_INVALID_ARGUMENT;
    double azimuth, elevation, distance;
    if (!toSpherical(xyz, azimuth, elevation, distance)) return TVNU_INVALID_ARGUMENT;
    if (azimuth <= -180.0) azimuth += 360.0;
    xyz[0] = azimuth, xyz[1] = elevation, xyz[2] = distance;
    return TVNU_OK;
}

int ConvertCartesianToSphericalCoordinates(double* xyz, float referenceAzimuth, bool frontFace) {
    if (xyz == nullptr || !std::isfinite(referenceAzimuth)) return TVNU_INVALID_ARGUMENT;
    double azimuth, elevation, distance;
    if (!toSpherical(xyz, azimuth, elevation, distance)) return TVNU_INVALID_ARGUMENT;
    if (!frontFace) azimuth += 180.0;
    const double reference = referenceAzimuth;
    // Removes whole turns until the azimuth lies within half a turn of the reference: azimuth 10
    // with reference 350 gives floor(-160 / 360) = -1, hence 370.
    azimuth -= 360.0 * std::floor((azimuth - reference + 180.0) / 360.0);
    xyz[0] = azimuth, xyz[1] = elevation, xyz[2] = distance;
    return TVNU_OK;
}
