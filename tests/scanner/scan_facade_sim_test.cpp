// The QL3 scan through the facade: the simulated tracker holds the probe over a plane of its
// scene, the library starts the simulated scanner application, which sends the lines the
// simulator's scanner head sees; QLScan delivers them to the callback and to the application's
// shared memory. And how such a scan ends when its calibration file, the application or the
// beam goes away, or the application will not start scanning.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeSim.h"
#include "SimulatedScannerApp.h"
#include "TVNSVII/TVNScanRecords.h"
#include "scanner/MergePipeline.h"
#include "scanner/shm/SharedQueueLayout.h"
#include "sim/accessories/ScannerHead.h"
#include "tasks/TaskManager.h"
#include "win32/sync.h"

namespace {

using TVNSVII::CTVNSVIIDeviceTestPeer;
using TVNSVII::ScanLine;
namespace addresses = tvntest::addresses;

constexpr int32_t kId = 3938;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kScanBoundMs = 60000;
constexpr int kCommandStartScan = 3, kCommandStopScan = 4;
// The sweep: 1.8 m out, 0.3 m below the tracker, along x. The scanner hangs below the
// reflector looking down, its laser lines crossing 200 mm further: the plane is 260 mm below.
constexpr double kSweepY = 1800.0, kSweepZ = -300.0, kSweepFromX = -100.0, kSweepToX = 100.0;
constexpr uint32_t kApproachMs = 2000, kSweepMs = 4000;
constexpr double kPlaneZ = kSweepZ - 260.0;

// The callback's lines, in order (the probe-scan thread calls it).
struct Delivered {
    std::mutex mutex;
    std::vector<ScanLine> lines;
    static void OnLine(void* line, void* context) {
        auto* self = static_cast<Delivered*>(context);
        std::lock_guard<std::mutex> guard(self->mutex);
        self->lines.push_back(*static_cast<const ScanLine*>(line));
    }
    size_t size() {
        std::lock_guard<std::mutex> guard(mutex);
        return lines.size();
    }
};

class ScanFacade : public ::testing::Test {
protected:
    // Connected to the QL3 probe with its scanner files and the application where the library
    // starts it (the application taking its lines from the simulator), tracking at the nest.
    void Connect(const tvntest::TestAddress& address, const std::string& script = "") {
        app_.configure(address.text, addresses::kScannerPort, script);
        const std::string control = std::string(address.text) + ":" + std::to_string(sim::kControlPort);
        ::setenv("QUARL_SIM_CONTROL", control.c_str(), 1);
        std::string error;
        ASSERT_TRUE(sim::accessories::scanner::WriteScannerFiles(parts_.folder.path(), kId, &error)) << error;
        // The scanner application's shared queues are opened with this feature only.
        parts_.features = "\"Quibbon Initialization\": true";
        TVNSVII::TaskCompletionRecord connected{};
        ASSERT_EQ(parts_.connect(address, TVNSVII::TVN_PROBE_QL3, kId, connected), "");
        ASSERT_EQ(connected.success, 1) << connected.result;
        ASSERT_EQ(parts_.track(), "");
        ASSERT_TRUE(app_.waitFor("connection"));
    }
    void TearDown() override {
        device().DisConnect();
        ::unsetenv("QUARL_SIM_CONTROL");
        ::unsetenv("QUARL_SHM_PREFIX");
    }

    // The probe over the sweep's start, the plane below it; the button held, QLScan, the sweep.
    void StartScan(Delivered& delivered) {
        std::ostringstream plane;
        plane << "scene plane 0 " << kSweepY << " " << kPlaneZ << " 0.03 -0.05 1";
        ASSERT_EQ(control(plane.str()), "ok");
        ASSERT_EQ(probe(MoveTo(kSweepFromX, kApproachMs)), "ok");
        const double startMm = At(kSweepFromX).mm;
        ASSERT_TRUE(tvntest::PollUntil([&] {
            const sim::SimState s = state();
            return s.locked && std::fabs(s.reflector.distanceMm - startMm) < 0.01;
        })) << "the probe did not reach the sweep's start";
        TVNSVII::REALTIME_INFO rt{};
        ASSERT_TRUE(tvntest::PollUntil([&] { return parts_.record(rt) && rt.laserLockOnKV == 1; }));
        taskEvent().Reset();
        operationsBefore_ = sim().operationLog().size();
        ASSERT_EQ(probe("button press"), "ok");
        ASSERT_EQ(device().QLScan(false, &Delivered::OnLine, &delivered), TVNSVII::TVN_OK);
        ASSERT_EQ(probe(MoveTo(kSweepToX, kSweepMs)), "ok");
    }
    bool WaitForLines(Delivered& delivered, size_t count) {
        return tvntest::PollUntil([&] { return delivered.size() >= count; }, kScanBoundMs);
    }
    // One scan of the armed background scan (QLScan's) ends: its consumers are gone.
    bool WaitForScanEnd() {
        return tvntest::PollUntil([&] { return !device().isScanning() && !tasks().probeScanThreadExists(); },
                                  kScanBoundMs);
    }
    // A failed scan ends through the device task event; a normal end only clears the task code.
    bool endedThroughEvent() { return taskEvent().IsSet(); }
    void ExpectNothingStranded() {
        EXPECT_FALSE(device().isScanning());
        EXPECT_FALSE(tasks().probeScanThreadExists());
        ASSERT_NE(tasks().mergePipeline(), nullptr);
        EXPECT_EQ(tasks().mergePipeline()->getResultCount(), 0);
        EXPECT_FALSE(tasks().mergePipeline()->isRunning());
    }
    // The application's commands of one code.
    size_t commands(int code) {
        size_t n = 0;
        for (const Json::Value& entry : app_.journal("command"))
            if (entry["code"].asInt() == code) ++n;
        return n;
    }
    // The start commands of the first scan after `from` commands: those before its stop.
    size_t startsBeforeTheStop(size_t from) {
        const auto all = app_.journal("command");
        size_t n = 0;
        for (size_t i = from; i < all.size() && all[i]["code"].asInt() != kCommandStopScan; ++i)
            if (all[i]["code"].asInt() == kCommandStartScan) ++n;
        return n;
    }
    // The scan failed: its task ended through the device task event with `result`.
    void ExpectFailedWith(int result) {
        ASSERT_TRUE(tvntest::PollUntil([&] { return endedThroughEvent(); }, kScanBoundMs));
        int code = -1;
        bool aborted = true;
        EXPECT_FALSE(device().IsTaskSuccessful(code, aborted));
        EXPECT_EQ(code, result);
        EXPECT_FALSE(aborted);
    }
    // The pid of the copy the library started last.
    int applicationPid() {
        const auto starts = app_.journal("start");
        return starts.empty() ? -1 : starts.back()["pid"].asInt();
    }
    // The scan end's RGB LED after the scan's start.
    bool scanEndLedShown() {
        const auto log = sim().operationLog();
        for (size_t i = operationsBefore_; i < log.size(); ++i)
            if (log[i] == "setQL3RGBLed 1 7") return true;
        return false;
    }

    struct Spherical {
        double az, el, mm;
    };
    static Spherical At(double x) {
        const double d = std::sqrt(x * x + kSweepY * kSweepY + kSweepZ * kSweepZ);
        return {std::atan2(-x, kSweepY) * 180.0 / kPi, std::asin(kSweepZ / d) * 180.0 / kPi, d};
    }
    // "move" to (x, kSweepY, kSweepZ), the probe facing the tracker: pitch = elevation,
    // yaw = 90 + azimuth, roll 0.
    static std::string MoveTo(double x, uint32_t ms) {
        const Spherical s = At(x);
        std::ostringstream line;
        line.precision(10);
        line << "move " << s.az << " " << s.el << " " << s.mm << " " << s.el << " " << 90.0 + s.az << " 0 " << ms;
        return line.str();
    }

    std::string probe(const std::string& command) { return control("probe " + command); }
    std::string control(const std::string& line) { return sim().accessoryCommand(line); }
    sim::TrackerSimulator& sim() { return parts_.sim->simulator(); }
    sim::SimState state() { return sim().state(); }
    TVNSVII::CTVNSVIIDevice& device() { return parts_.device; }
    TVNSVII::CTaskManager& tasks() { return CTVNSVIIDeviceTestPeer::taskManager(parts_.device); }
    win32::Event& taskEvent() { return CTVNSVIIDeviceTestPeer::taskEvent(parts_.device); }

    // Declared first: the application's folder and shared memory outlive the device's teardown.
    scannertest::SimulatedScannerApp app_;
    simtest::ProbeSim parts_;
    size_t operationsBefore_ = 0;
};

// How much of a line runs along its direction (the probe head's x axis). The simulated scanner
// lights an even trigger with its second laser sheet, which meets the plane along the scanner's
// x axis (15 degrees from the head's), and an odd one with its first, which meets it across.
double RunAlongDirection(const ScanLine& line) {
    const float* a = line.points[0];
    const float* b = line.points[line.count - 1];
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double n = std::sqrt(line.direction[0] * line.direction[0] + line.direction[1] * line.direction[1] +
                               line.direction[2] * line.direction[2]);
    if (length == 0.0 || n == 0.0) return -1.0;
    return std::fabs(d[0] * line.direction[0] + d[1] * line.direction[1] + d[2] * line.direction[2]) / (length * n);
}

TEST_F(ScanFacade, TheApplicationsSharedLinesAreTheCallbacksAndTheReleaseEndsTheScan) {
    ASSERT_NO_FATAL_FAILURE(Connect(addresses::kScanFacadeLines));
    Delivered delivered;
    ASSERT_NO_FATAL_FAILURE(StartScan(delivered));
    ASSERT_TRUE(WaitForLines(delivered, 60)) << delivered.size() << " lines";
    EXPECT_TRUE(device().isScanning());
    ASSERT_EQ(probe("button release"), "ok");
    ASSERT_TRUE(WaitForScanEnd());
    EXPECT_FALSE(endedThroughEvent());
    EXPECT_EQ(device().getCurrentTask(), TVNSVII::TASK_QL_SCAN);  // armed for the next press
    EXPECT_TRUE(scanEndLedShown());
    EXPECT_EQ(commands(kCommandStopScan), 1u);
    ExpectNothingStranded();

    // The lines of the scan, no more: the application got each one the callback got.
    std::vector<ScanLine> lines;
    {
        std::lock_guard<std::mutex> guard(delivered.mutex);
        lines = delivered.lines;
    }
    ASSERT_TRUE(app_.waitFor("shared_line", lines.size()));
    const std::vector<Json::Value> journal = app_.journal("shared_line");
    ASSERT_EQ(journal.size(), lines.size());
    size_t perLine[2] = {0, 0};
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const ScanLine& line = lines[i];
        EXPECT_EQ(journal[i]["checksum"].asUInt(), sharedqueue::LineChecksum(line));
        EXPECT_EQ(journal[i]["line"].asUInt(), line.lineNumber);
        ASSERT_TRUE(line.lineNumber == 1 || line.lineNumber == 2) << line.lineNumber;
        ASSERT_GT(line.count, 100u);
        ++perLine[line.lineNumber - 1];
        // Line 1 on the even counters, line 2 on the odd ones.
        const double run = RunAlongDirection(line);
        if (line.lineNumber == 1) EXPECT_GT(run, 0.9) << "a line 1 not from an even trigger";
        else EXPECT_LT(run, 0.4) << "a line 2 not from an odd trigger";
    }
    EXPECT_GT(perLine[0], 10u);
    EXPECT_GT(perLine[1], 10u);
    EXPECT_EQ(tasks().droppedSharedLines(), 0u);
    EXPECT_EQ(tasks().droppedScanLines(), 0u);
    // The QL3 scan keeps no scan records: nothing to count or hand out.
    EXPECT_EQ(device().GetNumberOfLines(), 0);
    ScanLine next;
    EXPECT_FALSE(device().getNextScanLine(&next));
}

TEST_F(ScanFacade, AMissingCalibrationFileEndsTheScanWith570) {
    ASSERT_NO_FATAL_FAILURE(Connect(addresses::kScanFacadeNoCalibration));
    ASSERT_TRUE(std::filesystem::remove(parts_.folder.path() / (std::to_string(kId) + "-Quarl.txt")));
    Delivered delivered;
    ASSERT_NO_FATAL_FAILURE(StartScan(delivered));
    ExpectFailedWith(TVNSVII::TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND);
    ASSERT_EQ(probe("button release"), "ok");
    ASSERT_TRUE(WaitForScanEnd());
    ExpectNothingStranded();
    EXPECT_EQ(commands(kCommandStartScan), 0u);
    EXPECT_EQ(delivered.size(), 0u);
}

TEST_F(ScanFacade, TheApplicationKilledMidScanFailsTheScanAndTheLinkComesBack) {
    ASSERT_NO_FATAL_FAILURE(Connect(addresses::kScanFacadeAppKilled));
    Delivered delivered;
    ASSERT_NO_FATAL_FAILURE(StartScan(delivered));
    ASSERT_TRUE(WaitForLines(delivered, 5));
    const int killed = applicationPid();
    ASSERT_GT(killed, 0);
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    ExpectFailedWith(TVNSVII::TVN_OK);
    ASSERT_EQ(probe("button release"), "ok");
    ASSERT_TRUE(WaitForScanEnd());
    ExpectNothingStranded();
    ASSERT_TRUE(tvntest::PollUntil([&] {
        const int now = tasks().quarlApplicationPid();
        return now > 0 && now != killed && tasks().isQuarlLinkUp();
    }, kScanBoundMs)) << "the application was not started again";
    // The scan is still armed: the next press scans with the new copy.
    ASSERT_TRUE(app_.waitFor("connection", 2));
    const size_t before = delivered.size();
    ASSERT_EQ(probe("button press"), "ok");
    ASSERT_TRUE(WaitForLines(delivered, before + 5));
    ASSERT_EQ(probe("button release"), "ok");
    ASSERT_TRUE(WaitForScanEnd());
    ExpectNothingStranded();
}

TEST_F(ScanFacade, AStartAnsweredTwoFailsTheScanAfterFourTries) {
    ASSERT_NO_FATAL_FAILURE(Connect(addresses::kScanFacadeStartRefused, R"({"start_reply": 2})"));
    const size_t before = app_.journal("command").size();
    Delivered delivered;
    ASSERT_NO_FATAL_FAILURE(StartScan(delivered));
    ExpectFailedWith(TVNSVII::TVN_OK);
    ASSERT_EQ(probe("button release"), "ok");
    ASSERT_TRUE(WaitForScanEnd());
    ExpectNothingStranded();
    ASSERT_TRUE(tvntest::PollUntil([&] { return commands(kCommandStopScan) > 0; }));
    EXPECT_EQ(startsBeforeTheStop(before), 4u);
    EXPECT_EQ(delivered.size(), 0u);
}

TEST_F(ScanFacade, ABeamBrokenMidScanStopsItWithNothingLeftRunning) {
    ASSERT_NO_FATAL_FAILURE(Connect(addresses::kScanFacadeBeamBroken));
    Delivered delivered;
    ASSERT_NO_FATAL_FAILURE(StartScan(delivered));
    ASSERT_TRUE(WaitForLines(delivered, 5));
    sim().setBeamBroken(true);
    ASSERT_TRUE(WaitForScanEnd());
    ExpectNothingStranded();
    EXPECT_TRUE(tvntest::PollUntil([&] { return commands(kCommandStopScan) > 0; }));
    ASSERT_EQ(probe("button release"), "ok");
    sim().setBeamBroken(false);
}

// The model set-up reads the scanner calibration file before any scan; without it the probe is
// not set up (the headless file dialog offers no copy).
TEST_F(ScanFacade, TheModelSetUpLoadsTheScannerCalibrationFile) {
    ASSERT_NO_FATAL_FAILURE(Connect(addresses::kScanFacadeModelSetUp));
    double calibration[16] = {};
    tasks().getQuarlCalibMatrix(calibration);
    EXPECT_NEAR(calibration[3], 20.0, 1e-4);  // the simulated scanner's translation
    EXPECT_NEAR(calibration[7], -10.0, 1e-4);
    EXPECT_NEAR(calibration[11], -60.0, 1e-4);
    EXPECT_NEAR(calibration[0], std::cos(15.0 * kPi / 180.0), 1e-5);
    device().DisConnect();

    ASSERT_TRUE(std::filesystem::remove(parts_.folder.path() / (std::to_string(kId) + "-Quarl.txt")));
    const size_t from = parts_.recorder.Count();
    ASSERT_EQ(device().Connect(parts_.folder.wide().c_str(), 0, &tvntest::CompletionRecorder::Callback,
                               &parts_.recorder, addresses::kScanFacadeModelSetUp.wide().c_str()),
              TVNSVII::TVN_OK);
    TVNSVII::TaskCompletionRecord connected{};
    ASSERT_TRUE(parts_.recorder.WaitForTask(TVNSVII::TASK_CONNECT, connected, from));
    EXPECT_EQ(connected.success, 0);
    EXPECT_EQ(connected.result, TVNSVII::TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND);
}

}  // namespace
