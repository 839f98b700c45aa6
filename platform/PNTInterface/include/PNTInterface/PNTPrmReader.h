#pragma once
// The tracking sensor's calibration file "Tg<serial>.prm" (a JSON object, keys in
// PntPrmKeys.h), read and checked, its values handed out by getters. The sensor object CPnt
// owns the reader and reads the members that have no getter in place, so the members are
// public and keep their order and types.
//
// Codes: 0 ok; 550 the file cannot be opened (or its folder or path does not fit); 553 its
// format is not right; 551 a getter or setLevelLimits before a successful load; 20 a null
// output (or a matrix larger than the file's).
//
// A load checks what the getters copy, so that no getter reads past a list: 553 for
// "Transform_Vector" under 3 values, "Scale_Factors" under 8, "QVC" under 6, "Level_X" or
// "Level_Y" under 7, a transform matrix under 3 x 3, a tilt table with fewer than 3
// "Level_Limits_LBPArsec", a table whose "Size" lies outside 2 .. the length of its arrays
// (the azimuth and elevation tables need exactly "Size" entries), and tilt "Bits" that do not
// grow or fall steadily (no spline through them). Every parse starts not loaded.
//
// Nothing is locked: the reader is loaded and read on the thread that sets the sensor up; the
// sampler's real-time thread then only reads (getAzimuthTableRange, getAngleLimits).
#include <json/value.h>

#include <cstdint>
#include <vector>

namespace TVNSVII {
class CLogger;
}

class PNTPrmReader {
public:
    static constexpr std::size_t kFolderCapacity = 255;  // characters, terminator included
    static constexpr std::size_t kMaxPathLength = 254;   // of the whole file path
    static constexpr int kKnownVectorCount = 3;
    static constexpr int kScaleFactorCount = 8;
    static constexpr int kQvcCount = 6;
    static constexpr int kLevelParameterCount = 7;
    static constexpr int kLevelLimitCount = 3;  // tilt limits a table needs (the getter copies 3)

    // Reads "<folder>/Tg<serial>.prm" (an empty folder: "Tg<serial>.prm" in the current
    // directory). With serial -1 no key is required; with acceptAnySerial the file's serial is
    // taken whatever it is. The flag and the folder are kept even when loading fails (a folder
    // longer than 254 characters is not kept: 550). 0, 550 or 553.
    int LoadPrmFile(const char* folder, int serial, bool acceptAnySerial);
    // Fills the members from the parsed document. 0 or 553; throws Json::Exception on a value
    // of the wrong type (LoadPrmFile turns it into 553).
    int ParsePrmFile(int serial);
    // Empties the lists and gives the four two-row tables two empty rows; sizes, scalars and
    // the loaded flag stay.
    void Reset();

    int getADMOffset(float& offset) const;
    // size = "Size"; then, given 2 x size floats, the (Index, Error) pairs in order. The size
    // is set before the array is checked: a first call with null answers 20 and the size.
    int getAzimuthComp(int& size, float* pairs) const;
    int getElevationComp(int& size, float* pairs) const;
    // First and last "Index" of the azimuth calibration table (degrees).
    int getAzimuthTableRange(float& first, float& last) const;
    // Azimuth minimum, azimuth maximum, elevation minimum, elevation maximum in degrees: the
    // encoder offset of each axis minus and plus its half angle.
    int getAngleLimits(float limits[4]) const;
    int getEncoderOffset(float offsets[2]) const;  // rad: azimuth, elevation
    int getKnownVector(double vector[3]) const;
    int getLevel1Parameters(float values[7], int& count) const;  // "Level_X", count 7
    int getLevel2Parameters(float values[7], int& count) const;  // "Level_Y", count 7
    // size = tilt "Size"; then size + 3 floats (the bits and the first three limits) and
    // 4 x size spline coefficients (a, b, c, d per interval; the last four are 0). Size first,
    // as getAzimuthComp.
    int getLevelXComp(int& size, float* values, double* coefficients) const;
    int getLevelYComp(int& size, float* values, double* coefficients) const;
    // The first n x n values of the matrix, rows one after another.
    int getLocalMatrix(double* matrix, int n) const;
    int getMachineMatrix(double* matrix, int n) const;
    int getMountMode(int& mode) const;
    int getQVCParameters(float values[6], int& count) const;
    int getScaleFactors(float values[8], int& count) const;
    int getThermalFactor(float factors[4]) const;
    int getTiltOffset(float offsets[2]) const;
    // X lower, X upper, Y lower, Y upper.
    int getLevelLimits(float limits[4]) const;
    int setLevelLimits(const float limits[4]);

    bool loaded = false;                        // set at the end of a successful parse
    double encoderOffsets[2] = {};              // rad: azimuth, elevation ("Angle_Offset")
    std::vector<double> transformVector;        // "Transform_Vector"
    std::vector<double> localMatrix;            // "Local_Coordiate_Transform_Matrix", row-major
    std::vector<double> machineMatrix;          // "Machine_Coordinate_Transform_Matrix"
    float tiltOffsets[2] = {};                  // "Tilt_Sensor_Offset"
    float thermalFactors[4] = {};               // "Thermal_Compensation_Factor"
    int32_t mountingMode = 0;                   // "Mounting_Mode"
    float admOffset = 0.0f;                     // "ADM_Offset"
    int32_t tiltXSize = 0;                      // "Tilt_X_Calibration_Table" "Size"
    // Row 0: "Bits" then every "Level_Limits_LBPArsec"; row 1: "ArcSec".
    std::vector<std::vector<float>> tiltXRows{2};
    std::vector<double> tiltXSpline;            // 4 per table entry
    int32_t tiltYSize = 0;
    std::vector<std::vector<float>> tiltYRows{2};
    std::vector<double> tiltYSpline;
    int32_t azimuthTableSize = 0;               // "AZ_Calibration_Table" "Size"
    int32_t elevationTableSize = 0;             // "EL_Calibration_Table" "Size"
    std::vector<std::vector<float>> azimuthTable{2};    // "Index", "Error"
    std::vector<std::vector<float>> elevationTable{2};
    std::vector<float> scaleFactors;            // "Scale_Factors"
    float azimuthIndexRange[2] = {};            // first and last azimuth "Index"
    float elevationIndexRange[2] = {};
    std::vector<float> qvcValues;               // "QVC"
    std::vector<float> levelXValues;            // "Level_X"
    std::vector<float> levelYValues;            // "Level_Y"
    float halfAngles[2] = {};                   // rad ("Half_Angle")
    float levelLimits[4] = {};                  // X lower, X upper, Y lower, Y upper
    std::vector<float> psdXValues;              // "PSDX"
    std::vector<float> psdYValues;              // "PSDY"
    std::vector<float> dynamicParameters;       // "Dynamic_Parameter"
    std::vector<double> azimuthPositionGains;   // "AZ_Position_Gain"
    std::vector<double> elevationPositionGains; // "EL_Position_Gain"
    std::vector<double> azimuthTrackingGains;   // "AZ_Tracking_Gain"
    std::vector<double> elevationTrackingGains; // "EL_Tracking_gain"
    std::vector<double> digitalDamping;         // "Digital_Damping"
    // Not owned. The stand-in writes no diagnostics through it: the logger's writer lives in
    // the library above the stand-ins.
    TVNSVII::CLogger* logger = nullptr;
    bool acceptAnySerial = false;
    Json::Value document;
    char folder[kFolderCapacity] = {};
    int32_t serialNumber = 0;                   // "Serial_Number"
};
