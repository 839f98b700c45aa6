/*
 * Holds a tracker's settings and its latest records so that they can be changed and read while
 * frames are processed. Setters check their input and edit the shared settings through change(),
 * which raises a version number; frameSettings() refreshes its own copy when that number has
 * moved, so a frame works on one consistent set. Records, raw data, the noted distance and values
 * kept outside the settings are guarded by separate locks, while most ADM parameters go straight
 * to m_adm. A distance reset depends on an earlier noteDistance() call, because the correction is
 * worked out from the distance noted there.
 */
#include "TVNTracker/Tracker.h"

#include <algorithm>
#include <cmath>

#include "TVNTracker/TrackerErrors.h"
#include "KeyValueFile.h"
#include "PrmSchema.h"

using namespace tvntracker;

namespace {
bool Finite(float v) { return std::isfinite(v); }
// An empty range counts as finite, which lets CheckTable accept a count of 0. The pointer itself
// is not tested here, so callers that receive one check it for null first.
bool AllFinite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}
} // namespace

CTracker::CTracker(TrackerFamily family) : m_family(family) {
  m_settings.angles.family = family;
}

CTracker::~CTracker() = default;

// Runs fn on the shared settings under the lock and raises the version when fn returns TVN_OK. An
// fn that fails must leave the settings as they were: a partial edit would not be announced, yet
// it would slip into the next copy. Since the lock is held throughout, fn must not call change()
// or another method that takes m_settingsLock.
template <class Fn>
int CTracker::change(Fn&& fn) {
  std::lock_guard lock(m_settingsLock);
  const int rc = fn(m_settings);
  if (rc == TVNSVII::TVN_OK) m_settingsVersion.fetch_add(1, std::memory_order_release);
  return rc;
}

// Gives the frame code its own copy of the settings. The copy and its version are compared and
// returned without a lock, so calls must come from one thread, and a later call may overwrite what
// the returned reference shows.
const CTracker::Settings& CTracker::frameSettings() {
  const uint64_t version = m_settingsVersion.load(std::memory_order_acquire);
  // While nothing has changed, a frame pays for one atomic load and takes no lock.
  if (version != m_frameVersion) {
    std::lock_guard lock(m_settingsLock);
    m_frameSettings = m_settings;
    // The version is read again under the lock because a change may have landed since the first
    // load. If that load gave 5 and a setter then made it 6, the copy already holds change 6 and
    // is marked so; storing 5 would force a needless second copy. Relaxed order is enough here, as
    // the lock does the ordering.
    m_frameVersion = m_settingsVersion.load(std::memory_order_relaxed);
  }
  return m_frameSettings;
}

// ---------------------------------------------------------------------------------------------
// Virtual operations

int CTracker::CalibrationProcedure(float* d, double* h, double* v, float* c, bool /*face*/) {
  if (d == nullptr || h == nullptr || v == nullptr || c == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  V7Calibration(*d, *h, *v, c);
  return TVNSVII::TVN_OK;
}

// Clears the records and the distance error latch but leaves the settings and the trend count
// alone. Each lock is released before the next is taken, so no lock order has to be kept.
int CTracker::InitTrackerData() {
  {
    std::lock_guard lock(m_rawLock);
    m_raw = REALTIME_RAWINFO{};
  }
  {
    std::lock_guard lock(m_recordLock);
    m_record = REALTIME_INFO{};
    m_internal = REALTIMEINFOINTERNAL{};
  }
  m_distanceErrorLatch = false;
  return TVNSVII::TVN_OK;
}

// Reports a size and allocates nothing. Settings count twice because the shared set and the frame
// copy both exist; heap memory owned by members is not included.
int CTracker::MemAlloc(int* bytes) {
  if (bytes == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  *bytes = static_cast<int>(sizeof(Settings) * 2 + sizeof(m_raw) + sizeof(m_record) + sizeof(m_internal));
  return TVNSVII::TVN_OK;
}

int CTracker::CreateTracker(int& family) {
  family = static_cast<int>(m_family);
  return TVNSVII::TVN_OK;
}

// Resets the records in the same way as InitTrackerData; the object itself lives on and keeps its
// settings.
int CTracker::Destroy() { return InitTrackerData(); }

int16_t CTracker::getModelName(wchar_t* /*name*/) { return 1; }

bool CTracker::IsADMModuleAvailable() { return true; }

int CTracker::GetThermalStatus() { return m_adm.getThermalStatus(); }

// Takes degrees and stores radians, so 0.01 degrees becomes about 0.000175. updateQvc writes the
// same two factors without converting, so its callers must pass them in the stored unit.
int CTracker::UpdateOnePointQVC(const float* twoDegrees) {
  if (twoDegrees == nullptr || !AllFinite(twoDegrees, 2)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return change([&](Settings& s) {
    s.angles.c[6] = static_cast<float>(twoDegrees[0] / kDegPerRad);
    s.angles.c[23] = static_cast<float>(twoDegrees[1] / kDegPerRad);
    return TVNSVII::TVN_OK;
  });
}

int CTracker::UpdateBirdBathCalib(float value) {
  if (!Finite(value)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return change([&](Settings& s) { s.angles.c[14] = value; return TVNSVII::TVN_OK; });
}

int CTracker::GetRefIndex() { return 0; }

// ---------------------------------------------------------------------------------------------
// Records

int CTracker::getRealtimeData(REALTIME_INFO& record) const {
  std::lock_guard lock(m_recordLock);
  record = m_record;
  return TVNSVII::TVN_OK;
}

int CTracker::getRealtimeDataInternal(REALTIMEINFOINTERNAL& record) const {
  std::lock_guard lock(m_recordLock);
  record = m_internal;
  return TVNSVII::TVN_OK;
}

int CTracker::getRealtimeRawData(REALTIME_RAWINFO& record) const {
  std::lock_guard lock(m_rawLock);
  record = m_raw;
  return TVNSVII::TVN_OK;
}

// The raw data has its own lock, so a reader copying it does not hold up the publishing of the
// other records.
void CTracker::publishRaw(const REALTIME_RAWINFO& raw) {
  std::lock_guard lock(m_rawLock);
  m_raw = raw;
}

// Both records are replaced under one lock, so a reader cannot get a half-written one. The two
// getters lock separately, though: a publish between them gives one record from the older frame
// and one from the newer.
void CTracker::publishRecords(const REALTIME_INFO& record, const REALTIMEINFOINTERNAL& internal) {
  std::lock_guard lock(m_recordLock);
  m_record = record;
  m_internal = internal;
}

// The latch is sticky: for the inputs true, false, false it returns true three times. It falls
// back to false through resetDistanceError or InitTrackerData.
bool CTracker::latchDistanceError(bool pathError) {
  if (pathError) m_distanceErrorLatch.store(true, std::memory_order_relaxed);
  return m_distanceErrorLatch.load(std::memory_order_relaxed);
}

void CTracker::resetDistanceError() { m_distanceErrorLatch.store(false, std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------
// Trend window

void CTracker::countTrendFrame() {
  // Once the window is full, neither the group count nor the frame count moves any more.
  if (m_trendGroups.load(std::memory_order_relaxed) >= kTrendWindowFull) return;
  if (++m_trendFrames >= kTrendGroupFrames) {
    // The frame count restarts with each completed group, so m_trendGroups grows by one per
    // kTrendGroupFrames calls.
    m_trendFrames = 0;
    m_trendGroups.fetch_add(1, std::memory_order_relaxed);
  }
}

int CTracker::getCurrentTrendWindowSize() const { return m_trendGroups.load(std::memory_order_relaxed); }

int CTracker::initializeORTrendBuffers(const double* times, const double* meanA, const double* meanC,
                                       const double* meanB, const int* flags, int points, int groups) {
  if (times == nullptr || meanA == nullptr || meanC == nullptr || meanB == nullptr || flags == nullptr)
    return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  if (points < 0 || groups < 0 || groups > kTrendWindowFull) return TVNSVII::TVN_ERR_PARAMETER_INVALID;
  int current = m_trendGroups.load(std::memory_order_relaxed);
  // Raises the group count to groups but never lowers it: 3 with groups = 8 becomes 8, while 10
  // stays 10. A failed exchange reloads current, so the loop also ends when another thread has
  // already reached the target.
  while (current < groups && !m_trendGroups.compare_exchange_weak(current, groups)) {}
  return TVNSVII::TVN_OK;
}

int CTracker::disableTrendComp(bool off) {
  return change([&](Settings& s) { s.trendCompOff = off; return TVNSVII::TVN_OK; });
}

// Unlike disableTrendComp, this leaves the settings and their version untouched, so it causes no
// new frame copy.
int CTracker::setORTrendComp(bool on) {
  std::lock_guard lock(m_keptLock);
  m_orTrendComp = on;
  return TVNSVII::TVN_OK;
}

int CTracker::setThermalComp(bool on) {
  m_adm.setThermalComp(on);
  return TVNSVII::TVN_OK;
}

// ---------------------------------------------------------------------------------------------
// Model set-up

int CTracker::SetCte(float cte) {
  if (!Finite(cte)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_keptLock);
  m_cte = cte;
  return TVNSVII::TVN_OK;
}

// Both slopes are checked before either is stored, so a refused call keeps the old pair whole.
int CTracker::setQVCCompSlopeValues(float slope1, float slope2) {
  if (!Finite(slope1) || !Finite(slope2)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_keptLock);
  m_qvcSlope[0] = slope1;
  m_qvcSlope[1] = slope2;
  return TVNSVII::TVN_OK;
}

int CTracker::resetQVCCompSlopeValues(bool /*on*/) {
  std::lock_guard lock(m_keptLock);
  m_qvcSlope[0] = m_qvcSlope[1] = 0.0f;
  return TVNSVII::TVN_OK;
}

int CTracker::loadADM2DCompPrm(const std::filesystem::path& file, float& cutoffIntensity) {
  detail::Store store;
  const int32_t rc = detail::ReadKeyValueFile(file, detail::kAdm2DMagic, detail::Adm2DSchema(), store);
  if (rc != TVNSVII::TVN_OK) return rc;
  // The schema marks both keys as required with one value each, and at() and [0] rely on that.
  const float cutoff = store.numbers.at("CutoffIntensity")[0];
  const float lowLimit = store.numbers.at("IntensityLowLimit")[0];
  // Written as a negated range so that NaN is refused too, since comparisons with NaN are false.
  // The test comes before any output, so a bad file changes neither m_adm nor cutoffIntensity.
  if (!(cutoff >= 0.0f && cutoff <= 1.0f)) return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
  m_adm.set2DMappingIntensityLowLimit(lowLimit);
  cutoffIntensity = cutoff;
  return TVNSVII::TVN_OK;
}

// Replaces the first count factors and puts the others back to their values from the parameter
// file. With count = 10, c[0] to c[9] come from the caller and the rest from the file, which
// discards earlier edits there, such as the one UpdateBirdBathCalib makes to c[14]. Such updates
// therefore have to follow this call.
int CTracker::setCalibFactors(const float* factors, int count) {
  if (factors == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  if (count < 1 || count > kModelParameterCount) return TVNSVII::TVN_ERR_PARAMETER_INVALID;
  if (!AllFinite(factors, count)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  float all[kModelParameterCount] = {};
  const bool fromFile = m_prm.getModelParameters(all) == TVNSVII::TVN_OK;
  return change([&](Settings& s) {
    // If the file values could not be read, the factors beyond count keep their current values
    // instead of turning into zeros.
    if (fromFile) std::copy_n(all, kModelParameterCount, s.angles.c);
    std::copy_n(factors, count, s.angles.c);
    return TVNSVII::TVN_OK;
  });
}

int CTracker::setHomeOffset(const F_VECTOR2& offsets) {
  if (!AllFinite(offsets.v, 2)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return change([&](Settings& s) {
    s.angles.elevationOffset = offsets.v[0];
    s.angles.azimuthOffset = offsets.v[1];
    return TVNSVII::TVN_OK;
  });
}

int CTracker::resetBBDistance(float distance) {
  if (!Finite(distance)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return change([&](Settings& s) { s.fallbackDistance = distance; return TVNSVII::TVN_OK; });
}

// Nothing is checked here: the result of setFactors passes through change(), so a refusal reaches
// the caller and the version stays put.
int CTracker::setPhotoFactors(const F_VECTOR4& factors) {
  return change([&](Settings& s) { return s.photo.setFactors(factors); });
}

int CTracker::setPhotoFactor(const F_VECTOR2& factors) {
  if (!AllFinite(factors.v, 2)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return change([&](Settings& s) {
    s.angles.kx = factors.v[0];
    s.angles.ky = factors.v[1];
    return TVNSVII::TVN_OK;
  });
}

// Judging the pointer and the harmonic count is left to setParams, whose error code is returned as
// it is.
int CTracker::updateElParam(const float* table, int harmonics) {
  return change([&](Settings& s) { return s.angles.elevation.setParams(table, harmonics); });
}

int CTracker::updateAzParam(const float* table, int harmonics) {
  return change([&](Settings& s) { return s.angles.azimuth.setParams(table, harmonics); });
}

int CTracker::updateLevelXParam(const float* head, const float* corrections, int points) {
  return change([&](Settings& s) { return s.level.setParams(head, corrections, points); });
}

int CTracker::updateQvc(const float* six) {
  // The target index for each input, which is not in rising order: six[0] goes to c[6], six[1] to
  // c[23] and six[5] to c[2].
  static constexpr int kFactors[6] = {6, 23, 3, 4, 5, 2};
  if (six == nullptr || !AllFinite(six, 6)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return change([&](Settings& s) {
    for (int i = 0; i < 6; ++i) s.angles.c[kFactors[i]] = six[i];
    return TVNSVII::TVN_OK;
  });
}

int CTracker::setOpticalRefParameters(const float* eight) {
  // m_adm has to accept the array before eight[4] is read, so a refused set does not leave its
  // drift factor in the settings.
  if (const int rc = m_adm.setOpticalRefParameters(eight); rc != TVNSVII::TVN_OK) return rc;
  return change([&](Settings& s) { s.driftFactor = eight[4]; return TVNSVII::TVN_OK; });
}

int CTracker::setGeometricCorrectionOff(bool off) {
  return change([&](Settings& s) { s.angles.geometricCorrectionOff = off; return TVNSVII::TVN_OK; });
}

// ---------------------------------------------------------------------------------------------
// ADM parameters

int CTracker::setABCInitialOffset(float offset) { return m_adm.setABCInitialOffset(offset); }
// These setters hand the value to m_adm and return its answer. The settings version does not move,
// so the frame copy says nothing about them.
int CTracker::setABCOffset(float offset) { return m_adm.setABCOffset(offset); }
int CTracker::setSMRADMOffset(float offset) { return m_adm.setSMROffset(offset); }
int CTracker::setADMCutoffIntensity(float cutoff) { return m_adm.setCutoffIntensity(cutoff); }
int CTracker::setBBTOffset(float offset) { return m_adm.setBBTOffset(offset); }

int CTracker::setAccADMOffset(float offset) {
  if (!Finite(offset)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_keptLock);
  m_accAdmOffset = offset;
  return TVNSVII::TVN_OK;
}

// Values of the ADM's own controller-side compensation: checked, then kept for readers; a
// refused value leaves the one before.
namespace {
// A count of 0 is valid and empties the stored table, but the pointer must still not be null.
int CheckTable(const float* params, int count) {
  if (params == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  if (count < 0 || count > CPrmManager::kMaxAdmTable) return TVNSVII::TVN_ERR_PARAMETER_INVALID;
  return AllFinite(params, count) ? TVNSVII::TVN_OK : TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
}
} // namespace

int CTracker::setMaxWaitTime(float ms) {
  // Zero is allowed; negative and non-finite times are refused.
  if (!Finite(ms) || ms < 0.0f) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_keptLock);
  m_admValues.maxWaitTime = ms;
  return TVNSVII::TVN_OK;
}
int CTracker::setTempThreshold(float v) {
  if (!Finite(v)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_keptLock);
  m_admValues.tempThreshold = v;
  return TVNSVII::TVN_OK;
}
int CTracker::setThermRateBK(float v) {
  if (!Finite(v)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_keptLock);
  m_admValues.thermRateBK = v;
  return TVNSVII::TVN_OK;
}

int CTracker::setADMDistParam(const float* p, int count) {
  // Using the code as a condition relies on TVN_OK being 0.
  if (const int rc = CheckTable(p, count)) return rc;
  std::lock_guard lock(m_keptLock);
  // assign copies the values, so the caller's array need not outlive the call.
  m_admValues.distParam.assign(p, p + count);
  return TVNSVII::TVN_OK;
}
int CTracker::setADMIntensityParam(const float* p, int count) {
  if (const int rc = CheckTable(p, count)) return rc;
  std::lock_guard lock(m_keptLock);
  m_admValues.intensityParam.assign(p, p + count);
  return TVNSVII::TVN_OK;
}
int CTracker::setADMRotCoefs(const float* p, int count) {
  if (const int rc = CheckTable(p, count)) return rc;
  std::lock_guard lock(m_keptLock);
  m_admValues.rotCoefs.assign(p, p + count);
  return TVNSVII::TVN_OK;
}

namespace {
// Checks both values before locking and stores them under one lock, so getAdmValues cannot return
// a new first value with an old second one. The array reference makes the compiler reject anything
// but two floats.
int KeepPair(std::mutex& lock, float (&kept)[2], float a, float b) {
  if (!Finite(a) || !Finite(b)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard guard(lock);
  kept[0] = a;
  kept[1] = b;
  return TVNSVII::TVN_OK;
}
} // namespace

int CTracker::setADMLinearParam(float a, float b) { return KeepPair(m_keptLock, m_admValues.linearParam, a, b); }
int CTracker::setIntnBreakpts(float lo, float hi) { return KeepPair(m_keptLock, m_admValues.intnBreakpts, lo, hi); }
int CTracker::setThermalFactors(float a, float b) { return KeepPair(m_keptLock, m_admValues.thermalFactors, a, b); }

// n segments need n + 1 breakpoints and 4n coefficients, so 3 segments read 4 and 12 values. With
// 0 segments the stored fit is cleared and both pointers may be null.
int CTracker::setADMPiecewisePolyfitFactors(int& segments, const float* breakpoints, const float* coefs) {
  if (segments < 0 || segments > CPrmManager::kMaxPolyfitSegments) return TVNSVII::TVN_ERR_PARAMETER_INVALID;
  if (segments > 0) {
    if (breakpoints == nullptr || coefs == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (!AllFinite(breakpoints, segments + 1) || !AllFinite(coefs, 4 * segments)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  }
  std::lock_guard lock(m_keptLock);
  m_admValues.polyfitSegments = segments;
  // The condition is needed for 0 segments, where segments + 1 would read one value from a pointer
  // that may be null.
  m_admValues.polyfitBreakpoints.assign(breakpoints, breakpoints + (segments > 0 ? segments + 1 : 0));
  m_admValues.polyfitCoefs.assign(coefs, coefs + 4 * segments);
  return TVNSVII::TVN_OK;
}

// Returns a copy, vectors included, so the caller can use it without a lock while setters go on.
CTracker::AdmValues CTracker::getAdmValues() const {
  std::lock_guard lock(m_keptLock);
  return m_admValues;
}

int CTracker::AdmBirdbathCalibSwitch(bool on) {
  std::lock_guard lock(m_keptLock);
  m_birdbathCalib = on;
  return TVNSVII::TVN_OK;
}

// ---------------------------------------------------------------------------------------------
// Distance

int CTracker::ResetDistance(float distance, bool /*atBirdBath*/) {
  // The negated comparison refuses zero and negative distances.
  if (!Finite(distance) || !(distance > 0.0f)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  NotedDistance last;
  {
    std::lock_guard lock(m_notedLock);
    // The noted values are copied out and the lock released before change() takes the settings
    // lock, so the two are not held together.
    last = m_noted;
  }
  // Before a positive distance has been noted there is nothing to measure the error against, so
  // the reset is refused.
  if (!std::isfinite(last.published) || !(last.published > 0.0)) return TVNSVII::TVN_ERR_PARAMETER_INVALID;
  // The corrections after the addition shift the distance by the same amount at the same
  // head position, so moving the addition by the published error lands on `distance`.
  return change([&](Settings& s) {
    // With 10 added, 2000.3 published and 2000 wanted, the new addition is 10 - 0.3 = 9.7. It
    // replaces the former correction instead of being summed with it. The ABC offset and the flag
    // are set in the same change, so a frame sees all three or none.
    s.resetCorrection = last.added + (distance - last.published);
    s.resetAbcOffset = last.abcOffset;
    s.resetInEffect = true;
    return TVNSVII::TVN_OK;
  });
}

// The three values must come from the same frame, because ResetDistance combines them; one lock
// keeps them together.
void CTracker::noteDistance(double published, double added, float abcOffset) {
  std::lock_guard lock(m_notedLock);
  m_noted = {published, added, abcOffset};
}

int CTracker::setResetDistanceAmbient(float t, float p, float h) {
  if (!Finite(t) || !Finite(p) || !Finite(h)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_keptLock);
  m_resetAmbient[0] = t;
  m_resetAmbient[1] = p;
  m_resetAmbient[2] = h;
  return TVNSVII::TVN_OK;
}

// Reads the shared settings, so a new correction shows here even before a frame has picked it up.
int CTracker::getResetDistance(double& correction) const {
  std::lock_guard lock(m_settingsLock);
  correction = m_settings.resetCorrection;
  return TVNSVII::TVN_OK;
}

// ---------------------------------------------------------------------------------------------
// Virtual level

int CTracker::SetVirtualLevelMtx(int /*mode*/, const double* matrix9) {
  // All nine elements are checked before any is stored, so a bad matrix leaves the old one whole.
  if (matrix9 == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(matrix9[i])) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return change([&](Settings& s) {
    std::copy_n(matrix9, 9, s.levelMatrix);
    return TVNSVII::TVN_OK;
  });
}

// Switches the flag and leaves the matrix alone, so the matrix can be set before or after this
// call.
int CTracker::applyVirtualLevel(bool on) {
  return change([&](Settings& s) { s.virtualLevelOn = on; return TVNSVII::TVN_OK; });
}

// ---------------------------------------------------------------------------------------------
// Angles

float CTracker::getAzCalib(float raw) const {
  // Applies the encoder table alone; the home offset is not subtracted. The shared settings are
  // read under the lock because the frame copy is refreshed without one that other threads could
  // share.
  std::lock_guard lock(m_settingsLock);
  return static_cast<float>(m_settings.angles.azimuth.calibrate(raw));
}

float CTracker::getElCalib(float raw) const {
  std::lock_guard lock(m_settingsLock);
  return static_cast<float>(m_settings.angles.elevation.calibrate(raw));
}

int CTracker::GetRawAngles(double& elevation, double& azimuth, float distance) const {
  // Both angles are degrees, going in as true values and coming out as raw readings. On an error
  // they are left unchanged.
  if (!std::isfinite(elevation) || !std::isfinite(azimuth) || !Finite(distance) || !(distance > 0.0f))
    return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  AngleModel model;
  {
    std::lock_guard lock(m_settingsLock);
    // Copying the model lets the inversion run without holding up setters.
    model = m_settings.angles;
  }
  double v = 0.0, h = 0.0, d = 0.0;
  // An intensity of 1 with x and y at 0 stands for a centred beam, so the sensor position adds no
  // offset.
  InverseCorrections(model, elevation * kRadPerDeg, azimuth * kRadPerDeg, distance, 1.0f, 0.0f,
                     0.0f, v, h, d);
  // The offset goes on before the table is inverted, the reverse of the measuring order: 10
  // degrees with an offset of 0.2 looks up 10.2.
  elevation = model.elevation.inverse(v * kDegPerRad + model.elevationOffset);
  azimuth = model.azimuth.inverse(h * kDegPerRad + model.azimuthOffset);
  return TVNSVII::TVN_OK;
}

int CTracker::setDataFile(bool on, uint32_t /*intervalMs*/, bool /*flag*/) {
  std::lock_guard lock(m_keptLock);
  m_dataFile = on;
  return TVNSVII::TVN_OK;
}
