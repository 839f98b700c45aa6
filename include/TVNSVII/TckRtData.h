// The kernel's raw real-time frame, as S_SIXDTRACKER::RetrieveRTData fills it.
// A binary format shared with the controller link: 440 bytes, little-endian, every gap spelled
// out as a reserved array so that no implicit padding exists and a value-copy is a byte copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One probe gyro of the frame's gyro block; the same 28-byte layout is reused by
// REALTIMEINFOINTERNAL (bytes 128..239).
struct TCKGYRODATA {
  float speed[3] = {};         // angular speed x, y, z
  float acceleration[3] = {};  // acceleration x, y, z
  int16_t temperature = 0;
  uint8_t reserved[2] = {};
};
static_assert(sizeof(TCKGYRODATA) == 28);
static_assert(offsetof(TCKGYRODATA, acceleration) == 12);
static_assert(offsetof(TCKGYRODATA, temperature) == 24);

struct TCKRTDATA {
  uint32_t timeStamp = 0;            // 0
  uint32_t heldTimeStamp = 0;        // 4: substitutes the stamp while the model's status hold is on
  uint32_t operationMode = 0;        // 8
  // 12..59: three entries {u32 0, float 3.0, 8 zero bytes} after construction.
  float rawElevation = 0.0f;         // 12: raw encoder angles; together the auxiliary reading
  float rawAzimuth = 3.0f;           // 16
  float pntAngle[2] = {};            // 20, 24: tracking-sensor angles (first block)
  float photoSensor[4] = {0.0f, 3.0f, 0.0f, 0.0f};  // 28 signal sum, 32 x, 36, 40 y
  float probeCamera[4] = {0.0f, 3.0f, 0.0f, 0.0f};  // 44..56; 48, 56: centroid of non-KV3 probes
  float value60 = 0.0f;              // 60: radial velocity of the beam length (mm/s)
  float value64 = 0.0f;              // 64: interferometer minus ADM distance (mm)
  float levelReading = 0.0f;         // 68
  float accessoryValue[2] = {};      // 72, 76
  float airTemperature = 0.0f;       // 80: environment, written by the sampler
  float airPressure = 0.0f;          // 84
  float humidity = 0.0f;             // 88
  float environmentExtra[4] = {};    // 92..104: fourth to seventh environment value
  float pntValue = 0.0f;             // 108: tracking-sensor value
  uint32_t trackerStatus = 0;        // 112: bit 0 path good, bit 1 ready (both active high)
  uint16_t accessoryStatus = 0;      // 116: bit 1 button of non-KV3 probes; 2 tracking sensor measuring
  uint16_t value118 = 0;             // 118
  // 120..135: {u32 0, float 3.0, u32 0, u32 0} after construction.
  uint32_t value120 = 0;             // 120
  float value124 = 3.0f;             // 124
  uint32_t value128 = 0;             // 128
  uint32_t value132 = 0;             // 132
  float admRaw[5] = {};              // 136..152: raw ADM values
  float admValue = 0.0f;             // 156: ADM status value (not a number while not tracking)
  float heldAdmValue = 0.0f;         // 160: substitutes 156 while the model's status hold is on
  uint32_t probeSampleCounter = 0;   // 164
  uint32_t probeTriggerCounter = 0;  // 168: also the line-scanner trigger counter
  uint16_t trackerTriggerCounter = 0;  // 172
  uint8_t reserved174[6] = {};       // 174..179
  uint32_t probeValue[2] = {};       // 180, 184
  float kv3CentroidX = 0.0f;         // 188
  float kv3CentroidY = 0.0f;         // 192
  int16_t kv3CameraIntensity = 0;    // 196
  int16_t kv3Value = 0;              // 198
  uint8_t kv3Status[4] = {};         // 200..203: 200 is the encoder status
  uint8_t kv3ButtonByte = 0;         // 204: bit 0 button, bits 5..6 further buttons
  uint8_t probeScanState = 0;        // 205: 4 ready, 5 scanning (also a line-scanner trigger)
  uint8_t reserved206[18] = {};      // 206..223
  uint16_t cameraFrameCounter = 0;   // 224
  uint8_t reserved226[2] = {};       // 226..227
  uint8_t opticalReference = 0;      // 228: the sample measures the optical reference
  uint8_t reserved229[3] = {};       // 229..231
  float value232 = 0.0f;             // 232
  float value236 = 0.0f;             // 236
  uint32_t admFrequency = 0;         // 240
  uint32_t value244 = 0;             // 244
  uint32_t value248 = 0;             // 248
  uint8_t reserved252[8] = {};       // 252..259
  float pntValueBlock[5] = {};       // 260..276: tracking-sensor values (second block)
  uint8_t reserved280[12] = {};      // 280..291
  int16_t pntPsdParameter[2] = {};   // 292, 294
  uint16_t pntParameter = 0;         // 296
  uint16_t pntStatus = 0;            // 298
  uint16_t pntTriggerCounter = 0;    // 300
  uint8_t reserved302[2] = {};       // 302..303
  int16_t pntAngleValue[2] = {};     // 304, 306
  TCKGYRODATA gyro[4] = {};          // 308..419: probe gyro block
  float probeEncoder = 0.0f;         // 420
  uint8_t reserved424[4] = {};       // 424..427
  int16_t probeLevel[3] = {};        // 428, 430, 432
  uint8_t reserved434[6] = {};       // 434..439

  // The kernel leaves the bytes it does not preset indeterminate; here every byte is defined:
  // zero, except the 3.0 presets of the entries at 12..59 and 120..135.
  TCKRTDATA() = default;

  // Probes that report styli reuse gyro 1's temperature word (byte 360) for the stylus id pair:
  // low byte the horizontal stylus, high byte the vertical one (0 = none).
  int16_t stylusIdPair() const { return gyro[1].temperature; }
  // The line scanner reuses gyro 3's speed z (byte 400) as its line flag (1 = first line).
  float lineScannerLineFlag() const { return gyro[3].speed[2]; }
};

static_assert(std::is_trivially_copyable_v<TCKRTDATA> && std::is_standard_layout_v<TCKRTDATA>);
static_assert(sizeof(TCKRTDATA) == 440);
static_assert(alignof(TCKRTDATA) == 4);
static_assert(offsetof(TCKRTDATA, heldTimeStamp) == 4);
static_assert(offsetof(TCKRTDATA, operationMode) == 8);
static_assert(offsetof(TCKRTDATA, rawElevation) == 12);
static_assert(offsetof(TCKRTDATA, rawAzimuth) == 16);
static_assert(offsetof(TCKRTDATA, pntAngle) == 20);
static_assert(offsetof(TCKRTDATA, photoSensor) == 28);
static_assert(offsetof(TCKRTDATA, probeCamera) == 44);
static_assert(offsetof(TCKRTDATA, value60) == 60);
static_assert(offsetof(TCKRTDATA, value64) == 64);
static_assert(offsetof(TCKRTDATA, levelReading) == 68);
static_assert(offsetof(TCKRTDATA, accessoryValue) == 72);
static_assert(offsetof(TCKRTDATA, airTemperature) == 80);
static_assert(offsetof(TCKRTDATA, airPressure) == 84);
static_assert(offsetof(TCKRTDATA, humidity) == 88);
static_assert(offsetof(TCKRTDATA, environmentExtra) == 92);
static_assert(offsetof(TCKRTDATA, pntValue) == 108);
static_assert(offsetof(TCKRTDATA, trackerStatus) == 112);
static_assert(offsetof(TCKRTDATA, accessoryStatus) == 116);
static_assert(offsetof(TCKRTDATA, value118) == 118);
static_assert(offsetof(TCKRTDATA, value120) == 120);
static_assert(offsetof(TCKRTDATA, value124) == 124);
static_assert(offsetof(TCKRTDATA, value128) == 128);
static_assert(offsetof(TCKRTDATA, value132) == 132);
static_assert(offsetof(TCKRTDATA, admRaw) == 136);
static_assert(offsetof(TCKRTDATA, admValue) == 156);
static_assert(offsetof(TCKRTDATA, heldAdmValue) == 160);
static_assert(offsetof(TCKRTDATA, probeSampleCounter) == 164);
static_assert(offsetof(TCKRTDATA, probeTriggerCounter) == 168);
static_assert(offsetof(TCKRTDATA, trackerTriggerCounter) == 172);
static_assert(offsetof(TCKRTDATA, probeValue) == 180);
static_assert(offsetof(TCKRTDATA, kv3CentroidX) == 188);
static_assert(offsetof(TCKRTDATA, kv3CentroidY) == 192);
static_assert(offsetof(TCKRTDATA, kv3CameraIntensity) == 196);
static_assert(offsetof(TCKRTDATA, kv3Value) == 198);
static_assert(offsetof(TCKRTDATA, kv3Status) == 200);
static_assert(offsetof(TCKRTDATA, kv3ButtonByte) == 204);
static_assert(offsetof(TCKRTDATA, probeScanState) == 205);
static_assert(offsetof(TCKRTDATA, cameraFrameCounter) == 224);
static_assert(offsetof(TCKRTDATA, opticalReference) == 228);
static_assert(offsetof(TCKRTDATA, value232) == 232);
static_assert(offsetof(TCKRTDATA, value236) == 236);
static_assert(offsetof(TCKRTDATA, admFrequency) == 240);
static_assert(offsetof(TCKRTDATA, value244) == 244);
static_assert(offsetof(TCKRTDATA, value248) == 248);
static_assert(offsetof(TCKRTDATA, pntValueBlock) == 260);
static_assert(offsetof(TCKRTDATA, pntPsdParameter) == 292);
static_assert(offsetof(TCKRTDATA, pntParameter) == 296);
static_assert(offsetof(TCKRTDATA, pntStatus) == 298);
static_assert(offsetof(TCKRTDATA, pntTriggerCounter) == 300);
static_assert(offsetof(TCKRTDATA, pntAngleValue) == 304);
static_assert(offsetof(TCKRTDATA, gyro) == 308);
static_assert(offsetof(TCKRTDATA, gyro[1].temperature) == 360);
static_assert(offsetof(TCKRTDATA, gyro[3].speed[2]) == 400);
static_assert(offsetof(TCKRTDATA, probeEncoder) == 420);
static_assert(offsetof(TCKRTDATA, probeLevel) == 428);
