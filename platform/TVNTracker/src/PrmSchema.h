#pragma once
// The keys of the tracker's parameter files, in the order they are written.
#include <string_view>
#include <vector>

#include "KeyValueFile.h"

namespace tvntracker::detail {

inline constexpr std::string_view kPrmMagic = "TVNTracker-PRM";
inline constexpr std::string_view kSplineMagic = "TVNTracker-ADMSPLINE";
inline constexpr std::string_view kAdm2DMagic = "TVNTracker-ADM2D";

const std::vector<KeySpec>& PrmSchema();     // "%d.prm"
const std::vector<KeySpec>& SplineSchema();  // "%d_3.prm"
const std::vector<KeySpec>& Adm2DSchema();   // "%d_2.prm"
const std::vector<KeySpec>& IniSchema();     // "ralvoon.ini" after its first record

} // namespace tvntracker::detail
