#include "TVNTracker/AdmModule.h"

#include <cmath>
#include <limits>
#include <string>

#include "AdmFlyFile.h"
#include "TVNTracker/PrmManager.h"
#include "TVNTracker/TrackerErrors.h"

using namespace tvntracker;

void CADMModule::setRawData(const ADM_RAWINFO* raw, int targetStatus, bool opticalReference,
                            unsigned char /*scanState*/) {
  if (raw == nullptr) return;
  std::lock_guard lock(m_lock);
  ADM_INFO info{};
  const bool readable = std::isfinite(raw->distance) && std::isfinite(raw->status);
  const double d = readable ? m_scale * static_cast<double>(raw->distance) + m_offset - m_abc
                            : std::numeric_limits<double>::quiet_NaN();
  info.distance = d;
  info.intensity = raw->intensity;
  info.distanceF = static_cast<float>(d);
  info.rawDistance = raw->distance;
  info.temperature = raw->temperature;
  info.status = raw->status;
  info.abcOffset = m_abc;
  info.timeStamp = raw->timeStamp;
  info.targetStatus = static_cast<uint32_t>(targetStatus);
  info.lowIntensity = !(raw->intensity >= m_cutoff);
  info.outOfRange = readable && !(d > 0.0 && d <= kMaxDistanceMm);
  info.invalid = !readable;
  info.opticalReference = opticalReference;
  info.cutoffIntensity = m_cutoff;
  if (opticalReference && readable) {
    m_orLength = static_cast<float>(d);
    m_orOffset = static_cast<float>(d - m_opticalRef[0]);
  }
  if (m_flyDisabledFor > 0) --m_flyDisabledFor;
  m_info = info;
}

int CADMModule::getADMInfo(ADM_INFO& info) const {
  std::lock_guard lock(m_lock);
  info = m_info;
  return 0;
}

int CADMModule::getADMInfoInternal(TVNSVII::REALTIMEINFOINTERNAL& internal) const {
  std::lock_guard lock(m_lock);
  internal.timeStamp = m_info.timeStamp;
  internal.modelValue[0] = m_info.distanceF;
  internal.modelValue[1] = m_info.intensity;
  internal.modelValue[2] = m_info.rawDistance;
  internal.modelValue[3] = m_info.temperature;
  internal.modelValue[4] = m_info.status;
  internal.modelValue[5] = m_info.abcOffset;
  internal.modelValue[6] = m_info.lowIntensity | (m_info.outOfRange << 1) | (m_info.invalid << 2);
  return 0;
}

int CADMModule::getOpticalRefRealTimeOffset(float& v) const { std::lock_guard l(m_lock); v = m_orOffset; return 0; }
int CADMModule::getOpticalRefRealTimeLength(float& v) const { std::lock_guard l(m_lock); v = m_orLength; return 0; }
int CADMModule::getOpticalRefTrendCoef0(float& v) const { std::lock_guard l(m_lock); v = m_opticalRef[2]; return 0; }
int CADMModule::getOpticalRefTrendCoef1(float& v) const { std::lock_guard l(m_lock); v = m_opticalRef[3]; return 0; }

void CADMModule::SetParamsLoadedFromPRMFileFlag(bool loaded) {
  float user[4] = {};
  float abc = 0.0f;
  const bool fromFile = loaded && m_prm != nullptr && m_prm->getAdmUserParam(user) == TVNSVII::TVN_OK &&
                        m_prm->getABCInitialOffset(abc) == TVNSVII::TVN_OK && user[1] != 0.0f;
  std::lock_guard lock(m_lock);
  m_loaded = loaded;
  if (fromFile) {
    m_offset = user[0];
    m_scale = user[1];
    m_abcInitial = m_abc = abc;
  }
}

bool CADMModule::paramsLoadedFromPrmFile() const { std::lock_guard l(m_lock); return m_loaded; }

int CADMModule::setLinearFactors(float scale, float offset) {
  if (!std::isfinite(scale) || !std::isfinite(offset) || scale == 0.0f) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  m_scale = scale;
  m_offset = offset;
  return 0;
}

int CADMModule::setABCInitialOffset(float offset) {
  if (!std::isfinite(offset)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  m_abcInitial = m_abc = offset;
  return 0;
}

int CADMModule::setABCOffset(float offset) {
  if (!std::isfinite(offset)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  m_abc = offset;
  return 0;
}

float CADMModule::getABCOffset() const { std::lock_guard l(m_lock); return m_abc; }

int CADMModule::setBBTOffset(float offset) {
  if (!std::isfinite(offset)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  m_bbt = offset;
  return 0;
}

int CADMModule::setCutoffIntensity(float cutoff) {
  if (!std::isfinite(cutoff)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  m_cutoff = cutoff;
  return 0;
}

int CADMModule::setSMROffset(float offset) {
  if (!std::isfinite(offset)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  m_smr = offset;
  return 0;
}

double CADMModule::getSMROffset() const { std::lock_guard l(m_lock); return m_smr; }

int CADMModule::setOpticalRefParameters(const float* eight) {
  if (eight == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  for (int i = 0; i < 8; ++i)
    if (!std::isfinite(eight[i])) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  for (int i = 0; i < 8; ++i) m_opticalRef[i] = eight[i];
  return 0;
}

float CADMModule::get2DMappingIntensityLowLimit() const { std::lock_guard l(m_lock); return m_lowLimit; }

int CADMModule::set2DMappingIntensityLowLimit(float limit) {
  if (!std::isfinite(limit)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  m_lowLimit = limit;
  return 0;
}

int CADMModule::getThermalStatus() const { return 0; }
int CADMModule::getThermalCompStage() const { std::lock_guard l(m_lock); return m_thermalComp ? 2 : 0; }
void CADMModule::setThermalComp(bool on) { std::lock_guard l(m_lock); m_thermalComp = on; }

int CADMModule::AdmFlyInit(const std::filesystem::path& xmlFile) {
  tvntracker::detail::AdmFlySettings settings;
  const int rc = tvntracker::detail::ReadAdmFlyFile(xmlFile, settings);
  if (rc != TVNSVII::TVN_OK) return rc;
  std::lock_guard lock(m_lock);
  m_flyEnabled = settings.enabled;
  m_flyWindow = settings.window;
  m_flyDisabledFor = 0;
  return 0;
}

int CADMModule::AdmFlyDisable(int samples) {
  std::lock_guard lock(m_lock);
  if (samples < 0) m_flyEnabled = false;
  else m_flyDisabledFor = samples;
  return 0;
}

int CADMModule::AdmFlyPurge() { return 0; }

bool CADMModule::admFlyEnabled() const {
  std::lock_guard lock(m_lock);
  return m_flyEnabled && m_flyDisabledFor == 0;
}
