#pragma once
// The angle and distance corrections of the tracker models, shared by the models' per-frame
// processing and by the raw-reading synthesis (its inverse), so that both use one formula.
// Angles in radians, distances in mm, c the model's 40 calibration parameters.
#include <cstdint>

#include "TVNSVII/TVNEnums.h"
#include "TVNTracker/Encoder.h"

namespace tvntracker {

inline constexpr double kRadPerDeg = 0.01745329251994;
inline constexpr double kDegPerRad = 57.29577951308;
inline constexpr int kModelParameterCount = 40;

using TrackerFamily = TVNSVII::TRACKER_FAMILY;

// cos(V) for dividing by: within one degree of the zenith (or nadir) it is the cosine at one
// degree off, with the sign of the side V is on (89.5 degrees uses cos 89, 90.5 uses cos 91).
double CosForDivision(double v);

// Beam correction from the position-sensitive detector: ex = atan(x/sum * 28000 kx / d),
// ey = atan(y/sum * 28000 ky / d); H' = H - ex / cos V, V' = V + ey. Leaves the angles as they
// are when d is not positive or the sum is 0 (no finite correction exists).
void BeamCorrection(double v, double h, double d, float sum, float x, float y, float kx, float ky,
                    double& vOut, double& hOut);

// Geometric correction of the SV family (terms with a zero scale c[19] or c[20] are dropped,
// and nothing is corrected for a distance that is not positive).
void SvGeometricCorrection(const float* c, double v, double h, double d, bool frontFace,
                           double& vOut, double& hOut, double& dOut);

// Calibration of the V7 family, in place:
//   d += c0 + c2 cos V
//   V -= c23 + c1 / d + c7 cos V + c8 sin V
//   H -= c6 / cos V + c4 / (d cos V) + c3 tan V + c9 cos H + c10 sin H
// (d terms dropped when d is not positive; cos V as CosForDivision).
void V7Calibration(float& d, double& h, double& v, const float* c);

// Everything the angle path of a model reads.
struct AngleModel {
  TrackerFamily family{};
  float c[kModelParameterCount] = {};
  float elevationOffset = 0.0f;  // degrees, subtracted from the calibrated encoder angle
  float azimuthOffset = 0.0f;
  float kx = 0.0f, ky = 0.0f;    // beam-correction factors
  bool geometricCorrectionOff = false;
  CEncoder elevation, azimuth;
};

// The corrections of a tracking frame: calibrated encoder angles (V, H, rad), the distance d
// and the detector readings to the corrected (V'', H'', d').
void ForwardCorrections(const AngleModel& m, double v, double h, double d, float sum, float x,
                        float y, double& vOut, double& hOut, double& dOut);

// The inverse: the calibrated angles and distance that ForwardCorrections turns into
// (vTarget, hTarget, dTarget). Fixed-point iteration; the corrections are small.
void InverseCorrections(const AngleModel& m, double vTarget, double hTarget, double dTarget,
                        float sum, float x, float y, double& v, double& h, double& d);

} // namespace tvntracker
