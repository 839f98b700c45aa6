// Command and parameter records that tasks and setters take. Fixed layouts, copied as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "TVNSVII/TVNVectors.h"

namespace TVNSVII {

// Relative move (degrees).
struct TARGET_JOG {
    uint8_t unused0 = 0;  // 0: not read
    uint8_t reserved1[3] = {};
    float azimuthStep = 0.0f;    // 4
    float elevationStep = 0.0f;  // 8
    uint8_t waitForArrival = 0;  // 12
    uint8_t reserved13[3] = {};  // 13..15: not read
};

// Absolute move (degrees).
struct TARGET_EXTENDED {
    uint8_t unused0 = 0;         // 0: not read
    uint8_t waitForArrival = 0;  // 1
    uint8_t reserved2[2] = {};
    float azimuth = 0.0f;        // 4
    float elevation = 0.0f;      // 8
    uint8_t addJogOffset = 0;    // 12: add the jog offset to the azimuth
    uint8_t calibratedMove = 0;  // 13
    uint8_t reserved14[2] = {};
};

struct STARGET_Cartesian {
    uint8_t waitForArrival = 0;  // 0
    uint8_t reserved1[3] = {};
    float x = 0.0f;  // 4
    float y = 0.0f;  // 8
    float z = 0.0f;  // 12
};

struct TARGET_CARTESIAN {
    uint32_t word0 = 0;            // 0
    float x = 0.0f;                // 4
    float y = 0.0f;                // 8
    float z = 0.0f;                // 12
    float sensorAzimuth = 0.0f;    // 16: the tracking sensor's azimuth target
    float sensorElevation = 0.0f;  // 20
};

struct RESET_CARTESIAN {
    float x = 0.0f;              // 0
    float y = 0.0f;              // 4
    float z = 0.0f;              // 8
    float sphericalHint = 0.0f;  // 12: handed to the spherical conversion
    float elevationTest = 0.0f;  // 16: compared with 90.0
    uint8_t atHome = 0;          // 20: at-home flag for the V7 family
    uint8_t reserved21[3] = {};
    uint32_t unused24 = 0;  // 24: not read
};

// One home (bird-bath) position.
struct POLAR_REF {
    float azimuth = 0.0f;    // degrees
    float elevation = 0.0f;  // degrees
    float distance = 0.0f;
};

struct FIFO_INFO {
    uint32_t collected = 0;  // samples or records collected so far
    uint32_t second = 0;     // the capture's second count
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
    float kf = 0.0f;  // feed-forward gain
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
inline constexpr bool kPlainRecords = ((std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>)&&...);
static_assert(kPlainRecords<D_VECTOR2, D_VECTOR3, D_VECTOR4, D_VECTOR8, D_VECTOR10, D_VECTOR16, F_VECTOR2, F_VECTOR3,
                            F_VECTOR4, I_VECTOR2, LVECTOR2, LVECTOR4, TARGET_JOG, TARGET_EXTENDED, STARGET_Cartesian,
                            TARGET_CARTESIAN, RESET_CARTESIAN, POLAR_REF, FIFO_INFO, HDPARAMS, PIDBLK, TCKDATAMASK>);

}  // namespace TVNSVII
