#pragma once
// Names in the probe calibration file: the file names and the keys of its JSON object.
#include <string>

namespace prmfile {

// "<serial>-Kelvane.prm", "<serial>-Nexil.prm", ".<serial>-Kelvane-bak.prm", ".<serial>-Nexil-bak.prm".
std::string ProbePrmFileName(int serial, bool isNexil, bool backup);

inline constexpr const char* kSystemInfoKey = "System Info";
inline constexpr const char* kCurveFittingKey = "Curve Fitting";
inline constexpr const char* kCorrection2DKey = "2D Correction";
inline constexpr const char* kAngleRangeKey = "Angle Range";
inline constexpr const char* kGyroVectorKey = "Gyro Vector";
// "Level1 Calibration" .. "Level6 Calibration", each an object of these three members.
inline constexpr const char* kRawBitsKey = "Raw Bits";
inline constexpr const char* kAnglesKey = "Angles";
inline constexpr const char* kConversionFactorKey = "Conversion Factor";
inline constexpr const char* kYawEncoderKey = "Yaw Encoder Compensation";
inline constexpr const char* kColumn1Key = "Column 1";
inline constexpr const char* kColumn2Key = "Column 2";
inline constexpr const char* kStylusListKey = "OEM Kelvane-Offset";
inline constexpr const char* kAdmCompensationKey = "ADM Compensation";
inline constexpr const char* kLevelVectorsKey = "Level Vectors";
inline constexpr const char* kDeltaF3Key = "Delta F3";
inline constexpr const char* kYawSurfaceKey = "Compensation Table Spline Surface Yaw";
inline constexpr const char* kPitchSurfaceKey = "Compensation Table Spline Surface Pitch";
inline constexpr const char* kScaleFactorKey = "Scale Factor2";
inline constexpr const char* kMovingAverageWindowKey = "Moving Average Window";
inline constexpr const char* kRtMovingAverageWindowKey = "RT Moving Average Window";
inline constexpr const char* kRtMovingAverageWindowTipKey = "RT Moving Average Window Tip";
inline constexpr const char* kGyroBiasKey = "Gyro Bias";
inline constexpr const char* kThirdOrderCorrectionKey = "Third Order 2D Correction";
// Members of a stylus element of "OEM Kelvane-Offset".
inline constexpr const char* kStylusLengthKey = "length";
inline constexpr const char* kStylusOffsetKey = "offset";      // object of "x", "y", "z"
inline constexpr const char* kStylusPositionKey = "position";
inline constexpr const char* kStylusUniqueIdKey = "unique id";
inline constexpr const char* kStylusNameKey = "id";

}  // namespace prmfile
