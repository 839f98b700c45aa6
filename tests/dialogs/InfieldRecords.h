#pragma once
// Averaged NX2 position records of a probe whose errors are known: the tip offsets move
// linearly with the level and 2-D angles (slopes in degrees of tip angle per degree), and the
// turned positions of each block show a chosen tip shift. The expected corrections follow from
// these numbers alone.
#include <cmath>
#include <vector>

#include "sampling/DataCollection.h"

namespace dialogtest {

struct KnownProbe {
    float stylus = 100.0f;                              // mm: P1's tz, H1's tx
    float block0 = 0.8f, block1 = 0.6f, block2 = 0.5f;  // mm of tip shift in the turned positions
    float e1 = 0.3f, e2 = -0.2f;                        // mm: P6 and P9 against P1
    double d[5] = {0.01, -0.02, 0.015, 0.004, -0.006};  // D0..D4
    double f[4] = {0.003, -0.005, 0.007, -0.002};       // F0..F3
};

inline constexpr double kPi = 3.14159265358979323846;

// The tip shift (mm) that shows `slope` degrees of tip angle per degree over `angle` degrees.
inline float Shift(const KnownProbe& p, double slope, double angle) {
    return float(slope * angle * kPi / 180.0 * p.stylus);
}

inline std::vector<TVNSVII::TriggeredRecord> VerticalRecords(const KnownProbe& p) {
    // Level targets and 2-D angles of positions 1..17.
    const float levels[17][3] = {{0, -37, 37},  {0, -37, 37},  {0, -37, 37},   {0, -37, 37},   {0, -37, 37},
                                 {-37, 0, 37},  {-37, 0, 37},  {-37, 0, 37},   {37, -37, 0},   {37, -37, 0},
                                 {37, -37, 0},  {-37, 15, 37}, {-37, -15, 37}, {-15, -37, 37}, {15, -37, 37},
                                 {37, -37, 15}, {37, -37, -15}};
    const float angles[17][2] = {{0, 0},   {30, 0}, {-30, 0}, {0, 30}, {0, -30}, {0, 0}, {0, 30}, {0, -30}, {0, 0},
                                 {0, -30}, {0, 30}, {0, 0},   {0, 0},  {0, 0},   {0, 0}, {0, 0},  {0, 0}};
    std::vector<TVNSVII::TriggeredRecord> r(17);
    for (int k = 0; k < 17; ++k) {
        for (int l = 0; l < 3; ++l) r[k].level[l] = levels[k][l];
        r[k].angles2d[0] = angles[k][0];
        r[k].angles2d[1] = angles[k][1];
    }
    auto P = [&](int k) -> TVNSVII::TriggeredRecord& { return r[std::size_t(k - 1)]; };
    P(1).tipOffset[2] = p.stylus;
    // Block 0: the two turned positions shifted opposite ways; block 1 the same way; block 2
    // opposite, its first turned position being P11.
    P(2).tipOffset[1] = -p.block0;
    P(3).tipOffset[1] = p.block0;
    P(6).tipOffset[1] = p.e1;
    P(7).tipOffset[1] = p.e1 + p.block1;
    P(8).tipOffset[1] = p.e1 + p.block1;
    P(9).tipOffset[1] = p.e2;
    P(11).tipOffset[1] = p.e2 + p.block2;
    P(10).tipOffset[1] = p.e2 - p.block2;
    // Slopes D0..D2 over the level sweeps, D3 and D4 over pitch and yaw.
    P(14).tipOffset[1] = Shift(p, p.d[0], -15);
    P(15).tipOffset[1] = Shift(p, p.d[0], 15);
    P(12).tipOffset[1] = p.e1 + Shift(p, p.d[1], 15);
    P(13).tipOffset[1] = p.e1 + Shift(p, p.d[1], -15);
    P(16).tipOffset[1] = p.e2 + Shift(p, p.d[2], 15);
    P(17).tipOffset[1] = p.e2 + Shift(p, p.d[2], -15);
    P(2).tipOffset[0] = Shift(p, p.d[3], 30);
    P(3).tipOffset[0] = Shift(p, p.d[3], -30);
    P(4).tipOffset[0] = Shift(p, p.d[4], 30);
    P(5).tipOffset[0] = Shift(p, p.d[4], -30);
    return r;
}

inline std::vector<TVNSVII::TriggeredRecord> HorizontalRecords(const KnownProbe& p) {
    std::vector<TVNSVII::TriggeredRecord> r(5);
    const float angles[5][2] = {{0, 0}, {30, 0}, {-30, 0}, {0, 30}, {0, -30}};
    for (int k = 0; k < 5; ++k) {
        r[k].level[1] = -37;
        r[k].level[2] = 37;
        r[k].angles2d[0] = angles[k][0];
        r[k].angles2d[1] = angles[k][1];
        r[k].tipOffset[0] = p.stylus;
    }
    r[3].tipOffset[1] = Shift(p, p.f[0], 30);  // F0: yaw, ty
    r[4].tipOffset[1] = Shift(p, p.f[0], -30);
    r[1].tipOffset[1] = Shift(p, p.f[1], 30);  // F1: pitch, ty
    r[2].tipOffset[1] = Shift(p, p.f[1], -30);
    r[3].tipOffset[2] = Shift(p, p.f[2], 30);  // F2: yaw, tz
    r[4].tipOffset[2] = Shift(p, p.f[2], -30);
    r[1].tipOffset[2] = Shift(p, p.f[3], 30);  // F3: pitch, tz
    r[2].tipOffset[2] = Shift(p, p.f[3], -30);
    return r;
}

// The block angles X (tilt) and Y of a block with turned-position shifts a and b (mm) and
// half-angle c (degrees).
struct BlockAngles {
    double x, y;
};
inline BlockAngles Block(const KnownProbe& p, double first, double second, double c, bool reversed) {
    const double a1 = first / p.stylus / 3.1415926 * 180.0, a2 = second / p.stylus / 3.1415926 * 180.0;
    const double h = (reversed ? a1 - a2 : a2 - a1) / 2, m = (a1 + a2) / 2;
    const double r = kPi / 180.0;
    return {std::asin(std::sin(h * r) / std::sin(c * r)) / r, std::asin(std::sin(m * r) / std::cos(c * r)) / r};
}

}  // namespace dialogtest
