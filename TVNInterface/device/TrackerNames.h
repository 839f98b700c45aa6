#pragma once
// The names and types the facade reports for a tracker and for the accessory it carries.
#include <cstdint>
#include <optional>
#include <string_view>

#include "TVNSVII/TVNSVIITypes.h"

namespace TVNSVII {

struct TrackerIdentity {
    TRACKER_TYPE type;
    std::wstring_view name;
};

// By tracker family, device type and the first firmware number; nothing for the combinations
// that leave the caller's values as they were.
std::optional<TrackerIdentity> IdentifyTracker(int32_t family, uint32_t deviceType, uint32_t firstFirmware);

// By accessory model; secondGenerationSensor picks the newer tracking-sensor name.
std::wstring_view AccessoryName(int32_t model, bool secondGenerationSensor);

// The stylus ball diameter (mm) coded in a stylus name such as "H50_12.700mm"; 6.0 when the
// name codes none.
float StylusDiameter(std::u16string_view name);

}  // namespace TVNSVII
