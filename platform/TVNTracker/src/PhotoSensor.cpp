/*
 * Divides readings 1 and 3 by reading 0, then scales and shifts each ratio with the stored
 * factors; a zero or non-finite reading 0 gives zero offsets and still returns success.
 */
#include "TVNTracker/PhotoSensor.h"

#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"

int CPhotoSensor::setFactors(const TVNSVII::F_VECTOR4& factors) {
  for (const float f : factors.v)
    if (!std::isfinite(f)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  m_factors = factors;
  return 0;
}

int CPhotoSensor::getDistance(TVNSVII::F_VECTOR2& offsets) const {
  const float s = m_readings.v[0];
  if (s == 0.0f || !std::isfinite(s)) {
    offsets = {};
    return 0;
  }
  offsets.v[0] = m_readings.v[1] / s * m_factors.v[0] + m_factors.v[2];
  offsets.v[1] = m_readings.v[3] / s * m_factors.v[1] + m_factors.v[3];
  return 0;
}
