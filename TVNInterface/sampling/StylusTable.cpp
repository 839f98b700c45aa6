/*
 * Turns a stylus id byte into a length and a ready-made tip record, using fixed tables of lengths
 * and diameters. Both public functions go through the same decode step, so they agree on which ids
 * are known.
 */
#include "sampling/StylusTable.h"

#include <cstdio>

namespace TVNSVII {

namespace {

constexpr float kLengths[] = {50.0f, 100.0f, 150.0f, 200.0f, 250.0f, 300.0f, 350.0f, 400.0f, 450.0f, 500.0f};
constexpr float kDiameters[] = {0.0f, 0.2f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 12.7f, 38.1f};
constexpr unsigned kDiameterCount = sizeof kDiameters / sizeof kDiameters[0];
constexpr unsigned kLengthCount = sizeof kLengths / sizeof kLengths[0];

constexpr uint32_t kKindHorizontalQL3 = 3, kKindHorizontal = 0, kKindVertical = 2;

// Length and diameter indexes; false when the length index lies outside the table (id 0
// wraps to a large n and falls outside as well).
bool decode(uint8_t idByte, unsigned& length, unsigned& diameter) {
    // Id 15 gives n = 14, so length index 1 (100 mm) and diameter index 3 (2 mm). Id 110 is the
    // last one in the table, as 111 gives length index 10.
    const unsigned n = unsigned(idByte) - 1u;
    length = n / kDiameterCount;
    diameter = n % kDiameterCount;
    return length < kLengthCount;
}

}  // namespace

float StylusLength(uint8_t idByte) {
    unsigned i, j;
    return decode(idByte, i, j) ? kLengths[i] : 0.0f;
}

CTipOffset NewStylusRecord(uint8_t idByte, StylusMount mount, bool ql3, uint32_t key) {
    CTipOffset tip;
    const bool vertical = mount == StylusMount::Vertical;
    tip.kind = vertical ? kKindVertical : ql3 ? kKindHorizontalQL3 : kKindHorizontal;
    tip.x = tip.y = tip.z = 0.0f;
    tip.id = key;
    unsigned i, j;
    if (!decode(idByte, i, j)) {
        tip.length = 0.0f;
        tip.setName(u"");
        return tip;
    }
    tip.length = kLengths[i];
    char text[CTipOffset::kNameLength * 2];
    const int n = std::snprintf(text, sizeof text, vertical ? "V%d_%5.3fmm" : "H%d_%5.3fmm", int(kLengths[i]),
                                double(kDiameters[j]));
    char16_t name[CTipOffset::kNameLength] = {};
    // Widens the ASCII text; stopping one short keeps the final zero as terminator, and a negative
    // n from snprintf leaves the name empty.
    for (int c = 0; c < n && c < int(CTipOffset::kNameLength) - 1; ++c) name[c] = char16_t(text[c]);
    tip.setName(name);
    return tip;
}

}  // namespace TVNSVII
