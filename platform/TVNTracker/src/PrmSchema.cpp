/*
 * Lists the keys a parameter file may hold, with the number of values that belong to each and the
 * error code that goes with it. Two small builders make most entries, and four accessors each hand
 * out one list. A list is built on the first call to its accessor and the same object is returned
 * from then on, so references to it stay valid while the program runs.
 */
#include "PrmSchema.h"

#include "TVNTracker/TrackerErrors.h"

namespace tvntracker::detail {
namespace {
using K = KeySpec::Kind;

// An entry with an exact number of values. The row and extra fields stay 0 because they matter to
// tables alone.
KeySpec Fixed(std::string_view name, int count, bool required = true) {
  return {name, K::Fixed, count, 0, 0, required, TVNSVII::TVN_ERR_PRM_FILE_FORMAT};
}
// An entry whose length varies: n rows hold n * perRow + extra values, with n up to maxRows. The
// polynomial table (5 per row, 1 extra) with 3 segments has 3 * 5 + 1 = 16 values, which are 4
// breakpoints and 12 coefficients.
KeySpec Table(std::string_view name, int maxRows, int perRow, int extra,
              int32_t missing = TVNSVII::TVN_ERR_PRM_FILE_FORMAT) {
  return {name, K::Table, maxRows, perRow, extra, true, missing};
}
} // namespace

const std::vector<KeySpec>& PrmSchema() {
  // The lambda lets the list grow in the loop below while the finished static stays const.
  static const std::vector<KeySpec> schema = [] {
    std::vector<KeySpec> s = {
        Fixed("Serial", 1),
        Fixed("TrackerSLimits", 4),
        Fixed("PntSLimits", 4),
        Fixed("JogOffset", 1),
        Fixed("ADMJogOffset", 1),
        Fixed("HomeAngleOffset", 2),
        Fixed("HomePositions", 9),
        Fixed("BirdBathCalib", 6),
        Fixed("OpticalRefParameters", 8),
        Fixed("ModelParameters", 40),
        Fixed("QVCCompSlopes", 3),
        Fixed("CTE", 1),
        Fixed("T2V", 1),
        Fixed("LevelLimits", 2),
        Fixed("PosCriteria", 2),
        Fixed("ResetDistances", 3),
        Fixed("TrackThreshold", 1),
        Fixed("QVCTolerance", 7),
        Fixed("SVBirdbathOffset", 1),
        Fixed("VirtualLevelOffset", 2),
        Fixed("BirdbathCalibUpdate", 1),
        Table("ADMPiecewisePolyfit", 64, 5, 1),
        Fixed("ADMTempThreshold", 1),
        Fixed("ADMThermRateBK", 1),
        Fixed("ThermalFactors", 2),
        Table("ADMIntensityParam", 32, 1, 0),
        Table("ADMDistParam", 32, 1, 0),
        Fixed("ADMLinearParam", 2),
        Table("ADMRotCoefs", 32, 1, 0),
        Fixed("ADMMaxWaitTime", 1),
        Fixed("IntnBreakpts", 2),
        Fixed("ADMRefCriteria", 2),
        Fixed("AdmTargetOffset", 1),
        Fixed("AdmUserParam", 4),
        Fixed("ADMLinearCoefs", 3),
        Fixed("ABCInitialOffset", 1),
        Table("ElParam", 64, 2, 0, TVNSVII::TVN_ERR_ENCODER_TABLE_MISSING),
        Table("AzParam", 64, 2, 0, TVNSVII::TVN_ERR_ENCODER_TABLE_MISSING),
        Table("LevelXParam", 256, 2, 3, TVNSVII::TVN_ERR_LEVEL_TABLE_MISSING),
        Fixed("PhotoFactor", 2),
        Fixed("PhotoFactors", 4),
        Fixed("MaxPhotoIntensity", 4),
    };
    static const char* const pidKeys[] = {"PID1", "PID2", "PID3", "PID4", "PID5", "PID6",
                                          "PID7", "PID8", "PID9", "PID10", "PID11", "PID12"};
    // These twelve keys carry 12 values each and are the entries marked as not required.
    for (const char* key : pidKeys) s.push_back(Fixed(key, 12, false));
    return s;
  }();
  return schema;
}

const std::vector<KeySpec>& SplineSchema() {
  static const std::vector<KeySpec> schema = {Table("Knots", 1024, 1, 0),
                                              Table("Coefficients", 1024, 1, 0)};
  return schema;
}

const std::vector<KeySpec>& Adm2DSchema() {
  static const std::vector<KeySpec> schema = {Fixed("CutoffIntensity", 1),
                                              Fixed("IntensityLowLimit", 1)};
  return schema;
}

const std::vector<KeySpec>& IniSchema() {
  // Written out by hand because Fixed cannot set the error code, and these keys report an
  // unreadable settings file instead of a format error.
  static const std::vector<KeySpec> schema = {
      {"DeviceNumber", K::Text, 0, 0, 0, true, TVNSVII::TVN_ERR_SETTINGS_FILE_UNREADABLE},
      {"PSDGain", K::Fixed, 3, 0, 0, true, TVNSVII::TVN_ERR_SETTINGS_FILE_UNREADABLE}};
  return schema;
}

} // namespace tvntracker::detail
