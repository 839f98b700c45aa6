#include "PNTInterface/PNTPrmReader.h"

namespace {
constexpr double kDegreesPerRadian = 57.29577951308;
}

int PNTPrmReader::getAzimuthTableRange(float& first, float& last) const {
    if (!loaded) return TVNSVII::TVN_ERR_PNT_PRM_NOT_LOADED;
    first = azimuthIndexRange[0];
    last = azimuthIndexRange[1];
    return 0;
}

int PNTPrmReader::getAngleLimits(float limits[4]) const {
    if (!loaded) return TVNSVII::TVN_ERR_PNT_PRM_NOT_LOADED;
    if (!limits) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    for (int axis = 0; axis < 2; ++axis) {
        // Sum and difference in float, as the limits were always computed.
        const float offset = float(encoderOffsets[axis]);
        limits[2 * axis] = float((offset - halfAngles[axis]) * kDegreesPerRadian);
        limits[2 * axis + 1] = float((offset + halfAngles[axis]) * kDegreesPerRadian);
    }
    return 0;
}
