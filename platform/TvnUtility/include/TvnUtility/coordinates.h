#pragma once
// Cartesian tracker coordinates to the tracker's spherical angles, in place.
//
// The tracker model places a point at distance d, azimuth H and elevation V (degrees) as
//   x = d cos V cos(H + 90),  y = d cos V sin(H + 90),  z = d sin V,
// so azimuth 0 looks along +y and grows towards -x. These functions invert that:
//   xyz[0] := azimuth H (degrees), xyz[1] := elevation V in [-90, 90] (degrees),
//   xyz[2] := distance d (same unit as x, y, z).
// The elevation is always the front-face value; callers on the back face use 180 - V.
// TVNU_INVALID_ARGUMENT (xyz untouched) for a null pointer, a NaN or infinite coordinate or
// the origin, where no direction exists.
#include "TvnUtility/result.h"

// Azimuth in (-180, 180].
int ConvertCartesianToSphericalCoordinates(double* xyz);

// As above for a head whose raw azimuth reading is referenceAzimuth (degrees): on the back
// face (frontFace false) the azimuth is turned by 180 degrees, and it is given as the value
// within [referenceAzimuth - 180, referenceAzimuth + 180), so it continues the raw reading.
int ConvertCartesianToSphericalCoordinates(double* xyz, float referenceAzimuth, bool frontFace);
