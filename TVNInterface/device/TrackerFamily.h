#pragma once
// Which tracker model a connection uses, from the device type the tracker reported, its serial
// number and the interface the application asked for.
#include <cstdint>

#include "TVNSVII/TVNEnums.h"

namespace TVNSVII {

struct TrackerFamilyChoice {
    TRACKER_FAMILY family = TRACKER_FAMILY_V7;
    uint32_t deviceType = 1;   // unknown types become 1
    bool modelRange = false;   // device types 30 to 49
    int32_t prompt = 0;        // string id of the Yes/No question to ask first (3 or 4), or 0;
                               // No ends the connection with 2
};

TrackerFamilyChoice ChooseTrackerFamily(uint32_t deviceType, uint32_t serial, int32_t interfaceFlag);

}  // namespace TVNSVII
