#pragma once
// Calibration files of a nominal accessory, for the tests and the simulated controller:
// "<serial>-Kelvane.prm" and "<serial>-Nexil.prm" (probe), "Tg<serial>.prm" (tracking sensor).
// The documents can be changed before they are written, to make a file with a fault.
//
// Probe file: the JSON object that ProbePrmReader reads and writes (keys in
// ProbePrmFileNames.h), with the values below, plus four keys of the probe maths' own
// calibration reader, which ProbePrmReader does not read and does not write back:
//   "System Parameters"   array of 20 numbers: the global compensation parameters
//                         (getSysParam); nominal the camera centre 640, 512 px (the camera
//                         reports pixels of its image) and 0 for the rest, no compensation
//   "ADM Offset"          number, mm: the probe's ADM offset (getADMOffset); nominal 0.5
//   "Tip Offset"          array of 3 numbers, mm: x, y, z of the tip in use (getTipOffset);
//                         nominal 0, 0, 100 (stylus 0)
//   "Default Tip Offset"  array of 3 numbers, mm: x, y, z of the default tip
//                         (getDefTipOffset); nominal 0, 0, 100
// The probe values, each neutral (no correction) where the reader gives it no default:
//   "Curve Fitting" [[0, 1]]; "2D Correction" []; "Angle Range", "Gyro Vector", "Delta F3",
//   "Yaw Encoder Compensation", "Gyro Bias": the reader's defaults;
//   levels 1..3: "Raw Bits" [-30000, 0, 30000], "Angles" [-30, 0, 30] (degrees), levels 4..6
//   the same bits with "Angles" [30, 0, -30]; "Conversion Factor" 0.001 (degrees per bit);
//   "ADM Compensation" two rows [0, 0, 0];
//   "Level Vectors" six rows, one per level sensor, of lever arm x, y, z (mm, probe frame),
//   axis angles a, b (degrees; the sensitive axis (-tan a cos b, cos b, sin b)), zero offset
//   (degrees) and scale factor: lever arm 0, a = 0, b from kNominalLevelAxisAngleB, zero offset
//   0, scale 1. Sensors 4..6 point opposite 1..3 and read the same raw words mirrored (the probe
//   reports three level words);
//   spline surfaces: "x" [0, 90], "y" [0, 90], "z" [[0, 0], [0, 0]];
//   "Scale Factor2" nine times 1; windows 25 ("Moving Average Window" is written as 1);
//   styli (kNominalStyli): "OEM" at position 0 (100 mm, unique id 1) and "Short" at
//   position 1 (50 mm, unique id 2); no third-order table.
//
// Tracking-sensor file: every key of PntPrmKeys.h, neutral where the sensor maths correct:
//   "Serial_Number" the serial; gains "AZ_Position_Gain" [0.8, 0.02, 0.001],
//   "EL_Position_Gain" [0.7, 0.02, 0.001], "AZ_Tracking_Gain" [1.2, 0.05],
//   "EL_Tracking_gain" [1.1, 0.05], "Digital_Damping" [0.5, 0.5];
//   "Angle_Offset" [0, 10] and "Half_Angle" [170, 70] (degrees: angle limits -170..170, -60..80);
//   "Transform_Vector" [0, 0, 50] (mm); both matrices the 3 x 3 identity;
//   "Thermal_Compensation_Factor" [0, 0, 0, 20]; "Tilt_Sensor_Offset" [0, 0]; "ADM_Offset" 25 mm;
//   "Scale_Factors" eight times 1; "Mounting_Mode" 1; "QVC" six zeros;
//   "Level_X", "Level_Y" [1, 0, 0, 0, 0, 0, 0]; "PSDX", "PSDY" [1, 0]; "Dynamic_Parameter" [0];
//   "AZ_Calibration_Table" Index [-180, -90, 0, 90, 180], "EL_Calibration_Table" Index
//   [-90, -45, 0, 45, 90], both with zero "Error";
//   both tilt tables "Size" 3, "Bits" [-30000, 0, 30000], "ArcSec" [-600, 0, 600],
//   "Level_Limits_LBPArsec" [-600, 600, 0].
//
// Codes: 0, or 10 when the file cannot be written.
#include <json/value.h>

#include <cstdint>
#include <filesystem>

#include "TVNSVII/TVNSVIITypes.h"

namespace prmfile {

inline constexpr const char* kSystemParametersKey = "System Parameters";
inline constexpr const char* kProbeAdmOffsetKey = "ADM Offset";
inline constexpr const char* kTipOffsetKey = "Tip Offset";
inline constexpr const char* kDefaultTipOffsetKey = "Default Tip Offset";
inline constexpr int kSystemParameterCount = 20;

inline constexpr double kNominalCameraCentrePx[2] = {640.0, 512.0};  // system parameters 0, 1
inline constexpr double kNominalProbeAdmOffsetMm = 0.5;
inline constexpr double kNominalTipOffsetMm[3] = {0.0, 0.0, 100.0};
inline constexpr double kNominalDefaultTipOffsetMm[3] = {0.0, 0.0, 100.0};
// Axis angle b of level sensors 1..6 (degrees): near the horizon when the probe stands upright.
inline constexpr double kNominalLevelAxisAngleB[6] = {0.0, 20.0, -20.0, 180.0, 200.0, 160.0};

struct NominalStylus {
    const char* name;
    uint32_t position;
    float length, x, y, z;  // mm
    uint32_t uniqueId;
};
inline constexpr NominalStylus kNominalStyli[] = {
    {"OEM", 0, 100.0f, 0.0f, 0.0f, 100.0f, 1},
    {"Short", 1, 50.0f, 0.0f, 0.0f, 50.0f, 2},
};

// Tracking sensor: degrees, mm, arc seconds as the file holds them.
inline constexpr double kNominalSensorAngleOffsetDeg[2] = {0.0, 10.0};  // azimuth, elevation
inline constexpr double kNominalSensorHalfAngleDeg[2] = {170.0, 70.0};
inline constexpr double kNominalSensorAdmOffsetMm = 25.0;
inline constexpr int kNominalSensorMountingMode = 1;
inline constexpr double kNominalTiltLimits[2] = {-600.0, 600.0};  // "Level_Limits_LBPArsec" [0], [1]

Json::Value NominalProbeDocument(int serial);
Json::Value NominalSensorDocument(int serial);

// Writes a document with the JSON stream writer's defaults, replacing the file only when the
// new one is complete.
int32_t WriteJsonDocument(const std::filesystem::path& file, const Json::Value& document);

// <folder>/<serial>-Nexil.prm (isNexil) or <folder>/<serial>-Kelvane.prm. The folder must exist.
int32_t WriteNominalProbeFile(const std::filesystem::path& folder, int serial, bool isNexil);
// <folder>/Tg<serial>.prm. The folder must exist.
int32_t WriteNominalSensorFile(const std::filesystem::path& folder, int serial);

}  // namespace prmfile
