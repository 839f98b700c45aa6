// The files a scanner scan reads when it starts and writes when it stops: the scanner
// calibration file (read and written), the hand-out's filter settings, and the in-field
// calibration exercise check.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "PrmFolder.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "scanner/QuarlCalibrationFile.h"
#include "tasks/InFieldRecordCheck.h"
#include "tasks/QuarlFilterSettings.h"

namespace tvntest {
namespace {

using namespace TVNSVII;

// Each test writes small text files into the folder that its fixture holds, runs one reader,
// writer or check on them, then compares the return code, the filled structure and the bytes left
// on disk. Text goes out through the fixture's write and comes back through readAll, so the
// expected values are literal file contents. Failure cases also check what must stay as it was:
// output structures, target files and the temporary file. Cases in a table share the folder, so
// each one writes its input again before the call.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    // A missing file and an empty one both give an empty string here, so a test that must tell
    // them apart asks the filesystem.
    s << in.rdbuf();
    return s.str();
}

class ScanSetupFiles : public ::testing::Test {
protected:
    // Replaces a file of the same name. The stream is a temporary, so the text is flushed and
    // closed before the path is returned and a reader can open it at once.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        std::ofstream(prm.path() / name) << text;
        return prm.path() / name;
    }
    PrmFolder prm;
};

// The value at index i is i + 1, so a shifted, swapped or dropped number shows in the comparison.
// There is no newline at the end; cases that append a section add their own.
constexpr const char* kSixteen = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";

TEST_F(ScanSetupFiles, CalibrationReadsEitherLayoutAndRefusesWhatIsShortOrNotANumber) {
    struct Case {
        const char* what;
        std::string text;
        int32_t result;
        float m0;  // the M-matrix's first value when read
    };
    // The M-matrix case starts with -1 because without that section the first value is expected to
    // be 1: a reader that skipped the section would be caught.
    const Case cases[] = {
        {"16 values on one line, no M-matrix", kSixteen, TVN_OK, 1.0f},
        {"one value a line", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n", TVN_OK, 1.0f},
        {"with an M-matrix", std::string(kSixteen) + "\nc=1 2 3\n[M-Matrix]\n-1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
         TVN_OK, -1.0f},
        {"15 values", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", TVN_ERR_SCANNER_CALIBRATION_FORMAT, 0},
        {"a short M-matrix", std::string(kSixteen) + "\n[M-Matrix]\n1 2 3", TVN_ERR_SCANNER_CALIBRATION_FORMAT, 0},
        {"not finite", "1 2 3 nan 5 6 7 8 9 10 11 12 13 14 15 16", TVN_ERR_SCANNER_CALIBRATION_FORMAT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuarlCalibration read;
        read.scannerToProbe[0] = 42.0f;  // untouched on failure
        EXPECT_EQ(readQuarlCalibration(write("7-Quarl.txt", c.text), read), c.result);
        if (c.result != TVN_OK) {
            // The 15-value file holds 15 good numbers before it runs out, so 42 at index 0 shows
            // that the reader stores nothing until the whole file has passed.
            EXPECT_EQ(read.scannerToProbe[0], 42.0f);
            // The short M-matrix would put 2 at index 1, where the identity has 0, so a partly
            // stored section fails here.
            EXPECT_EQ(read.mMatrix, QuarlCalibration::kIdentity);
            continue;
        }
        for (int i = 0; i < 16; ++i) EXPECT_EQ(read.scannerToProbe[i], float(i + 1));
        EXPECT_EQ(read.mMatrix[0], c.m0);
    }
    // The cases above wrote only the file of id 7, so id 8 has none.
    QuarlCalibration read;
    EXPECT_EQ(readQuarlCalibration(prm.path() / "8-Quarl.txt", read), TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND);
    EXPECT_EQ(quarlCalibrationPath(prm.path(), 8), prm.path() / "8-Quarl.txt");
}

TEST_F(ScanSetupFiles, TheDialogsWriteReadsBackAndKeepsTheOldFileAsBackup) {
    write("7-Quarl.txt", kSixteen);
    QuarlCalibrationResult result;
    // Multiples of 0.5 up to 7.5 are exact both as floats and with six decimals, so the values
    // read back can be compared with EXPECT_EQ.
    for (int i = 0; i < 16; ++i) result.matrix[i] = 0.5f * float(i);
    result.sphereCentre[0] = 1.5f;
    result.error = 0.25;
    ASSERT_TRUE(writeQuarlCalibration(prm.path(), 7, result));
    EXPECT_EQ(readAll(prm.path() / "7-Quarl-BackUp.txt"), kSixteen);
    const std::string text = readAll(prm.path() / "7-Quarl.txt");
    // The first row is four values, each followed by a space. If the text had no newline, npos + 1
    // would wrap to 0 and the empty substring would fail the comparison.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "0.000000 0.500000 1.000000 1.500000 \n");
    // One contiguous search fixes the order of the lines as well as their text. Unlike the first
    // block, the rows under [M-Matrix] are separated by tabs and have none at the end.
    EXPECT_NE(text.find("c=1.500000 0.000000 0.000000\n//Error = 0.250000\nError2Pass=0.000000\n"
                        "ErrorFinalCheck=0.000000\n\n[M-Matrix]\n0.000000\t0.500000\t1.000000\t1.500000\n"),
              std::string::npos);
    QuarlCalibration read;
    ASSERT_EQ(readQuarlCalibration(prm.path() / "7-Quarl.txt", read), TVN_OK);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(read.scannerToProbe[i], result.matrix[i]);
        // The writer puts the same matrix in both blocks, so both members come back equal to it.
        EXPECT_EQ(read.mMatrix[i], result.matrix[i]);
    }
    // No temporary file may remain beside the finished one after a successful write.
    EXPECT_FALSE(std::filesystem::exists(prm.path() / "7-Quarl.txt.tmp"));
    EXPECT_FALSE(writeQuarlCalibration(prm.path() / "missing", 7, result));
}

TEST_F(ScanSetupFiles, FilterSettingsTakeTheValueAfterEachKey) {
    QuarlFilterSettings s;
    // A preset that differs from the file's 5 tells a kept value from one that was read: the x
    // under [Filter_Thresh] stops the reading before [Angle_Thresh] is reached.
    s.angleThresh = 9.0f;
    readQuarlFilterSettings(write("QuarlFilterSetting.txt", "[Filter_Simga]\n2.5\n// comment\n[FitMax_Simga]\n0.3\n"
                                                            "[Filter_Thresh]\nx\n[Angle_Thresh]\n5\n"),
                            s);
    EXPECT_FLOAT_EQ(s.filterSigma, 2.5f);
    EXPECT_FLOAT_EQ(s.fitMaxSigma, 0.3f);
    EXPECT_FLOAT_EQ(s.filterThresh, 0.0f);  // not a number: the reading ends here
    EXPECT_FLOAT_EQ(s.angleThresh, 9.0f);
    readQuarlFilterSettings(prm.path() / "none.txt", s);  // missing: all kept
    EXPECT_FLOAT_EQ(s.filterSigma, 2.5f);
    EXPECT_EQ(quarlFilterSettingsPath(prm.path()), prm.path() / "QuarlFilterSetting.txt");
}

// A temporary record file: the start line, the header, `rows` rows whose pitch (column 12) and
// yaw (column 13) are given per row, the stop line.
std::string exerciseFile(int rows, const std::function<std::pair<std::string, std::string>(int)>& angles) {
    // The angles are passed as text so that a row can hold nan. The other columns hold their own
    // number, so reading column 11 or 14 by mistake gives 11 or 14, far from the 30 expected in
    // column 12.
    std::string text = "start KV scanning at 5.\nmatched\tKVTS\tSMRX\tSMRY\tSMRZ\tTIPX\tTIPY\tTIPZ\tC_X\tC_Y\tTilt\t"
                       "Pitch\tYaw\tTilt1\n";
    for (int r = 0; r < rows; ++r) {
        const auto [pitch, yaw] = angles(r);
        text += "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t" + pitch + "\t" + yaw + "\t14\n";
    }
    return text + "stop scanning at 9.\n\n";
}

TEST_F(ScanSetupFiles, InFieldExercisesNeedMoreThanAHundredHeldRows) {
    // Against the targets 30 and -10 with tolerance 2, this pitch is 0.5 off and this yaw is
    // exact.
    auto held = [](int) { return std::pair<std::string, std::string>{"30.5", "-10"}; };
    struct Case {
        const char* what;
        int rows;
        std::function<std::pair<std::string, std::string>(int)> angles;
        bool nexil;
        InFieldVerdict verdict;
        int32_t counted;
    };
    // A pitch of 32 is exactly 2 off and passes, 33 is 3 off and one such row rejects the
    // exercise. The yaw of 0 in the accepted 120-row case is 10 off, so yaw counts only with the
    // Nexil flag; there -7.5, 2.5 off, rejects. Rows that fail are still counted, and one with
    // both angles off counts once: 120, not 121.
    const Case cases[] = {
        {"100 rows", 100, held, false, InFieldVerdict::Rejected, 100},
        {"101 rows", 101, held, false, InFieldVerdict::Accepted, 101},
        {"deviation of exactly the tolerance", 120, [](int) { return std::pair<std::string, std::string>{"32", "0"}; },
         false, InFieldVerdict::Accepted, 120},
        {"one row of 150 off", 150,
         [](int r) { return std::pair<std::string, std::string>{r == 70 ? "33" : "30", "0"}; }, false,
         InFieldVerdict::Rejected, 150},
        {"a row that is not finite", 150,
         [](int r) { return std::pair<std::string, std::string>{r == 3 ? "nan" : "30", "0"}; }, false,
         InFieldVerdict::Rejected, 150},
        {"Nexil: both held", 120, held, true, InFieldVerdict::Accepted, 120},
        {"Nexil: a pitch off is one row", 120,
         [](int r) { return std::pair<std::string, std::string>{r == 5 ? "40" : "30", r == 5 ? "99" : "-10"}; }, true,
         InFieldVerdict::Rejected, 120},
        {"Nexil: a yaw off", 120,
         [](int r) { return std::pair<std::string, std::string>{"30", r == 5 ? "-7.5" : "-10"}; }, true,
         InFieldVerdict::Rejected, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = exerciseFile(c.rows, c.angles);
        // Both files are written anew for each case, because the check empties the first and may
        // append to the second.
        const auto temp = write("IFCTempFile.txt", text);
        const auto target = write("infield.txt", "earlier\n");
        // Starts at a value no count can have, so a check that never sets it is noticed.
        int32_t rows = -1;
        EXPECT_EQ(checkInFieldFile(temp, target, 12, 30, -10, 2, c.nexil, rows), c.verdict);
        EXPECT_EQ(rows, c.counted);
        // The temporary file is emptied after a rejection too, so the next exercise starts from
        // nothing.
        EXPECT_EQ(std::filesystem::file_size(temp), 0u);
        // An accepted exercise is appended after the existing text with one more newline; a
        // rejected one leaves the target unchanged.
        EXPECT_EQ(readAll(target), c.verdict == InFieldVerdict::Accepted ? "earlier\n" + text + "\n" : "earlier\n");
    }
    int32_t rows = 0;
    EXPECT_EQ(checkInFieldFile(prm.path() / "none.txt", prm.path() / "t.txt", 12, 0, 0, 2, false, rows),
              InFieldVerdict::TempFileMissing);
    // The folder "no" does not exist, so the target cannot be opened. The temporary file may be
    // emptied only once the target is open, or the recorded rows would be lost.
    EXPECT_EQ(checkInFieldFile(write("IFCTempFile.txt", "x"), prm.path() / "no" / "t.txt", 12, 0, 0, 2, false, rows),
              InFieldVerdict::TargetFileMissing);
    EXPECT_EQ(readAll(prm.path() / "IFCTempFile.txt"), "x");  // left as it was
}

}  // namespace
}  // namespace tvntest
