/*
 * Sorts a reported device type into a tracker family through separate number ranges; the serial
 * number matters just for types 0 and 1. Nothing is stored or sent: the caller gets a plain value,
 * and a nonzero prompt in it marks a question to put to the user before the family is used.
 */
#include "device/TrackerFamily.h"

#include "TVNSVII/TVNErrorCodes.h"

namespace TVNSVII {

TrackerFamilyChoice ChooseTrackerFamily(uint32_t deviceType, uint32_t serial, int32_t interfaceFlag) {
    TrackerFamilyChoice choice;
    choice.deviceType = deviceType;
    if (deviceType <= 1) {
        const bool svSerial = serial >= 1000 && serial <= 1999;
        if (svSerial && interfaceFlag == 0) {
            choice.prompt = TVN_ASK_SORVEX_WITH_V7_INTERFACE;
            choice.family = TRACKER_FAMILY_SV;
        } else if (!svSerial && interfaceFlag == 1) {
            choice.prompt = TVN_ASK_V7_WITH_SORVEX_INTERFACE;
            choice.family = TRACKER_FAMILY_V7;
        } else {
            // Serial and flag do not contradict each other here, so the flag's number is itself
            // the family value.
            choice.family = static_cast<TRACKER_FAMILY>(interfaceFlag);
        }
    } else if (deviceType >= 10 && deviceType <= 19) {
        if (interfaceFlag == 0) choice.prompt = TVN_ASK_SORVEX_WITH_V7_INTERFACE;
        choice.family = TRACKER_FAMILY_V7;
    } else if (deviceType >= 20 && deviceType <= 29) {
        choice.family = TRACKER_FAMILY_V7;
    } else if (deviceType >= 30 && deviceType <= 49) {
        choice.family = TRACKER_FAMILY_V7;
        choice.modelRange = true;
    } else if (deviceType >= 60 && deviceType <= 110) {
        choice.family = TRACKER_FAMILY_SV;
    } else if (deviceType == 111) {
        choice.family = TRACKER_FAMILY_V7;
    } else {
        choice.family = TRACKER_FAMILY_SV;
        // Types such as 5, 55 or 200 miss the ranges above and are reported as 1.
        choice.deviceType = 1;
    }
    return choice;
}

}  // namespace TVNSVII
