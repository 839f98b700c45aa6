// A QL3 probe in the simulated tracker's hand: the connect sequence launches the simulated
// scanner application from QUARL_APP_DIR, connects its command channel and lights the LEDs;
// the watchdog starts it again when it is killed; the teardown shuts it down.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>

#include "AccessorySim.h"
#include "CalibrationFixture.h"
#include "CompletionRecorder.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "PrmFolder.h"
#include "SimFixture.h"
#include "SimulatedScannerApp.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TestAddresses.h"
#include "tasks/TaskCodes.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {
// Hands out the device's own task manager by reference, so the tests can read the link state and
// the application's pid, which they do not get from the device's public calls.
class CTVNSVIIDeviceTestPeer {
public:
    static CTaskManager& taskManager(CTVNSVIIDevice& d) { return *d.taskManager; }
};
}  // namespace TVNSVII

namespace {

using TVNSVII::CTVNSVIIDeviceTestPeer;
using TVNSVII::TaskCompletionRecord;
using scannertest::SimulatedScannerApp;
namespace addresses = tvntest::addresses;

// One id ties the set-up together: the simulated accessory reports it, and the probe, map, camera
// and Quarl files are written under it. A file written under another id would not belong to this
// probe.
constexpr int kAccessoryId = 3901;

// Signal 0 delivers nothing and only checks that the process exists. The guard is needed because 0
// and negative values address process groups. A child that has ended but was not yet waited for
// still counts as existing, so a false result for a child also means it was reaped.
bool Alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// StartSim has to run before Connect: it stores the address that Connect dials and writes the
// files that the connect sequence reads.
class ScannerProbe : public ::testing::Test {
protected:
    void StartSim(const char* address) {
        address_ = address;
        // A fatal assertion inside a helper returns from that helper only. The wrapper also ends
        // StartSim here, before files are written for a simulator that did not start.
        ASSERT_NO_FATAL_FAILURE(simtest::StartWithAccessory(sim_, folder_, address, TVNSVII::TVN_PROBE_QL3, kAccessoryId));
        ASSERT_EQ(prmfile::WriteNominalProbeFile(folder_.path(), kAccessoryId, false), 0);
        scannertest::WriteAffineMaps(folder_.path(), kAccessoryId);
        scannertest::WriteCameraFile(folder_.path(), kAccessoryId);
        // The scanner calibration file the model set-up reads: the identity.
        std::ofstream(folder_.path() / (std::to_string(kAccessoryId) + "-Quarl.txt"))
            << "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
    }
    TaskCompletionRecord Connect() {
        // Widens the address character by character, which is enough for plain ASCII text.
        const std::wstring ip(address_.begin(), address_.end());
        EXPECT_EQ(device_.Connect(folder_.wide().c_str(), 0, &tvntest::CompletionRecorder::Callback, &recorder_,
                                  ip.c_str()),
                  TVNSVII::TVN_OK);
        TaskCompletionRecord record;
        // The return value of Connect only says that the task was accepted. Its outcome comes
        // later through the callback, so the recorder is waited on here.
        EXPECT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_CONNECT, record));
        return record;
    }
    TVNSVII::CTaskManager& tasks() { return CTVNSVIIDeviceTestPeer::taskManager(device_); }
    // The RGB LED codes the simulated tracker was given, in order.
    std::vector<int> rgbLeds() {
        std::vector<int> codes;
        // The prefix is 15 characters long, so substr(15) starts at the code: "setQL3RGBLed 1 8"
        // gives 8.
        for (const std::string& line : sim_->simulator().operationLog())
            if (line.rfind("setQL3RGBLed 1 ", 0) == 0) codes.push_back(std::stoi(line.substr(15)));
        return codes;
    }
    // Looks for the wanted codes as a subsequence, with other codes allowed in between: {8, 3, 7}
    // contains {8, 7} but not {7, 8}. A start index beyond the end is clamped and leaves nothing
    // to search.
    static bool HasInOrder(const std::vector<int>& codes, std::vector<int> wanted, std::size_t from = 0) {
        auto at = codes.begin() + std::ptrdiff_t(std::min(from, codes.size()));
        for (int code : wanted) {
            at = std::find(at, codes.end(), code);
            if (at == codes.end()) return false;
            // Steps past the match, so a code wanted twice needs two entries.
            ++at;
        }
        return true;
    }

    tvntest::PrmFolder folder_;
    std::string address_;
    std::unique_ptr<simtest::SimFixture> sim_;
    TVNSVII::CTVNSVIIDevice device_;
    tvntest::CompletionRecorder recorder_;
};

TEST_F(ScannerProbe, TheConnectionLaunchesTheApplicationAndTheTeardownShutsItDown) {
    // A program of the same name elsewhere survives; a stale copy at the same path does not.
    SimulatedScannerApp elsewhere;
    elsewhere.configure(addresses::kScannerSim[1].text, addresses::kScannerPort);
    ASSERT_TRUE(elsewhere.start());
    SimulatedScannerApp app;
    app.configure(addresses::kScannerSim[0].text, addresses::kScannerPort);
    ASSERT_TRUE(app.start());
    // This copy was started by the test, not by the library, and its pid is kept to show that the
    // connect sequence ends it before launching its own.
    const int stale = app.pid();
    StartSim(addresses::kScannerSim[0].text);

    const TaskCompletionRecord r = Connect();
    ASSERT_EQ(r.success, 1) << r.result;
    EXPECT_EQ(r.word1, uint32_t(TVNSVII::TVN_PROBE_QL3));
    EXPECT_TRUE(tasks().isQuarlLinkUp());
    EXPECT_TRUE(tasks().isQuarlCommandConnected());
    EXPECT_FALSE(Alive(stale));
    EXPECT_TRUE(Alive(elsewhere.pid()));
    // Read before DisConnect, because the pid is needed afterwards to check that the process is
    // gone.
    const int launched = tasks().quarlApplicationPid();
    ASSERT_TRUE(Alive(launched));
    ASSERT_TRUE(app.waitFor("connection"));
    const auto starts = app.journal("start");
    ASSERT_EQ(starts.size(), 2u);  // the stale copy, then the launched one
    EXPECT_EQ(starts[1]["pid"].asInt(), launched);
    EXPECT_EQ(starts[1]["argv"].size(), 1u);
    EXPECT_EQ(std::filesystem::path(starts[1]["cwd"].asString()), std::filesystem::canonical(app.folder()));
    EXPECT_TRUE(HasInOrder(rgbLeds(), {8, 7}));

    device_.DisConnect();
    EXPECT_FALSE(Alive(launched));
    const auto exits = app.journal("exit");
    // The stale copy was ended without writing an exit entry, so the single entry belongs to the
    // launched one.
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0]["reason"].asString(), "shutdown command");
    EXPECT_EQ(exits[0]["code"].asInt(), 0);
    const auto commands = app.journal("command");
    ASSERT_FALSE(commands.empty());
    // Code 5 is the shut-down command, and it has to be the last one the application receives.
    EXPECT_EQ(commands.back()["code"].asInt(), 5);
    EXPECT_TRUE(Alive(elsewhere.pid()));
}

TEST_F(ScannerProbe, AKilledApplicationIsStartedAgainAndTheLinkComesBack) {
    SimulatedScannerApp app;
    app.configure(addresses::kScannerSim[2].text, addresses::kScannerPort);
    StartSim(addresses::kScannerSim[2].text);
    const TaskCompletionRecord r = Connect();
    ASSERT_EQ(r.success, 1) << r.result;
    const int first = tasks().quarlApplicationPid();
    ASSERT_TRUE(app.waitFor("connection"));
    // The first connection already logged 8 and 7. Searching from this index on makes sure that
    // only codes sent after the kill can match.
    const std::size_t ledsBefore = rgbLeds().size();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // The link flag alone would not do: right after the kill it can still be up from the old copy.
    // A new, positive pid together with the flag shows a completed restart.
    ASSERT_TRUE(tvntest::PollUntil([&] {
        const int now = tasks().quarlApplicationPid();
        return now > 0 && now != first && tasks().isQuarlLinkUp();
    })) << "never started again";
    // LED 3 marks the lost link; 8 and 7 then follow as in a first start.
    EXPECT_TRUE(HasInOrder(rgbLeds(), {3, 8, 7}, ledsBefore));
    EXPECT_TRUE(app.waitFor("connection", 2));  // the new copy's command channel
    EXPECT_EQ(app.journal("start").size(), 2u);
}

TEST_F(ScannerProbe, AScannerScanWaitsForTheApplicationsLink) {
    SimulatedScannerApp app;
    app.configure(addresses::kScannerSim[3].text, addresses::kScannerPort);
    StartSim(addresses::kScannerSim[3].text);
    const TaskCompletionRecord r = Connect();
    ASSERT_EQ(r.success, 1) << r.result;
    const auto callback = [](void*, void*) {};
    // The link is up at this point, so the refusal comes from the null callback alone. The later
    // call passes a real callback, which leaves the link as the only reason to refuse.
    EXPECT_EQ(device_.QLScan(false, nullptr, nullptr), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    // The application gone and nothing to start again: the scan is refused.
    ::setenv("QUARL_APP_DIR", "/nonexistent-scanner-folder", 1);
    const int first = tasks().quarlApplicationPid();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // kill returns before the watchdog has noticed the loss, so the test waits for the flag to
    // drop. With the folder gone, no restart can raise it again before the scan is tried.
    ASSERT_TRUE(tvntest::PollUntil([&] { return !tasks().isQuarlLinkUp(); }));
    EXPECT_EQ(device_.QLScan(false, callback, nullptr), TVNSVII::TVN_ERR_SCANNER_LINK_DOWN);
}

}  // namespace
