#pragma once
// Running mean of the target position while it holds still: points (distance, azimuth,
// elevation in degrees) closer than the threshold to the current mean extend the run; a point
// at or beyond it starts a new run. Runs longer than the window keep a sliding mean of the last
// `window` points. Storage is allocated by init only, never per point.
#include <cstdint>
#include <memory>

class StabilityFilter {
 public:
  StabilityFilter() = default;
  StabilityFilter(const StabilityFilter&) = delete;
  StabilityFilter& operator=(const StabilityFilter&) = delete;

  void reset();                              // frees the points; the state after construction
  int init(int window, double threshold);    // 1; 0 for a window below 1 (state reset)
  int addPoint(double distance, double azimuth, double elevation);  // 1; 0 before init
  int getAverage(double& distance, double& azimuth, double& elevation) const;  // the stable value

  int capacity() const { return m_capacity; }
  int window() const { return m_window; }
  double threshold() const { return m_threshold; }
  int totalCount() const { return m_totalCount; }
  int runLength() const { return m_runLength; }

 private:
  int m_capacity = 0;
  std::unique_ptr<double[]> m_points;  // capacity x 3
  int m_writeIndex = -1;
  int m_totalCount = 0;
  int m_stable = 1;
  int m_runLength = 0;
  double m_average[3] = {};
  double m_threshold = 0.0;
  int m_window = 0;
};
