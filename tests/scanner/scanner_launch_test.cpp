// The scanner application's launch and the link start of a QL3 probe's accessory search, step by
// step with a fake kernel, a virtual clock and a fake process service; and the start against
// the simulated application that listens late.
#include "CalibrationFixture.h"
#include "FakeProcessService.h"
#include "SimulatedScannerApp.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TaskManagerHarness.h"
#include "TestAddresses.h"
#include "scanner/Quarl3Client.h"

namespace tvntest {
namespace {

// The fake kernel reports these as accessory state and id. The calibration files are looked up
// under the id from the recording device instead, so the camera file test writes its files for id
// 0, not 77.
constexpr int32_t kQl3State = 8, kId = 77;

// Collects the first argument of each recorded SetQL3RGBLed call, in call order. The tests compare
// the entire list, so a test with several launches clears the kernel's calls before each later
// one.
std::vector<int32_t> RgbLeds(FakeKernel& kernel) {
    std::vector<int32_t> codes;
    for (const auto& call : kernel.callsOf(tck3::Op::SetQL3RGBLed)) codes.push_back(call.intArg(0));
    return codes;
}

// The task manager sits in the base class and outlives the members declared here, yet it holds a
// pointer to the client. TearDown therefore has to stop the task thread and release resources
// while the client and the process service still exist.
class ScannerLaunch : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        peer.setScannerLink(&client);
        kernel.setOutputs(tck3::Op::GetAccessoryState, kQl3State);
        kernel.setOutputs(tck3::Op::GetAccessoryId, kId);
        processes.environment["QUARL_LINK_HOST"] = addresses::kScannerLaunch[0].text;
        processes.environment["QUARL_LINK_PORT"] = std::to_string(addresses::kScannerPort);
        registerCallback();
    }
    void TearDown() override {
        tm.stopTaskThread();
        tm.releaseResources();
    }
    // Runs the accessory search alone until its record.
    TaskCompletionRecord search() {
        // The task is stepped by hand. Each pass adds one sample and one millisecond, so the loop
        // itself moves the virtual clock by up to 50 s, which leaves ample room for a retry series
        // of about ten seconds.
        EXPECT_EQ(tm.SetTask(TASK_ACC_SEARCH, nullptr, nullptr, nullptr), 0);
        for (int i = 0; i < 50000 && received.records.empty(); ++i) {
            ++tm.sample.timeStamp;
            step();
            clock.advance(1);
        }
        EXPECT_FALSE(received.records.empty());
        // EXPECT does not end the function, so the empty case needs its own return: calling back()
        // on an empty vector is undefined.
        return received.records.empty() ? TaskCompletionRecord{} : received.records.back();
    }

    FakeProcessService processes;
    ScopedProcessService installed{processes};
    CQuarl3Client client;
};

TEST_F(ScannerLaunch, AMissingEmptyOrLongFolderStartsNothingAndFailsWith357) {
    const std::string longFolder(1024, 'a');
    // The unset case has to come first. Nothing erases QUARL_APP_DIR again, and the later cases
    // just overwrite it.
    const std::optional<std::string> folders[] = {std::nullopt, std::string(), longFolder};
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder ? folder->size() : -1);
        // search() stops as soon as a record exists, so one left from the previous folder would
        // end the next search before its first step.
        received.records.clear();
        kernel.clearCalls();
        if (folder) processes.environment["QUARL_APP_DIR"] = *folder;
        const TaskCompletionRecord r = search();
        EXPECT_EQ(r.success, 0);
        EXPECT_EQ(r.result, TVN_ERR_CONNECT_357);
        EXPECT_TRUE(processes.spawned().empty());
        EXPECT_EQ(RgbLeds(kernel), std::vector<int32_t>{8});  // no other LED after 8
        EXPECT_FALSE(tm.isQuarlLinkUp());
    }
}

TEST_F(ScannerLaunch, TheConnectSequenceFailsWith357WithoutTheFolder) {
    tm.sample.operationMode = 1;
    const float limits[4] = {270.0f, -270.0f, 90.0f, -60.0f};
    ASSERT_EQ(tm.setTrackerSLimits(limits), 0);
    const float home[3] = {-30.0f, -8.0f, 158.75f};
    ASSERT_EQ(tm.setHomePositions(home, 1), 0);
    tm.setConnectAbortFlag(false);
    ASSERT_EQ(tm.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 0);
    // Here the end shows in the device's fail list, not in a completion record. The loop adds
    // samples but leaves the clock alone, because the missing folder fails the sequence without
    // any connection attempts to wait for.
    for (int i = 0; i < 50000 && device.fails().empty(); ++i) {
        ++tm.sample.timeStamp;
        step();
    }
    EXPECT_EQ(device.fails(), std::vector<int>{TVN_ERR_CONNECT_357});
    EXPECT_TRUE(processes.spawned().empty());
}

// The launch itself succeeds here, so LED 8 is followed by 1 once the attempts run out. Without a
// usable folder the list ends at 8.
TEST_F(ScannerLaunch, NothingListeningMeansElevenAttemptsOverTenSecondsThenLed1) {
    processes.environment["QUARL_APP_DIR"] = "/opt/scanner";
    const uint32_t start = win32::GetTickCount();
    const TaskCompletionRecord r = search();
    EXPECT_EQ(r.result, TVN_ERR_CONNECT_357);
    EXPECT_EQ(peer.quarlAttempts(), 11);
    // With one attempt a second and the fifth at 4.5 s, the eleventh falls at 4.5 + 6 = 10.5 s,
    // which gives the lower bound of 10500 ms.
    EXPECT_GE(win32::TickDiff(win32::GetTickCount(), start), 10500u);
    EXPECT_EQ(RgbLeds(kernel), (std::vector<int32_t>{8, 1}));
    ASSERT_EQ(processes.spawned().size(), 1u);
    EXPECT_EQ(processes.spawned()[0].program, std::filesystem::path("/opt/scanner/QuarlApplication"));
    EXPECT_EQ(processes.spawned()[0].folder, std::filesystem::path("/opt/scanner"));
    EXPECT_FALSE(tm.isQuarlCommandConnected());
}

TEST_F(ScannerLaunch, OnlyOurOwnCopiesAtTheSamePathAreEnded) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    processes.environment["QUARL_APP_DIR"] = folder.string();
    // The launch matches running programs by resolved path, and the temp directory may contain
    // symbolic links. weakly_canonical also accepts a path whose last part does not exist, as no
    // program file is created here.
    const std::filesystem::path program = std::filesystem::weakly_canonical(folder / "QuarlApplication");
    // Processes 10 and 11 match in both user and path. Process 12 differs only in its path and 13
    // only in its user, so each shows that one match alone is not enough to be ended.
    processes.processes = {{10, processes.uid, program},
                           {11, processes.uid, program},
                           {12, processes.uid, "/elsewhere/QuarlApplication"},
                           {13, processes.uid + 1, program}};
    EXPECT_TRUE(tm.launchQuarlApplication());
    EXPECT_EQ(processes.terminated(), (std::vector<int>{10, 11}));
    EXPECT_EQ(processes.spawned().size(), 1u);
    EXPECT_EQ(tm.quarlApplicationPid(), FakeProcessService::kFirstPid);
    // A failed spawn returns false and shows LED 1 directly after 8. The calls are cleared so that
    // the list holds this second launch alone.
    processes.spawnFails = true;
    kernel.clearCalls();
    EXPECT_FALSE(tm.launchQuarlApplication());
    EXPECT_EQ(RgbLeds(kernel), (std::vector<int32_t>{8, 1}));
}

TEST_F(ScannerLaunch, TheCameraFileIsReadOnlyAfterTheMaps) {
    // The recording device answers accessory id 0.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("scanner-calib-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(tm.setPrmFolder(folder.wstring().c_str()), 0);
    scannertest::WriteCameraFile(folder, 0);
    // The camera file is already in place and the maps are missing, so the error comes from the
    // maps. The second load succeeds once they are written, without touching the camera file
    // again.
    EXPECT_EQ(tm.loadQuarlCalibrationFiles(), TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND);
    EXPECT_FALSE(client.HasCalibration());  // the camera file was not read
    scannertest::WriteAffineMaps(folder, 0);
    EXPECT_EQ(tm.loadQuarlCalibrationFiles(), TVN_OK);
    EXPECT_TRUE(client.HasCalibration());
    std::filesystem::remove_all(folder);
}

// The real application, the real clock: it listens 4 s after its start, so the fifth attempt
// (4.5 s after the start) is the first that connects.
TEST(ScannerLinkStart, AnApplicationListeningLateIsReachedOnTheFifthAttempt) {
    scannertest::SimulatedScannerApp app;
    // The test only configures the application and never starts it; startQuarlLink has to launch
    // it.
    app.configure(addresses::kScannerLaunch[1].text, addresses::kScannerPort, R"({"listen_after_ms": 4000})");
    FakeKernel kernel;
    CDataSampler sampler;
    LedStateHolder led{&kernel};
    ProbeLedStateHolder probeLed{&kernel};
    CDataCollection collection;
    RecordingDevice device;
    CQuarl3Client client;
    // Declared after everything bound to it below, so it is destroyed before the kernel, sampler,
    // LED holders, device and client it points to.
    CTaskManager tm;
    CTaskManagerTestPeer peer{tm};
    peer.bind(&kernel, win32::CreateEvent(true, false), &sampler, &led, &device, &probeLed, &collection, 2);
    peer.setScannerLink(&client);
    // Runs on the test's own thread and returns only once the attempts have ended, so the state
    // can be checked directly afterwards.
    ASSERT_TRUE(tm.startQuarlLink(false));
    EXPECT_EQ(peer.quarlAttempts(), 5);
    EXPECT_TRUE(tm.isQuarlLinkUp());
    EXPECT_TRUE(tm.isQuarlCommandConnected());
    // The merge pipeline is made and handed to the scanner link.
    ASSERT_NE(tm.mergePipeline(), nullptr);
    EXPECT_EQ(client.mergePipeline(), tm.mergePipeline());
    EXPECT_EQ(RgbLeds(kernel), (std::vector<int32_t>{8, 7}));
    EXPECT_GE(kernel.count(tck3::Op::SetQL3HeadLED), 1u);  // the link and its probe side
    // Started as the library starts it: no arguments, in its own folder.
    ASSERT_TRUE(app.waitFor("connection"));
    const Json::Value start = app.journal("start").at(0);
    // argv counts the program name itself, so a size of 1 means no arguments were passed.
    EXPECT_EQ(start["argv"].size(), 1u);
    EXPECT_EQ(std::filesystem::path(start["cwd"].asString()), std::filesystem::canonical(app.folder()));
    tm.stopTaskThread();
}

}  // namespace
}  // namespace tvntest
