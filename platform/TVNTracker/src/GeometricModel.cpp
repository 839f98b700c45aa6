#include "TVNTracker/GeometricModel.h"

#include <algorithm>
#include <cmath>


namespace tvntracker {
namespace {
const double kCosOneDegreeOff = std::cos(89.0 * kRadPerDeg);
}

double CosForDivision(double v) {
  const double cv = std::cos(v);
  if (std::fabs(cv) < kCosOneDegreeOff) return std::copysign(kCosOneDegreeOff, cv);
  return cv;
}

void BeamCorrection(double v, double h, double d, float sum, float x, float y, float kx, float ky,
                    double& vOut, double& hOut) {
  vOut = v;
  hOut = h;
  if (!(d > 0.0) || !std::isfinite(d) || sum == 0.0f || !std::isfinite(sum)) return;
  const double ex = std::atan(x / static_cast<double>(sum) * 28000.0 * kx / d);
  const double ey = std::atan(y / static_cast<double>(sum) * 28000.0 * ky / d);
  hOut = h - ex / CosForDivision(v);
  vOut = v + ey;
}

void SvGeometricCorrection(const float* c, double v, double h, double d, bool frontFace,
                           double& vOut, double& hOut, double& dOut) {
  vOut = v;
  hOut = h;
  dOut = d;
  if (!(d > 0.0) || !std::isfinite(d)) return;
  const double cv = CosForDivision(v);
  const double scaleV = c[20] != 0.0f ? 1.0 / c[20] : 0.0;
  const double scaleH = c[19] != 0.0f ? 1.0 / c[19] : 0.0;
  vOut = v - ((1.0 - std::cos(2.0 * v)) * c[17] * scaleV + std::sin(2.0 * v) * c[18] * scaleV +
              (std::sin(v) * c[2] - c[5]) / d + c[23]);
  const double w = frontFace ? v : 3.1415926 - v;
  const double k = v > 0.0 ? c[37] : c[38];
  const double u = k * w + c[3];
  hOut = h - (std::sin(2.0 * h) * c[16] * scaleH - (1.0 - std::cos(2.0 * h)) * c[15] * scaleH +
              c[4] / (d * cv) + c[6] / cv - std::sin(v) / cv * u);
  dOut = d + c[2] * std::cos(v);
}

void V7Calibration(float& d, double& h, double& v, const float* c) {
  const double cv = CosForDivision(v);
  const double dd = d;
  const bool ranged = dd > 0.0 && std::isfinite(dd);
  double dv = c[23] + c[7] * std::cos(v) + c[8] * std::sin(v);
  double dh = c[6] / cv + c[3] * std::sin(v) / cv + c[9] * std::cos(h) + c[10] * std::sin(h);
  if (ranged) {
    dv += c[1] / dd;
    dh += c[4] / (dd * cv);
  }
  d = static_cast<float>(dd + c[0] + c[2] * std::cos(v));
  v -= dv;
  h -= dh;
}

void ForwardCorrections(const AngleModel& m, double v, double h, double d, float sum, float x,
                        float y, double& vOut, double& hOut, double& dOut) {
  double vp = 0.0, hp = 0.0;
  BeamCorrection(v, h, d, sum, x, y, m.kx, m.ky, vp, hp);
  if (m.family == TVNSVII::TRACKER_FAMILY_SV) {
    if (m.geometricCorrectionOff || !std::isfinite(d)) {
      vOut = vp, hOut = hp, dOut = d;
      return;
    }
    const bool frontFace = v <= 90.0 * kRadPerDeg;
    SvGeometricCorrection(m.c, vp, hp, d, frontFace, vOut, hOut, dOut);
    return;
  }
  float df = static_cast<float>(d);
  V7Calibration(df, hp, vp, m.c);
  vOut = vp, hOut = hp, dOut = df;
}

void InverseCorrections(const AngleModel& m, double vTarget, double hTarget, double dTarget,
                        float sum, float x, float y, double& v, double& h, double& d) {
  v = vTarget, h = hTarget, d = dTarget;
  // The V7 distance passes through a float, so it can only come within half a float step.
  const double distanceTol =
      (m.family == TVNSVII::TRACKER_FAMILY_V7 ? 6.0e-8 : 1.0e-15) * std::max(1.0, std::fabs(dTarget));
  const double angleTol = 1.0e-15 * std::max(1.0, std::fabs(hTarget));
  for (int i = 0; i < 100; ++i) {
    double fv = 0.0, fh = 0.0, fd = 0.0;
    ForwardCorrections(m, v, h, d, sum, x, y, fv, fh, fd);
    const double ev = fv - vTarget, eh = fh - hTarget, ed = fd - dTarget;
    if (std::fabs(ev) <= 1.0e-15 && std::fabs(eh) <= angleTol && std::fabs(ed) <= distanceTol) break;
    v -= ev, h -= eh, d -= ed;
  }
}

} // namespace tvntracker
