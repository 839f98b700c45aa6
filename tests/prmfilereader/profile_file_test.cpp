// The INI settings files: integers read with defaults, strings written keeping the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PrmFileReader/AccessorySettings.h"
#include "PrmFileReader/ProfileFile.h"
#include "PrmFolder.h"

using namespace prmfile;

namespace {

// Text mode turns CRLF into \n on Windows, so the expected strings compare line content only.
std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ProfileFile, ReadsIntegersWithDefaults) {
    tvntest::PrmFolder folder;
    const auto file = folder.path() / "a.INI";
    EXPECT_EQ(ReadProfileInt(file, "S", "k", 4), 4);  // no file
    // k stands in [Other] first, so a lookup that ignored sections would find 1 instead of 12. The
    // temporary stream closes at the end of the statement, which puts the text on disk before the
    // reads.
    std::ofstream(file) << "; comment\n[Other]\nk=1\n[s]\n  K =  12abc \nneg=-7\nword=abc\nhuge=99999999999\n";
    const struct {
        const char* section;
        const char* key;
        // The default 5 comes back for a missing key or section and for a number too big for int,
        // while text without leading digits reads as 0.
        int expected;
    } cases[] = {{"S", "k", 12},  {"s", "NEG", -7}, {"S", "word", 0},   {"S", "huge", 5},
                 {"S", "none", 5}, {"Other", "k", 1}, {"Missing", "k", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ReadProfileInt(file, c.section, c.key, 5), c.expected);
    }
}

TEST(ProfileFile, WriteKeepsEveryOtherLine) {
    tvntest::PrmFolder folder;
    const auto file = AccessorySettingsPath(folder.path(), 77);
    EXPECT_EQ(file.filename(), "TVNInterface-77.INI");
    EXPECT_EQ(AccessorySettingsPath("", 77), std::filesystem::path("TVNInterface-77.INI"));

    ASSERT_TRUE(WriteProfileString(file, kAccessorySettingsSection, kOffsetCalibrationPointsKey, "5"));
    EXPECT_EQ(ReadText(file), "[TVNInterface/KV360]\nOffsetCalNum=5\n");

    std::ofstream(file) << "; kept\n[tvninterface/kv360]\nOFFSETCALNUM=5\nSCANNER_FILTER=3\n\n[Other]\nStylus=9\n";
    // The new key goes below the section's last filled line, ahead of the blank line before
    // [Other].
    ASSERT_TRUE(WriteProfileString(file, kAccessorySettingsSection, kStylusKey, "2"));
    // Names match without regard to case, and the replaced line takes the caller's spelling in its
    // old place: OFFSETCALNUM=5 becomes OffsetCalNum=6.
    ASSERT_TRUE(WriteProfileString(file, kAccessorySettingsSection, kOffsetCalibrationPointsKey, "6"));
    ASSERT_TRUE(WriteProfileString(file, "New", "a", "b"));
    EXPECT_EQ(ReadText(file),
              "; kept\n[tvninterface/kv360]\nOffsetCalNum=6\nSCANNER_FILTER=3\nStylus=2\n\n[Other]\nStylus=9\n"
              "[New]\na=b\n");
    EXPECT_EQ(ReadProfileInt(file, kAccessorySettingsSection, kStylusKey, 0), 2);
    EXPECT_EQ(ReadProfileInt(file, "Other", kStylusKey, 0), 9);

    // The parent folder does not exist, and the write reports that as failure.
    EXPECT_FALSE(WriteProfileString(folder.path() / "missing" / "x.INI", "S", "k", "v"));
}

}  // namespace
