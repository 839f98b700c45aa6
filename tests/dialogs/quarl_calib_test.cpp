// The scanner calibration dialog against a scripted device, scanner and solver: its settings,
// direction table, matrix work and files, then the dialog's workflow from the SMR capture to the
// written calibration file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "PollUntil.h"
#include "PrmFolder.h"
#include "QuarlCalibFakes.h"
#include "dialogs/QuarlCalibDlg.h"
#include "dialogs/QuarlCalibMath.h"
#include "win32/clock.h"
#include "win32/text.h"

namespace {

using namespace TVNSVII;
using quarltest::QuarlScript;
using Dlg = CQuarlCalibDlg;
using GeometryLib::Point3D;

// A file that cannot be opened reads as an empty string, so two equal reads show unchanged content
// only where the file is known to exist. Binary mode keeps line ends as they are on disk, which
// the "\r\n" comparison further down relies on.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the code under test opens the file. What the file held before is replaced.
void WriteFile(const std::filesystem::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// A line of 20 points along x; its pose turns the scanner by `angle` degrees about x.
QuarlData Line(double angleDegrees) {
    QuarlData line;
    const float c = float(std::cos(angleDegrees * M_PI / 180.0)), s = float(std::sin(angleDegrees * M_PI / 180.0));
    // At 40 degrees the last three elements are 0, 0.643 and 0.766. The worker test expects the
    // second direction's y to be sin 40, which is the element at index 7, so swapping the signs of
    // the two sines would turn that direction the other way.
    const float r[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    std::copy(r, r + 9, line.rotation);
    // The pose stands 500 from the plane z = 0 that FillPlane describes; the plane output test
    // gets its distance of -500 from here.
    line.translation[2] = 500.0f;
    line.count = 20;
    // x runs from 0 to 19 while y and z are not set here, so the last point gives the 19 that the
    // plane output test expects in its "Endpt" row.
    for (uint32_t i = 0; i < line.count; ++i) line.points[i][0] = float(i);
    return line;
}

// 199 SMR points on the plane z = 0.
void FillPlane(SmrPointSets& sets) {
    // Clearing first makes the count in set 0 exactly the target, whatever the caller's sets held
    // before.
    sets.clear();
    for (int i = 0; i < Dlg::kPlanePointTarget; ++i) {
        // The points form rows of 20 at a spacing of 10: point 25 lies at (50, 10, 0). With 199
        // points there are ten rows and the last one is a point short, so the grid spreads over x
        // 0 to 190 and y 0 to 90.
        const float p[3] = {float(i % 20) * 10.0f, float(i / 20) * 10.0f, 0.0f};
        sets.append(0, p);
    }
}

TEST(QuarlCalSettingsFile, ReadsItsFiveKeysAndStopsAtTheFirstBadToken) {
    struct Case {
        const char* text;
        bool found, initGuess, saveToMemory, oneCalibFile, outputStd;
        double maxStd;
    };
    // The order of the cases matters, because one settings object goes through them all. The four
    // flags are back at their defaults on each read, as InitGuess shows: 0 in the first case, true
    // again in the second. The maximum deviation instead carries over, 12.5 up to the third case
    // and 40 from the fourth. The first result is true once at least one known key has been read
    // with its value, even if a later token stops the reading.
    const Case cases[] = {
        {"InitGuess 0\nSaveToMeomry 1\nOneCalibFile 0\nOutputSTD 1\nMAX_STD 12.5\n", true, false, true, false, true, 12.5},
        {"Unknown 7 OutputSTD 1", true, true, false, true, true, 12.5},  // MAX_STD kept from before
        {"OutputSTD x InitGuess 0", false, true, false, true, false, 12.5},
        {"MAX_STD 40 InitGuess", true, true, false, true, false, 40.0},
        {"", false, true, false, true, false, 40.0},
    };
    tvntest::PrmFolder folder;
    // Declared outside the loop on purpose: a fresh object for each case would hide which values
    // survive a read.
    QuarlCalSettings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(folder.path() / "CalSettings.txt", c.text);
        EXPECT_EQ(ReadCalSettings(folder.path() / "CalSettings.txt", settings), c.found);
        EXPECT_EQ(settings.initGuess, c.initGuess);
        EXPECT_EQ(settings.saveToMemory, c.saveToMemory);
        EXPECT_EQ(settings.oneCalibFile, c.oneCalibFile);
        EXPECT_EQ(settings.outputStd, c.outputStd);
        EXPECT_DOUBLE_EQ(settings.maxStd, c.maxStd);
    }
    // A file that is not there answers false, as an empty one does, and the 40 read in the fourth
    // case is still kept.
    EXPECT_FALSE(ReadCalSettings(folder.path() / "missing.txt", settings));
    EXPECT_DOUBLE_EQ(settings.maxStd, 40.0);
}

// Walks one table through its states, so each step depends on the counts and means left by the one
// before. Where a step needs a particular state, the test writes it into the table directly
// instead of adding hundreds of lines.
TEST(QuarlScanDirections, GroupLinesByTheirFoldedNormal) {
    ScanDirectionTable t;
    bool advanced = true;
    // The normal of length 2 is stored with length 1, so the size of the incoming vector has no
    // weight in the mean.
    ASSERT_TRUE(AddScanDirection(t, Point3D(0, 0, 2), advanced));
    EXPECT_FALSE(advanced);
    EXPECT_EQ(t.count[0], 1);
    EXPECT_FLOAT_EQ(t.mean[0].z, 1.0f);
    EXPECT_FALSE(AddScanDirection(t, Point3D(0, 0, 0), advanced));  // skipped, nothing poisoned
    EXPECT_FALSE(AddScanDirection(t, Point3D(NAN, 0, 1), advanced));
    // Before 150 lines a change is absorbed; 170 degrees away is 10 degrees away.
    const double a = 30.0 * M_PI / 180.0;
    // This normal is 30 degrees off the mean, but the direction holds one line only, so it is
    // counted there and no new direction opens.
    ASSERT_TRUE(AddScanDirection(t, Point3D(0, std::sin(a), std::cos(a)), advanced));
    EXPECT_FALSE(advanced);
    EXPECT_EQ(t.count[0], 2);
    // The absorbed line has its part in the mean, so the mean is set back to the z axis to make
    // the angles of the next steps exact. A count of 149 makes the next line the 150th.
    t.mean[0] = Point3D(0, 0, 1);
    t.count[0] = 149;
    const double b = 170.0 * M_PI / 180.0;
    // (0, 0.17, -0.98) points away from the mean; with its sign turned it is (0, -0.17, 0.98), 10
    // degrees from z.
    ASSERT_TRUE(AddScanDirection(t, Point3D(0, std::sin(b), std::cos(b)), advanced));
    EXPECT_FALSE(advanced);
    EXPECT_EQ(t.count[0], 150);
    // With 150 lines counted, a normal 90 degrees away now opens direction 1. The line that causes
    // the change is counted in the new direction, not in the old one, hence the count of 1 below.
    ASSERT_TRUE(AddScanDirection(t, Point3D(0, 1, 0), advanced));
    EXPECT_TRUE(advanced);
    EXPECT_EQ(t.current, 1);
    EXPECT_EQ(t.count[1], 1);
    // After the 100th direction lines stay in direction 99.
    t.current = 99;
    // The new normal is 90 degrees from this mean and 500 lines are well past 150, so both
    // conditions that opened direction 1 hold. Only the upper bound on the index keeps the line
    // here.
    t.mean[99] = Point3D(0, 0, 1);
    t.count[99] = 500;
    ASSERT_TRUE(AddScanDirection(t, Point3D(1, 0, 0), advanced));
    EXPECT_FALSE(advanced);
    EXPECT_EQ(t.count[99], 501);
}

// The search has two ways to answer: an earlier direction close to the new one, or else the one
// with the largest deviation above the limit. It gives -1 when neither exists, and the caller must
// not use that as an index.
TEST(QuarlScanDirections, ALaterDirectionReplacesANearOneOrTheWorst) {
    ScanDirectionTable t;
    // With all deviations at zero no direction is above the limit, so the first searches can
    // succeed by angle alone.
    std::array<double, 10> std{};
    for (int j = 0; j < 10; ++j) {
        const double a = (15.0 * j) * M_PI / 180.0;
        t.mean[j] = Point3D(0, std::sin(a), std::cos(a));
    }
    t.current = 9;
    // A copy of direction 3 is the closest match possible, which leaves the number of directions
    // as the sole reason for the -1 that follows.
    t.mean[10] = t.mean[3];
    EXPECT_EQ(FindMatchingDirection(t, 10, std, 1000.0), -1);  // fewer than 11 directions
    t.current = 10;
    EXPECT_EQ(FindMatchingDirection(t, 10, std, 1000.0), 3);
    // The new normal is at 52 degrees, 7 from direction 3 at 45 and 8 from direction 4 at 60. The
    // -1 that follows shows that 7 degrees is already too far to count as near.
    const double a = (15.0 * 3 + 7.0) * M_PI / 180.0;  // 7 degrees from the nearest
    t.mean[10] = Point3D(0, std::sin(a), std::cos(a));
    EXPECT_EQ(FindMatchingDirection(t, 10, std, 1000.0), -1);
    // Three directions exceed the limit of 1000. The largest deviation wins, so 6 comes before 2,
    // and the tie between 6 and 8 goes to the lower index.
    std[2] = 1001.0, std[6] = 2000.0, std[8] = 2000.0;
    EXPECT_EQ(FindMatchingDirection(t, 10, std, 1000.0), 6);
    EXPECT_EQ(FindMatchingDirection(t, 10, std, 2000.0), -1);  // strictly above
}

TEST(QuarlCalibMatrices, InvertAPoseAndPlacePointsAndVectors) {
    const double c = std::cos(0.3), s = std::sin(0.3);
    // Row by row: a turn of 0.3 rad about z, with the translation (10, -20, 30) in elements 3, 7
    // and 11. Reading it column by column would put the translation in the bottom row.
    double pose[16] = {c, -s, 0, 10, s, c, 0, -20, 0, 0, 1, 30, 0, 0, 0, 1};
    double inverse[16];
    // The inversion overwrites its argument, so it works on a copy and the pose stays available
    // for the forward transform.
    std::copy(pose, pose + 16, inverse);
    ASSERT_TRUE(InvertMatrix4x4(inverse));
    double p[3] = {1, 2, 3}, v[3] = {0, 1, 0};
    // Both arrays are changed in place. The point is turned and shifted, so its z goes from 3 to
    // 33, while the vector is only turned: (0, 1, 0) becomes (-s, c, 0).
    TransformPoints(p, v, pose, 1);
    EXPECT_NEAR(p[0], c * 1 - s * 2 + 10, 1e-12);
    EXPECT_NEAR(p[2], 33, 1e-12);
    EXPECT_NEAR(v[0], -s, 1e-12);
    EXPECT_NEAR(v[1], c, 1e-12);
    // Uses the already transformed values as input, so getting back (1, 2, 3) checks the inverse
    // against the pose and not against separate figures.
    TransformPoints(p, v, inverse, 1);
    EXPECT_NEAR(p[0], 1, 1e-12);
    EXPECT_NEAR(p[1], 2, 1e-12);
    EXPECT_NEAR(p[2], 3, 1e-12);
    EXPECT_NEAR(v[1], 1, 1e-12);
    // The second row is twice the first, which makes the determinant zero. The failed inversion
    // must leave its argument exactly as it was, so a caller that gets false still holds its
    // matrix.
    double singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    double copy[16];
    std::copy(singular, singular + 16, copy);
    EXPECT_FALSE(InvertMatrix4x4(copy));
    EXPECT_TRUE(std::equal(copy, copy + 16, singular));
}

TEST(QuarlCalibFiles, FolderNamePlaneSmrDataAndItsImport) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so 124 and 2 come out as 2024 and 03. Each
    // field after the year is padded to two digits.
    t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 14, t.tm_min = 7, t.tm_sec = 9;
    EXPECT_EQ(OutputFolderName(t), "QLCAL_2024-03-05-14.07.09");
    tvntest::PrmFolder folder;
    // The returned path ends in a slash because file names are appended to it directly.
    EXPECT_EQ(CreateOutputFolder(folder.path(), "QLCAL_x"), (folder.path() / "QLCAL_x").string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "QLCAL_x"));
    // A plain file cannot hold a folder, so this forces the creation to fail. The answer is then
    // an empty prefix, and names appended to it are relative paths.
    WriteFile(folder.path() / "file", "");
    EXPECT_EQ(CreateOutputFolder(folder.path() / "file", "QLCAL_y"), "");  // the current folder

    SmrPointSets sets;
    const float a[3] = {1.5f, -2.0f, 1234.25f}, b[3] = {0.1f, 0.0f, 3.0f};
    sets.append(0, a);
    sets.append(0, b);
    sets.append(3, a);
    const auto file = folder.path() / "smr.txt";
    ASSERT_TRUE(WritePlaneSmrData(file, sets));
    // Sets without points are left out: the numbers go from 0 straight to 3. Fifteen significant
    // digits show 0.1f as 0.100000001490116, enough for the float to come back unchanged, which
    // the exact comparison of set 3 after loading relies on.
    EXPECT_EQ(ReadFile(file), "0  2\n1.5   -2   1234.25\n0.100000001490116   0   3\n3  1\n1.5   -2   1234.25\n");
    SmrPointSets read;
    ASSERT_TRUE(LoadSmrDataFile(file, read));
    EXPECT_EQ(read.count, sets.count);
    EXPECT_EQ(read.points[3][0], sets.points[3][0]);
    // A set number of 10 stops the reading; the sets read so far stay. A group is capped at 200;
    // a token that is not a number stops.
    std::string text = "1 1\n1 2 3\n10 1\n4 5 6\n2 1\n7 8 9\n";
    WriteFile(file, text);
    read.clear();
    ASSERT_TRUE(LoadSmrDataFile(file, read));
    // Set 2 stands after the bad number in the text, so its count of 0 shows that reading ended
    // there instead of skipping to the next group.
    EXPECT_EQ(read.count[1], 1);
    EXPECT_EQ(read.count[2], 0);
    text = "0 205\n";
    for (int i = 0; i < 205; ++i) text += "1 2 3\n";
    // The five points beyond the cap must not be taken for headers either: "1 2" read as one would
    // put points into set 1. The group at the end has a bad first coordinate, so set 1 has to stay
    // empty in any case.
    text += "1 1\nx 2 3\n";
    WriteFile(file, text);
    read.clear();
    // The answer is true although reading ended early; the false below is for a file that cannot
    // be opened. A caller that needs complete data has to look at the counts.
    ASSERT_TRUE(LoadSmrDataFile(file, read));
    EXPECT_EQ(read.count[0], 200);
    EXPECT_EQ(read.count[1], 0);
    EXPECT_FALSE(LoadSmrDataFile(folder.path() / "none.txt", read));
}

TEST(QuarlSolverInputs, RecordLayoutAndTags) {
    // Pins the record's size, so a change to a field's length, order or padding that alters it is
    // noticed here.
    EXPECT_EQ(sizeof(data_file_description), 4116u);
    data_file_description r{};
    EXPECT_TRUE(FillSolverInput(r, "/a/ScanRawData(00).dat", "/a/Plane_T_SMR_Data.txt", DirectionTag(2), "IFM"));
    EXPECT_STREQ(r.directionTag, "DirX-");
    EXPECT_STREQ(r.distanceMeterTag, "IFM");
    // An index without a tag gives an empty string, not a null pointer, so the result can be
    // copied without a check.
    EXPECT_STREQ(DirectionTag(5), "");
    // A path that does not fit is refused, not cut short. The record still held the path from the
    // call above, so the empty string checked next shows that the old one was removed too.
    EXPECT_FALSE(FillSolverInput(r, std::string(2048, 'x'), "", "", ""));
    EXPECT_STREQ(r.scanFilePath, "");
}

// The model's line worker, turn by turn.
class QuarlWorker : public ::testing::Test {
protected:
    // The steps build on each other: the output folder is created under the parameter folder, and
    // the plane data is written into that folder from the sets filled just before. The fixed date
    // gives a folder name the tests can predict.
    QuarlWorker() : installed_(clock_) {
        model_ = std::make_unique<QuarlCalibModel>(std::make_unique<quarltest::FakeQuarlServices>(s_));
        model_->setPrmFolder(prm_.path());
        std::tm t{};
        t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5;
        model_->createOutputFolder(t);
        FillPlane(model_->smrSets());
        model_->writePlaneSmrData();
    }
    // Each turn runs in the test's own thread and finds one new line queued, so the counts are
    // exact when Feed returns and nothing has to be waited for.
    void Feed(double angle, int lines) {
        for (int i = 0; i < lines; ++i) {
            s_.lines.push_back(Line(angle));
            model_->workerTurn();
        }
    }
    // Must match the date given in the constructor; the hours, minutes and seconds left at zero
    // give the 00.00.00.
    std::filesystem::path Folder() { return prm_.path() / "QLCAL_2024-03-05-00.00.00"; }

    // Members are destroyed in reverse order, so the model, declared last, goes first while its
    // script, clock and folder still exist. The clock likewise outlives the object that installs
    // it. Keep this order when adding members.
    QuarlScript s_;
    win32::VirtualClock clock_;
    win32::ScopedClock installed_;
    quarltest::QuarlUi ui_;
    tvntest::PrmFolder prm_;
    std::unique_ptr<QuarlCalibModel> model_;
};

// A direction goes to the solver only with more than 150 lines. The two directions lie on either
// side of that limit, 151 and 150, with 40 degrees between them so that the second one really
// opens.
TEST_F(QuarlWorker, RegistersADirectionFromItsHundredAndFiftyFirstLine) {
    ASSERT_TRUE(QuarlCalibModel::oneCalibFile());
    ASSERT_TRUE(model_->workerBegin());
    Feed(0.0, 151);
    Feed(40.0, 150);
    EXPECT_EQ(model_->capturedLines(), 301);
    {
        // The tables are shared beyond this model, so they are read under their mutex. The inner
        // scope gives the lock back before the model is called again.
        QuarlCalibTables& t = QuarlTables();
        std::lock_guard<std::mutex> guard(t.mutex);
        EXPECT_EQ(t.directions.current, 1);
        EXPECT_EQ(t.directions.count[0], 151);
        EXPECT_EQ(t.directions.count[1], 150);
        EXPECT_NEAR(t.directions.mean[1].y, std::sin(40.0 * M_PI / 180.0), 1e-4);
    }
    model_->workerEnd();
    ASSERT_TRUE(model_->writeRawDataFiles());
    // The raw file is the records one after another without a header, so its length is the line
    // count times the record size.
    EXPECT_EQ(std::filesystem::file_size(Folder() / "ScanRawData(00).dat"), 151u * sizeof(QuarlData));
    // The second direction is still written to disk with its 150 lines, though its solver input
    // stays empty.
    EXPECT_EQ(std::filesystem::file_size(Folder() / "ScanRawData(01).dat"), 150u * sizeof(QuarlData));
    QuarlCalibTables& t = QuarlTables();
    std::lock_guard<std::mutex> guard(t.mutex);
    const data_file_description& first = t.inputs.directions[0];
    EXPECT_EQ(std::string(first.scanFilePath), (Folder() / "ScanRawData(00).dat").string());
    EXPECT_EQ(std::string(first.smrFilePath), (Folder() / "Plane_T_SMR_Data.txt").string());
    EXPECT_STREQ(first.directionTag, "DirY");
    EXPECT_STREQ(first.distanceMeterTag, "IFM");
    EXPECT_STREQ(t.inputs.directions[1].scanFilePath, "");  // 150 lines are not enough
}

TEST_F(QuarlWorker, WritesThePlaneOutputAndSoundsEveryTenthLine) {
    ASSERT_TRUE(model_->workerBegin());
    Feed(0.0, 9);
    // If this empty record counted, the total would be 21 instead of 20 and the first sound would
    // come one good line early.
    s_.lines.push_back(QuarlData{});  // no points: not counted
    model_->workerTurn();
    Feed(0.0, 1);
    {
        QuarlCalibTables& t = QuarlTables();
        std::lock_guard<std::mutex> guard(t.mutex);
        // Set by hand between the tenth and the twentieth line. It changes which sound the next
        // tenth line plays: the trigger sound before, the finished sound after.
        t.directionComplete = true;
    }
    Feed(0.0, 10);
    model_->workerEnd();
    EXPECT_EQ(model_->capturedLines(), 20);
    EXPECT_EQ(ui_.sounds(), (std::vector<std::wstring>{L"TVN_Sound/rmTriggered.wav", L"TVN_Sound/MeasureDone.wav"}));
    std::istringstream out(ReadFile(model_->planeOutputPath()));
    std::string lines, endpoint, plane;
    // The first three rows belong to the first line: its start at the origin with direction x, its
    // end at x = 19, then the plane in the scanner's own coordinates.
    std::getline(out, lines), std::getline(out, endpoint), std::getline(out, plane);
    EXPECT_EQ(lines, "Lines      1    0    0    0    1    0    0");
    EXPECT_EQ(endpoint, "Endpt      1    19    0    0");
    // The plane z = 0 seen from the pose at z = 500: 500 below the scanner, its normal along z.
    std::istringstream fields(plane);
    std::string word;
    double k, c[3], n[3];
    fields >> word >> k >> c[0] >> c[1] >> c[2] >> n[0] >> n[1] >> n[2];
    EXPECT_EQ(word, "Plane");
    EXPECT_NEAR(c[2], -500.0, 1e-9);
    EXPECT_NEAR(n[2], 1.0, 1e-9);
    // A pose that cannot be inverted ends the worker's loop.
    model_->setRunning(true);
    ASSERT_TRUE(model_->workerBegin());
    QuarlData flat = Line(0.0);
    // With a rotation of nothing but zeros the 4x4 pose has no inverse, though the line still has
    // its 20 points and so is not passed over as empty.
    std::fill(flat.rotation, flat.rotation + 9, 0.0f);
    s_.lines.push_back(flat);
    model_->workerTurn();
    EXPECT_FALSE(model_->running());
    model_->workerEnd();
    // The rows of the first run are gone: the second workerBegin started the file afresh, so it
    // holds only the message.
    EXPECT_EQ(ReadFile(model_->planeOutputPath()), "Transform Matrix Can't be Inversed!\r\n");
}

TEST_F(QuarlWorker, TheSphereOffsetNeedsMoreThanTenAcceptedLines) {
    s_.probePoint = Point3D(1, 2, 3);
    std::vector<QuarlData> lines(11, Line(0.0));
    std::vector<const QuarlData*> pointers;
    // These are addresses inside the vector, which must not grow after this loop or they would
    // dangle.
    for (const QuarlData& l : lines) pointers.push_back(&l);
    float offset[3] = {7, 7, 7};
    const double size = 19.05;
    // Ten lines are one short of the least accepted. The offset starts at 7 so that a refused call
    // can be seen to leave the caller's values alone.
    std::vector<const QuarlData*> ten(pointers.begin(), pointers.begin() + 10);
    EXPECT_FALSE(model_->computeSphereOffset(ten, model_->smrPosition(), size, offset));
    EXPECT_EQ(offset[0], 7.0f);
    // Each of the eleven lines yields the same scripted point (1, 2, 3), so their average is that
    // point exactly.
    ASSERT_TRUE(model_->computeSphereOffset(pointers, model_->smrPosition(), size, offset));
    EXPECT_FLOAT_EQ(offset[0], 1.0f);
    EXPECT_FLOAT_EQ(offset[1], 2.0f);
    EXPECT_FLOAT_EQ(offset[2], 3.0f);
    const std::string table = ReadFile(Folder() / "Sphere_Center_Output.txt");
    // The second column is the length of (1, 2, 3): the root of 1 + 4 + 9 is 3.741657387.
    EXPECT_NE(table.find("   11    3.741657387    97.02576977              1              2              3\n"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("Average Offset:\n"), std::string::npos);
}

// The dialog, run modally with scripted steps.
class QuarlDialog : public ::testing::Test {
protected:
    using Step = std::function<void(Dlg&)>;
    QuarlDialog() : installed_(clock_) {
        // Mode 2 is the one the sphere check accepts; its precondition test uses 1 to get the
        // refusal.
        s_.record.operationMode = 2;
        {
            // The output folder of an earlier dialog outlives it; here it is this case's folder.
            QuarlCalibTables& t = QuarlTables();
            std::lock_guard<std::mutex> guard(t.mutex);
            t.prefix = prm_.path().string() + "/";
        }
        // The dialog reads this file when it opens. Its three error lines cover three outcomes:
        // "//Error = 5" is not taken up and the value stays 1e10, 0.5 is taken, and 0 is rejected
        // in favour of 0.4.
        WriteFile(prm_.path() / "4321-Quarl.txt",
                  "1 0 0 0 \n0 1 0 0 \n0 0 1 0 \n0 0 0 1 \nc=1 2 3\n//Error = 5\nError2Pass=0.5\nErrorFinalCheck=0\n");
    }
    // The driver is global and its function refers to locals of Run, which are gone by now, so it
    // must not stay installed for a later test.
    ~QuarlDialog() override { mfc::SetModalDriver(nullptr); }
    // Runs one dialog from opening to its end and returns its result. Each pass of the modal loop
    // performs one step, and when none are left the driver's false ends the loop, so a test need
    // not close the dialog itself.
    int Run(std::vector<Step> steps) {
        // Each run has a new dialog, but the script, the user interface fake and the folder stay,
        // so what one run leaves there is seen by the next.
        dialog_ = std::make_unique<Dlg>(std::make_unique<quarltest::FakeQuarlServices>(s_));
        dialog_->SetPrmFolder(win32::FromUtf8(prm_.path().string()).c_str());
        std::size_t next = 0;
        mfc::SetModalDriver([&](mfc::CDialog&) {
            if (next >= steps.size()) return false;
            steps[next++](*dialog_);
            return true;
        });
        return dialog_->DoModal();
    }
    // Advancing the virtual clock makes timers due; pumping is what delivers them. The two belong
    // together, and since the dialog's time moves only here, a test decides exactly how much has
    // passed.
    void Tick(uint32_t ms) {
        clock_.advance(ms);
        mfc::PumpMessages();
    }
    std::string Top(Dlg& d) { return d.GetDlgItemText(Dlg::kTopLabel); }
    std::string Bottom(Dlg& d) { return d.GetDlgItemText(Dlg::kBottomLabel); }
    // M S T P I U as in the state table.
    std::string Buttons(Dlg& d) {
        // One sign per button in a fixed order: "+---+-" means that only Measure SMR and Import
        // can be pressed.
        std::string b;
        for (const int id : {Dlg::kMeasureSmr, Dlg::kStartScan, Dlg::kStopScan, Dlg::kProcessData, Dlg::kImportFile,
                             Dlg::kUpdatePrm})
            b += d.Control(id).enabled ? '+' : '-';
        return b;
    }
    void Import(Dlg& d) {
        SmrPointSets sets;
        FillPlane(sets);
        WritePlaneSmrData(prm_.path() / "plane.txt", sets);
        // This is the answer the file chooser will give, so it has to be set before the click.
        ui_.file = prm_.path() / "plane.txt";
        d.UserClick(Dlg::kImportFile);
    }
    // Start Scan, `lines` lines taken by the worker, Stop Scan.
    void Scan(Dlg& d, int lines) {
        // All lines are queued before the scan starts, under the script's mutex because the worker
        // takes them from another thread.
        for (int i = 0; i < lines; ++i) {
            std::lock_guard<std::mutex> guard(s_.mutex);
            s_.lines.push_back(Line(0.0));
        }
        d.UserClick(Dlg::kStartScan);
        // Stopping earlier could leave queued lines untaken. The comparison is for equality, so it
        // also depends on the count starting from zero at every scan, as the test with 99 and then
        // 100 lines shows.
        EXPECT_TRUE(tvntest::PollUntil([&] { return d.model().capturedLines() == lines; }));
        d.UserClick(Dlg::kStopScan);
        mfc::PumpMessages();  // the worker's last line count
    }
    void Process(Dlg& d) {
        d.UserClick(Dlg::kProcessData);
        // The solving goes on outside this loop, so each try moves the virtual clock by one period
        // and looks again; the end of the timer marks completion. A failed assertion leaves only
        // this helper, not the calling test.
        ASSERT_TRUE(tvntest::PollUntil([&] {
            Tick(Dlg::kProcessPeriodMs);
            return !d.HasTimer(Dlg::kProcessTimer);
        }));
    }

    QuarlScript s_;
    win32::VirtualClock clock_{1000};
    win32::ScopedClock installed_;
    quarltest::QuarlUi ui_;
    tvntest::PrmFolder prm_;
    std::unique_ptr<Dlg> dialog_;
};

TEST_F(QuarlDialog, OpensWithTheExistingFilesSmrPositionAndErrors) {
    Run({[&](Dlg& d) {
        EXPECT_EQ(Top(d), "Take SMR measurement first...");
        EXPECT_EQ(Buttons(d), "+---+-");
        const float* c = d.model().smrPosition();
        EXPECT_EQ(c[0], 1.0f);
        EXPECT_EQ(c[1], 2.0f);
        EXPECT_EQ(c[2], 3.0f);
        EXPECT_EQ(d.model().errorValue(0), 1e10);
        EXPECT_EQ(d.model().errorValue(1), 0.5);
        EXPECT_EQ(d.model().errorValue(2), 0.4);  // 0 is not taken
        EXPECT_EQ(d.GetWindowText(), "Quarl Calibration");
        EXPECT_EQ(d.TemplateId(), 101);
    }});
    // Without the file the position falls back to zero, in a dialog newly built by the second run.
    std::filesystem::remove(prm_.path() / "4321-Quarl.txt");
    Run({[&](Dlg& d) { EXPECT_EQ(d.model().smrPosition()[0], 0.0f); }});
}

TEST_F(QuarlDialog, TheSmrCaptureFindsTheSurfaceThenTracesThePlane) {
    Run({[&](Dlg& d) {
        d.UserClick(Dlg::kMeasureSmr);
        EXPECT_EQ(Buttons(d), "----+-");
        EXPECT_EQ(d.Control(Dlg::kPicture).pictureId, Dlg::kSmrPicture);
        // The approach asks for coarse steps of 50; the plane phase later asks for 2.5, added to
        // the same list.
        EXPECT_EQ(s_.dynaSteps, std::vector<float>{50.0f});
        Tick(10);
        EXPECT_EQ(Top(d), "Please move the SMR.");
        // Ten points that spread: still approaching.
        for (int i = 0; i < 10; ++i) {
            // The points go from 1000 to 1090 in steps of 10, too far apart to pass for an SMR at
            // rest.
            s_.points.push_back({1000.0 + 10 * i, 0, 0});
            Tick(10);
        }
        EXPECT_EQ(Top(d), "Please move SMR to scanning surface");
        EXPECT_EQ(Bottom(d).substr(0, 18), "Moving distance = ");
        // Quiet: the countdown, then the plane phase after 2 s.
        const std::pair<uint32_t, const char*> countdown[] = {{600, "Ready 3!"}, {500, "Ready 2!"}, {500, "Ready 1!"}};
        for (const auto& [ms, text] : countdown) {
            Tick(ms);
            EXPECT_EQ(Bottom(d), text);
        }
        EXPECT_EQ(Top(d), "If SMR is on scanning surface, please keep it stable!");
        EXPECT_FALSE(d.planePhase());
        // With the next 600 ms the quiet time comes to 2200 ms, past the limit, yet the lost beam
        // is reported and not the start of the plane phase.
        s_.record.laserDistanceError = 1;
        Tick(600);
        EXPECT_EQ(Top(d), "Laser beam is lost. Lock on to the SMR and move to the target");
        s_.record.laserDistanceError = 0;
        // A wait longer than 2 s by itself, so the step does not depend on whether the time before
        // the beam loss still counts.
        Tick(2010);
        EXPECT_TRUE(d.planePhase());
        EXPECT_EQ(Top(d), "Please use SMR scan the plane.");
        EXPECT_EQ(s_.dynaSteps, (std::vector<float>{50.0f, 2.5f}));
        SmrPointSets sets;
        FillPlane(sets);
        for (int i = 0; i < Dlg::kPlanePointTarget; ++i) {
            const auto& p = sets.points[0][i];
            // One point per tick; the last of the 199 completes the phase and no click follows, so
            // the states checked after the loop are reached by the dialog alone.
            s_.points.push_back({p[0], p[1], p[2]});
            Tick(10);
            if (i == 0) {
                EXPECT_EQ(Bottom(d).substr(0, 17), "Measured Point :1");
            }
        }
        // Complete: the SMR data file, and the scan started at once.
        EXPECT_EQ(d.IsDlgButtonChecked(Dlg::kSphereCheck), 1);
        EXPECT_FALSE(d.HasTimer(Dlg::kSmrTimer));
        EXPECT_TRUE(d.HasTimer(Dlg::kPromptTimer));
        EXPECT_EQ(Buttons(d), "--++--");
        EXPECT_EQ(Top(d), "Scan the surface as shown in the below picture: Direction 1");
        EXPECT_EQ(d.Control(Dlg::kPicture).pictureId, 7126);
        const std::string file = d.model().outputFile("Plane_T_SMR_Data.txt");
        SmrPointSets written;
        ASSERT_TRUE(LoadSmrDataFile(file, written));
        EXPECT_EQ(written.count[0], Dlg::kPlanePointTarget);
        // The constructor set the shared prefix to the bare parameter folder, so this name shows
        // that the capture made an output folder of its own.
        EXPECT_NE(file.find("QLCAL_"), std::string::npos);
    }});
}

TEST_F(QuarlDialog, DrawsTheDirectionIconsAndAdvancesThePrompt) {
    Run({[&](Dlg& d) {
        d.DrawDirectionIcons(0);
        std::vector<int> ids;
        for (const auto& p : d.PaintedBitmaps()) ids.push_back(p.bitmapId);
        EXPECT_EQ(ids, (std::vector<int>{7141, 7142, 7210, 7211, 7212}));
        EXPECT_EQ(d.promptStep(), 0);
        {
            QuarlCalibTables& t = QuarlTables();
            std::lock_guard<std::mutex> guard(t.mutex);
            // One count on each side of the limit: 151 lines complete direction 0, while 150 leave
            // direction 1 open. The prompt therefore moves on by one step only.
            t.directions.count[0] = 151;
            t.directions.count[1] = 150;
        }
        // The painted bitmaps are collected, so the first drawing's entries are removed before the
        // second is compared.
        d.ClearPaintedBitmaps();
        d.DrawDirectionIcons(2);
        ids.clear();
        for (const auto& p : d.PaintedBitmaps()) ids.push_back(p.bitmapId);
        // Only the first two pictures differ from the first drawing; the last three are the same.
        EXPECT_EQ(ids, (std::vector<int>{7213, 7219, 7210, 7211, 7212}));
        EXPECT_EQ(d.PaintedBitmaps()[3].x, 305);
        EXPECT_EQ(d.PaintedBitmaps()[3].y, 455);
        EXPECT_EQ(d.PaintedBitmaps()[3].width, 96);
        EXPECT_EQ(d.promptStep(), 1);
    }});
}

TEST_F(QuarlDialog, ProcessDataMapsTheSolversResult) {
    struct Case {
        int result;
        bool solved;
        const wchar_t* box;
        bool update;
    };
    // The same result code 1 appears with and without a successful solve, which shows that the
    // success flag is looked at first. Only codes 1 and 2 of a solve that worked enable Update
    // PRM; 5 is passed on to the user as an error number.
    const Case cases[] = {
        {1, true, L"You can successfully apply the new calibration result.", true},
        {2, true, L"You can keep the existing calibration.", true},
        {1, false, L"You need to redo the Quarl calibration.", false},  // a failed solve is a redo
        {5, true, L"Quarl calibration failed. Error code is 5.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        s_.result = c.result;
        s_.proAnswer = c.solved;
        // The script outlives each run, so the call count starts again for every case.
        s_.calibrateCalls = 0;
        Run({[&](Dlg& d) {
            Import(d);
            EXPECT_EQ(Top(d), "SMR measurements are loaded. Start scanning with the scanner.");
            EXPECT_EQ(Buttons(d), "++--+-");
            {
                // The loaded sets are the plane SMR data the solve reads.
                SmrPointSets written;
                const std::string file = d.model().outputFile("Plane_T_SMR_Data.txt");
                ASSERT_TRUE(LoadSmrDataFile(file, written));
                EXPECT_EQ(written.count[0], Dlg::kPlanePointTarget);
                QuarlCalibTables& t = QuarlTables();
                std::lock_guard<std::mutex> guard(t.mutex);
                // The solver is given a path, not the points, so the file just loaded must be the
                // very one named in its input.
                EXPECT_EQ(std::string(t.inputs.lineFiles[0].smrFilePath), file);
            }
            Scan(d, 120);
            EXPECT_EQ(Bottom(d), "Captured lines: 120");
            EXPECT_EQ(Buttons(d), "++-++-");
            // Already true before Process Data is pressed: stopping the scan is enough, which is
            // what makes Cancel ask in a later test.
            EXPECT_TRUE(d.processing());
            Process(d);
            EXPECT_TRUE(ui_.saw(c.box));
            EXPECT_EQ(d.Control(Dlg::kUpdatePrm).enabled, c.update);
            EXPECT_EQ(Top(d), "Data processing is complete! ");
            EXPECT_FALSE(d.processing());
            EXPECT_EQ(s_.proCount, 10);
            EXPECT_EQ(s_.calibrateCalls, 1);
        }});
    }
}

TEST_F(QuarlDialog, TooFewLinesAreRefusedBeforeTheScanPromptsStop) {
    Run({[&](Dlg& d) {
        Import(d);
        // One line under the dialog's own limit, so the click is answered with a message and no
        // timer starts. The dialog stays usable and the next scan starts its count anew.
        Scan(d, 99);
        d.UserClick(Dlg::kProcessData);
        EXPECT_TRUE(ui_.saw(L"Number of captured lines are too less to process data"));
        EXPECT_FALSE(d.HasTimer(Dlg::kProcessTimer));
        // Exactly 100 pass the dialog; the solve refuses them and the result is a redo.
        Scan(d, 100);
        Process(d);
        EXPECT_TRUE(ui_.saw(L"Lines captured are not enough. Unable to complete calibration!"));
        EXPECT_TRUE(ui_.saw(L"You need to redo the Quarl calibration."));
        // A solve that ran leaves 10 here, as the test above shows; -1 means these lines did not
        // get that far.
        EXPECT_EQ(s_.proCount, -1);
    }});
}

TEST_F(QuarlDialog, UpdatePrmWritesTheFileAfterItsBackup) {
    // Read before the dialog runs, because Update PRM overwrites the file.
    const std::string old = ReadFile(prm_.path() / "4321-Quarl.txt");
    const int result = Run({[&](Dlg& d) {
        Import(d);
        // 101 is the smallest number of lines that both the dialog and the solve accept.
        Scan(d, 101);
        Process(d);
        d.UserClick(Dlg::kUpdatePrm);
    }});
    EXPECT_EQ(result, mfc::IDOK);
    EXPECT_EQ(ReadFile(prm_.path() / "4321-Quarl-BackUp.txt"), old);
    // The translation 10, 20, 30 comes from the solve and the c line from the old file. The error
    // lines show the values in memory, so the old 5 and 0 are written as 1e10 and 0.4. The matrix
    // appears twice, with spaces at the top and with tabs under its heading.
    EXPECT_EQ(ReadFile(prm_.path() / "4321-Quarl.txt"),
              "1.000000 0.000000 0.000000 10.000000 \n0.000000 1.000000 0.000000 20.000000 \n"
              "0.000000 0.000000 1.000000 30.000000 \n0.000000 0.000000 0.000000 1.000000 \n"
              "c=1.000000 2.000000 3.000000\n//Error = 10000000000.000000\nError2Pass=0.500000\n"
              "ErrorFinalCheck=0.400000\n\n[M-Matrix]\n1.000000\t0.000000\t0.000000\t10.000000\n"
              "0.000000\t1.000000\t0.000000\t20.000000\n0.000000\t0.000000\t1.000000\t30.000000\n"
              "0.000000\t0.000000\t0.000000\t1.000000\n");
    const std::wstring file = win32::FromUtf8((prm_.path() / "4321-Quarl.txt").string());
    const std::wstring backup = win32::FromUtf8((prm_.path() / "4321-Quarl-BackUp.txt").string());
    EXPECT_TRUE(ui_.saw(file + L" is updated. Please copy it to parameter folder.Your previous Quarlex parameter file "
                               L"has been saved to " + backup + L"."));
}

TEST_F(QuarlDialog, MeasureSmrAfterAResultKeepsTheOldFile) {
    const std::string old = ReadFile(prm_.path() / "4321-Quarl.txt");
    Run({[&](Dlg& d) {
             Import(d);
             Scan(d, 101);
             Process(d);
             EXPECT_TRUE(d.Control(Dlg::kUpdatePrm).enabled);
             d.UserClick(Dlg::kMeasureSmr);  // the matrix is the identity again: nothing to write
             EXPECT_FALSE(d.Control(Dlg::kUpdatePrm).enabled);
             // Cancel must not offer to save here: the new measurement has dropped the result, and
             // writing now would replace the file's matrix with the identity.
             d.UserClick(Dlg::kCancel);
         }});
    EXPECT_FALSE(ui_.saw(L"Do you want to update the Scanner PRM file with newly calibrated data?"));
    EXPECT_EQ(ReadFile(prm_.path() / "4321-Quarl.txt"), old);
}

TEST_F(QuarlDialog, CancelAsksFirstWhileProcessingOrAfterAResult) {
    ui_.yes = false;
    const int stopped = Run({[&](Dlg& d) {
        Import(d);
        // The answer is yes during the scan and no again before Cancel, so the no can only reach
        // the question about leaving.
        ui_.yes = true;
        Scan(d, 20);
        ui_.yes = false;
        d.UserClick(Dlg::kCancel);  // stopping the worker counts as processing
    }});
    EXPECT_EQ(stopped, mfc::IDCANCEL);
    EXPECT_TRUE(ui_.saw(L"Data processing is going on. Do you want to exit?"));
    const std::string old = ReadFile(prm_.path() / "4321-Quarl.txt");
    ui_.yes = true;
    const int answered = Run({[&](Dlg& d) {
        Import(d);
        Scan(d, 101);
        Process(d);
        // A no to the update question declines the writing, not the closing: the dialog ends as
        // cancelled and the file keeps its bytes.
        ui_.yes = false;
        d.UserClick(Dlg::kCancel);
    }});
    EXPECT_EQ(answered, mfc::IDCANCEL);
    EXPECT_TRUE(ui_.saw(L"Do you want to update the Scanner PRM file with newly calibrated data?"));
    EXPECT_EQ(ReadFile(prm_.path() / "4321-Quarl.txt"), old);
}

TEST_F(QuarlDialog, TheSphereCheckStopsOnAnyPreconditionError) {
    struct Case {
        bool tracked;
        uint32_t mode;
        uint8_t distanceError;
        int sigmaStart;
        int code;
    };
    // Each row breaks one condition and keeps the others good, so the code shown can have only one
    // cause. In the last row the failure comes from starting the measurement, and its code 469 is
    // shown unchanged.
    const Case cases[] = {
        {true, 2, 0, 0, TVN_ERR_BEAM_NOT_ON_SMR},
        {false, 1, 0, 0, TVN_ERR_NOT_IN_TRACK_MODE},
        {false, 2, 1, 0, TVN_ERR_NEST_READING},
        {false, 2, 0, 469, 469},
    };
    for (const Case& c : cases) {
        s_.probeTracked = c.tracked;
        s_.record.operationMode = c.mode;
        s_.record.laserDistanceError = c.distanceError;
        s_.sigmaStart = c.sigmaStart;
        s_.displayed.clear();
        Run({[&](Dlg& d) { EXPECT_FALSE(d.MeasureSphereSmr()); }});
        // Exactly one code per case, so the check ends at the first failure, and the scan counter
        // stays at zero over all the cases.
        EXPECT_EQ(s_.displayed, std::vector<int>{c.code});
        EXPECT_EQ(s_.qlScans, 0);
    }
}

TEST_F(QuarlDialog, TheSphereCheckCommitsTheOffsetOnlyWhenTheSolverPassesIt) {
    s_.probePoint = Point3D(1, 2, 3);
    s_.sigmaPosition = {5, 6, 7};
    // The script is shared by both passes, but each gets a new dialog that starts with the
    // identity from the file, so an offset cannot carry over from one to the other.
    for (const bool passes : {false, true}) {
        s_.calibrateAnswer = passes;
        for (int i = 0; i < QuarlCalibModel::kSphereLines; ++i) s_.lines.push_back(Line(0.0));
        Run({[&](Dlg& d) {
            // True means that the check ran to its end, not that the calibration passed: it is
            // also the answer when the solver refuses the offset.
            EXPECT_TRUE(d.MeasureSphereSmr());
            EXPECT_EQ(d.model().smrPosition()[0], 5.0f);
            // The solver is handed a trial matrix that holds the offset in both passes. The
            // model's own matrix takes it over only after a pass, while the measured SMR position
            // is kept either way.
            EXPECT_EQ(s_.trial[3], 1.0);
            EXPECT_EQ(d.model().matrix()[3], passes ? 1.0 : 0.0);
            EXPECT_EQ(d.model().matrix()[11], passes ? 3.0 : 0.0);
            EXPECT_FALSE(d.model().running());
        }});
        EXPECT_TRUE(ui_.saw(passes ? L"PASSED" : L"FAILED"));
        EXPECT_TRUE(ui_.saw(L"Calibration Finished!"));
    }
    // A measurement that never finishes: the previous position stays and the scan still runs;
    // a scanner that sends nothing ends the scan at its bound.
    s_.sigmaResults = {TVN_ERR_SINGLE_POINT_NOT_FINISHED};
    // A position different from the earlier one, so that taking it by mistake would show. The 1
    // expected below is the file's own c value, read by the new dialog.
    s_.sigmaPosition = {9, 9, 9};
    Run({[&](Dlg& d) {
        EXPECT_TRUE(d.MeasureSphereSmr());
        EXPECT_EQ(d.model().smrPosition()[0], 1.0f);
    }});
    EXPECT_TRUE(ui_.saw(L"Failed to measure SMR position"));
    // The counter runs over the whole test: two scans from the loop and this one, which started
    // although the position was not measured.
    EXPECT_EQ(s_.qlScans, 3);
}

}  // namespace
