// The in-field calibration's files, the matrix inversion of its tip offsets, the NX2 corrections
// and the two folder settings of the library's services.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "FakeProcessService.h"
#include "InfieldRecords.h"
#include "PrmFolder.h"
#include "dialogs/InfieldCalculator.h"
#include "dialogs/InfieldStageFiles.h"
#include "dialogs/KelvaneInfieldCalDlg.h"
#include "dialogs/MatrixInverse.h"

namespace {

using namespace TVNSVII;
using dialogtest::KnownProbe;

// Reading in binary keeps every "\r\n" as two characters, so the comparisons below see the line
// ends exactly as written. A file that can't be opened yields an empty string rather than an
// error.
std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(InfieldFiles, TheReferenceFileIsTheHeaderAndOneRowWithWindowsLineEnds) {
    tvntest::PrmFolder folder;
    const std::filesystem::path file = folder.path() / "RefPt_Bef.txt";
    ReferenceSample s;
    // The fractions are all sums of powers of two (300.0625 is 300 + 1/16), so they print exactly
    // with five decimals and the text can be compared byte for byte.
    s.timeStamp = 123456;
    s.operationMode = 2;
    s.elevation = 45.5;
    s.azimuth = -10.25;
    s.x = 1000.125;
    s.y = -2000.5;
    s.z = 300.0625;
    s.admDistance = 2345.75;
    ASSERT_TRUE(WriteReferenceFile(file, s));
    std::string expected =
        "Time_Stamp\tOp_Mode\tElevation(Deg)\tAzimuth(Deg)\tLaser_Dis(mm)\tPhoto_YInt\tPhoto_XDif\tPhoto_YInt\t"
        "Photo_YDif\tTiltX\tTiltY\tD_Err\tP_Err\tX-axis(mm)\tY-axis(mm)\tZ-axis(mm)\tAir_Temp\tAir_Pressure\t"
        "Material_Temp1\tMaterial_Temp2\tMaterial_Temp3\tADM_Distance\tADM_Intensity\tADM_Temp1\tADM_Temp2\t"
        "Tube_Intensity\tTube_Temp\tKV3_Pitch\tKV3_Yaw\tKV3_Roll\tKV3_EncRoll\tKV3_EncYaw\tKV3_TipX\tKV3_TipY\t"
        "KV3_TipZ\r\n123456\t2\t45.50000\t-10.25000\t2345.75000";
    // Appends n zero columns. The row must fill the header's 35 columns: 5 leading values, 8
    // zeros, 3 coordinates, 5 zeros, the distance again, then 13 zeros. The distance thus stands
    // in both column 5 and column 22.
    auto zeros = [&](int n) {
        for (int i = 0; i < n; ++i) expected += "\t0.00000";
    };
    zeros(8);
    expected += "\t1000.12500\t-2000.50000\t300.06250";
    zeros(5);
    expected += "\t2345.75000";
    zeros(13);
    expected += "\r\n";
    EXPECT_EQ(ReadBytes(file), expected);
    // The writer doesn't create a folder that isn't there; it reports failure through its return
    // value.
    EXPECT_FALSE(WriteReferenceFile(folder.path() / "missing" / "RefPt_Bef.txt", s));
}

TEST(InfieldFiles, TheLevelLogHasItsHeaderAndOneLinePerPosition) {
    tvntest::PrmFolder folder;
    TriggeredRecord r;
    for (int l = 0; l < 6; ++l) r.level[l] = float(l) + 0.5f;
    r.angles2d[0] = -1.25f;
    r.angles2d[1] = 1234567.0f;  // six significant digits
    r.tipOffset[0] = 0.1f;
    r.tipOffset[1] = 2.0f;
    r.tipOffset[2] = 100.0f;
    // Passing the same record twice shows that each one gets its own row and that the header is
    // written only once.
    ASSERT_TRUE(WriteLevelLogFile(folder.path() / "PrbExer.log", {r, r}));
    // Values have no fixed number of decimals, so 2.0f prints as "2" and 0.1f as "0.1". Each row
    // ends with a tab before "\r\n", while the header line has none; a reader that splits on tabs
    // sees an empty last field.
    const std::string line = "0.5\t1.5\t2.5\t3.5\t4.5\t5.5\t-1.25\t1.23457e+06\t0.1\t2\t100\t\r\n";
    EXPECT_EQ(ReadBytes(folder.path() / "PrbExer.log"),
              "Level1\tLevel2\tLevel3\tLevel4\tLevel5\tLevel6\t2d pitch\t2d yaw\tTip offset x\tTip offset y\t"
              "Tip offset z\r\n" +
                  line + line);
}

TEST(InfieldFiles, TheDatedFolderNamesTheMonthInFull) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so tm_mon = 2 is March.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 23;
    t.tm_sec = 7;
    EXPECT_EQ(DatedFolderName(t), "IFC_05March2024_142307");
    // Midnight shows that hour, minute and second are each padded to two digits, giving 000000 and
    // not 000.
    t.tm_hour = 0;
    t.tm_min = 0;
    t.tm_sec = 0;
    EXPECT_EQ(DatedFolderName(t), "IFC_05March2024_000000");
}

TEST(InfieldFiles, ScanSectionsAreTheLinesHoldingEachMarker) {
    tvntest::PrmFolder folder;
    {
        std::ofstream out(folder.path() / "YawExer_V50.log", std::ios::binary);
        for (int i = 0; i < 5; ++i) out << "# start KV scanning at 10:00\r\n1\t2\t3\r\n# stop scanning at 10:01\r\n";
        // The stop marker sits in the middle of this line, with no "#" in front, and still counts.
        // That is why five complete sections give 5 starts but 6 stops: the two counters are
        // independent and no pairing is enforced.
        out << "stray stop scanning at the end\r\n";
    }
    int starts = 0, stops = 0;
    ASSERT_TRUE(CountScanSections(folder.path() / "YawExer_V50.log", starts, stops));
    EXPECT_EQ(starts, 5);
    EXPECT_EQ(stops, 6);
    EXPECT_FALSE(CountScanSections(folder.path() / "none.log", starts, stops));
}

TEST(InfieldFiles, TheModesUseTheirStagesAndSectionCounts) {
    // A used stage may still require zero sections: NX2 uses stages 0 to 4 and 7, yet has no
    // section count for any of them. The two functions therefore have to be asked separately.
    const struct {
        InfieldMode mode;
        const char* used;  // '1' for each used stage 0..7
        int sections[8];
    } cases[] = {
        {InfieldMode::KV3, "11111111", {0, 5, 5, 5, 5, 8, 8, 0}},
        {InfieldMode::Nexil, "11000001", {0, 9, 0, 0, 0, 0, 0, 0}},
        {InfieldMode::NX2, "11111001", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        for (int stage = 0; stage < 8; ++stage) {
            EXPECT_EQ(InfieldStageUsed(c.mode, stage), c.used[stage] == '1') << int(c.mode) << " " << stage;
            EXPECT_EQ(InfieldRequiredSections(c.mode, stage), c.sections[stage]) << int(c.mode) << " " << stage;
        }
    }
    // The list of names runs past the last stage: index 8 is valid although stages end at 7.
    EXPECT_EQ(InfieldFileNames(InfieldMode::KV3)[4], "PitchExer_H100BS.log");
    EXPECT_EQ(InfieldFileNames(InfieldMode::NX2)[7], "RefPtAftHorizontal.txt");
    EXPECT_EQ(InfieldFileNames(InfieldMode::Nexil)[8], "None.log");
}

TEST(InvertMatrix, ARotationInvertsToItsTranspose) {
    // 40 degrees about z, then 25 about x: every element is non-zero off the diagonal, so the
    // pivots leave the diagonal.
    const double a = 40 * dialogtest::kPi / 180, b = 25 * dialogtest::kPi / 180;
    const double rz[3][3] = {{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += rx[i][k] * rz[k][j];
            // Row-major storage, narrowed to float. Float rounding is why the result below is
            // compared within 1e-6 and not for equality.
            r[i * 3 + j] = float(s);
        }
    float inverse[9];
    // The inversion overwrites its argument, so r is kept to supply the expected transpose.
    std::copy(std::begin(r), std::end(r), inverse);
    ASSERT_TRUE(InvertMatrixInPlace(inverse, 3));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(inverse[i * 3 + j], r[j * 3 + i], 1e-6) << i << j;

    // A permutation with scaling needs both the row and the column swaps undone.
    float p[9] = {0, 0, 4, 2, 0, 0, 0, 0.5f, 0};
    // As equations the matrix reads y0 = 4·x2, y1 = 2·x0, y2 = 0.5·x1. Solved for x, that gives x0
    // = 0.5·y1, x1 = 2·y2, x2 = 0.25·y0, which are the rows of the expected inverse.
    ASSERT_TRUE(InvertMatrixInPlace(p, 3));
    const float expected[9] = {0, 0.5f, 0, 0, 0, 2, 0.25f, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(p[i], expected[i]) << i;

    // The second row is twice the first, so no inverse exists and the call must return false.
    float singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    EXPECT_FALSE(InvertMatrixInPlace(singular, 3));
}

TEST(InfieldCalculator, SlopeIsTheLeastSquaresSlopeAndRefusesWhatHasNone) {
    EXPECT_DOUBLE_EQ(InfieldCalculator::slope({-1, 0, 1}, {-2, 0, 2}), 2.0);
    // Both means are 1.5. The products of the deviations sum to 0.75 + 0.25 + 0.25 + 0.75 = 2 and
    // the squared x deviations to 5, hence 2 / 5 = 0.4.
    EXPECT_DOUBLE_EQ(InfieldCalculator::slope({0, 1, 2, 3}, {1, 1, 2, 2}), 0.4);
    // In order: lists of different length, no points at all, and x values without spread, for
    // which the slope's denominator would be zero.
    const struct { std::vector<double> x, y; } bad[] = {{{1, 2}, {1, 2, 3}}, {{}, {}}, {{5, 5, 5}, {1, 2, 3}}};
    for (const auto& c : bad) EXPECT_THROW(InfieldCalculator::slope(c.x, c.y), std::invalid_argument);
}

// Gives every cell its own value as long as there are at most ten columns, so a correction that
// lands in the wrong row or column shows up. With base 1, row 2, column 3 holds 1 + 20 + 3 = 24.
prmfile::DoubleTable Table(std::size_t rows, std::size_t columns, double base) {
    prmfile::DoubleTable t(rows, prmfile::DoubleList(columns));
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < columns; ++j) t[i][j] = base + double(i) * 10 + double(j);
    return t;
}

class InfieldUpdate : public ::testing::Test {
protected:
    KnownProbe probe_;
    // Members are initialised in the order of declaration: probe_ must stay above the records made
    // from it, and the two tables above their old copies.
    std::vector<TriggeredRecord> vertical_ = dialogtest::VerticalRecords(probe_);
    std::vector<TriggeredRecord> horizontal_ = dialogtest::HorizontalRecords(probe_);
    prmfile::DoubleTable levels_ = Table(6, 7, 1.0), third_ = Table(2, 9, 100.0);
    const prmfile::DoubleTable oldLevels_ = levels_, oldThird_ = third_;

    // Compares the level table with corrections worked out from the probe's known errors. It holds
    // with or without the horizontal part, so three tests share it.
    void ExpectLevelVectorsCorrected() {
        const KnownProbe& p = probe_;
        const dialogtest::BlockAngles b[3] = {dialogtest::Block(p, -p.block0, p.block0, 30, false),
                                              dialogtest::Block(p, p.block1, p.block1, 26, false),
                                              dialogtest::Block(p, p.block2, -p.block2, 26, true)};
        // An offset divided by the stylus length is a small angle in radians, turned into degrees
        // here. The first entry is zero, so column 5 of rows 0 and 3 must stay as it was.
        const double e[3] = {0, p.e1 / p.stylus * 180 / dialogtest::kPi, p.e2 / p.stylus * 180 / dialogtest::kPi};
        // Rows i and i + 3 share one d value with opposite signs: row 0 scales by 1 - d[0], row 3
        // by 1 + d[0].
        const double scale[6] = {1 - p.d[0], 1 + p.d[1], 1 - p.d[2], 1 + p.d[0], 1 - p.d[1], 1 + p.d[2]};
        for (int i = 0; i < 6; ++i) {
            // i % 3 pairs the six rows with the three blocks. Columns 3 and 4 have an angle
            // subtracted, column 5 has one added, column 6 is multiplied, and columns 0 to 2 must
            // stay exactly equal.
            EXPECT_NEAR(levels_[i][3], oldLevels_[i][3] - b[i % 3].x, 1e-4) << i;
            EXPECT_NEAR(levels_[i][4], oldLevels_[i][4] - b[i % 3].y, 1e-4) << i;
            EXPECT_NEAR(levels_[i][5], oldLevels_[i][5] + e[i % 3], 1e-4) << i;
            EXPECT_NEAR(levels_[i][6], oldLevels_[i][6] * scale[i], 1e-4) << i;
            for (int j : {0, 1, 2}) EXPECT_EQ(levels_[i][j], oldLevels_[i][j]);
        }
    }
};

TEST_F(InfieldUpdate, TheVerticalPartCorrectsTheLevelVectorsAndTheSecondThirdOrderRow) {
    std::string why;
    ASSERT_TRUE(ComputeInfieldUpdate(vertical_, horizontal_, false, levels_, third_, why)) << why;
    // The constellation's block angles are clearly non-zero.
    EXPECT_GT(std::fabs(levels_[0][3] - oldLevels_[0][3]), 0.5);
    ExpectLevelVectorsCorrected();
    // The indices cross over: d[4] belongs to column 7 and d[3] to column 8.
    EXPECT_NEAR(third_[1][7], oldThird_[1][7] + probe_.d[4], 1e-5);
    EXPECT_NEAR(third_[1][8], oldThird_[1][8] + probe_.d[3], 1e-5);
    EXPECT_EQ(third_[0], oldThird_[0]);
}

TEST_F(InfieldUpdate, TheHorizontalPartSetsRowZeroAndHalvesRowOne) {
    std::string why;
    ASSERT_TRUE(ComputeInfieldUpdate(vertical_, horizontal_, true, levels_, third_, why)) << why;
    ExpectLevelVectorsCorrected();
    const double* f = probe_.f;
    EXPECT_NEAR(third_[0][7], oldThird_[0][7] - f[0], 1e-5);
    EXPECT_NEAR(third_[0][8], oldThird_[0][8] - f[1], 1e-5);
    // Row 1 is estimated by both parts, so the correction is their mean: d[4] from the vertical
    // records and -f[2] from the horizontal ones. Without the horizontal part, d[4] is applied in
    // full.
    EXPECT_NEAR(third_[1][7], oldThird_[1][7] + (probe_.d[4] - f[2]) / 2, 1e-5);
    EXPECT_NEAR(third_[1][8], oldThird_[1][8] + (probe_.d[3] - f[3]) / 2, 1e-5);
    for (int j = 0; j < 7; ++j) EXPECT_EQ(third_[0][j], oldThird_[0][j]);
}

TEST_F(InfieldUpdate, WithoutThirdOrderRowsOnlyTheLevelVectorsChange) {
    // An empty third-order table is valid input even when the horizontal part is requested: the
    // call succeeds and adds no rows.
    third_.clear();
    std::string why;
    ASSERT_TRUE(ComputeInfieldUpdate(vertical_, horizontal_, true, levels_, third_, why)) << why;
    ExpectLevelVectorsCorrected();
    EXPECT_TRUE(third_.empty());
}

// The update is all or nothing. Whichever step fails, the caller gets false, a reason in why, and
// tables without partial corrections.
TEST_F(InfieldUpdate, AFailedStepLeavesBothTablesAsTheyWere) {
    using Records = std::vector<TriggeredRecord>;
    struct Case {
        const char* what;
        // Receives copies of both record sets and damages one of them; the horizontal flag then
        // selects a run that reaches the damaged data.
        std::function<void(Records& v, Records& h)> spoil;
        bool horizontal;
    };
    const Case cases[] = {
        {"three equal level readings", [](Records& v, Records&) { v[13].level[0] = v[14].level[0] = 0; }, false},
        {"a horizontal slope without spread", [](Records&, Records& h) { h[3].angles2d[1] = h[4].angles2d[1] = 0; },
         true},
        {"a tilt beyond what asin takes", [](Records& v, Records&) { v[2].tipOffset[1] = 300; }, false},
        {"a zero stylus length", [](Records& v, Records&) { v[0].tipOffset[2] = 0; }, false},
        {"sixteen vertical records", [](Records& v, Records&) { v.pop_back(); }, false},
        {"four horizontal records", [](Records&, Records& h) { h.pop_back(); }, true},
    };
    for (const Case& c : cases) {
        // Fresh copies for each case keep one case's damage out of the next. The tables are shared
        // on purpose, since a failed call must leave them untouched.
        Records v = vertical_, h = horizontal_;
        c.spoil(v, h);
        std::string why;
        EXPECT_FALSE(ComputeInfieldUpdate(v, h, c.horizontal, levels_, third_, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(levels_, oldLevels_) << c.what;
        EXPECT_EQ(third_, oldThird_) << c.what;
    }
}

}  // namespace

namespace {

TEST(InfieldSettings, TheFoldersComeFromTheEnvironmentAndProgramsStartWithoutAShell) {
    using namespace TVNSVII;
    tvntest::FakeProcessService processes;
    // From here on, environment lookups and program starts go to the fake. The setting is global,
    // so it is put back to null at the end, before the local fake is destroyed.
    win32::SetProcessService(&processes);
    // With nothing set, the two settings differ: the program folder is empty, while the work
    // folder falls back to one that can be written to.
    EXPECT_TRUE(InfieldProgramFolderSetting().empty());
    const std::filesystem::path fallback = InfieldWorkFolderSetting();
    EXPECT_EQ(::access(fallback.c_str(), W_OK), 0) << fallback;
    // The variables are set after the first calls and the new values still show, so the settings
    // are read on each call and not cached.
    processes.environment["TVN_INFIELD_WORK_DIR"] = "/data/infield";
    processes.environment["TVN_INFIELD_PROGRAM_DIR"] = "/opt/infield";
    EXPECT_EQ(InfieldWorkFolderSetting(), "/data/infield");
    EXPECT_EQ(InfieldProgramFolderSetting(), "/opt/infield");

    // On no objects at all the dialog opens, its scan refused, the in-field mode never set.
    CKelvaneInfieldCalDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, nullptr);
    dialog.Create(CKelvaneInfieldCalDlg::kTemplateId, nullptr);
    EXPECT_EQ(dialog.mode(), InfieldMode::KV3);
    EXPECT_EQ(dialog.workFolder(), "/data/infield");

    auto services = DeviceInfieldServices(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(services->startProgram("/opt/infield/InFieldCalGUI.exe", "/data/infield/IFC_05March2024_142307"));
    // An ASSERT, because the next lines index the first entry. Program and folder arrive as two
    // separate, unaltered strings, not joined into one command line.
    ASSERT_EQ(processes.spawned().size(), 1u);
    EXPECT_EQ(processes.spawned()[0].program, "/opt/infield/InFieldCalGUI.exe");
    EXPECT_EQ(processes.spawned()[0].folder, "/data/infield/IFC_05March2024_142307");
    win32::SetProcessService(nullptr);
}

}  // namespace
