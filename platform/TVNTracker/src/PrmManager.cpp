/*
 * Keeps the tracker's parameter file and its settings file in memory and serves single values,
 * tables and servo blocks from them under one lock. ReadNewIniFile takes the serial number from
 * the settings file and opens the parameter file named after it; OpenFile can also be called
 * directly. Until a parameter file is open, the getters that read it return an error code. Most
 * updates follow one path: check the input, copy the store, change the copy, write it to disk and
 * only then replace the store, so memory never runs ahead of the file.
 */
#include "TVNTracker/PrmManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "KeyValueFile.h"
#include "PrmSchema.h"
#include "TVNTracker/TrackerErrors.h"

using namespace tvntracker;
using tvntracker::detail::Store;

namespace {

constexpr double kDegPerRad = 57.29577951308;
constexpr const char* kIniName = "ralvoon.ini";
// Key in the texts map for the settings file's raw first line, which is not in key = value form
// and so is kept beside the parsed keys.
constexpr const char* kFirstRecordKey = "FirstRecord";

// Gives null for an absent key, which GetSystemParams relies on for servo blocks that were never
// stored. The pointer refers into the store, so use it only while the lock is held.
const std::vector<float>* Find(const Store& s, std::string_view key) {
  const auto it = s.numbers.find(key);
  return it == s.numbers.end() ? nullptr : &it->second;
}

// Required keys are present once a file was read; the reference is safe for those.
const std::vector<float>& Values(const Store& s, std::string_view key) { return *Find(s, key); }

bool AllFinite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Tables keep their row count as the first float, so data starts at index 1.
int TableRows(const std::vector<float>& table) { return static_cast<int>(table[0]); }

// The first record of "ralvoon.ini": five integers, each followed by a tab; the fifth is the
// serial number. Returns the serial, or 0 when the record is malformed.
uint32_t ParseFirstRecord(std::string_view line) {
  long long values[5] = {};
  for (auto& v : values) {
    const auto tab = line.find('\t');
    // Each field needs its own closing tab, the fifth included, and an empty field is rejected.
    if (tab == std::string_view::npos || tab == 0) return 0;
    const auto field = line.substr(0, tab);
    const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    // The whole field must be consumed, so "12a" fails although from_chars reads 12 from it. A
    // record of 1, 0, 1, 0, 777 with its five tabs yields 777.
    if (ec != std::errc{} || ptr != field.data() + field.size()) return 0;
    line = line.substr(tab + 1);
  }
  // Zero doubles as the failure result, so it can't be accepted as a serial number.
  if (values[4] <= 0 || values[4] > 99999) return 0;
  return static_cast<uint32_t>(values[4]);
}

// The first record goes out as stored, because the key = value formatter can't express it. Both
// ways of creating the settings store set this key, which at() depends on.
std::string FormatIni(const Store& ini) {
  std::string text = ini.texts.at(kFirstRecordKey);
  text += "\n";
  // The rest uses the key = value form without a magic line.
  text += tvntracker::detail::FormatKeyValueText("", detail::IniSchema(), ini);
  return text;
}

// Stands in for a settings file that was not read, with the keys that the other methods look up
// without a check. Serial 777 gives the device number "SVII-777" and unit gains.
Store DefaultIni(uint32_t serial) {
  Store ini;
  ini.texts[kFirstRecordKey] = "1\t0\t1\t0\t" + std::to_string(serial) + "\t";
  ini.texts["DeviceNumber"] = "SVII-" + std::to_string(serial);
  ini.numbers["PSDGain"] = {1.0f, 1.0f, 1.0f};
  return ini;
}

} // namespace

// Constructor and destructor are defined here, where Store is a complete type, as destroying the
// unique_ptr members requires.
CPrmManager::CPrmManager() = default;
CPrmManager::~CPrmManager() = default;

// Runs fn with the lock held, so fn sees one consistent store even if another thread opens a file.
// References taken from the store must not leave fn.
template <class Fn>
int32_t CPrmManager::read(Fn&& fn) const {
  std::lock_guard lock(m_lock);
  if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  return fn(*m_store);
}

// Fetches a key that the schema requires; the key is not checked, so a name outside the schema
// would dereference null.
int32_t CPrmManager::copyFixed(const char* key, float* out, int count) const {
  if (out == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return read([&](const Store& s) {
    const auto& v = Values(s, key);
    // Copies the smaller of the stored size and count. A smaller count therefore reads a leading
    // part of the values, and a larger one leaves the rest of out unwritten.
    std::copy_n(v.begin(), std::min<std::size_t>(v.size(), static_cast<std::size_t>(count)), out);
    return TVNSVII::TVN_OK;
  });
}

// Last step of the update methods that change the opened file. The caller must already hold m_lock
// and have checked that a store exists, since neither is done here.
int32_t CPrmManager::commit(const Store& changed) {
  const std::string text =
      detail::FormatKeyValueText(detail::kPrmMagic, detail::PrmSchema(), changed);
  // The file is written before memory changes: if the write fails, the old values stay in use and
  // still match the old file.
  if (const int32_t rc = detail::WriteFileAtomically(m_file, text); rc != TVNSVII::TVN_OK) return rc;
  *m_store = changed;
  return TVNSVII::TVN_OK;
}

// ---------------------------------------------------------------------------------------------
// Files

int32_t CPrmManager::OpenFile(const std::filesystem::path& prmFile) {
  // Parsing and checks work on a local store without the lock, so a bad file leaves the open one
  // untouched and readers are not held up by disk access.
  Store parsed;
  const int32_t rc =
      detail::ReadKeyValueFile(prmFile, detail::kPrmMagic, detail::PrmSchema(), parsed);
  if (rc != TVNSVII::TVN_OK) return rc;
  const float serial = Values(parsed, "Serial")[0];
  // The serial later becomes an integer and part of a file name, so fractions such as 12.5 are
  // refused here. NaN passes both range tests but fails the floor comparison.
  if (serial < 1.0f || serial > 99999.0f || serial != std::floor(serial)) return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
  // The flag is copied out of the store because setBirdbathCalibUpdateFlag changes it in memory
  // only; opening a file resets it to the file's value.
  const bool birdbathUpdate = Values(parsed, "BirdbathCalibUpdate")[0] != 0.0f;
  // Store, path and flag change under one lock, so no reader can pair the new values with the old
  // path.
  std::lock_guard lock(m_lock);
  m_store = std::make_unique<Store>(std::move(parsed));
  m_file = prmFile;
  m_birdbathUpdate = birdbathUpdate;
  return TVNSVII::TVN_OK;
}

// Only the fact that a valid spline file exists is kept; the parsed values are dropped on return.
int32_t CPrmManager::OpenBSplineFile(const std::filesystem::path& splineFile) {
  Store parsed;
  int32_t rc =
      detail::ReadKeyValueFile(splineFile, detail::kSplineMagic, detail::SplineSchema(), parsed);
  // Knots and coefficients are separate tables, so the schema can't tie their row counts together.
  // The nominal file has 4 of each and passes; 4 against 3 would be a format error.
  if (rc == TVNSVII::TVN_OK && Values(parsed, "Knots")[0] != Values(parsed, "Coefficients")[0])
    rc = TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
  std::lock_guard lock(m_lock);
  // Set on failure too, so a failed open clears the result of an earlier success.
  m_splinePresent = rc == TVNSVII::TVN_OK;
  return rc;
}

int32_t CPrmManager::getFileName(std::filesystem::path& prmFile) const {
  std::lock_guard lock(m_lock);
  if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  prmFile = m_file;
  return TVNSVII::TVN_OK;
}

// Reads the settings file in two parts, the tab-separated first line and the key = value lines
// after it, then opens the matching parameter file from the same folder.
int32_t CPrmManager::ReadNewIniFile(const std::filesystem::path& folder) {
  std::string text;
  if (detail::ReadSmallFile(folder / kIniName, text) != TVNSVII::TVN_OK) return TVNSVII::TVN_ERR_SETTINGS_FILE_UNREADABLE;
  const auto eol = text.find('\n');
  // Without a line feed eol is npos, so the whole text counts as the first line and the rest is
  // empty.
  std::string_view first = std::string_view(text).substr(0, eol);
  // Drops the carriage return of a Windows line ending, which would otherwise be stored and
  // written back with the record.
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  const uint32_t serial = ParseFirstRecord(first);
  if (serial == 0) return TVNSVII::TVN_ERR_SETTINGS_FILE_UNREADABLE;
  Store ini;
  const std::string_view rest =
      eol == std::string::npos ? std::string_view{} : std::string_view(text).substr(eol + 1);
  if (detail::ParseKeyValueText(rest, "", detail::IniSchema(), ini) != TVNSVII::TVN_OK)
    return TVNSVII::TVN_ERR_SETTINGS_FILE_UNREADABLE;
  ini.texts[kFirstRecordKey] = std::string(first);
  // Called before the lock is taken because OpenFile locks m_lock itself. For serial 777 it opens
  // "777.prm"; if that fails, the previous settings stay in place.
  if (const int32_t rc = OpenFile(folder / (std::to_string(serial) + ".prm")); rc != TVNSVII::TVN_OK)
    return rc;
  std::lock_guard lock(m_lock);
  m_ini = std::make_unique<Store>(std::move(ini));
  return TVNSVII::TVN_OK;
}

// Changes memory only; UpdatePsdGainParamsInIniFile puts the gains on disk.
int32_t CPrmManager::SetPsdGainParams(float x, float y, float intensity) {
  const float gains[] = {x, y, intensity};
  if (!AllFinite(gains, 3)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  if (!m_ini) {
    // Without settings, defaults can still be built as long as an open parameter file supplies the
    // serial number.
    if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    m_ini = std::make_unique<Store>(
        DefaultIni(static_cast<uint32_t>(Values(*m_store, "Serial")[0])));
  }
  m_ini->numbers["PSDGain"] = {x, y, intensity};
  return TVNSVII::TVN_OK;
}

int32_t CPrmManager::GetPsdGainParams(F_VECTOR3& gains) const {
  std::lock_guard lock(m_lock);
  if (!m_ini) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  std::copy_n(Values(*m_ini, "PSDGain").begin(), 3, gains.v);
  return TVNSVII::TVN_OK;
}

// Writes all the settings, not just the gains, into the folder given, which need not be the one
// they were read from.
int32_t CPrmManager::UpdatePsdGainParamsInIniFile(const std::filesystem::path& folder) {
  std::lock_guard lock(m_lock);
  if (!m_ini) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  return detail::WriteFileAtomically(folder / kIniName, FormatIni(*m_ini));
}

int32_t CPrmManager::getDevNumber(wchar_t* text, std::size_t capacity) const {
  if (text == nullptr || capacity == 0) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  if (!m_ini) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  const std::string& number = m_ini->texts.at("DeviceNumber");
  // The capacity counts the terminating zero: "SVII-777" has 8 characters and needs 9. A short
  // buffer is refused rather than filled with a cut-off text.
  if (number.size() + 1 > capacity) return TVNSVII::TVN_ERR_PARAMETER_INVALID;
  // The device string is plain ASCII; anything else is shown as '?'.
  std::size_t i = 0;
  for (const char c : number) text[i++] = (c > 0 && c < 0x7f) ? static_cast<wchar_t>(c) : L'?';
  text[i] = L'\0';
  return TVNSVII::TVN_OK;
}

// Returns 0 when no file is open, which can't be confused with a real serial because OpenFile
// accepts none below 1.
uint32_t CPrmManager::getSerial() const {
  std::lock_guard lock(m_lock);
  return m_store ? static_cast<uint32_t>(Values(*m_store, "Serial")[0]) : 0u;
}

// ---------------------------------------------------------------------------------------------
// Start-up getters

int32_t CPrmManager::getTrackerSLimits(F_VECTOR4& l) const { return copyFixed("TrackerSLimits", l.v, 4); }
int32_t CPrmManager::getPntSLimits(F_VECTOR4& l) const { return copyFixed("PntSLimits", l.v, 4); }
int32_t CPrmManager::getJogOffset(float& o) const { return copyFixed("JogOffset", &o, 1); }
int32_t CPrmManager::getADMJogOffset(float& o) const { return copyFixed("ADMJogOffset", &o, 1); }

// One pair of offsets is stored, so 0 is the only valid index.
int32_t CPrmManager::getHomeAngleOffset(F_VECTOR2& offsets, int index) const {
  if (index != 0) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return copyFixed("HomeAngleOffset", offsets.v, 2);
}

int32_t CPrmManager::getHomePosition(POLAR_REF* positions, int& count) const {
  if (positions == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  // count is the buffer's capacity on entry and the number of positions on return. If it is too
  // small, it comes back with the size needed, so a caller can ask first and allocate afterwards.
  if (count < kHomePositionCount) {
    count = kHomePositionCount;
    return TVNSVII::TVN_ERR_PARAMETER_INVALID;
  }
  return read([&](const Store& s) {
    const auto& v = Values(s, "HomePositions");
    // Positions lie one after another as triples, so position i starts at 3 * i. In the nominal
    // set position 1 takes values 3 to 5: 30, -8 and 158.75.
    for (int i = 0; i < kHomePositionCount; ++i)
      positions[i] = {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
    count = kHomePositionCount;
    return TVNSVII::TVN_OK;
  });
}

int32_t CPrmManager::getHomePosition(POLAR_REF& position, int index) const {
  if (index < 0 || index >= kHomePositionCount) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return read([&](const Store& s) {
    const auto& v = Values(s, "HomePositions");
    position = {v[3 * index], v[3 * index + 1], v[3 * index + 2]};
    return TVNSVII::TVN_OK;
  });
}

int32_t CPrmManager::getBBCaliParam(float* six) const { return copyFixed("BirdBathCalib", six, 6); }
int32_t CPrmManager::getOpticalRefParameters(float* eight) const {
  return copyFixed("OpticalRefParameters", eight, 8);
}

// These factors are the leading part of the same ModelParameters array that getModelParameters
// returns, so an update of those parameters shows up in both. The count works as in
// getHomePosition.
int32_t CPrmManager::getCalibrationFactors(float* factors, int& count) const {
  if (factors == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  if (count < kCalibrationFactorCount) {
    count = kCalibrationFactorCount;
    return TVNSVII::TVN_ERR_PARAMETER_INVALID;
  }
  const int32_t rc = copyFixed("ModelParameters", factors, kCalibrationFactorCount);
  if (rc == TVNSVII::TVN_OK) count = kCalibrationFactorCount;
  return rc;
}

int32_t CPrmManager::getModelParameters(float* forty) const {
  return copyFixed("ModelParameters", forty, kModelParameterCount);
}

int32_t CPrmManager::getQVCCompSlopeValues(bool& on, float& slope1, float& slope2) const {
  float v[3];
  const int32_t rc = copyFixed("QVCCompSlopes", v, 3);
  if (rc == TVNSVII::TVN_OK) {
    // The switch is stored as a number in front of the two slopes; anything but zero means on.
    on = v[0] != 0.0f;
    slope1 = v[1];
    slope2 = v[2];
  }
  return rc;
}

int32_t CPrmManager::getCTE(float& v) const { return copyFixed("CTE", &v, 1); }
int32_t CPrmManager::getT2V(float& v) const { return copyFixed("T2V", &v, 1); }
int32_t CPrmManager::getLevelLmts(F_VECTOR2& l) const { return copyFixed("LevelLimits", l.v, 2); }
int32_t CPrmManager::getPosCriteria(F_VECTOR2& c) const { return copyFixed("PosCriteria", c.v, 2); }

// Here count is output only and is not checked as a capacity, so the buffer must already hold
// kResetDistanceCount floats.
int32_t CPrmManager::getResetDistance(float* three, int& count) const {
  const int32_t rc = copyFixed("ResetDistances", three, kResetDistanceCount);
  if (rc == TVNSVII::TVN_OK) count = kResetDistanceCount;
  return rc;
}

int32_t CPrmManager::getTrackThreshold(float& v) const { return copyFixed("TrackThreshold", &v, 1); }
int32_t CPrmManager::getQVCTolerance(float* seven) const {
  return copyFixed("QVCTolerance", seven, kQvcToleranceCount);
}
int32_t CPrmManager::getSVBirdbathOffset(float& v) const { return copyFixed("SVBirdbathOffset", &v, 1); }

// The store holds floats, so the values pass through a float buffer and are widened afterwards; on
// failure the caller's doubles stay unchanged.
int32_t CPrmManager::getVirtualLLevelOffset(double* two) const {
  float v[2];
  if (two == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  const int32_t rc = copyFixed("VirtualLevelOffset", v, 2);
  if (rc == TVNSVII::TVN_OK) {
    two[0] = v[0];
    two[1] = v[1];
  }
  return rc;
}

bool CPrmManager::getBirdbathCalibUpdateFlag() const {
  std::lock_guard lock(m_lock);
  // False both when the flag is off and when no parameter file is open.
  return m_store && m_birdbathUpdate;
}

bool CPrmManager::isADMSplineFilePresent() const {
  std::lock_guard lock(m_lock);
  return m_splinePresent;
}

// ---------------------------------------------------------------------------------------------
// ADM

int32_t CPrmManager::getADMPiecewisePolyfitSize(int& segments) const {
  // Callers size their buffers from this: n segments need n + 1 breakpoints and 4 * n
  // coefficients.
  return read([&](const Store& s) {
    segments = TableRows(Values(s, "ADMPiecewisePolyfit"));
    return TVNSVII::TVN_OK;
  });
}

int32_t CPrmManager::getADMPiecewisePolyfitFactors(float* breakpoints, float* coefs) const {
  if (breakpoints == nullptr || coefs == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return read([&](const Store& s) {
    const auto& v = Values(s, "ADMPiecewisePolyfit");
    const int n = TableRows(v);
    // The table holds n, then n + 1 breakpoints, then four coefficients per segment. The nominal
    // table 1, 0, 150000, 0, 1, 0, 0 gives breakpoints 0 and 150000 and coefficients 0, 1, 0, 0,
    // which start at index 2 + 1 = 3.
    std::copy_n(v.begin() + 1, n + 1, breakpoints);
    std::copy_n(v.begin() + 2 + n, 4 * n, coefs);
    return TVNSVII::TVN_OK;
  });
}

int32_t CPrmManager::getADMTempThreshold(float& v) const { return copyFixed("ADMTempThreshold", &v, 1); }
int32_t CPrmManager::getADMThermRateBK(float& v) const { return copyFixed("ADMThermRateBK", &v, 1); }

int32_t CPrmManager::getThermalFactors(float& a, float& b) const {
  float v[2];
  const int32_t rc = copyFixed("ThermalFactors", v, 2);
  if (rc == TVNSVII::TVN_OK) { a = v[0]; b = v[1]; }
  return rc;
}

namespace {
// Shared by the tables with one value per row. count is written, never read as a capacity, so out
// must have room for the table's full row count. The nominal ADMIntensityParam table 2, 0.15, 1
// returns count 2 with 0.15 and 1.
int32_t CopyTable(const Store& s, const char* key, float* out, int& count) {
  const auto& v = Values(s, key);
  count = TableRows(v);
  std::copy_n(v.begin() + 1, count, out);
  return TVNSVII::TVN_OK;
}
} // namespace

int32_t CPrmManager::getADMIntensityParam(float* p, int& count) const {
  if (p == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return read([&](const Store& s) { return CopyTable(s, "ADMIntensityParam", p, count); });
}
int32_t CPrmManager::getADMDistParam(float* p, int& count) const {
  if (p == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return read([&](const Store& s) { return CopyTable(s, "ADMDistParam", p, count); });
}
int32_t CPrmManager::getADMRotCoefs(float* p, int& count) const {
  if (p == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return read([&](const Store& s) { return CopyTable(s, "ADMRotCoefs", p, count); });
}

int32_t CPrmManager::getADMLinearParam(float& a, float& b) const {
  float v[2];
  const int32_t rc = copyFixed("ADMLinearParam", v, 2);
  if (rc == TVNSVII::TVN_OK) { a = v[0]; b = v[1]; }
  return rc;
}

int32_t CPrmManager::getADMMaxWaitTime(float& v) const { return copyFixed("ADMMaxWaitTime", &v, 1); }

int32_t CPrmManager::getIntnBreakpts(float& low, float& high) const {
  float v[2];
  const int32_t rc = copyFixed("IntnBreakpts", v, 2);
  if (rc == TVNSVII::TVN_OK) { low = v[0]; high = v[1]; }
  return rc;
}

int32_t CPrmManager::getADMRefCriteria(float& tracking, float& idle) const {
  float v[2];
  const int32_t rc = copyFixed("ADMRefCriteria", v, 2);
  if (rc == TVNSVII::TVN_OK) { tracking = v[0]; idle = v[1]; }
  return rc;
}

int32_t CPrmManager::getAdmTargetOffset(float& v) const { return copyFixed("AdmTargetOffset", &v, 1); }
int32_t CPrmManager::getAdmUserParam(float* four) const { return copyFixed("AdmUserParam", four, 4); }
int32_t CPrmManager::getADMLinearCoefs(float* three) const { return copyFixed("ADMLinearCoefs", three, 3); }
int32_t CPrmManager::getABCInitialOffset(float& v) const { return copyFixed("ABCInitialOffset", &v, 1); }

// ---------------------------------------------------------------------------------------------
// Encoder, level, photo sensor

int32_t CPrmManager::getElParamSize(int& n) const {
  // This is the row count, not the number of floats that getElParam copies.
  return read([&](const Store& s) { n = TableRows(Values(s, "ElParam")); return TVNSVII::TVN_OK; });
}
int32_t CPrmManager::getAzParamSize(int& n) const {
  return read([&](const Store& s) { n = TableRows(Values(s, "AzParam")); return TVNSVII::TVN_OK; });
}
// Copies everything after the row count. The nominal table has n = 2 followed by four floats, so a
// buffer of n floats would be too small.
int32_t CPrmManager::getElParam(float* p) const {
  if (p == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return read([&](const Store& s) {
    const auto& v = Values(s, "ElParam");
    std::copy(v.begin() + 1, v.end(), p);
    return TVNSVII::TVN_OK;
  });
}
// Same layout as the elevation table, with the buffer again needing more than the row count.
int32_t CPrmManager::getAzParam(float* p) const {
  if (p == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return read([&](const Store& s) {
    const auto& v = Values(s, "AzParam");
    std::copy(v.begin() + 1, v.end(), p);
    return TVNSVII::TVN_OK;
  });
}

int32_t CPrmManager::getLevelXParamSize(int& n) const {
  return read([&](const Store& s) { n = TableRows(Values(s, "LevelXParam")); return TVNSVII::TVN_OK; });
}

// Splits the table into the two arrays that CLevel::setParams takes with the same n.
int32_t CPrmManager::getLevelXParam(float* head, float* corrections) const {
  if (head == nullptr || corrections == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return read([&](const Store& s) {
    const auto& v = Values(s, "LevelXParam");
    const int n = TableRows(v);
    // The head is gain, offset and limit followed by n breakpoints, hence n + 3 values. With the
    // nominal n = 3 it covers indices 1 to 6, and the three corrections start at 4 + 3 = 7.
    std::copy_n(v.begin() + 1, n + 3, head);
    std::copy_n(v.begin() + 4 + n, n, corrections);
    return TVNSVII::TVN_OK;
  });
}

int32_t CPrmManager::getPhotoFactor(F_VECTOR2& f) const { return copyFixed("PhotoFactor", f.v, 2); }
int32_t CPrmManager::getPhotoFactors(F_VECTOR4& f) const { return copyFixed("PhotoFactors", f.v, 4); }
int32_t CPrmManager::getMaxPhotoIntensity(F_VECTOR4& i) const {
  return copyFixed("MaxPhotoIntensity", i.v, 4);
}

// ---------------------------------------------------------------------------------------------
// Servo-loop blocks

namespace {
// Each kind has its own key, so kind 1 is stored under "PID1".
std::string PidKey(int kind) { return "PID" + std::to_string(kind); }
constexpr int kPidFloats = CPrmManager::kPidBlocksPerKind * 6;

// This order is the storage layout of a block and must match FromFloats; changing one alone would
// swap gains when stored blocks are read back.
void ToFloats(const TVNSVII::PIDBLK& b, float* f) {
  f[0] = b.kp; f[1] = b.ki; f[2] = b.kd; f[3] = b.kf; f[4] = b.limitKp; f[5] = b.limitRange;
}
TVNSVII::PIDBLK FromFloats(const float* f) { return {f[0], f[1], f[2], f[3], f[4], f[5]}; }
} // namespace

int32_t CPrmManager::GetSystemParams(PIDBLK* blocks, int kind) const {
  if (blocks == nullptr || kind < 1 || kind > kMaxPidKind) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  return read([&](const Store& s) {
    // Servo blocks may be absent from an opened file, so the lookup uses Find. A missing kind
    // returns zeroed blocks and success, not an error.
    const auto* v = Find(s, PidKey(kind));
    for (int i = 0; i < kPidBlocksPerKind; ++i)
      blocks[i] = v ? FromFloats(v->data() + 6 * i) : PIDBLK{};
    return TVNSVII::TVN_OK;
  });
}

// Does not go through commit, because the file goes to the given folder under the serial's name,
// while commit writes to the path that was opened. That path stays as it is.
int32_t CPrmManager::SetSystemParams(const PIDBLK* blocks, int kind,
                                     const std::filesystem::path& folder, int /*trackerType*/) {
  if (blocks == nullptr || kind < 1 || kind > kMaxPidKind) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::vector<float> values(kPidFloats);
  // Six floats per block, so block i starts at 6 * i, the same step that GetSystemParams reads
  // with.
  for (int i = 0; i < kPidBlocksPerKind; ++i) ToFloats(blocks[i], values.data() + 6 * i);
  if (!AllFinite(values.data(), kPidFloats)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  // Work goes on in a full copy, so a failed write leaves no half-made change in the live store.
  Store changed = *m_store;
  changed.numbers[PidKey(kind)] = std::move(values);
  const auto target =
      folder / (std::to_string(static_cast<uint32_t>(Values(changed, "Serial")[0])) + ".prm");
  const std::string text =
      detail::FormatKeyValueText(detail::kPrmMagic, detail::PrmSchema(), changed);
  // As in commit, the store is replaced only after the file has been written.
  if (const int32_t rc = detail::WriteFileAtomically(target, text); rc != TVNSVII::TVN_OK) return rc;
  *m_store = std::move(changed);
  return TVNSVII::TVN_OK;
}

// ---------------------------------------------------------------------------------------------
// Updates

namespace {
// Indices of the model parameters that a QVC replaces, in the order of its six values.
constexpr int kQvcFactors[6] = {6, 23, 3, 4, 5, 2};
} // namespace

// Takes exactly six values and stores them without conversion, unlike updateOnePointQVC, which
// expects degrees.
int32_t CPrmManager::updateQvc(const float* values, int count) {
  if (values == nullptr || count != 6 || !AllFinite(values, 6)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  Store changed = *m_store;
  auto& c = changed.numbers.at("ModelParameters");
  // The index table scatters the values: the first goes to parameter 6, the second to 23 and the
  // last to 2. The other parameters keep their values.
  for (int i = 0; i < 6; ++i) c[kQvcFactors[i]] = values[i];
  return commit(changed);
}

// Updates just the two angles that updateQvc takes as its first two values.
int32_t CPrmManager::updateOnePointQVC(const float* twoDegrees) {
  if (twoDegrees == nullptr || !AllFinite(twoDegrees, 2)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  Store changed = *m_store;
  auto& c = changed.numbers.at("ModelParameters");
  // The parameters are kept in radians: 0.001 degrees is stored as about 1.745e-5.
  c[6] = static_cast<float>(twoDegrees[0] / kDegPerRad);
  c[23] = static_cast<float>(twoDegrees[1] / kDegPerRad);
  return commit(changed);
}

int32_t CPrmManager::setQVCCompSlopeValues(bool on, float slope1, float slope2) {
  // Stored as 1 or 0 to suit the nonzero test in getQVCCompSlopeValues; the slopes are saved even
  // when the switch is off.
  const float v[] = {on ? 1.0f : 0.0f, slope1, slope2};
  if (!AllFinite(v, 3)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  Store changed = *m_store;
  changed.numbers.at("QVCCompSlopes").assign(v, v + 3);
  return commit(changed);
}

// Position 0 and the others are handled differently: the first replaces a model parameter, the
// rest adjust the distance of a home position.
int32_t CPrmManager::updateBirdBathCalib(float value, int position) {
  if (!std::isfinite(value) || position < 0 || position >= kHomePositionCount)
    return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  Store changed = *m_store;
  // Repeating a call for position 0 has no further effect, but for the others the value is added
  // each time. Position 1 with 0.01 changes index 5 from the nominal 158.75 to 158.76, and a
  // second call makes it 158.77.
  if (position == 0)
    changed.numbers.at("ModelParameters")[14] = value;
  else
    changed.numbers.at("HomePositions")[3 * position + 2] += value;
  return commit(changed);
}

int32_t CPrmManager::updateBirdBathCalibTemp(float value, int position) {
  if (!std::isfinite(value) || position < 0 || position >= kHomePositionCount)
    return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  Store changed = *m_store;
  // BirdBathCalib holds a pair per position and only the first of the pair is replaced, so
  // position 2 writes index 4 and leaves index 5 alone.
  changed.numbers.at("BirdBathCalib")[2 * position] = value;
  return commit(changed);
}

// Argument order matches storage, elevation first and then azimuth, as getHomeAngleOffset returns
// them.
int32_t CPrmManager::setHomeAngleOffset(float elevation, float azimuth, int index) {
  if (index != 0 || !std::isfinite(elevation) || !std::isfinite(azimuth)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  Store changed = *m_store;
  changed.numbers.at("HomeAngleOffset") = {elevation, azimuth};
  return commit(changed);
}

// The caller passes no count and must supply as many values as getADMDistParam reports.
int32_t CPrmManager::updateADMDistParam(const float* params) {
  if (params == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  Store changed = *m_store;
  auto& table = changed.numbers.at("ADMDistParam");
  const int n = TableRows(table);
  // This check has to wait until the lock is held, because the number of values to test comes from
  // the stored table.
  if (!AllFinite(params, n)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  // Writing starts after the row count, so the table's size can't change through this call.
  std::copy_n(params, n, table.begin() + 1);
  return commit(changed);
}

int32_t CPrmManager::updateAdmUserParam(const float* four) {
  if (four == nullptr || !AllFinite(four, 4)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  Store changed = *m_store;
  // Replaces all four values at once; there is no way to change just one without passing the
  // others again.
  changed.numbers.at("AdmUserParam").assign(four, four + 4);
  return commit(changed);
}

int32_t CPrmManager::setSVBirdbathOffset(float offset) {
  if (!std::isfinite(offset)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  std::lock_guard lock(m_lock);
  if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  Store changed = *m_store;
  // Stored as a one-element list, the form in which copyFixed reads single values.
  changed.numbers.at("SVBirdbathOffset") = {offset};
  return commit(changed);
}

// Held in memory: the switch only opens the bird-bath update for one call, so the file the
// update sends to the controller stays the same as the one kept here.
int32_t CPrmManager::setBirdbathCalibUpdateFlag(bool on) {
  std::lock_guard lock(m_lock);
  if (!m_store) return TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY;
  // Lasts until the next call or until OpenFile loads the flag from a file again.
  m_birdbathUpdate = on;
  return TVNSVII::TVN_OK;
}
