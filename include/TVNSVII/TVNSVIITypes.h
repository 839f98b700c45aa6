// Records and enumerations of the library's exported interface.
// They cross the boundary to applications and to the kernel library by value and by address,
// so their layouts are fixed: little-endian, natural alignment, fixed-width members only,
// wide characters inside records are 2-byte char16_t.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace TVNSVII {

// ---------------------------------------------------------------------------------------------
// Vector records

struct D_VECTOR2 {
  double v[2] = {};
};

struct D_VECTOR3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// A point and a fourth value, or four angles.
struct D_VECTOR4 {
  double v[4] = {};
};

struct D_VECTOR8 {
  double v[6] = {};
  uint32_t word[2] = {};
};

struct D_VECTOR10 {
  double v[10] = {};
};

// One probe-scan sample of the third-generation probe, as the data collection queues it.
struct D_VECTOR16 {
  static constexpr uint32_t kNoSequence = 0x0fffffff;
  static constexpr uint16_t kNoTrigger = 65535;

  double x = 0.0;                    // 0: target position
  double y = 0.0;                    // 8
  double z = 0.0;                    // 16
  double camX = 0.0;                 // 24: camera centroid
  double camY = 0.0;                 // 32
  double level = 0.0;                // 40: probe level reading
  double encRoll = 0.0;              // 48: roll encoder (degrees, wraps at 360)
  double encYaw = 0.0;               // 56
  uint32_t tckTs = 0;                // 64: tracker time stamp / trigger counter
  uint32_t kvTs = 0;                 // 68: probe sample sequence number; kNoSequence = none
  int32_t match = 0;                 // 72: -1 free, 0 queued, 1 matched
  uint8_t reserved76[4] = {};        // 76..79
  double laccX = 0.0;                // 80
  double laccY = 0.0;                // 88
  double laccZ = 0.0;                // 96
  double latchPitch = 0.0;           // 104
  double latchYaw = 0.0;             // 112
  uint16_t frameCounter = 0;         // 120: camera frame counter; kNoTrigger = none
  uint8_t reserved122[6] = {};       // 122..127
};

struct F_VECTOR2 {
  float v[2] = {};
};

struct F_VECTOR3 {
  float v[3] = {};
};

struct F_VECTOR4 {
  float v[4] = {};
};

struct I_VECTOR2 {
  int32_t v[2] = {};
};

struct LVECTOR2 {
  int32_t v[2] = {};
};

struct LVECTOR4 {
  int32_t v[4] = {};
};

static_assert(sizeof(D_VECTOR2) == 16);
static_assert(sizeof(D_VECTOR3) == 24);
static_assert(sizeof(D_VECTOR4) == 32);
static_assert(sizeof(D_VECTOR8) == 56);
static_assert(offsetof(D_VECTOR8, word) == 48);
static_assert(sizeof(D_VECTOR10) == 80);
static_assert(sizeof(D_VECTOR16) == 128);
static_assert(offsetof(D_VECTOR16, camX) == 24);
static_assert(offsetof(D_VECTOR16, camY) == 32);
static_assert(offsetof(D_VECTOR16, level) == 40);
static_assert(offsetof(D_VECTOR16, encRoll) == 48);
static_assert(offsetof(D_VECTOR16, encYaw) == 56);
static_assert(offsetof(D_VECTOR16, tckTs) == 64);
static_assert(offsetof(D_VECTOR16, kvTs) == 68);
static_assert(offsetof(D_VECTOR16, match) == 72);
static_assert(offsetof(D_VECTOR16, laccX) == 80);
static_assert(offsetof(D_VECTOR16, laccY) == 88);
static_assert(offsetof(D_VECTOR16, laccZ) == 96);
static_assert(offsetof(D_VECTOR16, latchPitch) == 104);
static_assert(offsetof(D_VECTOR16, latchYaw) == 112);
static_assert(offsetof(D_VECTOR16, frameCounter) == 120);
static_assert(sizeof(F_VECTOR2) == 8);
static_assert(sizeof(F_VECTOR3) == 12);
static_assert(sizeof(F_VECTOR4) == 16);
static_assert(sizeof(I_VECTOR2) == 8);
static_assert(sizeof(LVECTOR2) == 8);
static_assert(sizeof(LVECTOR4) == 16);

// ---------------------------------------------------------------------------------------------
// Command and parameter records

// Relative move (degrees).
struct TARGET_JOG {
  uint8_t unused0 = 0;               // 0: not read
  uint8_t reserved1[3] = {};
  float azimuthStep = 0.0f;          // 4
  float elevationStep = 0.0f;        // 8
  uint8_t waitForArrival = 0;        // 12
  uint8_t reserved13[3] = {};        // 13..15: not read
};

// Absolute move (degrees).
struct TARGET_EXTENDED {
  uint8_t unused0 = 0;               // 0: not read
  uint8_t waitForArrival = 0;        // 1
  uint8_t reserved2[2] = {};
  float azimuth = 0.0f;              // 4
  float elevation = 0.0f;            // 8
  uint8_t addJogOffset = 0;          // 12: add the jog offset to the azimuth
  uint8_t calibratedMove = 0;        // 13
  uint8_t reserved14[2] = {};
};

struct STARGET_Cartesian {
  uint8_t waitForArrival = 0;        // 0
  uint8_t reserved1[3] = {};
  float x = 0.0f;                    // 4
  float y = 0.0f;                    // 8
  float z = 0.0f;                    // 12
};

struct TARGET_CARTESIAN {
  uint32_t word0 = 0;                // 0
  float x = 0.0f;                    // 4
  float y = 0.0f;                    // 8
  float z = 0.0f;                    // 12
  float sensorAzimuth = 0.0f;        // 16: the tracking sensor's azimuth target
  float sensorElevation = 0.0f;      // 20
};

struct RESET_CARTESIAN {
  float x = 0.0f;                    // 0
  float y = 0.0f;                    // 4
  float z = 0.0f;                    // 8
  float sphericalHint = 0.0f;        // 12: handed to the spherical conversion
  float elevationTest = 0.0f;        // 16: compared with 90.0
  uint8_t atHome = 0;                // 20: at-home flag for the V7 family
  uint8_t reserved21[3] = {};
  uint32_t unused24 = 0;             // 24: not read
};

// One home (bird-bath) position.
struct POLAR_REF {
  float azimuth = 0.0f;              // degrees
  float elevation = 0.0f;            // degrees
  float distance = 0.0f;
};

struct FIFO_INFO {
  uint32_t collected = 0;            // samples or records collected so far
  uint32_t second = 0;               // the capture's second count
};

// Handed to the kernel by value, unchanged.
struct HDPARAMS {
  uint32_t word[4] = {};
};

// Servo-loop parameter block. Its layout belongs to the parameter library; this port fixes it as
// the six floats that a limited servo loop is built from: the four gains of the loop itself,
// then the limit gain and the limit range.
struct PIDBLK {
  float kp = 0.0f;
  float ki = 0.0f;
  float kd = 0.0f;
  float kf = 0.0f;                   // feed-forward gain
  float limitKp = 0.0f;
  float limitRange = 0.0f;
};

// Two masks selecting the fields of a captured sample.
struct TCKDATAMASK {
  uint32_t mask1 = 0;
  uint32_t mask2 = 0;
};

// Element of a capture buffer: one 32-bit word per selected field (the time stamp as an unsigned
// integer, the other fields as the bits of a float).
using GDATCAP_TYPE = uint32_t;

static_assert(sizeof(TARGET_JOG) == 16);
static_assert(offsetof(TARGET_JOG, azimuthStep) == 4);
static_assert(offsetof(TARGET_JOG, elevationStep) == 8);
static_assert(offsetof(TARGET_JOG, waitForArrival) == 12);
static_assert(sizeof(TARGET_EXTENDED) == 16);
static_assert(offsetof(TARGET_EXTENDED, waitForArrival) == 1);
static_assert(offsetof(TARGET_EXTENDED, azimuth) == 4);
static_assert(offsetof(TARGET_EXTENDED, elevation) == 8);
static_assert(offsetof(TARGET_EXTENDED, addJogOffset) == 12);
static_assert(offsetof(TARGET_EXTENDED, calibratedMove) == 13);
static_assert(sizeof(STARGET_Cartesian) == 16);
static_assert(offsetof(STARGET_Cartesian, x) == 4);
static_assert(offsetof(STARGET_Cartesian, y) == 8);
static_assert(offsetof(STARGET_Cartesian, z) == 12);
static_assert(sizeof(TARGET_CARTESIAN) == 24);
static_assert(offsetof(TARGET_CARTESIAN, x) == 4);
static_assert(offsetof(TARGET_CARTESIAN, y) == 8);
static_assert(offsetof(TARGET_CARTESIAN, z) == 12);
static_assert(offsetof(TARGET_CARTESIAN, sensorAzimuth) == 16);
static_assert(offsetof(TARGET_CARTESIAN, sensorElevation) == 20);
static_assert(sizeof(RESET_CARTESIAN) == 28);
static_assert(offsetof(RESET_CARTESIAN, y) == 4);
static_assert(offsetof(RESET_CARTESIAN, z) == 8);
static_assert(offsetof(RESET_CARTESIAN, sphericalHint) == 12);
static_assert(offsetof(RESET_CARTESIAN, elevationTest) == 16);
static_assert(offsetof(RESET_CARTESIAN, atHome) == 20);
static_assert(offsetof(RESET_CARTESIAN, unused24) == 24);
static_assert(sizeof(POLAR_REF) == 12);
static_assert(sizeof(FIFO_INFO) == 8);
static_assert(sizeof(HDPARAMS) == 16);
static_assert(sizeof(PIDBLK) == 24);
static_assert(sizeof(TCKDATAMASK) == 8);

// Records that cross the boundary are copied as bytes (SetTask keeps its parameter records so).
template <class... T>
inline constexpr bool kPlainRecords =
    ((std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>) && ...);
static_assert(kPlainRecords<D_VECTOR2, D_VECTOR3, D_VECTOR4, D_VECTOR8, D_VECTOR10, D_VECTOR16,
                            F_VECTOR2, F_VECTOR3, F_VECTOR4, I_VECTOR2, LVECTOR2, LVECTOR4,
                            TARGET_JOG, TARGET_EXTENDED, STARGET_Cartesian, TARGET_CARTESIAN,
                            RESET_CARTESIAN, POLAR_REF, FIFO_INFO, HDPARAMS, PIDBLK, TCKDATAMASK>);

// ---------------------------------------------------------------------------------------------
// Stylus tip record

class CTipOffset {
 public:
  static constexpr std::size_t kNameLength = 16;  // wide characters, terminator included

  uint32_t kind = 0;       // 0 none given, 1 vertical at the bottom, 2 vertical at the top,
                           // 3 horizontal; the probe parameter file also uses it as slot number
  float length = 0.0f;     // the fourth value, stored first (mm)
  float x = 0.0f;          // tip offset (mm)
  float y = 0.0f;
  float z = 0.0f;
  char16_t name[kNameLength] = {u'O', u'E', u'M', u'\0'};  // the rest is zero as well
  uint32_t id = 0;

  CTipOffset() = default;
  CTipOffset(const CTipOffset& other) { assign(other); }
  CTipOffset& operator=(const CTipOffset& other) {
    if (this != &other) assign(other);
    return *this;
  }

  // The name up to its terminator, never more than kNameLength characters.
  std::u16string getName() const { return std::u16string(name, nameLength(name)); }

  // Stores at most kNameLength - 1 characters and the terminator; the rest is zeroed.
  void setName(std::u16string_view text) {
    const std::size_t n = text.size() < kNameLength - 1 ? text.size() : kNameLength - 1;
    for (std::size_t i = 0; i < kNameLength; ++i) name[i] = i < n ? text[i] : u'\0';
  }

 private:
  static std::size_t nameLength(const char16_t* text) {
    std::size_t n = 0;
    while (n < kNameLength && text[n] != u'\0') ++n;
    return n;
  }

  // The name travels as a string: characters after its terminator are not carried over, and a
  // name that fills all 16 characters without a terminator is copied whole, never over-read.
  void assign(const CTipOffset& other) {
    kind = other.kind;
    length = other.length;
    x = other.x;
    y = other.y;
    z = other.z;
    const std::size_t n = nameLength(other.name);
    for (std::size_t i = 0; i < kNameLength; ++i) name[i] = i < n ? other.name[i] : u'\0';
    id = other.id;
  }
};

static_assert(std::is_standard_layout_v<CTipOffset>);
static_assert(sizeof(CTipOffset) == 56);
static_assert(offsetof(CTipOffset, length) == 4);
static_assert(offsetof(CTipOffset, x) == 8);
static_assert(offsetof(CTipOffset, y) == 12);
static_assert(offsetof(CTipOffset, z) == 16);
static_assert(offsetof(CTipOffset, name) == 20);
static_assert(offsetof(CTipOffset, id) == 52);

// ---------------------------------------------------------------------------------------------
// Enumerations (32-bit). Values beyond those named come from the kernel and pass through unchanged.

enum TVNDEVICE_MODEL : int32_t {
  TVN_NO_ACCESSORY = 320,
  TVN_PROBE = 330,           // hand-held probe
  TVN_PROBE_KV3 = 331,       // its third generation
  TVN_PNT = 340,             // tracking sensor
  TVN_QUARL = 350,           // line scanner on a probe
  TVN_NEXIL = 360,
  TVN_PNT2 = 380,            // tracking sensor, newer kind
  TVN_PROBE_QL3 = 390,       // scanning probe
  TVN_PROBE_NX2 = 400,
};

enum OPTICAL_SWITCH_MODE : int32_t {
  OPTICAL_SWITCH_MEASURE = 0,     // before a measurement starts
  OPTICAL_SWITCH_STARTUP = 1,     // at start-up and after a stop or abort
  OPTICAL_SWITCH_DISCONNECT = 4,
};

// Tracker LED states.
enum LEDSTATUS : int32_t {
  LED_STATUS_1 = 1,
  LED_STATUS_2 = 2,
  LED_STATUS_3 = 3,
  LED_STATUS_4 = 4,
};

// One accessory LED's state in 4 bits; two of them form an LED pair byte.
enum ACC_LEDSTATUS : int32_t {
  ACC_LED_OFF = 0,
  ACC_LED_MAX = 15,
};

enum TVN_KV_BUTTON_STATUS : int32_t {
  KV_BUTTON_NONE = -1,            // no probe, or not used
  KV_BUTTON_RELEASED = 0,
  KV_BUTTON_PRESSED = 1,
  KV_BUTTON_SECOND = 2,           // double click or second button function
  KV_BUTTON_THIRD = 3,
};

enum TRACKEROPMODE : int32_t {
  TCK_MODE_POSITION = 1,
  TCK_MODE_TRACK = 2,
};

enum TRACKER_TYPE : int32_t {
  TRACKER_SORVEXER_SV = 1,        // tracker family 1 (the SV model), any device type but 60
  TRACKER_SORVEXER = 10,
  TRACKER_HALVORN = 20,
  TRACKER_HALVORN_PLUS = 30,
  TRACKER_KALVID = 40,
  TRACKER_SORVEXER_SV60 = 60,     // tracker family 1, device type 60
  TRACKER_NONE = 1000,            // no device, an unrecognised family or the universal probe
};

// Collection modes of the data collection.
enum TCK_CAPTUREMODE : int32_t {
  TCK_CAPTURE_IDLE = 0,
  TCK_CAPTURE_CONTROLLER = 1,          // controller-side capture
  TCK_CAPTURE_AVERAGED_PERIOD = 2,
  TCK_CAPTURE_PERIOD = 3,
  TCK_CAPTURE_RATE = 4,
  TCK_CAPTURE_RATE_RECORD = 5,         // rate capture with a 28-byte record per sample
  TCK_MEASURE_DYNAMIC_TIME = 6,
  TCK_CAPTURE_DISTANCE = 7,
  TCK_MEASURE_SIGMA = 8,
  TCK_MEASURE_DYNAMIC_DISTANCE = 9,
  TCK_CAPTURE_TIME_INTERVAL = 10,
  TCK_MEASURE_NEST_READING = 11,
  TCK_COLLECT_SCAN_DATA = 12,
  TCK_CAPTURE_EVENT = 13,
  TCK_CAPTURE_RATE_FILTERED = 14,
  TCK_MEASURE_RATE_FILTER = 15,
  TCK_MEASURE_PNT_DYNAMIC = 16,
  TCK_CAPTURE_MODE_17 = 17,            // no starter; never set
  TCK_COLLECT_PROBE_DYNAMIC = 18,
  TCK_COLLECT_TRIGGERED = 19,
};

enum QL3_LASER : int32_t {
  QL3_LASER_OFF = 0,
  QL3_LASER_ON = 4,
};

// Scanner RGB LED colours, handed to the kernel.
enum RGBLEDSTATUS : int32_t {
  RGB_LED_OFF = 0,
  RGB_LED_LINK_FAILED = 1,        // the scanner application could not be reached
  RGB_LED_LINK_READY = 7,
};

enum ENCODER_MODE : int32_t {};
enum OSTREL_CAMERA_MODE : int32_t {};
enum PROBEHEADLED : int32_t {};
enum BUSTYPE : int32_t {};
enum MAPTYPE : int32_t {};

static_assert(sizeof(TVNDEVICE_MODEL) == 4 && sizeof(TCK_CAPTUREMODE) == 4 && sizeof(BUSTYPE) == 4);

}  // namespace TVNSVII
