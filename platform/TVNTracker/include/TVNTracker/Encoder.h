#pragma once
// Angle encoder of one axis. Calibrated angle (degrees) of a raw reading r (degrees):
//   c(r) = r + sum_k ( a_k cos(k r) + b_k sin(k r) ),  k = 1..n
// with the table {a_1, b_1, ..., a_n, b_n} in degrees (the "ElParam"/"AzParam" tables).
// Plain value type: the model copies it between threads.
#include <array>

class CEncoder {
 public:
  static constexpr int kMaxHarmonics = 64;

  // 0, or 20 for a null table, n outside 0..kMaxHarmonics or a non-finite value (unchanged).
  int setParams(const float* table, int harmonics);
  int harmonics() const { return m_n; }

  void setRawReading(float raw) { m_raw = raw; }
  float rawReading() const { return m_raw; }
  double encCalibration(float raw) const { return calibrate(raw); }
  double calibrate(double raw) const;
  // The raw reading whose calibration is `calibrated` (fixed-point iteration, double precision).
  double inverse(double calibrated) const;

 private:
  std::array<float, 2 * kMaxHarmonics> m_table{};
  int m_n = 0;
  float m_raw = 0.0f;
};
