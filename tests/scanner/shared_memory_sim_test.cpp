// The scan path's shared memory against the simulated scanner application: the lines the
// probe-scan thread delivers reach the application's journal as the callback got them, and
// the probe points the writer moves arrive, only the newest of a burst.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "PollUntil.h"
#include "ScanLineFeed.h"
#include "SimulatedScannerApp.h"
#include "TaskManagerHarness.h"
#include "TestAddresses.h"
#include "scanner/shm/SharedQueueLayout.h"

namespace tvntest {
namespace {

// Drives a task manager's probe-scan thread and probe-point writer against a simulated scanner
// application, then compares what the application journalled with what was sent. Both tests call
// start first and go on once the application has journalled that its shared memory is made. Lines
// are checked against the callback's own copies, entry by entry; probe points are checked for
// which values survive a burst.
class SharedMemorySim : public ::testing::Test {
protected:
    // The application's copy gives both sides its own shared-memory prefix.
    void start(const TestAddress& address) {
        app.configure(address.text, addresses::kScannerPort);
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitFor("shared_memory"));
        const Json::Value made = app.journal("shared_memory").at(0);
        ASSERT_TRUE(made["lines"].asBool() && made["probe_points"].asBool());
    }
    // The prefix lives in the process environment, so one left behind would reach later tests in
    // this binary.
    void TearDown() override { ::unsetenv("QUARL_SHM_PREFIX"); }
    scannertest::SimulatedScannerApp app;
};

TEST_F(SharedMemorySim, TheApplicationJournalsTheLinesTheCallbackGot) {
    start(addresses::kScanSharedLines);
    constexpr uint32_t kLines = 120;
    LineFeedTaskManager tm;
    CTaskManagerTestPeer peer(tm);
    DeliveredLines delivered;
    peer.setScannerScanCallback(RecordScanLine, &delivered);
    CTvnKV probe;
    probe.SetQL3(true);
    ASSERT_EQ(tm.setProbeMathObject(&probe), 0);
    tm.openScannerDataQueue();
    tm.setScanning(true);
    // The records are queued before the thread starts, so it begins with a backlog. The second
    // argument varies from 1 (n = 0) to 834 (n = 119), which keeps neighbouring lines different.
    for (uint32_t n = 0; n < kLines; ++n) tm.add(MergedRecord(1000 + n, 1 + n * 7 % 2000));
    ASSERT_EQ(tm.startProbeScanThread(), TVN_OK);
    ASSERT_TRUE(PollUntil([&] { return tm.waiting() == 0; }));
    tm.stopProbeScanThread();
    tm.clearProbeMathObject();
    ASSERT_EQ(delivered.size(), kLines);
    ASSERT_TRUE(app.waitFor("shared_line", kLines));
    const std::vector<Json::Value> journal = app.journal("shared_line");
    ASSERT_EQ(journal.size(), kLines);
    for (uint32_t n = 0; n < kLines; ++n) {
        const Json::Value& entry = journal[n];
        const ScanLine& line = delivered.lines[n];
        SCOPED_TRACE(n);
        EXPECT_EQ(entry["count"].asUInt(), n + 1);
        EXPECT_EQ(entry["checksum"].asUInt(), sharedqueue::LineChecksum(line));
        EXPECT_EQ(entry["line"].asUInt(), (1000 + n) % 2 == 0 ? 1u : 2u);
        EXPECT_EQ(entry["points"].asUInt(), line.count);
        EXPECT_FLOAT_EQ(entry["last"][2].asFloat(), line.points[line.count - 1][2]);
        EXPECT_FLOAT_EQ(entry["direction"][1].asFloat(), -1.0f);
    }
    EXPECT_EQ(tm.droppedSharedLines(), 0u);
    EXPECT_EQ(tm.droppedScanLines(), 0u);
}

TEST_F(SharedMemorySim, ProbePointsReachTheApplicationNewestFirst) {
    start(addresses::kScanSharedProbePoints);
    CTaskManager tm;
    // All three points are handed over before the writer runs, so 3 has replaced 1 and 2 by the
    // time it starts.
    for (float x : {1.0f, 2.0f, 3.0f}) {
        const float record[3] = {x, 0.5f, -x};
        CTaskManager::onProbePoint(const_cast<float*>(record), nullptr);
    }
    ASSERT_TRUE(tm.startProbePointWriter());
    // Without this wait the fourth point could replace the third before the writer had passed it
    // on.
    ASSERT_TRUE(app.waitFor("shared_probe_point"));
    const float fourth[3] = {4.0f, 0.5f, -4.0f};
    CTaskManager::onProbePoint(const_cast<float*>(fourth), nullptr);
    ASSERT_TRUE(app.waitFor("shared_probe_point", 2));
    tm.stopProbePointWriter();
    const std::vector<Json::Value> points = app.journal("shared_probe_point");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0]["x"].asFloat(), 3.0f);
    EXPECT_EQ(points[1]["z"].asFloat(), -4.0f);
}

}  // namespace
}  // namespace tvntest
