#pragma once
// The argument records of CPnt::updatePNTData: what the sampler hands the sensor model for one
// sample, and what the model gives back. Binary layouts, little-endian, every gap spelled out.
// Angles are in degrees, coordinates in the tracker's unit (mm).
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct PNT_RAWINFO {
  uint32_t reserved0 = 0;        // 0
  uint32_t status = 0;           // 4: sensor state as the kernel reports it (2 = measuring)
  float trackerX = 0.0f;         // 8: the tracker's coordinates of the sensor's reflector
  float trackerY = 0.0f;         // 12
  float trackerZ = 0.0f;         // 16
  float azimuth = 0.0f;          // 20: head azimuth encoder, placed into the azimuth table range
  float elevation = 0.0f;        // 24: head elevation encoder
  float tilt[2] = {};            // 28, 32: tilt sensors X and Y, arc seconds
  float sensorValue = 0.0f;      // 36: the sensor's own reading (frame float 108)
  float radialSpeed = 0.0f;      // 40: the tracker's radial speed
  uint32_t targetStatus = 0;     // 44: target status handed to the tracker model
  uint8_t distanceError = 0;     // 48: the tracker's "Laser Distance Error"
  uint8_t reserved49[3] = {};    // 49..51
  float psd[3] = {};             // 52, 56, 60: beam on the sensor's PSD: x, y (counts), sum
  uint32_t timeStamp = 0;        // 64: kernel time stamp of the sample
};

static_assert(std::is_trivially_copyable_v<PNT_RAWINFO> && std::is_standard_layout_v<PNT_RAWINFO>);
static_assert(sizeof(PNT_RAWINFO) == 68);
static_assert(offsetof(PNT_RAWINFO, status) == 4);
static_assert(offsetof(PNT_RAWINFO, trackerX) == 8);
static_assert(offsetof(PNT_RAWINFO, trackerY) == 12);
static_assert(offsetof(PNT_RAWINFO, trackerZ) == 16);
static_assert(offsetof(PNT_RAWINFO, azimuth) == 20);
static_assert(offsetof(PNT_RAWINFO, elevation) == 24);
static_assert(offsetof(PNT_RAWINFO, tilt) == 28);
static_assert(offsetof(PNT_RAWINFO, tilt[1]) == 32);
static_assert(offsetof(PNT_RAWINFO, sensorValue) == 36);
static_assert(offsetof(PNT_RAWINFO, radialSpeed) == 40);
static_assert(offsetof(PNT_RAWINFO, targetStatus) == 44);
static_assert(offsetof(PNT_RAWINFO, distanceError) == 48);
static_assert(offsetof(PNT_RAWINFO, psd) == 52);
static_assert(offsetof(PNT_RAWINFO, psd[1]) == 56);
static_assert(offsetof(PNT_RAWINFO, psd[2]) == 60);
static_assert(offsetof(PNT_RAWINFO, timeStamp) == 64);

struct PNT_INFO {
  uint32_t reserved0 = 0;        // 0
  float azimuth = 0.0f;          // 4: direction of the beam in the sensor's body: azimuth
  float elevation = 0.0f;        // 8: and elevation
  float levelX = 0.0f;           // 12: tilt X, arc seconds
  float levelY = 0.0f;           // 16: tilt Y, arc seconds
  float pitch = 0.0f;            // 20: attitude of the sensor's body in the tracker's frame
  float yaw = 0.0f;              // 24
  float roll = 0.0f;             // 28
  uint8_t reserved32[4] = {};    // 32..35
  float x = 0.0f;                // 36: the sensor's reference point in the tracker's frame
  float y = 0.0f;                // 40
  float z = 0.0f;                // 44
  uint8_t reserved48[12] = {};   // 48..59
};

static_assert(std::is_trivially_copyable_v<PNT_INFO> && std::is_standard_layout_v<PNT_INFO>);
static_assert(sizeof(PNT_INFO) == 60);
static_assert(offsetof(PNT_INFO, azimuth) == 4);
static_assert(offsetof(PNT_INFO, elevation) == 8);
static_assert(offsetof(PNT_INFO, levelX) == 12);
static_assert(offsetof(PNT_INFO, levelY) == 16);
static_assert(offsetof(PNT_INFO, pitch) == 20);
static_assert(offsetof(PNT_INFO, yaw) == 24);
static_assert(offsetof(PNT_INFO, roll) == 28);
static_assert(offsetof(PNT_INFO, x) == 36);
static_assert(offsetof(PNT_INFO, y) == 40);
static_assert(offsetof(PNT_INFO, z) == 44);
