// The scanner-to-probe solver of the calibration library on synthetic scan lines of a plane.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "RondelCalibration/RondelCalibration.h"
#include "SyntheticPlaneLines.h"

namespace {

using tvntest::PlaneScene;
using tvntest::RigidMatrix;
using tvntest::ScratchFolder;

// Feeds the calibration library with lines computed from a known scanner-to-probe matrix and
// compares what it returns with that matrix. The fixture writes the scan and SMR files, fills the
// record table and passes the start matrix in an array that also receives the solution; arrays are
// row by row, so m[7] is row 1, column 3. Result, progress and cancel are library state outside
// the call, so a test sets the cancel before a solve and asks for the result after it. The
// plane-file pass is tested apart, on one text file and the calibration stored above it.
Eigen::Matrix4d FromArray(const double m[16]) {
    Eigen::Matrix4d out;
    for (int i = 0; i < 16; ++i) out(i / 4, i % 4) = m[i];
    return out;
}

// Each copy stops one byte short of its field, so the zero from the memset ends the string; a
// longer path would be cut, not overrun the field.
void Describe(data_file_description& record, const std::string& scan, const std::string& smr, const char* tag) {
    std::memset(&record, 0, sizeof record);
    std::strncpy(record.scanFilePath, scan.c_str(), sizeof record.scanFilePath - 1);
    std::strncpy(record.smrFilePath, smr.c_str(), sizeof record.smrFilePath - 1);
    std::strncpy(record.directionTag, tag, sizeof record.directionTag - 1);
    std::strncpy(record.distanceMeterTag, "IFM", sizeof record.distanceMeterTag - 1);
}

// Five directions of 160 lines each as the dialog's direction table holds them (records 5..9
// unused), the solve started from a matrix 2 mm and about 1.5 degrees off the truth.
class SolverOnPlaneLines : public ::testing::Test {
protected:
    void SetUp() override {
        // The cancel request outlives a solve, so one left by another test would end the first
        // solve here.
        fnRondelCalibCancel(false);
        scene.truth = RigidMatrix({90.0, 0.5, -30.0}, {12.0, -80.0, 35.0});
        start = RigidMatrix({91.0, -0.5, -29.0}, {13.5, -79.0, 36.0});
        scene.noiseMm = 0.01;
    }

    // Writes the files and the record table from scratch in `at`, or in the scratch folder when
    // `at` is empty. With 0 directions the SMR file is still written, but no record is in use.
    void WriteDirections(int directions, const std::filesystem::path& at = {}) {
        const std::filesystem::path dir = at.empty() ? folder.path() : at;
        scene.WriteSmrFile((dir / "Plane_T_SMR_Data.txt").string());
        // One view at 0 and four at 35 whose second value steps by quarter turns, which gives the
        // solver differing attitudes; a single view does not fix the pose.
        const double views[5][2] = {{0, 0}, {35, 0}, {35, 180}, {35, 90}, {35, 270}};
        const char* tags[5] = {"DirY", "DirX+", "DirX-", "DirZ+", "DirZ-"};
        // Records of an earlier, larger call must not stay in use: after 5 directions, a call with
        // 1 has to leave records 1 to 9 blank.
        std::memset(records, 0, sizeof records);
        for (int d = 0; d < directions; ++d) {
            const std::string file = (dir / ("ScanRawData(0" + std::to_string(d) + ").dat")).string();
            scene.WriteLineFile(file, views[d][0], views[d][1], 160);
            Describe(records[d], file, (dir / "Plane_T_SMR_Data.txt").string(), tags[d]);
        }
    }

    // Reloads the start matrix each time, so that a repeated solve does not continue from the last
    // solution. stdValues[0] carries the permitted spread in and the first direction's spread out.
    bool Solve(double maxStd = 1000.0) {
        tvntest::ToArray(start, matrix);
        std::fill(std::begin(stdValues), std::end(stdValues), 0.0);
        stdValues[0] = maxStd;
        return fnRondelCalibrationPro(records, 10, 1234, matrix, stdValues);
    }

    ScratchFolder folder;
    PlaneScene scene;
    Eigen::Matrix4d start;
    data_file_description records[10];
    double matrix[16];
    double stdValues[10];
};

TEST_F(SolverOnPlaneLines, RecoversTheTrueTransformFromAnotherOne) {
    WriteDirections(5);
    ASSERT_TRUE(Solve());
    EXPECT_EQ(fnRondelCalibResult(), QUARL_CALIB_APPLY);
    const Eigen::Matrix4d solved = FromArray(matrix);
    EXPECT_LT(tvntest::DistanceBetween(solved, scene.truth), 0.05);
    EXPECT_LT(tvntest::AngleBetween(solved, scene.truth), 0.01);
    EXPECT_EQ(solved.row(3), Eigen::RowVector4d(0, 0, 0, 1));
    for (int d = 0; d < 5; ++d) {
        EXPECT_GT(stdValues[d], 5.0) << d;  // the 10 um noise, in micrometres
        EXPECT_LT(stdValues[d], 15.0) << d;
    }
    for (int d = 5; d < 10; ++d) EXPECT_EQ(stdValues[d], 0.0) << d;
}

TEST_F(SolverOnPlaneLines, StartedFromTheTruthTheExistingCalibrationIsKept) {
    // Lines without noise and a start at the truth leave the solver nothing to improve.
    start = scene.truth;
    scene.noiseMm = 0.0;
    WriteDirections(5);
    ASSERT_TRUE(Solve());
    EXPECT_EQ(fnRondelCalibResult(), QUARL_CALIB_KEEP);
}

// Started from the plane-file pass's guess, "keep" means the result is the calibration in use
// (beside the run's folder), not the guess it started from.
TEST_F(SolverOnPlaneLines, KeepsOnlyTheCalibrationInUse) {
    start = scene.truth;
    scene.noiseMm = 0.0;
    // The run's files go one folder down, so that "1234-Quarl.txt" in the scratch folder lies
    // beside the run folder.
    const std::filesystem::path run = folder.path() / "QLCAL_run";
    std::filesystem::create_directory(run);
    WriteDirections(5, run);
    // Both cases start from the truth and solve to it; only the calibration in the file differs,
    // so it alone decides between keep and apply.
    const struct {
        Eigen::Matrix4d inUse;
        QUARL_CALIB_RESULT result;
    } cases[] = {{scene.truth, QUARL_CALIB_KEEP}, {scene.truth * RigidMatrix({0.8, -0.6, 1.0}, {1.5, -1.0, 2.0}), QUARL_CALIB_APPLY}};
    for (const auto& c : cases) {
        {
            std::ofstream in(folder / "1234-Quarl.txt");
            // Seventeen digits bring a double back unchanged, so the truth in the file is exactly
            // the start matrix.
            in.precision(17);
            for (int r = 0; r < 4; ++r)
                in << c.inUse(r, 0) << " " << c.inUse(r, 1) << " " << c.inUse(r, 2) << " " << c.inUse(r, 3) << " \n";
            in << "c=0 0 0\n";
        }
        ASSERT_TRUE(Solve());
        EXPECT_EQ(fnRondelCalibResult(), c.result);
        EXPECT_LT(tvntest::DistanceBetween(FromArray(matrix), scene.truth), 1e-3);
    }
}

TEST_F(SolverOnPlaneLines, ARefusedSolveLeavesTheMatrixAndSaysWhy) {
    struct Case {
        const char* name;
        int directions;
        double maxStd;
        // A plain function pointer, so the lambdas below capture nothing and get the records and
        // folder as arguments; null leaves the input as written.
        void (*spoil)(data_file_description*, const ScratchFolder&);
        QUARL_CALIB_RESULT result;
    };
    // The spread case needs no spoiling: noise of 0.01 mm gives about 10 micrometres, far above
    // its limit of 1.
    const Case cases[] = {
        {"one direction fixes no pose", 1, 1000.0, nullptr, QUARL_CALIB_DEGENERATE},
        {"a spread above MAX_STD", 5, 1.0, nullptr, QUARL_CALIB_REDO},
        {"a missing line file", 5, 1000.0,
         [](data_file_description* r, const ScratchFolder& f) { std::strcpy(r[2].scanFilePath, (f / "none.dat").c_str()); },
         QUARL_CALIB_NO_DATA},
        {"a part record at the end", 5, 1000.0,
         [](data_file_description* r, const ScratchFolder&) { std::ofstream(r[1].scanFilePath, std::ios::app) << "xyz"; },
         QUARL_CALIB_NO_DATA},
        {"an SMR file without set 0", 5, 1000.0,
         [](data_file_description* r, const ScratchFolder& f) {
             // The three points are well formed but belong to set 1, so the refusal comes from the
             // missing set 0.
             std::ofstream(f / "smr1.txt") << "1  3\n0 0 0\n1 0 0\n0 1 0\n";
             std::strcpy(r[3].smrFilePath, (f / "smr1.txt").c_str());
         },
         QUARL_CALIB_NO_DATA},
        {"no record in use", 0, 1000.0, nullptr, QUARL_CALIB_NO_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fills the records anew, which drops the paths the previous case had redirected.
        WriteDirections(c.directions);
        if (c.spoil) c.spoil(records, folder);
        EXPECT_FALSE(Solve(c.maxStd));
        EXPECT_EQ(fnRondelCalibResult(), c.result);
        // Compared exactly: a refused solve must not hand back even a slightly moved matrix.
        EXPECT_EQ(FromArray(matrix), start);
        EXPECT_EQ(fnRondelCalibProgress(), 0);  // read once, the finished solve's 100 is gone
    }
    // The redo case measured the spread of every direction.
    WriteDirections(5);
    // The return value is ignored because the limit of 1 makes a refusal certain; the spreads are
    // what counts here.
    Solve(1.0);
    EXPECT_GT(stdValues[4], 1.0);
}

TEST_F(SolverOnPlaneLines, AMatrixThatIsNotRigidOrACancelEndsTheSolve) {
    WriteDirections(5);
    // A zero matrix has no rotation part, so it is turned down although the records are good.
    double zeros[16] = {};
    EXPECT_FALSE(fnRondelCalibrationPro(records, 10, 1234, zeros, stdValues));
    EXPECT_EQ(fnRondelCalibResult(), QUARL_CALIB_NO_DATA);

    // Set before the call, the request still holds when the solve begins, and it stays until it is
    // cleared below.
    fnRondelCalibCancel(true);
    EXPECT_FALSE(Solve());
    // Progress is asked for before the result here and still reads 100; the refusal test asks
    // after the result and gets 0.
    EXPECT_EQ(fnRondelCalibProgress(), 100);
    EXPECT_EQ(fnRondelCalibResult(), QUARL_CALIB_NOT_CONVERGED);
    fnRondelCalibCancel(false);
    EXPECT_TRUE(Solve());
}

// The plane-file pass fits the plane output's lines from the calibration in use in the PRM
// folder above the output folder, or checks a trial matrix against them.
TEST(PlaneFilePass, FitsTheMatrixFromTheOneInUseOrChecksATrialMatrix) {
    ScratchFolder prm;
    std::filesystem::create_directory(prm.path() / "QLCAL_2024-03-05-10.11.12");
    const std::string output = prm / "QLCAL_2024-03-05-10.11.12/Plane_T_Output.txt";
    PlaneScene scene;
    scene.truth = RigidMatrix({90.0, 0.5, -30.0}, {12.0, -80.0, 35.0});
    // All views go into one file, 40 lines each making 200. The stream closes when the lambda
    // returns, so the library reads a complete file.
    const auto writeOutput = [&](int perDirection) {
        std::ofstream out(output);
        int k = 0;
        const double views[5][2] = {{0, 0}, {35, 0}, {35, 180}, {35, 90}, {35, 270}};
        for (const auto& v : views) scene.AppendPlaneOutput(out, k, v[0], v[1], perDirection);
    };
    const Eigen::Matrix4d stale = scene.truth * RigidMatrix({0.8, -0.6, 1.0}, {1.5, -1.0, 2.0});
    const auto writeInUse = [&](const Eigen::Matrix4d& m) {
        std::ofstream in(prm / "77-Quarl.txt");
        in.precision(10);
        for (int r = 0; r < 4; ++r) in << m(r, 0) << " " << m(r, 1) << " " << m(r, 2) << " " << m(r, 3) << " \n";
        in << "c=0 0 0\n";
    };
    writeInUse(stale);
    writeOutput(40);
    // All zeros asks for a fit; a matrix with content is checked as a trial instead.
    double m[16] = {};
    ASSERT_TRUE(fnRondelCalibration(output.c_str(), 77, m));
    EXPECT_LT(tvntest::DistanceBetween(FromArray(m), scene.truth), 0.01);
    EXPECT_LT(tvntest::AngleBetween(FromArray(m), scene.truth), 0.001);

    // A trial matrix passes only when it puts the lines on their planes.
    struct Trial {
        const char* name;
        Eigen::Matrix4d matrix;
        bool passes;
    };
    // Stretches one rotation term to 2, so the first column is longer than 1 and the matrix is no
    // rotation.
    Eigen::Matrix4d notRigid = scene.truth;
    notRigid(0, 0) = 2.0;
    // A shift of 0.03 on each axis is 0.03 times the root of 3, about 0.052 mm, and still passes;
    // 1 mm on one axis does not.
    const Trial trials[] = {
        {"the truth", scene.truth, true},
        {"0.05 mm off", scene.truth * RigidMatrix({0, 0, 0}, {0.03, 0.03, 0.03}), true},
        {"1 mm off", scene.truth * RigidMatrix({0, 0, 0}, {1.0, 0.0, 0.0}), false},
        {"the stale matrix", stale, false},
        {"not a rotation", notRigid, false},
    };
    for (const Trial& t : trials) {
        SCOPED_TRACE(t.name);
        double trial[16];
        tvntest::ToArray(t.matrix, trial);
        EXPECT_EQ(fnRondelCalibration(output.c_str(), 77, trial), t.passes);
        // A check must leave the caller's matrix as it was, whether it passes or fails.
        EXPECT_EQ(FromArray(trial), t.matrix);
    }

    // Lines of one direction do not fix the matrix: the one in use is the initial matrix.
    {
        std::ofstream out(output);
        int k = 0;
        scene.AppendPlaneOutput(out, k, 0, 0, 40);
    }
    // Cleared again because the earlier fit is still in it and would be taken as a trial matrix.
    std::fill(std::begin(m), std::end(m), 0.0);
    ASSERT_TRUE(fnRondelCalibration(output.c_str(), 77, m));
    // The file holds ten digits, so the matrix read back agrees with the stale one closely but not
    // exactly.
    EXPECT_TRUE(FromArray(m).isApprox(stale, 1e-8));

    double untouched[16] = {};
    EXPECT_FALSE(fnRondelCalibration(output.c_str(), 78, untouched));  // no "78-Quarl.txt"
    {
        std::ofstream out(output);
        int k = 0;
        // Two lines are refused outright, unlike the 40 of one direction above, which still
        // returned the matrix in use.
        scene.AppendPlaneOutput(out, k, 0, 0, 2);
    }
    EXPECT_FALSE(fnRondelCalibration(output.c_str(), 77, untouched));  // too few lines
    // Neither refusal wrote to the array, not even the calibration in use, which the second call
    // had available.
    EXPECT_EQ(FromArray(untouched), Eigen::Matrix4d::Zero());
}

}  // namespace
