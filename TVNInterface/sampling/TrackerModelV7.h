#pragma once
// Tracker model of every family but 1: calibration through CalibrationProcedure, the ADM
// distance plus the reset correction (or the bird-bath fallback), a latched distance error.
#include <cstdint>

#include "StabilityFilter.h"
#include "TVNTracker/Tracker.h"

class CTvnV7 : public CTracker {
 public:
  CTvnV7();
  ~CTvnV7() override;

  int16_t getModelName(wchar_t* name) override;
  void processFrame(const TCKRTDATA* frame, int targetStatus) override;

  const StabilityFilter& stabilityFilter() const { return m_stability; }

 private:
  StabilityFilter m_stability;
};
