#pragma once
// The tracker's parameter manager: reads the controller's parameter files, hands their values
// to the library through getters, and writes calibration updates back.
//
// Files (formats in platform/TVNTracker/README.md):
//   "%d.prm"      tracker parameters (OpenFile; every update below rewrites it)
//   "%d_3.prm"    ADM spline table (OpenBSplineFile; only its presence is used)
//   "ralvoon.ini" controller settings: first record of five tab-terminated integers, the fifth
//                 the serial number; then the device string and the PSD gains
// Reading validates every key, count and value before anything is kept: a missing, malformed,
// truncated or oversized file returns its code and leaves the manager as it was. Updates are
// validated, written to a temporary file and renamed over the old one; a failed write changes
// neither the file nor the values in memory.
//
// Every operation returns 0 on success or a code of TrackerErrors.h; getters fill their
// out-parameters only on success; before a successful OpenFile they answer 310. All members are
// safe to call from any thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "TVNSVII/TVNSVIITypes.h"

namespace tvntracker::detail { struct Store; }

class CPrmManager {
 public:
  using F_VECTOR2 = TVNSVII::F_VECTOR2;
  using F_VECTOR3 = TVNSVII::F_VECTOR3;
  using F_VECTOR4 = TVNSVII::F_VECTOR4;
  using POLAR_REF = TVNSVII::POLAR_REF;
  using PIDBLK = TVNSVII::PIDBLK;

  static constexpr int kCalibrationFactorCount = 24;   // what getCalibrationFactors hands out
  static constexpr int kModelParameterCount = 40;      // the model's whole calibration array
  static constexpr int kHomePositionCount = 3;
  static constexpr int kResetDistanceCount = 3;
  static constexpr int kMaxAdmTable = 32;              // ADM intensity/distance/rotation tables
  static constexpr int kMaxPolyfitSegments = 64;
  static constexpr int kMaxHarmonics = 64;             // encoder tables
  static constexpr int kMaxLevelPoints = 256;
  static constexpr int kQvcToleranceCount = 7;
  static constexpr int kPidBlocksPerKind = 2;          // azimuth and elevation axis
  static constexpr int kMaxPidKind = 12;
  static constexpr std::size_t kDevNumberCapacity = 64;  // wide characters incl. terminator

  CPrmManager();
  ~CPrmManager();
  CPrmManager(const CPrmManager&) = delete;
  CPrmManager& operator=(const CPrmManager&) = delete;

  // Parameter files.
  int32_t OpenFile(const std::filesystem::path& prmFile);        // 301 missing, 302, 201, 221
  int32_t OpenBSplineFile(const std::filesystem::path& splineFile);
  int32_t getFileName(std::filesystem::path& prmFile) const;     // the file OpenFile read
  int32_t ReadNewIniFile(const std::filesystem::path& folder);   // "ralvoon.ini", then "%d.prm"
  int32_t SetPsdGainParams(float x, float y, float intensity);   // in memory; 20 for non-finite
  int32_t GetPsdGainParams(F_VECTOR3& gains) const;
  int32_t UpdatePsdGainParamsInIniFile(const std::filesystem::path& folder);
  int32_t getDevNumber(wchar_t* text, std::size_t capacity = kDevNumberCapacity) const;
  uint32_t getSerial() const;  // 0 before the first file

  // Start-up getters.
  int32_t getTrackerSLimits(F_VECTOR4& limits) const;  // az min, az max, el min, el max (deg)
  int32_t getPntSLimits(F_VECTOR4& limits) const;
  int32_t getJogOffset(float& offset) const;
  int32_t getADMJogOffset(float& offset) const;
  int32_t getHomeAngleOffset(F_VECTOR2& offsets, int index) const;  // {elevation, azimuth}; index 0
  int32_t getHomePosition(POLAR_REF* positions, int& count) const;  // count in: room; out: 3
  int32_t getHomePosition(POLAR_REF& position, int index) const;    // index 0..2
  int32_t getBBCaliParam(float* six) const;  // {reference 0, coefficient 0, ..., coefficient 2}
  int32_t getOpticalRefParameters(float* eight) const;
  int32_t getCalibrationFactors(float* factors, int& count) const;  // count in: room (>= 24)
  int32_t getModelParameters(float* forty) const;                   // the whole array
  int32_t getQVCCompSlopeValues(bool& on, float& slope1, float& slope2) const;
  int32_t getCTE(float& cte) const;
  int32_t getT2V(float& t2v) const;
  int32_t getLevelLmts(F_VECTOR2& limits) const;
  int32_t getPosCriteria(F_VECTOR2& criteria) const;
  int32_t getResetDistance(float* three, int& count) const;         // count out: 3
  int32_t getTrackThreshold(float& threshold) const;
  int32_t getQVCTolerance(float* seven) const;
  int32_t getSVBirdbathOffset(float& offset) const;
  int32_t getVirtualLLevelOffset(double* two) const;
  // The bird-bath update switch: read from the file's "BirdbathCalibUpdate" at OpenFile, then
  // held in memory (setBirdbathCalibUpdateFlag does not rewrite the file).
  bool getBirdbathCalibUpdateFlag() const;
  bool isADMSplineFilePresent() const;

  // ADM.
  int32_t getADMPiecewisePolyfitSize(int& segments) const;
  int32_t getADMPiecewisePolyfitFactors(float* breakpoints /* n + 1 */, float* coefs /* 4n */) const;
  int32_t getADMTempThreshold(float& value) const;
  int32_t getADMThermRateBK(float& value) const;
  int32_t getThermalFactors(float& a, float& b) const;
  int32_t getADMIntensityParam(float* params /* kMaxAdmTable */, int& count) const;
  int32_t getADMDistParam(float* params /* kMaxAdmTable */, int& count) const;
  int32_t getADMLinearParam(float& a, float& b) const;
  int32_t getADMRotCoefs(float* coefs /* kMaxAdmTable */, int& count) const;
  int32_t getADMMaxWaitTime(float& ms) const;
  int32_t getIntnBreakpts(float& low, float& high) const;
  int32_t getADMRefCriteria(float& tracking, float& idle) const;
  int32_t getAdmTargetOffset(float& offset) const;
  int32_t getAdmUserParam(float* four) const;  // {offset mm, scale, reserved, ABC offset mm}
  int32_t getADMLinearCoefs(float* three) const;
  int32_t getABCInitialOffset(float& offset) const;

  // Encoder, level and photo-sensor tables.
  int32_t getElParamSize(int& harmonics) const;
  int32_t getElParam(float* params /* 2n */) const;
  int32_t getAzParamSize(int& harmonics) const;
  int32_t getAzParam(float* params /* 2n */) const;
  int32_t getLevelXParamSize(int& points) const;
  int32_t getLevelXParam(float* head /* n + 3 */, float* corrections /* n */) const;
  int32_t getPhotoFactor(F_VECTOR2& factors) const;     // beam-correction factors kx, ky
  int32_t getPhotoFactors(F_VECTOR4& factors) const;    // PSD gains x, y and offsets x, y (mm)
  int32_t getMaxPhotoIntensity(F_VECTOR4& intensity) const;

  // Servo-loop blocks: kPidBlocksPerKind blocks per kind 1..kMaxPidKind.
  int32_t GetSystemParams(PIDBLK* blocks, int kind) const;
  int32_t SetSystemParams(const PIDBLK* blocks, int kind, const std::filesystem::path& folder,
                          int trackerType);

  // Updates: each rewrites "%d.prm" atomically (20 for a null or non-finite argument).
  int32_t updateQvc(const float* values, int count);  // count 6: factors 6, 23, 3, 4, 5, 2
  int32_t updateOnePointQVC(const float* twoDegrees); // factors 6 and 23 := values / 57.29577951308
  int32_t setQVCCompSlopeValues(bool on, float slope1, float slope2);
  int32_t updateBirdBathCalib(float value, int position);      // 0: factor 14 := value; 1, 2: home distance += value
  int32_t updateBirdBathCalibTemp(float value, int position);  // bird-bath reference of the position := value
  int32_t setHomeAngleOffset(float elevation, float azimuth, int index);
  int32_t updateADMDistParam(const float* params);             // as many values as stored
  int32_t updateAdmUserParam(const float* four);
  int32_t setSVBirdbathOffset(float offset);
  int32_t setBirdbathCalibUpdateFlag(bool on);  // 310 before OpenFile

 private:
  using Store = tvntracker::detail::Store;
  template <class Fn> int32_t read(Fn&& fn) const;
  int32_t copyFixed(const char* key, float* out, int count) const;
  int32_t commit(const Store& changed);  // writes and swaps in; caller holds the lock

  mutable std::mutex m_lock;
  std::unique_ptr<Store> m_store;  // null until OpenFile succeeds
  std::unique_ptr<Store> m_ini;    // null until ReadNewIniFile or SetPsdGainParams
  std::filesystem::path m_file;
  bool m_splinePresent = false;
  bool m_birdbathUpdate = false;
};
