// The PSD gain correction report, line by line.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device/PsdGainReport.h"
#include "win32/text.h"

namespace {

using namespace TVNSVII;

// Every field has its own value, so swapped fields would show in the text. The 999 in the third
// raw word must not appear, since the report takes its intensity from the fourth word, 300.
PsdGainReport Sample(int correction) {
    PsdGainReport r;
    r.trackerId = 4711;
    r.jog = {{0.5f, -1.25f}};
    r.raw = {{100, 200, 999, 300}};
    r.initial = {{1.0f, 1.5f, 2.0f}};
    r.final = {{0.9f, 1.125f, 2.5f}};
    r.correction = correction;
    return r;
}

TEST(PsdGainReport, LinesInOrderWithTheCorrectionLineOnlyForKnownValues) {
    const std::string head =
        "SVII Tracker id: [4711]\n"
        "Jog by AZ: [0.500000] EL: [-1.250000]\n"
        "PSD Gain raw X: [100] Y: [200] Int: [300]\n"  // word 2 is not written
        "PSD Gain Factor (Initial) X: [1.000000] Y: [1.500000] Int: [2.000000]\n";
    const std::string tail = "PSD Gain Factor X: [0.900000] Y: [1.125000] Int: [2.500000]\n";
    // Only -1, 0 and 1 have a line of their own. Any other value, tried here with one on each
    // side, drops the whole line and leaves no blank one in its place.
    const struct {
        int correction;
        const char* line;
    } cases[] = {{-1, "Correction not applied\n"},
                 {0, "Auto Correction applied\n"},
                 {1, "Manual Correction applied\n"},
                 {2, ""},
                 {-2, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.correction);
        EXPECT_EQ(FormatPsdGainReport(Sample(c.correction)), head + c.line + tail);
    }
}

TEST(PsdGainReport, WritesIntoTheFolderAndRefusesALongPathOrNoFolder) {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char name[] = "/tmp/tvn-psd-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::filesystem::path folder = name;
    const std::wstring wide = win32::FromPath(folder);
    {
        // The temporary stream closes at the end of the statement, so the old text is on disk
        // before the report replaces it.
        std::ofstream(folder / "PSDGAINCorrectionReport_4711.txt") << "an older, longer report that must go\n\n\n";
    }
    ASSERT_TRUE(WritePsdGainReport(wide, Sample(0)));
    // Read as binary, so the comparison covers the exact line endings.
    std::ifstream in(folder / "PSDGAINCorrectionReport_4711.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), FormatPsdGainReport(Sample(0)));

    // A folder whose report path takes exactly 255 characters is taken; one more is refused.
    const size_t nameLength = std::string("/PSDGAINCorrectionReport_4711.txt").size();
    std::filesystem::path deep = folder;
    // The folder takes 19 characters, the separator 1 and the report name with its slash 33, so
    // 202 letters remain: 19 + 1 + 202 + 33 = 255. The second folder leaves out the final -1, gets
    // 203 letters and reaches 256.
    deep /= std::string(255 - nameLength - wide.size() - 1, 'd');
    ASSERT_TRUE(std::filesystem::create_directory(deep));
    EXPECT_TRUE(WritePsdGainReport(win32::FromPath(deep), Sample(1)));
    const std::filesystem::path deeper = folder / std::string(255 - nameLength - wide.size(), 'e');
    ASSERT_TRUE(std::filesystem::create_directory(deeper));
    EXPECT_FALSE(WritePsdGainReport(win32::FromPath(deeper), Sample(1)));
    // The refusal comes without leaving a file behind.
    EXPECT_FALSE(std::filesystem::exists(deeper / "PSDGAINCorrectionReport_4711.txt"));

    EXPECT_FALSE(WritePsdGainReport(L"", Sample(1)));
    // A missing folder is an error; the writer does not create it.
    EXPECT_FALSE(WritePsdGainReport(win32::FromPath(folder / "missing"), Sample(1)));
    std::filesystem::remove_all(folder);
}

}  // namespace
