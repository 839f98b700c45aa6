// The scanner client without a connection: the trigger match, the pixel test and the mapping,
// and the calibration files' errors.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "CalibrationFixture.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "scanner/Quarl3Client.h"

namespace {

// The tests call the client directly: they load calibration files, push trigger pairs or pass
// pixel positions, and check what it returns and what stays queued. The suite makes one
// calibration folder, and before each test a new client reads the map and the camera file from it.
// Tests that need a different or faulty file write it into a subfolder, so the shared files stay
// good for the next SetUp.
constexpr int kId = 17;

class ScannerClient : public ::testing::Test {
public:
    static void SetUpTestSuite() { folder_ = scannertest::MakeSuiteCalibration("scanner-client", kId); }
    static void TearDownTestSuite() { scannertest::RemoveSuiteCalibration(folder_); }

protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs on a client without
        // calibration.
        ASSERT_EQ(client.ReadQL3CalibrationMap(*folder_, kId), 0);
        ASSERT_EQ(client.ReadCameraCalibrationFile(*folder_, kId), 0);
    }
    void queue(std::initializer_list<uint32_t> counters) {
        for (uint32_t c : counters) client.triggerPairs().push(TriggerPair{c, c % 2});
    }
    // Returns the remaining counters in queue order and empties the queue, so a test can go on
    // with a fresh one. The size is tested first so that pop is not called on an empty queue.
    std::vector<uint32_t> queued() {
        std::vector<uint32_t> left;
        TriggerPair p;
        while (client.triggerPairs().size() > 0 && client.triggerPairs().pop(p)) left.push_back(p.triggerCounter);
        return left;
    }

    // Static because the suite's set-up and tear-down are static; it is valid from the one to the
    // other.
    static std::filesystem::path* folder_;
    CQuarl3Client client;
};
std::filesystem::path* ScannerClient::folder_ = nullptr;

TEST_F(ScannerClient, MatchingDropsOlderPairsAndLeavesNewerOnes) {
    // A frame belongs to the trigger 10 above it: frame 91 looks for 101, drops 100, takes 101 and
    // leaves 102. Frame 95 looks for 105, finds only 110 and must leave it for a later frame.
    queue({100, 101, 102});
    bool line1 = false;
    EXPECT_TRUE(client.MatchLaserLineAndPoints(91, line1));
    EXPECT_TRUE(line1);  // pair 101 shows line 1 here
    EXPECT_EQ(queued(), std::vector<uint32_t>{102});

    queue({110});
    EXPECT_FALSE(client.MatchLaserLineAndPoints(95, line1));  // the pair is ahead: it stays
    EXPECT_EQ(queued(), std::vector<uint32_t>{110});
}

TEST_F(ScannerClient, MatchingComparesCountersAcrossTheirWrap) {
    // 0xFFFFFFFE is five steps before 3 across the wrap. A plain comparison would take it for the
    // newer one and leave it at the head, so trigger 3 would not be matched.
    queue({0xFFFFFFFEu, 3u});
    bool line1 = false;
    // Frame -7 (mod 2^32) belongs to trigger 3; the pair before the wrap is older.
    EXPECT_TRUE(client.MatchLaserLineAndPoints(uint32_t(3 - 10), line1));
    EXPECT_TRUE(queued().empty());
}

TEST_F(ScannerClient, APixelIsValidOnlyMoreThan25PixelsInside) {
    struct Case { double u, v; bool valid; };
    // The limits themselves are outside: u must lie above 25 and below 2031, v above 25 and below
    // 1517. The half-pixel cases show that the position is not rounded before the test.
    const Case cases[] = {{25.0, 500.0, false}, {25.5, 500.0, true}, {2030.5, 500.0, true}, {2031.0, 500.0, false},
                          {500.0, 25.0, false}, {500.0, 1516.5, true}, {500.0, 1517.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << ", " << c.v);
        EXPECT_EQ(client.IsPixelValid(c.u, c.v, true), c.valid);
    }
}

TEST_F(ScannerClient, TheMarkerOfOneLineMakesOnlyThatLineInvalid) {
    // A map whose line-2 Z holds the marker at one corner of (500, 500).
    const std::filesystem::path folder = *folder_ / "marked";
    std::filesystem::create_directories(folder);
    scannertest::WriteAffineMaps(folder, kId);
    {
        // Opening for both reading and writing keeps the existing contents; writing alone would
        // truncate the map. The block closes the stream before the client reads the file.
        std::fstream file(folder / (std::to_string(kId) + "-QuarlMap.dat"), std::ios::in | std::ios::out | std::ios::binary);
        // 525 is 500 + 25 in both directions, so a marker at the edge of the 25-pixel margin is
        // enough to make the pixel invalid.
        const std::size_t index = std::size_t(525) * scannertest::kMapWidth + 525;
        const float marker = 10000.0f;
        // The file is six arrays of floats in a row; skipping five reaches the last one.
        file.seekp(std::streamoff((5 * CQuarl3Client::kMapValues + index) * sizeof(float)));
        file.write(reinterpret_cast<const char*>(&marker), sizeof marker);
    }
    ASSERT_EQ(client.ReadQL3CalibrationMap(folder, kId), 0);
    EXPECT_TRUE(client.IsPixelValid(500.0, 500.0, true));
    EXPECT_FALSE(client.IsPixelValid(500.0, 500.0, false));
}

TEST_F(ScannerClient, PointsOutsideTheCubeAreDropped) {
    // A map with X = (u - 1028) * 0.3 reaches the cube's edge inside the image: u = 2028 gives
    // exactly 300 (dropped), u = 2027.5 gives 299.85 (kept).
    const std::filesystem::path folder = *folder_ / "wide";
    std::filesystem::create_directories(folder);
    {
        std::vector<float> map(CQuarl3Client::kMapValues);
        std::ofstream file(folder / (std::to_string(kId) + "-QuarlMap.dat"), std::ios::binary);
        // Arrays 0 and 3 are the X of the two lines and get the ramp; Y and Z stay 0, so only X
        // can leave the cube.
        for (int array = 0; array < 6; ++array) {
            for (int v = 0; v < scannertest::kMapHeight; ++v)
                for (int u = 0; u < scannertest::kMapWidth; ++u)
                    map[std::size_t(v) * scannertest::kMapWidth + u] = array % 3 == 0 ? float((u - 1028) * 0.3) : 0.0f;
            file.write(reinterpret_cast<const char*>(map.data()), std::streamsize(map.size() * sizeof(float)));
        }
    }
    ASSERT_EQ(client.ReadQL3CalibrationMap(folder, kId), 0);
    ScanLine3D line;
    // 2028 is inside the pixel limit of 2031, so only the cube can drop it. 20 fails the pixel
    // margin, and its X of -302.4 is outside the cube as well.
    client.MapPointsTo3D(true, {{2028.0, 500.0}, {2027.5, 500.0}, {20.0, 500.0}}, line);
    ASSERT_EQ(line.count, 1u);
    // The kept point was second in the input and is first in the result: dropped points leave no
    // gaps.
    EXPECT_NEAR(line.points[0][0], 299.85f, 1e-3);
}

TEST_F(ScannerClient, CalibrationFileFaultsKeepTheOldCalibration) {
    const std::filesystem::path folder = *folder_ / "faults";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(client.ReadQL3CalibrationMap(folder, kId), TVNSVII::TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND);
    EXPECT_EQ(client.ReadCameraCalibrationFile(folder, kId), TVNSVII::TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND);
    // Four bytes short is one float missing, so the reader has to check the size and not just that
    // the file opens.
    scannertest::WriteAffineMaps(folder, kId, std::size_t(CQuarl3Client::kMapFileBytes - 4));
    EXPECT_EQ(client.ReadQL3CalibrationMap(folder, kId), TVNSVII::TVN_ERR_SCANNER_CALIBRATION_FORMAT);
    scannertest::WriteCameraFile(folder, kId, "0. 0. 0.", 3);
    EXPECT_EQ(client.ReadCameraCalibrationFile(folder, kId), TVNSVII::TVN_ERR_SCANNER_CALIBRATION_FORMAT);
    {
        std::ofstream broken(folder / (std::to_string(kId) + "-camera_PRM.xml"));
        // The elements are never closed, so the XML parser itself fails; that must come back as a
        // format error and not escape as an exception.
        broken << "<?xml version=\"1.0\"?>\n<opencv_storage><Camera_Matrix>";
    }
    EXPECT_EQ(client.ReadCameraCalibrationFile(folder, kId), TVNSVII::TVN_ERR_SCANNER_CALIBRATION_FORMAT);
    // The calibration read first is still in place.
    EXPECT_TRUE(client.HasCalibration());
    // Five reads have failed by now. This test looks into the map, so it shows that the old values
    // are still usable, not just that a flag is set.
    EXPECT_TRUE(client.IsPixelValid(500.0, 500.0, true));
}

}  // namespace
