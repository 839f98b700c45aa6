/*
 * Runs ChooseTrackerFamily once per table row and compares what it returns with the values stored
 * in that row. A row carries both the three arguments and the four expected results, so adding a
 * case means adding one line to the table. The rows share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "device/TrackerFamily.h"

namespace {

// Rows are filled by position, inputs first: {10, 7, 0, 3, 0, 10, false} asks for type 10, serial
// 7, flag 0 and expects prompt 3, family 0, type 10 and no model range.
struct FamilyCase {
    uint32_t deviceType, serial;
    int32_t interfaceFlag;
    int32_t prompt, family;
    uint32_t deviceTypeAfter;
    bool modelRange;
};

class TrackerFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(TrackerFamily, FollowsTheTable) {
    const FamilyCase& c = GetParam();
    const TVNSVII::TrackerFamilyChoice choice = TVNSVII::ChooseTrackerFamily(c.deviceType, c.serial, c.interfaceFlag);
    EXPECT_EQ(choice.prompt, c.prompt);
    EXPECT_EQ(choice.family, c.family);
    EXPECT_EQ(choice.deviceType, c.deviceTypeAfter);
    EXPECT_EQ(choice.modelRange, c.modelRange);
}

INSTANTIATE_TEST_SUITE_P(Table, TrackerFamily,
    ::testing::Values(FamilyCase{1, 1500, 0, 3, 1, 1, false},  // an SV serial asked through the V7 interface
                      FamilyCase{0, 1999, 1, 0, 1, 0, false},
                      FamilyCase{1, 12345, 1, 4, 0, 1, false},
                      FamilyCase{1, 12345, 0, 0, 0, 1, false},
                      FamilyCase{10, 7, 0, 3, 0, 10, false},
                      FamilyCase{19, 7, 1, 0, 0, 19, false},
                      FamilyCase{25, 7, 0, 0, 0, 25, false},
                      FamilyCase{30, 7, 1, 0, 0, 30, true},
                      FamilyCase{49, 7, 0, 0, 0, 49, true},
                      FamilyCase{60, 7, 0, 0, 1, 60, false},
                      FamilyCase{110, 7, 0, 0, 1, 110, false},
                      FamilyCase{111, 7, 1, 0, 0, 111, false},
                      FamilyCase{55, 7, 0, 0, 1, 1, false},   // unknown types become 1
                      FamilyCase{5, 7, 0, 0, 1, 1, false},
                      FamilyCase{112, 7, 0, 0, 1, 1, false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
