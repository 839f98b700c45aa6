/*
 * Turns a raw level count into a reading as gain * raw + offset plus a correction interpolated
 * from a breakpoint table, and solves the reverse by iteration. setParams checks its whole input
 * before it stores anything, so a rejected set leaves the previous one in force; the later
 * divisions rely on its rising breakpoints and nonzero gain.
 */
#include "TVNTracker/Level.h"

#include <algorithm>
#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"

int CLevel::setParams(const float* head, const float* corrections, int points) {
  if (head == nullptr || corrections == nullptr || points < 1 || points > kMaxPoints) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  for (int i = 0; i < points + 3; ++i)
    if (!std::isfinite(head[i])) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  for (int i = 0; i < points; ++i)
    if (!std::isfinite(corrections[i])) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  for (int i = 1; i < points; ++i)
    if (!(head[3 + i] > head[2 + i])) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  if (head[0] == 0.0f) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  m_gain = head[0];
  m_offset = head[1];
  m_limit = head[2];
  m_n = points;
  for (int i = 0; i < points; ++i) {
    m_x[i] = head[3 + i];
    m_y[i] = corrections[i];
  }
  return 0;
}

double CLevel::correction(double raw) const {
  if (m_n == 0) return 0.0;
  if (raw <= m_x[0]) return m_y[0];
  if (raw >= m_x[m_n - 1]) return m_y[m_n - 1];
  // Rounding raw to float can lift it onto the last breakpoint, so the search may return the end;
  // the clamp below keeps i - 1 and i inside the table.
  const auto* upper = std::upper_bound(m_x.data(), m_x.data() + m_n, static_cast<float>(raw));
  int i = static_cast<int>(upper - m_x.data());
  i = std::clamp(i, 1, m_n - 1);
  const double t = (raw - m_x[i - 1]) / (m_x[i] - m_x[i - 1]);
  return m_y[i - 1] + t * (m_y[i] - m_y[i - 1]);
}

double CLevel::evaluate(double raw) const {
  double v = m_gain * raw + m_offset + correction(raw);
  // A limit of zero or less switches the clamp off.
  if (m_limit > 0.0f) v = std::clamp(v, -static_cast<double>(m_limit), static_cast<double>(m_limit));
  return v;
}

double CLevel::inverse(double reading) const {
  double raw = (reading - m_offset) / m_gain;
  for (int i = 0; i < 60; ++i) {
    const double next = raw - (evaluate(raw) - reading) / m_gain;
    if (next == raw) break;
    raw = next;
  }
  return raw;
}
