// The line scanner on the KV3 through the library's scan path against the simulated tracker:
// task 31 with the scanner's client pairs the KV3's compensated poses with the client's lines
// into the scan-record ring, from which the records are taken.
#include <gtest/gtest.h>

#include <sstream>

#include "ControlReplyFields.h"
#include "ProbeOnSimulator.h"
#include "SimulatedLineClient.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "scanner/QuarlCalibrationFile.h"
#include "sim/accessories/ScannerHead.h"
#include "tasks/TaskManager.h"

namespace {

namespace scanner = sim::accessories::scanner;
// Starts a scan on the simulated probe and checks that the poses stored with the lines equal the
// poses the simulator reports for the same triggers. Text commands set the scene, work the button
// and fetch the true pose, while the device object runs the scan. The scanner files come before
// the model selection, and the probe is tracked and the client attached before the scan starts.
constexpr int32_t kId = 5031;

using simtest::Field;

class LineScannerScanPath : public simtest::ProbeOnSimulator {
protected:
    LineScannerScanPath() : ProbeOnSimulator(kId) {}
    std::string control(const std::string& line) { return sim_->simulator().accessoryCommand(line); }
};

TEST_F(LineScannerScanPath, TheRingHoldsTheClientsLinesWithTheProbesPoses) {
    std::string error;
    ASSERT_TRUE(scanner::WriteScannerFiles(folder_.path(), kId, &error)) << error;
    const TVNSVII::TaskCompletionRecord r = Connect(tvntest::addresses::kLineScannerScanPath, TVNSVII::TVN_QUARL);
    ASSERT_EQ(r.success, 1) << r.result;
    ASSERT_EQ(device_.setModel(TVNSVII::TVN_QUARL), 0);
    ASSERT_NO_FATAL_FAILURE(TrackTheProbe());
    simtest::SimulatedLineClient client([this](const std::string& line) { return control(line); });
    TVNSVII::CTaskManager& tasks = TVNSVII::CTVNSVIIDeviceTestPeer::taskManager(device_);
    tasks.attachQuarlClient(&client);

    // The plane lies 260 below the reflector with its normal along z, so it follows wherever the
    // simulator has put the probe.
    const sim::accessories::Vec3 reflector = sim::accessories::TrackerPosition(state().reflector);
    ASSERT_EQ(control("scene plane " + std::to_string(reflector[0]) + " " + std::to_string(reflector[1]) + " " +
                      std::to_string(reflector[2] - 260.0) + " 0 0 1"),
              "ok");
    ASSERT_EQ(probe("button press"), "ok");
    ASSERT_EQ(device_.QLScan(false, nullptr, nullptr), 0);
    // Twenty records are awaited and ten taken, so the loop below does not depend on lines still
    // arriving.
    ASSERT_TRUE(tvntest::PollUntil([&] { return device_.GetNumberOfLines() >= 20; }))
        << "records " << device_.GetNumberOfLines() << " lines " << client.lines.load() << " task "
        << device_.getCurrentTask();
    EXPECT_TRUE(device_.isScanning());
    EXPECT_EQ(client.modes(), std::vector<int32_t>{TVNSVII::QuarlClient::kStartScanning});

    TVNSVII::CDevController controller(&device_);
    auto record = std::make_unique<TVNSVII::QuarlData>();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(controller.getNextQuarlData(record.get()));
        SCOPED_TRACE(record->counter);
        EXPECT_GT(record->count, 100u);
        // The record carries the client's line counter, not the trigger's, so the client
        // translates it before the simulator is asked.
        const std::string truth = control("scanner truth " + std::to_string(client.TriggerOf(int32_t(record->counter))));
        const std::vector<double> head = Field(truth, "head");
        // Nine rotation terms, then three of translation: translation[2] is compared with
        // head[11]. A shorter reply must stop the test before it is indexed.
        ASSERT_EQ(head.size(), 12u) << truth;
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(record->rotation[k], head[size_t(k)], 1e-5) << k;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(record->translation[k], head[size_t(9 + k)], 1e-3) << k;
    }

    // Released, the scan ends: the stop command, the ring's lines kept.
    ASSERT_EQ(probe("button release"), "ok");
    ASSERT_TRUE(tvntest::PollUntil([&] { return !device_.isScanning(); }));
    EXPECT_EQ(client.modes(), (std::vector<int32_t>{TVNSVII::QuarlClient::kStartScanning,
                                                    TVNSVII::QuarlClient::kStopScanning}));
    EXPECT_GT(device_.GetNumberOfLines(), 0);
    // The client is a local of this test and the device belongs to the fixture, so the pointer is
    // taken back before the client goes.
    tasks.attachQuarlClient(nullptr);
}

}  // namespace
