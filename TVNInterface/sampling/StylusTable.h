#pragma once
// The styli a scanning probe reports by id byte: v = 1..127 decodes as n = v - 1, length index
// n / 11 and diameter index n % 11 of the fixed tables in StylusTable.cpp. A horizontal stylus
// is named "H<length>_<diameter>mm" (length as a whole number, diameter with three decimals), a
// vertical one "V..."; a length index outside the table gives an empty name and length 0.
#include <cstdint>

#include "TVNSVII/TVNSVIITypes.h"

namespace TVNSVII {

enum class StylusMount { Horizontal, Vertical };

// The length (mm) of a stylus id byte; 0 outside the table.
float StylusLength(uint8_t idByte);

// The record of a stylus the probe reports for the first time: kind 3 (QL3) or 0 (other
// probes) for a horizontal stylus, 2 for a vertical one; the decoded length, a zero offset,
// the name and `key` (the id byte, shifted into the high byte for a vertical stylus).
CTipOffset NewStylusRecord(uint8_t idByte, StylusMount mount, bool ql3, uint32_t key);

}  // namespace TVNSVII
