#pragma once
// Absolute distance meter (ADM) of the tracker head.
//
// Distance of a raw reading r (mm):  d = scale * r + offset - ABC offset
// with {offset, scale} the first two ADM user parameters ("AdmUserParam") and the ABC offset
// the bird-bath calibration's (initially "ABCInitialOffset"). The reading is flagged
//   low intensity   intensity below the cut-off (0.15 unless set),
//   out of range    d outside (0, 150000] mm,
//   invalid         r or the status value not a number;
// d is NaN while invalid.
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "TVNSVII/RealTimeRecords.h"

class CPrmManager;

// The ADM's raw block, filled by the model from the frame.
struct ADM_RAWINFO {
  uint32_t sequence = 0;       // 0: not used
  float distance = 0.0f;       // 4: raw distance reading (frame float 148)
  float channel[2] = {};       // 8, 12: frame floats 232, 236 (SV) or 140, 144 (V7)
  float intensity = 0.0f;      // 16: frame float 136, 0..1
  float temperature = 0.0f;    // 20: frame float 152, degrees C
  float status = 0.0f;         // 24: frame float 156; NaN while the ADM has no reading
  uint32_t timeStamp = 0;      // 28
  float value64 = 0.0f;        // 32: frame float 64
};
static_assert(sizeof(ADM_RAWINFO) == 36);
static_assert(offsetof(ADM_RAWINFO, distance) == 4);

// The ADM's result; bytes 8..27 are copied into REALTIME_INFO bytes 124..143.
struct ADM_INFO {
  double distance = 0.0;         // 0: mm, NaN while invalid
  float intensity = 0.0f;        // 8  -> 124 "ADM Intensity"
  float distanceF = 0.0f;        // 12 -> 128 (compared with the reference distance)
  float rawDistance = 0.0f;      // 16 -> 132
  float temperature = 0.0f;      // 20 -> 136
  float status = 0.0f;           // 24 -> 140
  float abcOffset = 0.0f;        // 28
  uint32_t timeStamp = 0;        // 32
  uint32_t targetStatus = 0;     // 36
  uint8_t lowIntensity = 0;      // 40
  uint8_t outOfRange = 0;        // 41
  uint8_t invalid = 0;           // 42
  uint8_t opticalReference = 0;  // 43
  float cutoffIntensity = 0.0f;  // 44
};
static_assert(sizeof(ADM_INFO) == 48);
static_assert(offsetof(ADM_INFO, intensity) == 8);
static_assert(offsetof(ADM_INFO, lowIntensity) == 40);

class CADMModule {
 public:
  static constexpr double kMaxDistanceMm = 150000.0;

  explicit CADMModule(const CPrmManager* prm = nullptr) : m_prm(prm) {}

  // Per sample (sampling thread).
  void setRawData(const ADM_RAWINFO* raw, int targetStatus, bool opticalReference,
                  unsigned char scanState);
  int getADMInfo(ADM_INFO& info) const;
  int getADMInfoInternal(TVNSVII::REALTIMEINFOINTERNAL& internal) const;
  int getOpticalRefRealTimeOffset(float& value) const;
  int getOpticalRefRealTimeLength(float& value) const;
  int getOpticalRefTrendCoef0(float& value) const;
  int getOpticalRefTrendCoef1(float& value) const;

  // Set-up and calibration.
  void SetParamsLoadedFromPRMFileFlag(bool loaded);  // true: takes user params and ABC offset from the file
  bool paramsLoadedFromPrmFile() const;
  int setLinearFactors(float scale, float offset);   // 20 for non-finite or zero scale
  int setABCInitialOffset(float offset);             // also the current ABC offset
  int setABCOffset(float offset);
  float getABCOffset() const;
  int setBBTOffset(float offset);
  int setCutoffIntensity(float cutoff);
  int setSMROffset(float offset);
  double getSMROffset() const;
  int setOpticalRefParameters(const float* eight);   // {length, offset, trend 0, trend 1, ...}
  float get2DMappingIntensityLowLimit() const;
  int set2DMappingIntensityLowLimit(float limit);
  int getThermalStatus() const;      // 0 stable
  int getThermalCompStage() const;   // 0 none, 1 running, 2 done
  void setThermalComp(bool on);

  // On-the-fly averaging settings of "%d_prm.xml" (kept; the distance path does not use them).
  int AdmFlyInit(const std::filesystem::path& xmlFile);  // 0, 301 missing, 302 malformed
  int AdmFlyDisable(int samples);                        // -1: off until AdmFlyInit
  int AdmFlyPurge();  // 0; no samples are buffered by this model
  bool admFlyEnabled() const;

 private:
  const CPrmManager* m_prm;
  mutable std::mutex m_lock;
  float m_scale = 1.0f, m_offset = 0.0f;
  float m_abcInitial = 0.0f, m_abc = 0.0f, m_bbt = 0.0f;
  float m_cutoff = 0.15f, m_smr = 0.0f, m_lowLimit = 0.1f;
  float m_opticalRef[8] = {};
  float m_orOffset = 0.0f, m_orLength = 0.0f;
  bool m_loaded = false, m_thermalComp = true;
  bool m_flyEnabled = false;
  int m_flyWindow = 0, m_flyDisabledFor = 0;
  ADM_INFO m_info{};
};
