/*
 * Keeps a running mean over consecutive points that lie close together, with the points themselves
 * in a ring buffer. init must succeed before addPoint accepts anything, since a capacity of zero
 * makes addPoint return 0. An accepted point is stored, compared with the mean built so far and
 * only then worked into it. getAverage hands out the mean even while the stable flag is 0.
 */
#include "StabilityFilter.h"

#include <climits>
#include <cmath>
#include <new>

namespace {
constexpr double kRadPerDeg = 0.017453292519943295;

int SaturatingIncrement(int v) { return v == INT_MAX ? v : v + 1; }

// Straight-line distance between two (distance, azimuth, elevation) points, so the threshold is a
// length in the unit of the distance, not an angle.
double Separation(const double* p, const double* m) {
  const double ap = p[1] * kRadPerDeg, ep = p[2] * kRadPerDeg;
  const double am = m[1] * kRadPerDeg, em = m[2] * kRadPerDeg;
  const double rp = p[0] * std::cos(ep), rm = m[0] * std::cos(em);
  const double dx = std::cos(ap) * rp - std::cos(am) * rm;
  const double dy = -std::sin(ap) * rp + std::sin(am) * rm;
  const double dz = std::sin(ep) * p[0] - std::sin(em) * m[0];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
} // namespace

void StabilityFilter::reset() {
  m_points.reset();
  m_capacity = 0;
  m_writeIndex = -1;
  m_totalCount = 0;
  m_stable = 1;
  m_runLength = 0;
  m_average[0] = m_average[1] = m_average[2] = 0.0;
  m_threshold = 0.0;
  m_window = 0;
}

int StabilityFilter::init(int window, double threshold) {
  reset();
  if (window < 1 || window > INT_MAX - 10) return 0;
  m_points.reset(new (std::nothrow) double[static_cast<std::size_t>(window + 10) * 3]());
  if (!m_points) return 0;
  m_capacity = window + 10;
  m_window = window;
  m_threshold = threshold;
  return 1;
}

int StabilityFilter::addPoint(double distance, double azimuth, double elevation) {
  if (m_capacity == 0) return 0;
  // Within a run the azimuth continues the mean's turn, so a run across +-180 (or 0/360)
  // averages to the right side instead of about 180 degrees off.
  if (m_runLength >= 1 && std::isfinite(azimuth) && std::isfinite(m_average[1]))
    azimuth -= 360.0 * std::floor((azimuth - m_average[1] + 180.0) / 360.0);
  const double p[3] = {distance, azimuth, elevation};

  m_writeIndex = (m_writeIndex + 1) % m_capacity;
  m_totalCount = SaturatingIncrement(m_totalCount);
  double* slot = &m_points[static_cast<std::size_t>(m_writeIndex) * 3];
  slot[0] = p[0], slot[1] = p[1], slot[2] = p[2];

  if (m_runLength < 1) {
    m_stable = 1;
    m_runLength = 1;
  } else if (m_threshold > Separation(p, m_average)) {
    m_stable = 1;
    m_runLength = SaturatingIncrement(m_runLength);
  } else {
    // A separation equal to the threshold, or a NaN one, also lands here. The run restarts at this
    // point, and a next point close to it makes the filter stable again.
    m_stable = 0;
    m_runLength = 1;
  }

  if (m_runLength < 2) {
    m_average[0] = p[0], m_average[1] = p[1], m_average[2] = p[2];
  } else if (m_runLength > m_window) {
    // The point written one window ago leaves the mean; the ten spare slots mean it has not been
    // overwritten yet. Window 5, capacity 15, index 2: (2 - 5 + 15) % 15 = 12.
    const int oldest = (m_writeIndex - m_window + m_capacity) % m_capacity;
    const double* old = &m_points[static_cast<std::size_t>(oldest) * 3];
    for (int i = 0; i < 3; ++i) m_average[i] += (p[i] - old[i]) / m_window;
  } else {
    const double n = m_runLength;
    for (int i = 0; i < 3; ++i) m_average[i] = m_average[i] * (n - 1.0) / n + p[i] / n;
  }
  return 1;
}

int StabilityFilter::getAverage(double& distance, double& azimuth, double& elevation) const {
  distance = m_average[0];
  azimuth = m_average[1];
  elevation = m_average[2];
  return m_stable;
}
