#pragma once
// The value rules a target search shares between the facade and the controller service object.

namespace TVNSVII {

// A time limit (seconds) outside [kSearchTimeMin, kSearchTimeMax] is refused; compared as a
// double, so the float nearest 9.99 is refused too.
constexpr double kSearchTimeMin = 9.99, kSearchTimeMax = 121.0;

// The search distance in metres: a value of 200 or more is given in millimetres.
inline float SearchDistanceMetres(float value) { return value < 200.0f ? value : value / 1000.0f; }

inline bool SearchTimeAccepted(float seconds) {
    return double(seconds) >= kSearchTimeMin && double(seconds) <= kSearchTimeMax;
}

}  // namespace TVNSVII
