/*
 * Gives the calibration reader its file name pattern and the JSON member names it looks up.
 * PNTPrmReader builds the path with FileName, then uses the constants twice, once to check that a
 * key is present and once to read its value, so a spelling here has to match the file letter for
 * letter.
 */
#pragma once
// Names in the tracking sensor's calibration file (the misspellings are the file's own).
#include <string>

namespace pntprm {

// "Tg<serial>.prm"
inline std::string FileName(int serial) { return "Tg" + std::to_string(serial) + ".prm"; }

inline constexpr const char* kSerialNumber = "Serial_Number";
inline constexpr const char* kAzimuthPositionGain = "AZ_Position_Gain";
inline constexpr const char* kElevationPositionGain = "EL_Position_Gain";
inline constexpr const char* kAzimuthTrackingGain = "AZ_Tracking_Gain";
// The small g differs from the azimuth key. JSON names are case-sensitive, so with a capital the
// key would count as absent.
inline constexpr const char* kElevationTrackingGain = "EL_Tracking_gain";
inline constexpr const char* kDigitalDamping = "Digital_Damping";
inline constexpr const char* kAngleOffset = "Angle_Offset";            // degrees: azimuth, elevation
inline constexpr const char* kTransformVector = "Transform_Vector";
inline constexpr const char* kLocalMatrix = "Local_Coordiate_Transform_Matrix";  // rows
inline constexpr const char* kMachineMatrix = "Machine_Coordinate_Transform_Matrix";
inline constexpr const char* kThermalFactor = "Thermal_Compensation_Factor";
inline constexpr const char* kTiltOffset = "Tilt_Sensor_Offset";
inline constexpr const char* kAdmOffset = "ADM_Offset";
inline constexpr const char* kScaleFactors = "Scale_Factors";
inline constexpr const char* kMountingMode = "Mounting_Mode";
inline constexpr const char* kQvc = "QVC";
inline constexpr const char* kLevelX = "Level_X";
inline constexpr const char* kLevelY = "Level_Y";
inline constexpr const char* kHalfAngle = "Half_Angle";                // degrees
inline constexpr const char* kPsdX = "PSDX";
inline constexpr const char* kPsdY = "PSDY";
inline constexpr const char* kDynamicParameter = "Dynamic_Parameter";
inline constexpr const char* kAzimuthTable = "AZ_Calibration_Table";
inline constexpr const char* kElevationTable = "EL_Calibration_Table";
inline constexpr const char* kTiltXTable = "Tilt_X_Calibration_Table";
inline constexpr const char* kTiltYTable = "Tilt_Y_Calibration_Table";
// Members of the azimuth and elevation tables.
inline constexpr const char* kIndex = "Index";
// An angle table needs Index and Error of exactly this length; a tilt table needs at least this
// many Bits and ArcSec.
inline constexpr const char* kSize = "Size";
inline constexpr const char* kError = "Error";
// Members of the tilt tables (and "Size").
inline constexpr const char* kBits = "Bits";
inline constexpr const char* kArcSec = "ArcSec";
// At least three numbers, of which the first two become the lower and upper level limit.
inline constexpr const char* kLevelLimits = "Level_Limits_LBPArsec";

}  // namespace pntprm
