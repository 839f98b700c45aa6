/*
 * Produces the raw readings that belong to a chosen true head state by running the measuring model
 * backwards. The parameter manager supplies the angle model, the level table and the ADM values,
 * and a frame is then filled from them. For angles the order is fixed: geometric corrections are
 * inverted first, then the home offset is added, then the encoder table is inverted.
 */
#include "TVNTracker/RawSynthesis.h"

#include <cmath>

#include "TVNTracker/Level.h"
#include "TVNTracker/PrmManager.h"

namespace tvntracker {
namespace {

// The angle model as the facade loads it from the parameter files.
AngleModel AngleModelOf(const CPrmManager& prm, TrackerFamily family) {
  AngleModel m;
  m.family = family;
  prm.getModelParameters(m.c);
  TVNSVII::F_VECTOR2 offsets{}, photo{};
  prm.getHomeAngleOffset(offsets, 0);
  m.elevationOffset = offsets.v[0];
  m.azimuthOffset = offsets.v[1];
  prm.getPhotoFactor(photo);
  m.kx = photo.v[0];
  m.ky = photo.v[1];
  float table[2 * CEncoder::kMaxHarmonics] = {};
  int n = 0;
  // The harmonic count is stored apart from the table, so both reads must succeed before the
  // encoder is loaded; otherwise it keeps its default state.
  if (prm.getElParamSize(n) == 0 && prm.getElParam(table) == 0) m.elevation.setParams(table, n);
  if (prm.getAzParamSize(n) == 0 && prm.getAzParam(table) == 0) m.azimuth.setParams(table, n);
  return m;
}

CLevel LevelOf(const CPrmManager& prm) {
  CLevel level;
  int n = 0;
  float head[CLevel::kMaxPoints + 3] = {}, corrections[CLevel::kMaxPoints] = {};
  if (prm.getLevelXParamSize(n) == 0 && prm.getLevelXParam(head, corrections) == 0)
    level.setParams(head, corrections, n);
  return level;
}

} // namespace

void SynthesizeRawReadings(const CPrmManager& prm, const TrueHeadState& truth, TCKRTDATA& frame) {
  const AngleModel model = AngleModelOf(prm, truth.family);

  // The sensor position is scaled by the intensity: psdX 0.1 at intensity 2 gives x = 0.2 beside a
  // sum of 2.
  const float sum = static_cast<float>(truth.laserIntensity);
  const float x = static_cast<float>(truth.psdX * truth.laserIntensity);
  const float y = static_cast<float>(truth.psdY * truth.laserIntensity);

  // These start values stand when the head is not tracking, as no corrections are inverted then.
  double v = truth.elevationDeg * kRadPerDeg;
  double h = truth.azimuthDeg * kRadPerDeg;
  double d = truth.distanceMm;
  if (truth.tracking)
    InverseCorrections(model, truth.elevationDeg * kRadPerDeg, truth.azimuthDeg * kRadPerDeg,
                       truth.distanceMm, sum, x, y, v, h, d);

  frame.rawElevation =
      static_cast<float>(model.elevation.inverse(v * kDegPerRad + model.elevationOffset));
  frame.rawAzimuth = static_cast<float>(model.azimuth.inverse(h * kDegPerRad + model.azimuthOffset));

  frame.photoSensor[0] = sum;
  frame.photoSensor[1] = x;
  frame.photoSensor[2] = sum;
  frame.photoSensor[3] = y;

  frame.levelReading = static_cast<float>(LevelOf(prm).inverse(truth.levelDeg));

  // ADM: d = scale * raw + offset - ABC offset.
  float user[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  float abc = 0.0f;
  prm.getAdmUserParam(user);
  prm.getABCInitialOffset(abc);
  // A scale of 0 would divide by zero below, so it counts as 1.
  const double scale = user[1] != 0.0f ? user[1] : 1.0;
  const float temperature = static_cast<float>(truth.admTemperatureC);
  const float intensity = static_cast<float>(truth.admIntensity);
  frame.admRaw[0] = intensity;                                            // 136
  frame.admRaw[1] = intensity;                                            // 140
  frame.admRaw[2] = temperature;                                          // 144
  // The distance formula solved for raw: d = 1000, offset 2, ABC offset 0.5 and scale 1 give
  // 998.5, and 998.5 + 2 - 0.5 is 1000 again.
  frame.admRaw[3] = static_cast<float>((d - user[0] + abc) / scale);      // 148
  frame.admRaw[4] = temperature;                                          // 152
  frame.admValue = 1.0f;                                                  // 156
  frame.value232 = temperature;
  frame.value236 = temperature;
  // Sets the two lowest bits and keeps whatever other status bits the frame already had.
  frame.trackerStatus |= 0x3u;
}

} // namespace tvntracker
