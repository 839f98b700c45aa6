// A scan against the simulated scanner application: the triggers go out on their channel, the
// frames come back framed as the fault script says, and every frame that arrives whole and
// matches its trigger reaches the frame sink as 3-D points.
#include <gtest/gtest.h>
#include <json/json.h>

#include <mutex>

#include "CalibrationFixture.h"
#include "SimulatedScannerApp.h"
#include "TestAddresses.h"
#include "scanner/Quarl3Client.h"

namespace {

using scannertest::SimulatedScannerApp;
namespace addresses = tvntest::addresses;

constexpr int kId = 31;

struct Delivered {
    uint32_t counter;
    uint32_t points;
    bool line1;
    float first[3];
};

class FrameSink {
public:
    void operator()(const ScanFrame2D&, const ScanLine3D& line, bool line1) {
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back({line.triggerCounter, line.count, line1, {line.points[0][0], line.points[0][1], line.points[0][2]}});
    }
    std::vector<Delivered> taken() {
        std::lock_guard<std::mutex> guard(mutex);
        return lines;
    }
    std::mutex mutex;
    std::vector<Delivered> lines;
};

struct FrameCase {
    const char* name;
    int address;
    const char* script;
    int triggers;        // before the closing trigger
    int delivered;       // of those
    bool closing = true; // a last trigger whose frame shows that everything before was read
};

// One calibration for the whole suite: the maps are 76 MB.
class ScanFrames : public ::testing::TestWithParam<FrameCase> {
public:
    static void SetUpTestSuite() { folder_ = scannertest::MakeSuiteCalibration("scanner-frames", kId); }
    static void TearDownTestSuite() { scannertest::RemoveSuiteCalibration(folder_); }
    static std::filesystem::path* folder_;
};
std::filesystem::path* ScanFrames::folder_ = nullptr;

void PushTrigger(CQuarl3Client& client, uint32_t counter) {
    Json::Value trigger;
    trigger["is_line_1"] = counter % 2 == 0;
    trigger["trigger_counter"] = counter;
    ASSERT_TRUE(client.triggerQueue()->push(trigger));
}

TEST_P(ScanFrames, ReachTheSinkWhenWholeAndMatched) {
    const FrameCase& c = GetParam();
    const char* host = addresses::kScannerFrames[c.address].text;
    SimulatedScannerApp app;
    app.configure(host, addresses::kScannerPort, c.script);
    ASSERT_TRUE(app.start());
    CQuarl3Client client;
    ASSERT_EQ(client.ReadQL3CalibrationMap(*folder_, kId), 0);
    ASSERT_EQ(client.ReadCameraCalibrationFile(*folder_, kId), 0);
    FrameSink sink;
    client.SetFrameSink([&](const ScanFrame2D& f, const ScanLine3D& l, bool line1) { sink(f, l, line1); });
    client.SetLinkAddress(host, addresses::kScannerPort);
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.StartScan());
    ASSERT_TRUE(app.waitFor("connection", 3));  // command, scan data, trigger
    constexpr uint32_t kFirst = 100;
    for (int i = 0; i < c.triggers; ++i) PushTrigger(client, kFirst + uint32_t(i));
    const uint32_t closing = kFirst + uint32_t(c.triggers);
    if (c.closing) {
        PushTrigger(client, closing);
        ASSERT_TRUE(tvntest::PollUntil([&] {
            const auto lines = sink.taken();
            return !lines.empty() && lines.back().counter == closing - 10;
        })) << "the closing frame never arrived";
    } else {
        ASSERT_TRUE(app.waitFor("trigger", std::size_t(c.triggers)));
        ASSERT_TRUE(tvntest::PollUntil([&] { return sink.taken().size() >= std::size_t(c.delivered); }));
    }
    EXPECT_TRUE(client.StopScan());
    const auto lines = sink.taken();
    EXPECT_EQ(lines.size(), std::size_t(c.delivered + (c.closing ? 1 : 0)));
    // Every point is inside the cube on its line's plane; the sequence counts run 10 behind.
    for (const Delivered& d : lines) {
        EXPECT_LE(d.points, 3000u);
        EXPECT_EQ(d.line1, (d.counter + 10) % 2 == 0);
        EXPECT_FLOAT_EQ(d.first[2], d.line1 ? 100.0f : -100.0f);
    }
    EXPECT_EQ(app.journal("trigger").size(), std::size_t(c.triggers + (c.closing ? 1 : 0)));
}

const FrameCase kFrameCases[] = {
    {"PaddedLength", 0, "", 4, 4},
    {"ShortLengthWithPadBytes", 1, R"({"short_varint": true})", 4, 4},
    // Below 128 bytes: a one-byte length, the message, then three pad bytes.
    {"OneByteLengthWithThreePadBytes", 12, R"({"short_varint": true, "points": 5})", 4, 4},
    {"FramesSplitAcrossSends", 2, R"({"split_frames": true})", 4, 4},
    {"GarbageFramesAreDropped", 3, R"({"garbage_after_every": 2})", 4, 4},
    // Bytes that make no length are stepped over one by one until a frame starts.
    {"JunkBetweenFramesIsSteppedOver", 13, R"({"junk_after_every": 2})", 4, 4},
    {"DroppedFramesLeaveTheirTriggersBehind", 4, R"({"drop_every": 3})", 6, 4},
    {"DuplicatesFindNoTrigger", 5, R"({"duplicate_every": 2})", 4, 4},
    // Each later frame of a swapped pair takes its trigger; the earlier one then finds none.
    {"ReorderedFramesLoseTheLaterOne", 6, R"({"reorder": true})", 5, 2},
    {"EmptyFramesAreNotMatched", 7, R"({"points_sequence": [0, 0, 0, 1000]})", 3, 0},
    {"ThinLinesStillCount", 8, R"({"points": 205})", 4, 4},
    {"MoreThan3000PointsAreClamped", 9, R"({"points": 3500})", 2, 2},
    {"AClosedScanDataChannelEndsTheReception", 10, R"({"close_scan_data_after": 2})", 4, 2, false},
};

INSTANTIATE_TEST_SUITE_P(Scanner, ScanFrames, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanFramePoints, MapThroughTheIdentityCameraOntoTheAffinePlanes) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("scanner-points-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    scannertest::WriteAffineMaps(folder, kId);
    scannertest::WriteCameraFile(folder, kId);
    const char* host = addresses::kScannerFrames[11].text;
    SimulatedScannerApp app;
    app.configure(host, addresses::kScannerPort, R"({"points": 10})");
    ASSERT_TRUE(app.start());
    CQuarl3Client client;
    ASSERT_EQ(client.ReadQL3CalibrationMap(folder, kId), 0);
    ASSERT_EQ(client.ReadCameraCalibrationFile(folder, kId), 0);
    std::filesystem::remove_all(folder);
    std::mutex mutex;
    std::vector<std::pair<ScanFrame2D, ScanLine3D>> seen;
    client.SetFrameSink([&](const ScanFrame2D& f, const ScanLine3D& l, bool) {
        std::lock_guard<std::mutex> guard(mutex);
        seen.emplace_back(f, l);
    });
    client.SetLinkAddress(host, addresses::kScannerPort);
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.StartScan());
    ASSERT_TRUE(app.waitFor("connection", 3));  // a trigger before its channel is up finds no frame
    PushTrigger(client, 200);
    ASSERT_TRUE(tvntest::PollUntil([&] {
        std::lock_guard<std::mutex> guard(mutex);
        return !seen.empty();
    }));
    EXPECT_TRUE(client.StopScan());
    const auto& [frame, line] = seen.at(0);
    ASSERT_EQ(frame.count, 10);
    ASSERT_EQ(line.count, 10u);
    EXPECT_EQ(line.triggerCounter, 190u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(line.points[i][0], scannertest::AffineX(frame.points[i][0]), 1e-3);
        EXPECT_NEAR(line.points[i][1], scannertest::AffineY(frame.points[i][1]), 1e-3);
        EXPECT_FLOAT_EQ(line.points[i][2], 100.0f);  // trigger 200 shows line 1
        EXPECT_FLOAT_EQ(line.points[i][3], 0.0f);
    }
}

}  // namespace
