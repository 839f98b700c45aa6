// The real-time records published for every sample. They are binary formats: applications get
// them by value, the tracker model library and the kernel fill them, and "RTData.dat" and
// "RTInternalData.dat" hold them byte for byte. Every gap is a reserved array, so the records
// have no implicit padding and default construction defines every byte.
// Names in quotes are the column titles of the real-time text log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "TVNSVII/TVNSVIITypes.h"
#include "TVNSVII/TckRtData.h"

namespace TVNSVII {

// The application's real-time record of the tracker and its accessory. All zero by default.
struct REALTIME_INFO {
  uint8_t notReady = 0;              // 0: the model's trend window holds fewer than 13 entries
  uint8_t laserPathError = 0;        // 1: "Laser Path error"
  uint8_t laserDistanceError = 0;    // 2: "Laser Distance Error"; the sample is not to be used
  uint8_t flag3 = 0;                 // 3
  uint8_t flag4 = 0;                 // 4
  uint8_t atHome = 0;                // 5
  uint8_t environmentMeasured = 0;   // 6: 0 while temperature and pressure hold their defaults
  uint8_t face = 0;                  // 7: raw elevation at most 90 degrees
  uint32_t operationMode = 0;        // 8: "Operation Mode" (TRACKEROPMODE and kernel values)
  uint32_t timeStamp = 0;            // 12: "Timestamp" of the kernel
  float laserIntensity = 0.0f;       // 16: "Laser Intensity"
  float laserDistance = 0.0f;        // 20: "Laser Distance"
  float stableDistance = 0.0f;       // 24: stable mean distance
  float trackerAz = 0.0f;            // 28: "Tracker Az"
  float trackerEl = 0.0f;            // 32: "Tracker El"
  float stableAz = 0.0f;             // 36
  float stableEl = 0.0f;             // 40
  float airTemperature = 0.0f;       // 44
  float airPressure = 0.0f;          // 48
  float humidity = 0.0f;             // 52
  float x = 0.0f;                    // 56: "X"
  float y = 0.0f;                    // 60: "Y"
  float z = 0.0f;                    // 64: "Z"
  float stableX = 0.0f;              // 68: Cartesian position of the stable mean
  float stableY = 0.0f;              // 72
  float stableZ = 0.0f;              // 76
  float speed = 0.0f;                // 80: filtered radial speed or speed trend
  float psdX = 0.0f;                 // 84: "Tracker PSD-x"
  float psdY = 0.0f;                 // 88: "Tracker PSD-y"
  float materialTemperature[4] = {};  // 92..104: fourth to seventh environment value
  float uncorrectedDistance = 0.0f;  // 108: distance before the geometric correction
  float trackerLevel = 0.0f;         // 112: "Tracker Level"
  float cameraIntensity = 0.0f;      // 116: "Camera intensity"
  uint8_t flag120 = 0;               // 120
  uint8_t flag121 = 0;               // 121
  uint8_t reserved122[2] = {};       // 122..123
  float admIntensity = 0.0f;         // 124: "ADM Intensity"; 124..143 the ADM status record
  float admReference = 0.0f;         // 128: compared with the reference distance (deviation flag)
  float admValue[3] = {};            // 132, 136, 140
  float admDistance = 0.0f;          // 144: "ADM Distance"; not a number marks an invalid sample
  uint32_t value148 = 0;             // 148
  uint8_t flag152 = 0;               // 152
  uint8_t flag153 = 0;               // 153
  uint8_t flag154 = 0;               // 154
  uint8_t distanceDeviation = 0;     // 155
  uint8_t pntFirstAngleOutOfRange = 0;   // 156
  uint8_t pntSecondAngleOutOfRange = 0;  // 157
  uint16_t status = 0;               // 158: "Status" of the probe or sensor (sensor 2 = measuring)
  float accessoryValue[4] = {};      // 160..172; tracking sensor: result angles (168 az, 172 el)
  float probeAngle[3] = {};          // 176..184: probe angles a, b, c
  uint8_t reserved188[12] = {};      // 188..199
  float value200 = 0.0f;             // 200
  float value204 = 0.0f;             // 204
  float pntValue = 0.0f;             // 208
  uint8_t reserved212[4] = {};       // 212..215
  double finalPitch = 0.0;           // 216: "Final Pitch", accessory attitude (degrees)
  double finalYaw = 0.0;             // 224: "Final Yaw"
  double finalRoll = 0.0;            // 232: "Final Roll"
  double accessoryRaw[4] = {};       // 240..264
  double probePoint[3] = {};         // 272..288: QL3, NX2: the stylus axis (unit vector)
  float tipX = 0.0f;                 // 296: "Tip X"
  float tipY = 0.0f;                 // 300: "Tip Y"
  float tipZ = 0.0f;                 // 304: "Tip Z"
  float preLevelX = 0.0f;            // 308: Cartesian position before the virtual level
  float preLevelY = 0.0f;            // 312
  float preLevelZ = 0.0f;            // 316
  uint32_t probeTS = 0;              // 320: "Probe TS", probe sample counter
  uint32_t probeScanState = 0;       // 324: frame word 118; KV3: the probe's scan state
  uint32_t distanceMode = 0;         // 328: 1 or 2 tracking limit, 0 idle limit
  float encoderRoll = 0.0f;          // 332
  float encoderYaw = 0.0f;           // 336: "Encoder Yaw"
  float centroidX = 0.0f;            // 340: "Centroid X"
  float centroidY = 0.0f;            // 344: "Centroid Y"
  uint16_t triggerKV = 0;            // 348: "Trigger KV"
  uint16_t triggerTracker = 0;       // 350: "Trigger Tracker"
  uint8_t probeButtonPress = 0;      // 352: "Probe button press"
  uint8_t newProbePoint = 0;         // 353: set with a probe point, cleared when read
  uint8_t laserLockOnKV = 0;         // 354: "Laser Lock on KV"
  uint8_t reserved355 = 0;           // 355
  uint16_t cameraFrameCounter = 0;   // 356: "Camera Frame Counter"
  uint8_t probeStatus[3] = {};       // 358..360
  uint8_t picStatus = 0;             // 361: "pic status", 4 ready, 5 scanning
  uint8_t encoderStatus = 0;         // 362: "Encoder status", bits 0x11 set when index found
  uint8_t opticalReference = 0;      // 363: "Optical Reference": not a target measurement
  float opticalReferenceOffset = 0.0f;  // 364
  float opticalReferenceLength = 0.0f;  // 368
  float opticalTemperature[2] = {};  // 372, 376: frame floats 232, 236
  uint32_t admFrequency = 0;         // 380: "ADM frequency"
  float opticalReferenceTrend[2] = {};  // 384, 388: coefficients 0 and 1; both 0 = not ready
  uint16_t batteryStatus = 0;        // 392
  uint16_t signalStrength = 0;       // 394: wireless signal strength
  uint8_t probeButtonBits = 0;       // 396: bits 5..6 of the button byte; QL3, NX2: stylus kind
  uint8_t reserved397[3] = {};       // 397..399
};

static_assert(sizeof(REALTIME_INFO) == 400);
static_assert(offsetof(REALTIME_INFO, laserPathError) == 1);
static_assert(offsetof(REALTIME_INFO, laserDistanceError) == 2);
static_assert(offsetof(REALTIME_INFO, flag3) == 3);
static_assert(offsetof(REALTIME_INFO, flag4) == 4);
static_assert(offsetof(REALTIME_INFO, atHome) == 5);
static_assert(offsetof(REALTIME_INFO, environmentMeasured) == 6);
static_assert(offsetof(REALTIME_INFO, face) == 7);
static_assert(offsetof(REALTIME_INFO, operationMode) == 8);
static_assert(offsetof(REALTIME_INFO, timeStamp) == 12);
static_assert(offsetof(REALTIME_INFO, laserIntensity) == 16);
static_assert(offsetof(REALTIME_INFO, laserDistance) == 20);
static_assert(offsetof(REALTIME_INFO, stableDistance) == 24);
static_assert(offsetof(REALTIME_INFO, trackerAz) == 28);
static_assert(offsetof(REALTIME_INFO, trackerEl) == 32);
static_assert(offsetof(REALTIME_INFO, stableAz) == 36);
static_assert(offsetof(REALTIME_INFO, stableEl) == 40);
static_assert(offsetof(REALTIME_INFO, airTemperature) == 44);
static_assert(offsetof(REALTIME_INFO, airPressure) == 48);
static_assert(offsetof(REALTIME_INFO, humidity) == 52);
static_assert(offsetof(REALTIME_INFO, x) == 56);
static_assert(offsetof(REALTIME_INFO, y) == 60);
static_assert(offsetof(REALTIME_INFO, z) == 64);
static_assert(offsetof(REALTIME_INFO, stableX) == 68);
static_assert(offsetof(REALTIME_INFO, stableY) == 72);
static_assert(offsetof(REALTIME_INFO, stableZ) == 76);
static_assert(offsetof(REALTIME_INFO, speed) == 80);
static_assert(offsetof(REALTIME_INFO, psdX) == 84);
static_assert(offsetof(REALTIME_INFO, psdY) == 88);
static_assert(offsetof(REALTIME_INFO, materialTemperature) == 92);
static_assert(offsetof(REALTIME_INFO, materialTemperature[3]) == 104);
static_assert(offsetof(REALTIME_INFO, uncorrectedDistance) == 108);
static_assert(offsetof(REALTIME_INFO, trackerLevel) == 112);
static_assert(offsetof(REALTIME_INFO, cameraIntensity) == 116);
static_assert(offsetof(REALTIME_INFO, flag120) == 120);
static_assert(offsetof(REALTIME_INFO, flag121) == 121);
static_assert(offsetof(REALTIME_INFO, admIntensity) == 124);
static_assert(offsetof(REALTIME_INFO, admReference) == 128);
static_assert(offsetof(REALTIME_INFO, admValue) == 132);
static_assert(offsetof(REALTIME_INFO, admValue[2]) == 140);
static_assert(offsetof(REALTIME_INFO, admDistance) == 144);
static_assert(offsetof(REALTIME_INFO, value148) == 148);
static_assert(offsetof(REALTIME_INFO, flag152) == 152);
static_assert(offsetof(REALTIME_INFO, flag153) == 153);
static_assert(offsetof(REALTIME_INFO, flag154) == 154);
static_assert(offsetof(REALTIME_INFO, distanceDeviation) == 155);
static_assert(offsetof(REALTIME_INFO, pntFirstAngleOutOfRange) == 156);
static_assert(offsetof(REALTIME_INFO, pntSecondAngleOutOfRange) == 157);
static_assert(offsetof(REALTIME_INFO, status) == 158);
static_assert(offsetof(REALTIME_INFO, accessoryValue) == 160);
static_assert(offsetof(REALTIME_INFO, accessoryValue[2]) == 168);
static_assert(offsetof(REALTIME_INFO, accessoryValue[3]) == 172);
static_assert(offsetof(REALTIME_INFO, probeAngle) == 176);
static_assert(offsetof(REALTIME_INFO, value200) == 200);
static_assert(offsetof(REALTIME_INFO, value204) == 204);
static_assert(offsetof(REALTIME_INFO, pntValue) == 208);
static_assert(offsetof(REALTIME_INFO, finalPitch) == 216);
static_assert(offsetof(REALTIME_INFO, finalYaw) == 224);
static_assert(offsetof(REALTIME_INFO, finalRoll) == 232);
static_assert(offsetof(REALTIME_INFO, accessoryRaw) == 240);
static_assert(offsetof(REALTIME_INFO, accessoryRaw[1]) == 248);
static_assert(offsetof(REALTIME_INFO, accessoryRaw[3]) == 264);
static_assert(offsetof(REALTIME_INFO, probePoint) == 272);
static_assert(offsetof(REALTIME_INFO, tipX) == 296);
static_assert(offsetof(REALTIME_INFO, tipY) == 300);
static_assert(offsetof(REALTIME_INFO, tipZ) == 304);
static_assert(offsetof(REALTIME_INFO, preLevelX) == 308);
static_assert(offsetof(REALTIME_INFO, preLevelZ) == 316);
static_assert(offsetof(REALTIME_INFO, probeTS) == 320);
static_assert(offsetof(REALTIME_INFO, probeScanState) == 324);
static_assert(offsetof(REALTIME_INFO, distanceMode) == 328);
static_assert(offsetof(REALTIME_INFO, encoderRoll) == 332);
static_assert(offsetof(REALTIME_INFO, encoderYaw) == 336);
static_assert(offsetof(REALTIME_INFO, centroidX) == 340);
static_assert(offsetof(REALTIME_INFO, centroidY) == 344);
static_assert(offsetof(REALTIME_INFO, triggerKV) == 348);
static_assert(offsetof(REALTIME_INFO, triggerTracker) == 350);
static_assert(offsetof(REALTIME_INFO, probeButtonPress) == 352);
static_assert(offsetof(REALTIME_INFO, newProbePoint) == 353);
static_assert(offsetof(REALTIME_INFO, laserLockOnKV) == 354);
static_assert(offsetof(REALTIME_INFO, cameraFrameCounter) == 356);
static_assert(offsetof(REALTIME_INFO, probeStatus) == 358);
static_assert(offsetof(REALTIME_INFO, picStatus) == 361);
static_assert(offsetof(REALTIME_INFO, encoderStatus) == 362);
static_assert(offsetof(REALTIME_INFO, opticalReference) == 363);
static_assert(offsetof(REALTIME_INFO, opticalReferenceOffset) == 364);
static_assert(offsetof(REALTIME_INFO, opticalReferenceLength) == 368);
static_assert(offsetof(REALTIME_INFO, opticalTemperature) == 372);
static_assert(offsetof(REALTIME_INFO, admFrequency) == 380);
static_assert(offsetof(REALTIME_INFO, opticalReferenceTrend) == 384);
static_assert(offsetof(REALTIME_INFO, batteryStatus) == 392);
static_assert(offsetof(REALTIME_INFO, signalStrength) == 394);
static_assert(offsetof(REALTIME_INFO, probeButtonBits) == 396);

// The internal counterpart, filled by the tracker model. All zero by default, except that no
// stylus is active.
struct REALTIMEINFOINTERNAL {
  static constexpr std::size_t kCopiedSize = 500;  // the tail is never copied out

  uint32_t timeStamp = 0;            // 0
  float modelValue[13] = {};         // 4..52
  float pitch2d = 0.0f;              // 56: "2d Pitch" (QL3, NX2 attitude)
  float yaw2d = 0.0f;                // 60: "2d Yaw"
  float level[6] = {};               // 64..84: "Level 1" .. "Level 6"
  uint32_t levelValue = 0;           // 88: returned with the level angles
  uint16_t levelValue2 = 0;          // 92: returned with the level angles
  uint8_t reserved94[2] = {};        // 94..95
  float value96 = 0.0f;              // 96
  uint8_t reserved100[4] = {};       // 100..103
  double value104[3] = {};           // 104, 112, 120
  ::TCKGYRODATA gyro[4] = {};        // 128..239: "Gyro[k] speed x" .. "Gyro[k] temp"
  double f3Translation[3] = {};      // 240..256: "F3 Translation[0..2]"
  double f3Rotation[9] = {};         // 264..328: "F3 Rotation[0..8]", row-major
  uint32_t scannerPoseIndex = 0;     // 336: trigger counter the matching scanner frame carries
  uint8_t reserved340[4] = {};       // 340..343
  double o1[3] = {};                 // 344..360: "O1[0..2]"
  double f1[9] = {};                 // 368..432: "F1[0..8]", row-major
  uint32_t probePoseIndex = 0;       // 440: index of the O1/F1 probe pose
  uint8_t reserved444[4] = {};       // 444..447
  uint8_t probeButtonPressed = 0;    // 448: QL3, NX2
  uint8_t reserved449[3] = {};       // 449..451
  int32_t activeStylusIndex = -1;    // 452: index in the stylus list, -1 = none
  uint32_t stylusId = 0;             // 456: reported by the probe
  float filteredLevel[6] = {};       // 460..480: attitude engine output
  float filteredPitch2d = 0.0f;      // 484
  float filteredYaw2d = 0.0f;        // 488
  float filteredAzimuth = 0.0f;      // 492
  float filteredElevation = 0.0f;    // 496
  uint8_t tail[4] = {};              // 500..503: not copied out
};

static_assert(sizeof(REALTIMEINFOINTERNAL) == 504);
static_assert(offsetof(REALTIMEINFOINTERNAL, modelValue) == 4);
static_assert(offsetof(REALTIMEINFOINTERNAL, modelValue[12]) == 52);
static_assert(offsetof(REALTIMEINFOINTERNAL, pitch2d) == 56);
static_assert(offsetof(REALTIMEINFOINTERNAL, yaw2d) == 60);
static_assert(offsetof(REALTIMEINFOINTERNAL, level) == 64);
static_assert(offsetof(REALTIMEINFOINTERNAL, level[5]) == 84);
static_assert(offsetof(REALTIMEINFOINTERNAL, levelValue) == 88);
static_assert(offsetof(REALTIMEINFOINTERNAL, levelValue2) == 92);
static_assert(offsetof(REALTIMEINFOINTERNAL, value96) == 96);
static_assert(offsetof(REALTIMEINFOINTERNAL, value104) == 104);
static_assert(offsetof(REALTIMEINFOINTERNAL, gyro) == 128);
static_assert(offsetof(REALTIMEINFOINTERNAL, gyro[0].acceleration) == 140);
static_assert(offsetof(REALTIMEINFOINTERNAL, gyro[1].acceleration) == 168);
static_assert(offsetof(REALTIMEINFOINTERNAL, gyro[2].acceleration) == 196);
static_assert(offsetof(REALTIMEINFOINTERNAL, gyro[3].acceleration) == 224);
static_assert(offsetof(REALTIMEINFOINTERNAL, f3Translation) == 240);
static_assert(offsetof(REALTIMEINFOINTERNAL, f3Rotation) == 264);
static_assert(offsetof(REALTIMEINFOINTERNAL, f3Rotation[8]) == 328);
static_assert(offsetof(REALTIMEINFOINTERNAL, scannerPoseIndex) == 336);
static_assert(offsetof(REALTIMEINFOINTERNAL, o1) == 344);
static_assert(offsetof(REALTIMEINFOINTERNAL, f1) == 368);
static_assert(offsetof(REALTIMEINFOINTERNAL, f1[8]) == 432);
static_assert(offsetof(REALTIMEINFOINTERNAL, probePoseIndex) == 440);
static_assert(offsetof(REALTIMEINFOINTERNAL, probeButtonPressed) == 448);
static_assert(offsetof(REALTIMEINFOINTERNAL, activeStylusIndex) == 452);
static_assert(offsetof(REALTIMEINFOINTERNAL, stylusId) == 456);
static_assert(offsetof(REALTIMEINFOINTERNAL, filteredLevel) == 460);
static_assert(offsetof(REALTIMEINFOINTERNAL, filteredLevel[5]) == 480);
static_assert(offsetof(REALTIMEINFOINTERNAL, filteredPitch2d) == 484);
static_assert(offsetof(REALTIMEINFOINTERNAL, filteredYaw2d) == 488);
static_assert(offsetof(REALTIMEINFOINTERNAL, filteredAzimuth) == 492);
static_assert(offsetof(REALTIMEINFOINTERNAL, filteredElevation) == 496);
static_assert(offsetof(REALTIMEINFOINTERNAL, tail) == REALTIMEINFOINTERNAL::kCopiedSize);

// The raw counterpart, filled by the tracker model. All zero by default except the preset 3.0.
struct REALTIME_RAWINFO {
  uint32_t value0 = 0;               // 0
  float value4 = 0.0f;               // 4
  float angle1 = 0.0f;               // 8: corrected elevation and azimuth of the two-face
  float angle2 = 0.0f;               // 12: arithmetic (elevation beyond 90 on the back face)
  // 16..31: the raw position block; [1] and [2] (bytes 20, 24) the raw azimuth and elevation
  // of the jog and point-to limit checks; [0] and [3] the elevation and azimuth of bytes 8, 12.
  float rawPosition[4] = {0.0f, 3.0f, 0.0f, 0.0f};
  float rawValue[9] = {};            // 32..64
  float photoSensor[4] = {};         // 68..80; 68 the signal compared with the track threshold
  float rawDistance = 0.0f;          // 84
};

static_assert(sizeof(REALTIME_RAWINFO) == 88);
static_assert(offsetof(REALTIME_RAWINFO, value4) == 4);
static_assert(offsetof(REALTIME_RAWINFO, angle1) == 8);
static_assert(offsetof(REALTIME_RAWINFO, angle2) == 12);
static_assert(offsetof(REALTIME_RAWINFO, rawPosition) == 16);
static_assert(offsetof(REALTIME_RAWINFO, rawPosition[1]) == 20);
static_assert(offsetof(REALTIME_RAWINFO, rawPosition[2]) == 24);
static_assert(offsetof(REALTIME_RAWINFO, rawValue) == 32);
static_assert(offsetof(REALTIME_RAWINFO, photoSensor) == 68);
static_assert(offsetof(REALTIME_RAWINFO, photoSensor[2]) == 76);
static_assert(offsetof(REALTIME_RAWINFO, photoSensor[3]) == 80);
static_assert(offsetof(REALTIME_RAWINFO, rawDistance) == 84);

// The diagnosis-mode record: the kernel's head values and a raw frame. All zero by default,
// the frame included.
struct TCKDIAGDATA {
  uint8_t head0[24] = {};            // 0..23
  double value24 = 0.0;              // 24
  double value32 = 0.0;              // 32
  uint8_t head40[12] = {};           // 40..51
  float airTemperature = 0.0f;       // 52: written by the sampler
  float airPressure = 0.0f;          // 56
  float humidity = 0.0f;             // 60
  float environment4 = 0.0f;         // 64: fourth environment value
  uint8_t head68[12] = {};           // 68..79
  ::TCKRTDATA frame;                 // 80..519

  TCKDIAGDATA() {
    // The frame's constructor presets a few floats to 3.0; a diagnosis record starts empty.
    // TCKRTDATA is trivially copyable, so clearing it as bytes is well defined.
    static_assert(std::is_trivially_copyable_v<::TCKRTDATA>);
    std::memset(static_cast<void*>(&frame), 0, sizeof frame);
  }
};

static_assert(sizeof(TCKDIAGDATA) == 520);
static_assert(offsetof(TCKDIAGDATA, value24) == 24);
static_assert(offsetof(TCKDIAGDATA, value32) == 32);
static_assert(offsetof(TCKDIAGDATA, airTemperature) == 52);
static_assert(offsetof(TCKDIAGDATA, airPressure) == 56);
static_assert(offsetof(TCKDIAGDATA, humidity) == 60);
static_assert(offsetof(TCKDIAGDATA, environment4) == 64);
static_assert(offsetof(TCKDIAGDATA, frame) == 80);
// The frame floats rescaled before publication.
static_assert(offsetof(TCKDIAGDATA, frame.admRaw[0]) == 216);
static_assert(offsetof(TCKDIAGDATA, frame.admRaw[2]) == 224);
static_assert(offsetof(TCKDIAGDATA, frame.admRaw[3]) == 228);
static_assert(offsetof(TCKDIAGDATA, frame.admRaw[4]) == 232);
// The fields the diagnostic capture selects.
static_assert(offsetof(TCKDIAGDATA, frame.timeStamp) == 80);
static_assert(offsetof(TCKDIAGDATA, frame.operationMode) == 88);
static_assert(offsetof(TCKDIAGDATA, frame.rawElevation) == 92);
static_assert(offsetof(TCKDIAGDATA, frame.rawAzimuth) == 96);
static_assert(offsetof(TCKDIAGDATA, frame.photoSensor) == 108);
static_assert(offsetof(TCKDIAGDATA, frame.photoSensor[3]) == 120);
static_assert(offsetof(TCKDIAGDATA, frame.value64) == 144);
static_assert(offsetof(TCKDIAGDATA, frame.levelReading) == 148);
static_assert(offsetof(TCKDIAGDATA, frame.admRaw[1]) == 220);
static_assert(offsetof(TCKDIAGDATA, frame.admValue) == 236);

// The essential values of a sample, widened to doubles. All zero by default.
struct DTCKESSENTIALDATA {
  uint32_t timeStamp = 0;            // 0: frame time stamp
  uint32_t operationMode = 0;        // 4: frame operation mode
  double auxReading[2] = {};         // 8, 16: frame floats 12, 16
  uint8_t reserved24[16] = {};       // 24..39
  double photoSensor[4] = {};        // 40..64: frame floats 28..40 after model processing
  uint8_t reserved72[32] = {};       // 72..103
  double value104[3] = {};           // 104, 112, 120: frame floats 60, 64, 68
  uint8_t reserved128[40] = {};      // 128..167
};

static_assert(sizeof(DTCKESSENTIALDATA) == 168);
static_assert(offsetof(DTCKESSENTIALDATA, operationMode) == 4);
static_assert(offsetof(DTCKESSENTIALDATA, auxReading) == 8);
static_assert(offsetof(DTCKESSENTIALDATA, auxReading[1]) == 16);
static_assert(offsetof(DTCKESSENTIALDATA, photoSensor) == 40);
static_assert(offsetof(DTCKESSENTIALDATA, photoSensor[3]) == 64);
static_assert(offsetof(DTCKESSENTIALDATA, value104) == 104);
static_assert(offsetof(DTCKESSENTIALDATA, value104[2]) == 120);

// Copies and file dumps are byte copies.
static_assert(std::is_trivially_copyable_v<REALTIME_INFO> && std::is_standard_layout_v<REALTIME_INFO>);
static_assert(std::is_trivially_copyable_v<REALTIMEINFOINTERNAL> &&
              std::is_standard_layout_v<REALTIMEINFOINTERNAL>);
static_assert(std::is_trivially_copyable_v<REALTIME_RAWINFO> &&
              std::is_standard_layout_v<REALTIME_RAWINFO>);
static_assert(std::is_trivially_copyable_v<TCKDIAGDATA> && std::is_standard_layout_v<TCKDIAGDATA>);
static_assert(std::is_trivially_copyable_v<DTCKESSENTIALDATA> &&
              std::is_standard_layout_v<DTCKESSENTIALDATA>);

}  // namespace TVNSVII
