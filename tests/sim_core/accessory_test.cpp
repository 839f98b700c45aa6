// Simulated accessories: their answers to the accessory queries, the probe's scan mode and
// status bytes, and the tracking sensor's status word, through a real kernel link.
#include <gtest/gtest.h>

#include "../tck3/LinkTestHelpers.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "sim/SimulatedAccessory.h"
#include "tck3/KernelLog.h"

namespace {

// Runs a kernel object against a simulated tracker that carries one simulated accessory, and
// compares the kernel's answers with the model and id the accessory was built from. A fixture test
// calls start() first, which opens the link and starts the frame stream. State, model and id come
// from direct queries, while scan modes and status are read from streamed frames. The model table
// test needs neither simulator nor link.
constexpr const char* kAddress = "127.0.13.1";

class SimulatedAccessoryTest : public ::testing::Test {
protected:
    void start(uint32_t model, int32_t id) {
        // The empty sink swallows kernel log lines while the test runs; TearDown puts nullptr
        // back.
        tck3::SetLogSink([](tck3::LogLevel, const std::string&) {});
        sim::SimConfig config;
        config.address = kAddress;
        config.controlChannel = false;
        simulator = std::make_unique<sim::TrackerSimulator>(config);
        // The accessory is installed before the simulator starts, so it is in place when the
        // kernel opens its link.
        sim::SimulatedAccessory::Install(*simulator, std::make_shared<sim::SimulatedAccessory>(model, id));
        std::string error;
        ASSERT_TRUE(simulator->start(&error)) << error;
        const auto ip = linktest::AddressBytes(kAddress);
        ASSERT_EQ(kernel.OpenLink(ip.data()), 1);
        ASSERT_EQ(kernel.StartRTDataTransmission(), 1);
    }
    // The kernel ends its session and closes its side before the simulator stops. The null check
    // covers a test in which no simulator was created.
    void TearDown() override {
        kernel.EndSession();
        kernel.Close_ComPort();
        if (simulator) simulator->stop();
        tck3::SetLogSink(nullptr);
    }
    std::unique_ptr<sim::TrackerSimulator> simulator;
    S_SIXDTRACKER kernel;
};

TEST(SimulatedAccessoryModels, EachModelHasItsState) {
    const std::pair<uint32_t, int32_t> table[] = {
        {TVNSVII::TVN_PROBE, 2}, {TVNSVII::TVN_PROBE_KV3, 3}, {TVNSVII::TVN_PNT, 4},       {TVNSVII::TVN_NEXIL, 5},
        {TVNSVII::TVN_PROBE_QL3, 8}, {TVNSVII::TVN_PROBE_NX2, 9}, {TVNSVII::TVN_NO_ACCESSORY, -1}, {TVNSVII::TVN_QUARL, -1}};
    // Models without a state of their own, here TVN_NO_ACCESSORY and TVN_QUARL, must give -1.
    for (const auto& [model, state] : table) EXPECT_EQ(sim::SimulatedAccessory::StateOfModel(model), state) << model;
}

TEST_F(SimulatedAccessoryTest, AProbeAnswersItsQueriesAndScanModes) {
    start(TVNSVII::TVN_PROBE_NX2, 1234);
    int32_t state = 0, id = 0;
    uint32_t model = 0;
    ASSERT_EQ(kernel.GetAccessoryState(&state), 1);
    ASSERT_EQ(kernel.GetAccessoryModel(model), 1);
    ASSERT_EQ(kernel.GetAccessoryId(id), 1);
    EXPECT_EQ(state, 9);
    EXPECT_EQ(model, uint32_t(TVNSVII::TVN_PROBE_NX2));
    EXPECT_EQ(id, 1234);

    // Waits for a matching frame instead of testing the next one, since frames sent before the
    // command can still carry the old mode. The two status checks must hold in that same frame.
    auto modeIs = [&](uint8_t mode) {
        return linktest::WaitForFrame(kernel, [mode](const TCKRTDATA& f) {
            return f.probeScanState == mode && f.kv3Status[0] == 0x11 && (f.kv3ButtonByte & 1) != 0;
        });
    };
    // Stopped must be the mode before any scan command; the steps below then go ready, scanning
    // and back to stopped.
    EXPECT_TRUE(modeIs(sim::SimulatedAccessory::kScanStopped));
    ASSERT_EQ(kernel.KVScanReady(), 1);
    EXPECT_TRUE(modeIs(sim::SimulatedAccessory::kScanReady));
    ASSERT_EQ(kernel.StartScan(), 1);
    EXPECT_TRUE(modeIs(sim::SimulatedAccessory::kScanning));
    ASSERT_EQ(kernel.StopScan(), 1);
    EXPECT_TRUE(modeIs(sim::SimulatedAccessory::kScanStopped));
}

TEST_F(SimulatedAccessoryTest, ATrackingSensorReportsMeasuring) {
    start(TVNSVII::TVN_PNT, 77);
    int32_t state = 0;
    ASSERT_EQ(kernel.GetAccessoryState(&state), 1);
    EXPECT_EQ(state, 4);
    EXPECT_TRUE(linktest::WaitForFrame(kernel, [](const TCKRTDATA& f) { return f.accessoryStatus == 2; }));
}

}  // namespace
