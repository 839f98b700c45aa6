// The name tables of the tracker and accessory getters and the stylus-name parser.
#include <gtest/gtest.h>

#include <string>

#include "device/TrackerNames.h"

namespace {

using TVNSVII::AccessoryName;
using TVNSVII::IdentifyTracker;

// In family 0 most types are a decade start, such as 15 to 10 and 25 to 20, whereas family 1 keeps
// the device type, so 60 stays 60 and 1 stays 1.
TEST(TrackerNames, FollowFamilyDeviceTypeAndFirmware) {
    struct Case {
        int32_t family;
        uint32_t deviceType, firmware;
        int32_t type;  // -1: nothing written
        const wchar_t* name;
    };
    // Firmware matters for some types: 35 gives no identity at firmware 5, type 30 at 6 and type
    // 40 at 7, while 45 gives 40 even at firmware 1. An unlisted combination yields no identity,
    // but an unknown family yields the name "Unknown".
    const Case cases[] = {
        {1, 60, 7, 60, L"Sorvexer"},       {1, 1, 7, 1, L"Sorvexer"},
        {0, 15, 7, 10, L"Sorvexer"},       {0, 25, 7, 20, L"Halvorn"},
        {0, 35, 6, 30, L"Halvorn Plus"},   {0, 35, 7, 40, L"Kalvid Tracker"},
        {0, 35, 5, -1, nullptr},           {0, 45, 1, 40, L"Kalvid Tracker"},
        {0, 111, 5, 1000, L"Universal Probe"}, {0, 1, 5, 20, L"Halvorn"},
        {0, 55, 5, 20, L"Halvorn"},        {0, 1, 7, -1, nullptr},
        {0, 0, 5, -1, nullptr},            {2, 25, 7, 1000, L"Unknown"},
    };
    for (const Case& c : cases) {
        const auto identity = IdentifyTracker(c.family, c.deviceType, c.firmware);
        SCOPED_TRACE(std::to_string(c.family) + "/" + std::to_string(c.deviceType) + "/" + std::to_string(c.firmware));
        if (c.type < 0) {
            EXPECT_FALSE(identity.has_value());
            // There is no identity to look into, and the expected name of such a case is null.
            continue;
        }
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(identity->type, c.type);
        EXPECT_EQ(identity->name, c.name);
    }
}

TEST(TrackerNames, AccessoryNamesByModel) {
    EXPECT_EQ(AccessoryName(320, false), L"None");
    EXPECT_EQ(AccessoryName(331, false), L"Corvel-Probe3");
    EXPECT_EQ(AccessoryName(340, false), L"Pennet");
    EXPECT_EQ(AccessoryName(380, true), L"Pennet2");
    EXPECT_EQ(AccessoryName(390, false), L"Quarl3D");
    EXPECT_EQ(AccessoryName(400, false), L"Nexil-2");
    // Accessory models are matched exactly: 345 lies just above 340 but does not take its name.
    EXPECT_EQ(AccessoryName(345, false), L"Unknown");
}

TEST(TrackerNames, StylusDiameterFromTheName) {
    struct Case {
        const char16_t* name;
        float diameter;
    };
    // The number is read after the last underscore and needs a final mm in either case, so
    // "A_1.000mm_2.000mm" gives 2. A name without an underscore or unit, or with a value as large
    // as 150, falls back to 6.
    const Case cases[] = {
        {u"OEM", 6.0f},          {u"H50_6.000mm", 6.0f},   {u"H50_12.700mm", 12.7f}, {u"H100_1.500mm", 1.5f},
        {u"H50_150.000mm", 6.0f}, {u"T_3mm", 3.0f},        {u"T_25MM", 25.0f},       {u"T_x.5Z0mm", 0.5f},
        {u"A_1.000mm_2.000mm", 2.0f}, {u"cut_1.00", 6.0f}, {u"_", 6.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(TVNSVII::StylusDiameter(c.name), c.diameter) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
}

}  // namespace
