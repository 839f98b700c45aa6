#pragma once
// Tracker model of family 1: geometric correction with the SV error terms, ADM error flags,
// optical-reference drift compensation and the status hold.
#include <atomic>
#include <cstdint>

#include "StabilityFilter.h"
#include "TVNTracker/Tracker.h"

class CTvnSV : public CTracker {
 public:
  CTvnSV();
  ~CTvnSV() override;

  int16_t getModelName(wchar_t* name) override;
  void processFrame(const TCKRTDATA* frame, int targetStatus) override;

  // While on, the distance error keeps its previous value.
  void setStatusHold(bool on) { m_statusHold.store(on, std::memory_order_relaxed); }
  const StabilityFilter& stabilityFilter() const { return m_stability; }

 private:
  std::atomic<bool> m_statusHold{false};
  StabilityFilter m_stability;
  uint32_t m_driftReferenceStamp = 0;  // 0: no optical-reference drift reference yet
  float m_driftReference = 0.0f;
  uint8_t m_lastDistanceError = 1;
};
