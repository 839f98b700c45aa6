#pragma once
// Position-sensitive detector of the returned beam. Readings {sum, x, sum, y}: the sum is the
// laser intensity and x / sum, y / sum the normalised spot position (-1..1). getDistance gives
// the spot position in mm with the "PhotoFactors" {gain x, gain y, offset x, offset y}.
#include "TVNSVII/TVNSVIITypes.h"

class CPhotoSensor {
 public:
  // 0, or 20 for a non-finite factor (unchanged).
  int setFactors(const TVNSVII::F_VECTOR4& factors);
  void setRawReading(const TVNSVII::F_VECTOR4& readings) { m_readings = readings; }
  // 0; both offsets 0 while the sum is 0 (no beam).
  int getDistance(TVNSVII::F_VECTOR2& offsets) const;
  float sum() const { return m_readings.v[0]; }

 private:
  TVNSVII::F_VECTOR4 m_factors{{1.0f, 1.0f, 0.0f, 0.0f}};
  TVNSVII::F_VECTOR4 m_readings{};
};
