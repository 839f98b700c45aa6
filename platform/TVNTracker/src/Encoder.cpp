#include "TVNTracker/Encoder.h"

#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"

namespace {
constexpr double kRadPerDeg = 0.017453292519943295;
}

int CEncoder::setParams(const float* table, int harmonics) {
  if (harmonics < 0 || harmonics > kMaxHarmonics || (harmonics > 0 && table == nullptr)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  for (int i = 0; i < 2 * harmonics; ++i)
    if (!std::isfinite(table[i])) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  m_table.fill(0.0f);
  for (int i = 0; i < 2 * harmonics; ++i) m_table[i] = table[i];
  m_n = harmonics;
  return 0;
}

double CEncoder::calibrate(double raw) const {
  const double theta = raw * kRadPerDeg;
  double sum = 0.0;
  for (int k = 1; k <= m_n; ++k)
    sum += m_table[2 * k - 2] * std::cos(k * theta) + m_table[2 * k - 1] * std::sin(k * theta);
  return raw + sum;
}

double CEncoder::inverse(double calibrated) const {
  double raw = calibrated;
  for (int i = 0; i < 50; ++i) {
    const double next = raw - (calibrate(raw) - calibrated);
    if (next == raw) break;
    raw = next;
  }
  return raw;
}
