#pragma once
// Tilt sensor ("Tracker Level"). Tables of the "LevelXParam" key: a head of n + 3 floats
// {gain, offset, limit, x_0 .. x_{n-1}} (raw breakpoints, ascending) and n corrections y_i.
// Reading of a raw value r, degrees:
//   level(r) = gain * r + offset + interpolate(r; x_i -> y_i)   (clamped at the end points)
// and, when limit > 0, clamped to [-limit, limit].
#include <array>

class CLevel {
 public:
  static constexpr int kMaxPoints = 256;

  // 0, or 20 for null tables, n outside 1..kMaxPoints, a zero gain, non-finite values or
  // breakpoints that do not ascend (unchanged).
  int setParams(const float* head, const float* corrections, int points);

  void setRawReading(float raw) { m_raw = raw; }
  void levelCalibration() { m_reading = evaluate(m_raw); }
  double getReading() const { return m_reading; }
  double evaluate(double raw) const;
  double inverse(double reading) const;  // the raw value whose reading is `reading`

 private:
  double correction(double raw) const;

  float m_gain = 1.0f, m_offset = 0.0f, m_limit = 0.0f;
  std::array<float, kMaxPoints> m_x{}, m_y{};
  int m_n = 0;
  float m_raw = 0.0f;
  double m_reading = 0.0;
};
