/*
 * Turns numeric codes into display names and types, and reads a stylus ball diameter out of the
 * text of a name. The functions keep no state between calls. The tracker and accessory names are
 * views of string literals, so callers may hold them without copying. An empty result from
 * IdentifyTracker means the combination is not decided here, which differs from the explicit
 * "Unknown".
 */
#include "device/TrackerNames.h"

namespace TVNSVII {

namespace {

constexpr std::wstring_view kSorvexer = L"Sorvexer", kHalvorn = L"Halvorn", kHalvornPlus = L"Halvorn Plus",
                            kKalvid = L"Kalvid Tracker", kUniversalProbe = L"Universal Probe",
                            kUnknown = L"Unknown";
constexpr uint32_t kUniversalProbeType = 111;

bool Within(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

}  // namespace

std::optional<TrackerIdentity> IdentifyTracker(int32_t family, uint32_t deviceType, uint32_t firstFirmware) {
    if (family == TRACKER_FAMILY_SV)
        return deviceType == 60 ? TrackerIdentity{TRACKER_SORVEXER_SV60, kSorvexer}
                                : TrackerIdentity{TRACKER_SORVEXER_SV, kSorvexer};
    if (family != TRACKER_FAMILY_V7) return TrackerIdentity{TRACKER_NONE, kUnknown};
    if (Within(deviceType, 10, 19)) return TrackerIdentity{TRACKER_SORVEXER, kSorvexer};
    if (Within(deviceType, 20, 29)) return TrackerIdentity{TRACKER_HALVORN, kHalvorn};
    // This range covers two models, so the firmware number decides: type 35 with firmware 6 is a
    // Halvorn Plus, with 7 a Kalvid, and with 5 it returns nothing without reaching the firmware
    // test at the end.
    if (Within(deviceType, 30, 39)) {
        if (firstFirmware == 6) return TrackerIdentity{TRACKER_HALVORN_PLUS, kHalvornPlus};
        if (firstFirmware == 7) return TrackerIdentity{TRACKER_KALVID, kKalvid};
        return std::nullopt;
    }
    if (Within(deviceType, 40, 49)) return TrackerIdentity{TRACKER_KALVID, kKalvid};
    if (deviceType == kUniversalProbeType) return TrackerIdentity{TRACKER_NONE, kUniversalProbe};
    // Only types outside the ranges above get here: type 5 with firmware 5 is a Halvorn, while
    // type 0 gives nothing whatever the firmware.
    if (deviceType != 0 && firstFirmware == 5) return TrackerIdentity{TRACKER_HALVORN, kHalvorn};
    return std::nullopt;
}

std::wstring_view AccessoryName(int32_t model, bool secondGenerationSensor) {
    switch (model) {
    case TVN_NO_ACCESSORY: return L"None";
    case TVN_PROBE: return L"Corvel-Probe";
    case TVN_PROBE_KV3: return L"Corvel-Probe3";
    case TVN_PNT:
    // Both models share one case because the sensor flag, not the model number, picks the name.
    case TVN_PNT2: return secondGenerationSensor ? L"Pennet2" : L"Pennet";
    case TVN_QUARL: return L"Corvel-Scanner";
    case TVN_NEXIL: return L"Nexil";
    case TVN_PROBE_QL3: return L"Quarl3D";
    case TVN_PROBE_NX2: return L"Nexil-2";
    default: return kUnknown;
    }
}

namespace {

// A character where a digit is expected counts as 0 unless it is one.
int DigitAt(std::u16string_view text, size_t at) {
    const char16_t c = text[at];
    return c >= u'0' && c <= u'9' ? c - u'0' : 0;
}

// Reads two characters, so the caller must already know that at + 1 lies inside the text.
bool IsMillimetre(std::u16string_view text, size_t at) {
    auto m = [&](size_t i) { return text[i] == u'm' || text[i] == u'M'; };
    return m(at) && m(at + 1);
}

}  // namespace

// For "H50_12.700mm" the underscore is at 3 with 8 characters after it, the point is at 6 and "mm"
// at 10, so the second pattern gives 10 + 2 + 0.7 = 12.7. With several underscores, the last one
// that matches decides.
float StylusDiameter(std::u16string_view name) {
    float diameter = 6.0f;
    for (size_t at = 0; at < name.size(); ++at) {
        if (name[at] != u'_') continue;
        // Each pattern tests this count before it indexes, which keeps the reads inside the name:
        // the first one reads up to at + 7 and so needs 7.
        const size_t left = name.size() - at - 1;  // characters after the underscore
        // The patterns are tried in this order; a later match overwrites an earlier one.
        if (left >= 7 && name[at + 2] == u'.' && IsMillimetre(name, at + 6))  // _A.BCDmm
            diameter = float(DigitAt(name, at + 1) + DigitAt(name, at + 3) / 10.0 + DigitAt(name, at + 4) / 100.0 +
                             DigitAt(name, at + 5) / 1000.0);
        if (left >= 8 && name[at + 3] == u'.' && IsMillimetre(name, at + 7))  // _AB.CDEmm
            diameter = float(10 * DigitAt(name, at + 1) + DigitAt(name, at + 2) + DigitAt(name, at + 4) / 10.0 +
                             DigitAt(name, at + 5) / 100.0 + DigitAt(name, at + 6) / 1000.0);
        if (left >= 3 && IsMillimetre(name, at + 2)) diameter = float(DigitAt(name, at + 1));  // _Amm
        // Letters count as 0 in the digit places, so "_x5mm" gives 5.
        if (left >= 4 && IsMillimetre(name, at + 3))                                           // _ABmm
            diameter = float(10 * DigitAt(name, at + 1) + DigitAt(name, at + 2));
    }
    return diameter;
}

}  // namespace TVNSVII
