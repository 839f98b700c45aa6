// Vector records of the exported interface. Fixed layouts: little-endian, natural alignment,
// fixed-width members only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TVNSVII {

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

    double x = 0.0;               // 0: target position
    double y = 0.0;               // 8
    double z = 0.0;               // 16
    double camX = 0.0;            // 24: camera centroid
    double camY = 0.0;            // 32
    double level = 0.0;           // 40: probe level reading
    double encRoll = 0.0;         // 48: roll encoder (degrees, wraps at 360)
    double encYaw = 0.0;          // 56
    uint32_t tckTs = 0;           // 64: tracker time stamp / trigger counter
    uint32_t kvTs = 0;            // 68: probe sample sequence number; kNoSequence = none
    int32_t match = 0;            // 72: -1 free, 0 queued, 1 matched
    uint8_t reserved76[4] = {};   // 76..79
    double laccX = 0.0;           // 80
    double laccY = 0.0;           // 88
    double laccZ = 0.0;           // 96
    double latchPitch = 0.0;      // 104
    double latchYaw = 0.0;        // 112
    uint16_t frameCounter = 0;    // 120: camera frame counter; kNoTrigger = none
    uint8_t reserved122[6] = {};  // 122..127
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

}  // namespace TVNSVII
