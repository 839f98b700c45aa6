#pragma once
// The positions of the NX2 probe's in-field calibration: the 2-D pitch and yaw and the three
// level readings (degrees) the probe is held at for each step. The vertical exercise has the 17
// positions, the horizontal one the first 5.
#include <array>
#include <cstddef>

namespace sim::accessories {

struct InfieldPosition {
    double pitch2D, yaw2D;
    std::array<double, 3> levels;
};

inline constexpr std::size_t kVerticalInfieldPositions = 17, kHorizontalInfieldPositions = 5;

inline constexpr std::array<InfieldPosition, kVerticalInfieldPositions> kInfieldPositions{{
    {0, 0, {0, -37, 37}},    {30, 0, {0, -37, 37}},    {-30, 0, {0, -37, 37}},  {0, 30, {0, -37, 37}},
    {0, -30, {0, -37, 37}},  {0, 0, {-37, 0, 37}},     {0, 30, {-37, 0, 37}},   {0, -30, {-37, 0, 37}},
    {0, 0, {37, -37, 0}},    {0, -30, {37, -37, 0}},   {0, 30, {37, -37, 0}},   {0, 0, {-37, 15, 37}},
    {0, 0, {-37, -15, 37}},  {0, 0, {-15, -37, 37}},   {0, 0, {15, -37, 37}},   {0, 0, {37, -37, 15}},
    {0, 0, {37, -37, -15}},
}};

}  // namespace sim::accessories
