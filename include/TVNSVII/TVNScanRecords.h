// The scan records of the exported interface: the compensated scan record of the scan-record
// ring (`QuarlData`) and the line handed to the application and to the scanner application
// (`ScanLine`, also the slot of the "ScannerData" shared queue). Fixed layouts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TVNSVII {

constexpr uint32_t kScanLinePoints = 3000;  // points a record holds at most

struct QuarlData {
    // The scanner head's pose (row-major, tracker frame) and the line's points in tracker
    // coordinates, mm, w = 0; `counter` is the frame's sample index.
    float rotation[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    float translation[3] = {};
    float points[kScanLinePoints][4] = {};
    uint32_t count = 0;
    uint32_t counter = 0;
};

struct ScanLine {
    uint32_t count = 0;
    float points[kScanLinePoints][4] = {};  // x, y, z, w
    float direction[3] = {1.0f, 1.0f, 1.0f};
    float directionW = 0.0f;  // 0 for a merged line; -1 or 1 from the hand-out
    uint32_t lineNumber = 0;  // 1 or 2: the laser sheet
};

static_assert(sizeof(QuarlData) == 48056);
static_assert(offsetof(QuarlData, translation) == 36);
static_assert(offsetof(QuarlData, points) == 48);
static_assert(offsetof(QuarlData, count) == 48048);
static_assert(offsetof(QuarlData, counter) == 48052);
static_assert(sizeof(ScanLine) == 48024);
static_assert(offsetof(ScanLine, points) == 4);
static_assert(offsetof(ScanLine, direction) == 48004);
static_assert(offsetof(ScanLine, directionW) == 48016);
static_assert(offsetof(ScanLine, lineNumber) == 48020);

}  // namespace TVNSVII
