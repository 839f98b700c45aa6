#pragma once
// The scanner client's records. The merge pipeline copies them whole into its own records, so
// their field order and widths are fixed.
#include <cstddef>
#include <cstdint>

constexpr int32_t kScanImageWidth = 2056, kScanImageHeight = 1542;
constexpr int32_t kMaxScanPoints = 3000;

struct TriggerPair {
    uint32_t triggerCounter = 0;
    uint32_t isLine1 = 0;  // 1: the trigger's frame shows laser line 1
};
static_assert(sizeof(TriggerPair) == 8);

struct ScanFrame2D {
    uint32_t triggerCounter = 0;
    int32_t count = 0;
    float points[kMaxScanPoints][2] = {};  // image column u, row v; zero beyond count
};
static_assert(sizeof(ScanFrame2D) == 24008);
static_assert(offsetof(ScanFrame2D, points) == 8);

struct ScanLine3D {
    uint32_t triggerCounter = 0;
    uint32_t count = 0;
    float points[kMaxScanPoints][4] = {};  // x, y, z in mm (scanner frame), 0; zero beyond count
};
static_assert(sizeof(ScanLine3D) == 48008);
static_assert(offsetof(ScanLine3D, points) == 8);
