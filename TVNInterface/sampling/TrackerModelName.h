#pragma once
// The name both tracker models report.
#include <cstddef>
#include <cstdint>

#include "TVNSVII/TVNErrorCodes.h"

namespace trackermodel {
inline constexpr wchar_t kModelName[] = L"Velmar-Tracker";  // 15 wide characters with the zero

// Writes the name with its terminating zero into a buffer of at least 15 wide characters.
inline int16_t WriteModelName(wchar_t* name) {
  if (name == nullptr) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  for (std::size_t i = 0; i < sizeof kModelName / sizeof kModelName[0]; ++i) name[i] = kModelName[i];
  return 0;
}
} // namespace trackermodel
