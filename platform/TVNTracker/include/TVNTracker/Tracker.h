#pragma once
// CTracker: the tracker's calibration model, base of the sampler's models (CTvnSV, CTvnV7).
// It owns the parameter manager and the ADM module, keeps every parameter the per-frame
// processing reads, and holds the model's raw, real-time and internal records.
//
// Threads: setters run on any thread and bump a version; the sampling thread takes a copy of
// the parameters (frameSettings) only when the version changed, so processFrame never holds a
// lock longer than a copy. The records are written and read under their own locks.
//
// Results: int operations answer 0, or 20 for a null or non-finite argument, 25 for a count
// out of range; the argument's previous value is then kept.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "TVNTracker/AdmModule.h"
#include "TVNTracker/GeometricModel.h"
#include "TVNTracker/Level.h"
#include "TVNTracker/PhotoSensor.h"
#include "TVNTracker/PrmManager.h"
#include "TVNSVII/TckRtData.h"

class CTracker {
 public:
  using REALTIME_INFO = TVNSVII::REALTIME_INFO;
  using REALTIMEINFOINTERNAL = TVNSVII::REALTIMEINFOINTERNAL;
  using REALTIME_RAWINFO = TVNSVII::REALTIME_RAWINFO;
  using F_VECTOR2 = TVNSVII::F_VECTOR2;
  using F_VECTOR4 = TVNSVII::F_VECTOR4;

  static constexpr int kTrendWindowFull = 13;   // groups the sampler waits for
  static constexpr int kTrendGroupFrames = 10;  // tracking frames per trend group

  explicit CTracker(tvntracker::TrackerFamily family);

  // Virtual operations in slot order (the models override 3, 6 and 7).
  virtual int CalibrationProcedure(float* d, double* h, double* v, float* c, bool face);  // 0
  virtual int InitTrackerData();       // 1: records and runtime state back to their defaults
  virtual int MemAlloc(int* bytes);    // 2: the model's state size; nothing is allocated
  virtual ~CTracker();                 // 3
  virtual int CreateTracker(int& family);  // 4: family := the model's family
  virtual int Destroy();               // 5: same as InitTrackerData
  virtual int16_t getModelName(wchar_t* name);  // 6: the models write their name; base: 1
  virtual void processFrame(const TCKRTDATA* frame, int targetStatus) = 0;  // 7
  virtual bool IsADMModuleAvailable();  // 8: true
  virtual int GetThermalStatus();       // 9: the ADM module's thermal status (0 stable)
  virtual int UpdateOnePointQVC(const float* twoDegrees);  // 10: c6, c23 := values in rad
  virtual int UpdateBirdBathCalib(float value);            // 11: c14 := value
  virtual int GetRefIndex();            // 12: 0, one optical reference

  CTracker(const CTracker&) = delete;
  CTracker& operator=(const CTracker&) = delete;

  tvntracker::TrackerFamily family() const { return m_family; }
  CPrmManager* getPrmManager() { return &m_prm; }
  const CPrmManager* getPrmManager() const { return &m_prm; }
  CADMModule* getADMModule() { return &m_adm; }

  // Records (copies under the record locks).
  int getRealtimeData(REALTIME_INFO& record) const;
  int getRealtimeDataInternal(REALTIMEINFOINTERNAL& record) const;
  int getRealtimeRawData(REALTIME_RAWINFO& record) const;

  // Optical-reference trend window.
  int getCurrentTrendWindowSize() const;
  int initializeORTrendBuffers(const double* times, const double* meanA, const double* meanC,
                               const double* meanB, const int* flags, int points, int groups);
  int disableTrendComp(bool off);
  int setORTrendComp(bool on);
  int setThermalComp(bool on);

  // Model set-up.
  int SetCte(float cte);
  int setQVCCompSlopeValues(float slope1, float slope2);
  int resetQVCCompSlopeValues(bool on);
  int loadADM2DCompPrm(const std::filesystem::path& file, float& cutoffIntensity);  // 0, 301, 302
  int setCalibFactors(const float* factors, int count);  // c[0..count-1]; the rest from the file
  int setHomeOffset(const F_VECTOR2& offsets);           // {elevation, azimuth}, degrees
  int resetBBDistance(float distance);                   // bird-bath distance: V7 fallback
  int setPhotoFactors(const F_VECTOR4& factors);         // PSD gains and offsets
  int setPhotoFactor(const F_VECTOR2& factors);          // beam-correction kx, ky
  int updateElParam(const float* table, int harmonics);
  int updateAzParam(const float* table, int harmonics);
  int updateLevelXParam(const float* head, const float* corrections, int points);
  int updateQvc(const float* six);                       // c6, c23, c3, c4, c5, c2
  int setOpticalRefParameters(const float* eight);       // [4]: drift factor
  int setGeometricCorrectionOff(bool off);

  // ADM parameters (the first group reaches the distance; the others are kept for callers).
  int setABCInitialOffset(float offset);
  int setABCOffset(float offset);
  int setSMRADMOffset(float offset);
  int setADMCutoffIntensity(float cutoff);
  int setBBTOffset(float offset);
  int setAccADMOffset(float offset);
  int setMaxWaitTime(float ms);
  int setTempThreshold(float value);
  int setThermRateBK(float value);
  int setADMDistParam(const float* params, int count);
  int setADMIntensityParam(const float* params, int count);
  int setADMRotCoefs(const float* params, int count);
  int setADMLinearParam(float a, float b);
  int setIntnBreakpts(float low, float high);
  int setThermalFactors(float a, float b);
  int setADMPiecewisePolyfitFactors(int& segments, const float* breakpoints, const float* coefs);
  int AdmBirdbathCalibSwitch(bool on);
  // The ADM and thermal values of the controller-side compensation as last accepted.
  struct AdmValues {
    float maxWaitTime = 0.0f, tempThreshold = 0.0f, thermRateBK = 0.0f;
    std::vector<float> distParam, intensityParam, rotCoefs;
    float linearParam[2] = {}, intnBreakpts[2] = {}, thermalFactors[2] = {};
    int polyfitSegments = 0;
    std::vector<float> polyfitBreakpoints, polyfitCoefs;
  };
  AdmValues getAdmValues() const;

  // Distance.
  // The published V7 distance reads `distance` now, and a later ABC offset change leaves it.
  int ResetDistance(float distance, bool atBirdBath);
  void resetDistanceError();                           // clears the V7 distance-error latch
  int setResetDistanceAmbient(float temperature, float pressure, float humidity);
  int getResetDistance(double& correction) const;      // added to the V7 ADM distance

  // Virtual level.
  int SetVirtualLevelMtx(int mode, const double* matrix9);  // row-major 3 x 3
  int applyVirtualLevel(bool on);

  // Angles.
  // Calibrated angle (degrees) of a raw encoder reading.
  float getAzCalib(float raw) const;
  float getElCalib(float raw) const;
  // Turns corrected (elevation, azimuth) in degrees at `distance` into the raw encoder
  // readings that point the head there (no beam offset). 20 for a distance not positive.
  int GetRawAngles(double& elevation, double& azimuth, float distance) const;

  // ADM module data file switch (kept; this model writes no file from the sampling thread).
  int setDataFile(bool on, uint32_t intervalMs, bool flag);

 protected:
  // What the frame path reads, copied as a whole.
  struct Settings {
    tvntracker::AngleModel angles;
    CLevel level;
    CPhotoSensor photo;
    double driftFactor = 0.0;
    float fallbackDistance = 0.0f;
    double resetCorrection = 0.0;
    bool resetInEffect = false;
    float resetAbcOffset = 0.0f;   // ABC offset of the frame the reset was measured on
    bool virtualLevelOn = false;
    double levelMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool trendCompOff = false;
  };

  // Sampling thread: the parameters as of now (copied when they changed).
  const Settings& frameSettings();
  // Records written by processFrame.
  void publishRaw(const REALTIME_RAWINFO& raw);
  void publishRecords(const REALTIME_INFO& record, const REALTIMEINFOINTERNAL& internal);
  void countTrendFrame();
  // V7 latch of the distance error: set by the first frame with a path error.
  bool latchDistanceError(bool pathError);
  // What the ADM distance gets added before the corrections: the reset correction, plus the
  // ABC offset change since the reset (the ABC offset aligns the ADM, not the reset distance).
  static double DistanceCorrection(const Settings& s, float abcOffset) {
    return s.resetInEffect ? s.resetCorrection + (abcOffset - s.resetAbcOffset) : s.resetCorrection;
  }
  // The frame's published distance, what was added to the ADM distance before the corrections,
  // and the frame's ABC offset; ResetDistance measures against them. A distance that is not
  // positive marks the frame unusable for a reset.
  void noteDistance(double published, double added, float abcOffset);

  CLevel& frameLevel() { return m_frameSettings.level; }
  CPhotoSensor& framePhoto() { return m_frameSettings.photo; }

  CPrmManager m_prm;
  CADMModule m_adm{&m_prm};

 private:
  template <class Fn> int change(Fn&& fn);

  const tvntracker::TrackerFamily m_family;
  mutable std::mutex m_settingsLock;
  Settings m_settings;
  std::atomic<uint64_t> m_settingsVersion{1};
  Settings m_frameSettings;        // sampling thread only
  uint64_t m_frameVersion = 0;

  mutable std::mutex m_rawLock, m_recordLock;
  REALTIME_RAWINFO m_raw{};
  REALTIME_INFO m_record{};
  REALTIMEINFOINTERNAL m_internal{};

  std::atomic<bool> m_distanceErrorLatch{false};
  struct NotedDistance {
    double published = 0.0, added = 0.0;
    float abcOffset = 0.0f;
  };
  mutable std::mutex m_notedLock;
  NotedDistance m_noted;           // m_notedLock
  std::atomic<int> m_trendGroups{0};
  int m_trendFrames = 0;           // sampling thread only

  // Kept values (set by callers, not read by the frame path).
  mutable std::mutex m_keptLock;
  AdmValues m_admValues;  // m_keptLock
  float m_cte = 0.0f, m_qvcSlope[2] = {}, m_accAdmOffset = 0.0f;
  float m_resetAmbient[3] = {20.0f, 760.0f, 50.0f};
  bool m_orTrendComp = true, m_birdbathCalib = false, m_dataFile = false;
};
