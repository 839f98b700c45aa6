#pragma once
// The argument records of CTvnKV::updateKVData: one probe sample as the sampler hands it over,
// and the pose the probe maths give back. Binary layouts, little-endian, every gap spelled out.
// Angles in degrees, lengths in mm.
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct KELVANE_RAWINFO {
  uint32_t reserved0 = 0;        // 0
  uint32_t timeStamp = 0;        // 4: kernel time stamp of the sample
  uint32_t counter = 0;          // 8: probe sample counter
  uint32_t status = 0;           // 12: probe status word (probes other than KV3)
  int32_t encoder[2] = {};       // 16, 20: KV3 roll and yaw encoders, thousandths of a degree
  float distance = 0.0f;         // 24: the tracker's distance to the reflector
  float position[3] = {};        // 28, 32, 36: the reflector in the tracker's frame
  float weight = 0.0f;           // 40: filter weight the sampler passes (0.5)
  float centroid[2] = {};        // 44, 48: camera centroid x, y (px from the image centre)
  float level = 0.0f;            // 52: level reading, arc seconds
  float intensity = 0.0f;        // 56: camera intensity (KV3), else 0
  uint16_t word60 = 0;           // 60
  uint8_t reserved62[2] = {};    // 62, 63
  uint32_t operationMode = 0;    // 64: the tracker's operation mode
  uint8_t distanceError = 0;     // 68: the tracker's "Laser Distance Error"
  uint8_t kv3Status[4] = {};     // 69..72: KV3 status bytes, 69 the encoder status
  uint8_t scanState = 0;         // 73: probe scan state
  uint8_t reserved74[2] = {};    // 74, 75
};

static_assert(std::is_trivially_copyable_v<KELVANE_RAWINFO> && std::is_standard_layout_v<KELVANE_RAWINFO>);
static_assert(sizeof(KELVANE_RAWINFO) == 76);
static_assert(offsetof(KELVANE_RAWINFO, timeStamp) == 4);
static_assert(offsetof(KELVANE_RAWINFO, counter) == 8);
static_assert(offsetof(KELVANE_RAWINFO, status) == 12);
static_assert(offsetof(KELVANE_RAWINFO, encoder) == 16);
static_assert(offsetof(KELVANE_RAWINFO, distance) == 24);
static_assert(offsetof(KELVANE_RAWINFO, position) == 28);
static_assert(offsetof(KELVANE_RAWINFO, weight) == 40);
static_assert(offsetof(KELVANE_RAWINFO, centroid) == 44);
static_assert(offsetof(KELVANE_RAWINFO, level) == 52);
static_assert(offsetof(KELVANE_RAWINFO, intensity) == 56);
static_assert(offsetof(KELVANE_RAWINFO, word60) == 60);
static_assert(offsetof(KELVANE_RAWINFO, operationMode) == 64);
static_assert(offsetof(KELVANE_RAWINFO, distanceError) == 68);
static_assert(offsetof(KELVANE_RAWINFO, kv3Status) == 69);
static_assert(offsetof(KELVANE_RAWINFO, scanState) == 73);

struct KELVANE_INFO {
  uint8_t reserved0[36] = {};    // 0..35
  float pitch = 0.0f;            // 36: attitude of the probe
  float yaw = 0.0f;              // 40
  float roll = 0.0f;             // 44
  float encoderRoll = 0.0f;      // 48: KV3 encoder angles, degrees
  float encoderYaw = 0.0f;       // 52
  float tip[3] = {};             // 56, 60, 64: the stylus tip in the tracker's frame
  float axis[3] = {};            // 68, 72, 76: the stylus direction, unit length
  uint8_t reserved80[4] = {};    // 80..83
};

static_assert(std::is_trivially_copyable_v<KELVANE_INFO> && std::is_standard_layout_v<KELVANE_INFO>);
static_assert(sizeof(KELVANE_INFO) == 84);
static_assert(offsetof(KELVANE_INFO, pitch) == 36);
static_assert(offsetof(KELVANE_INFO, yaw) == 40);
static_assert(offsetof(KELVANE_INFO, roll) == 44);
static_assert(offsetof(KELVANE_INFO, encoderRoll) == 48);
static_assert(offsetof(KELVANE_INFO, encoderYaw) == 52);
static_assert(offsetof(KELVANE_INFO, tip) == 56);
static_assert(offsetof(KELVANE_INFO, axis) == 68);
