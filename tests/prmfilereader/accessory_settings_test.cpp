// The accessory settings file: its defaults, a write that creates it, names in any case, and the
// other keys kept.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "PrmFileReader/AccessorySettings.h"
#include "PrmFolder.h"

namespace {

TEST(AccessorySettings, DefaultsWritesAndNamesInAnyCase) {
    tvntest::PrmFolder folder;
    const int id = 4711;
    using namespace prmfile;
    EXPECT_EQ(ReadAccessorySetting(folder.path(), id, kOffsetCalibrationPointsKey, kOffsetCalibrationPointsDefault), 4);
    EXPECT_EQ(ReadAccessorySetting(folder.path(), id, kStylusKey, kStylusDefault), 0);
    EXPECT_EQ(ReadAccessorySetting(folder.path(), id, kScannerFilterKey, kScannerFilterDefault), 1);

    ASSERT_TRUE(WriteAccessorySetting(folder.path(), id, kOffsetCalibrationPointsKey, 5));
    const std::filesystem::path file = folder.path() / "TVNInterface-4711.INI";
    ASSERT_TRUE(std::filesystem::exists(file));
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    EXPECT_NE(text.str().find("[TVNInterface/KV360]"), std::string::npos);
    EXPECT_NE(text.str().find("OffsetCalNum=5"), std::string::npos);

    // A file edited by hand: other case, another key and a value of 50 (shown as it is).
    std::ofstream(file) << "[tvninterface/kv360]\nOFFSETCALNUM=50\nOther=x\n";
    EXPECT_EQ(ReadAccessorySetting(folder.path(), id, kOffsetCalibrationPointsKey, 4), 50);
    ASSERT_TRUE(WriteAccessorySetting(folder.path(), id, kStylusKey, 2));
    EXPECT_EQ(ReadAccessorySetting(folder.path(), id, kStylusKey, 0), 2);
    EXPECT_EQ(ReadAccessorySetting(folder.path(), id, kOffsetCalibrationPointsKey, 4), 50);
    std::stringstream after;
    after << std::ifstream(file).rdbuf();
    EXPECT_NE(after.str().find("Other=x"), std::string::npos);
}

}  // namespace
