// The simulator's controller captures, measurement noise and trigger generator, through the
// kernel link on 127.0.12.10.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "LinkTestHelpers.h"
#include "sim/ControlClient.h"
#include "tck3/KernelLog.h"

using namespace linktest;

namespace {

// Drives a simulated tracker into tracking mode over the kernel link, then checks timed captures,
// measurement noise and trigger counting. Start() does the whole bring-up, and its seed decides
// whether readings carry noise. A capture is created, given a rate, channels and a record count,
// then started, and its records are read once its state reaches 3. The noise and trigger checks
// work on streamed frames instead.
constexpr const char* kAddress = "127.0.12.10";

class SimCaptures : public ::testing::Test {
protected:
    void Start(uint32_t seed) {
        tck3::SetLogSink([](tck3::LogLevel, const std::string&) {});
        config.address = kAddress;
        config.noiseSeed = seed;
        config.controlPort = 0;
        sim = std::make_unique<sim::TrackerSimulator>(config);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        const auto ip = AddressBytes(kAddress);
        ASSERT_EQ(kernel.OpenLink(ip.data()), 1);
        ASSERT_EQ(kernel.PowerOff(), 1);
        ASSERT_EQ(kernel.PowerOn(), 1);
        ASSERT_EQ(kernel.StartRTDataTransmission(), 1);
        ASSERT_EQ(kernel.StartIndexSearch(), 1);
        // The index search runs on after its command returns. Mode 1 marks its end, and only then
        // is tracking requested; mode 2 confirms it.
        ASSERT_TRUE(WaitForFrame(kernel, [](const TCKRTDATA& f) { return f.operationMode == 1; }));
        ASSERT_EQ(kernel.SwitchToTrack(), 1);
        ASSERT_TRUE(WaitForFrame(kernel, [](const TCKRTDATA& f) { return f.operationMode == 2; }));
    }
    void TearDown() override {
        kernel.EndSession();
        kernel.Close_ComPort();
        if (sim) sim->stop();
        tck3::SetLogSink(nullptr);
    }
    // Presets the state to 99, so a status call that fills nothing in leaves 99. The capture test
    // uses this to recognise a deleted task.
    SIMTASK Status(uint32_t task) {
        SIMTASK s;
        s.state = 99;
        kernel.GetSimManager()->GetSimTaskStatus(task, &s);
        return s;
    }

    sim::SimConfig config;
    std::unique_ptr<sim::TrackerSimulator> sim;
    S_SIXDTRACKER kernel;
};

TEST_F(SimCaptures, LatchesAtTheRateAndHandsOutWithinTheCapacity) {
    Start(0);
    SIMMGRLEVEL0& m = *kernel.GetSimManager();
    uint32_t task = 0;
    ASSERT_EQ(m.Init(), 1);
    ASSERT_EQ(m.CreateSimTask(&task), 1);
    EXPECT_EQ(Status(task).state, 0u);
    EXPECT_EQ(m.SelectTrigEvent(task, 1, 100), 0);  // only the rate event
    EXPECT_EQ(m.SelectTrigEvent(task, 2, 1501), 0);
    ASSERT_EQ(m.SelectTrigEvent(task, 2, 100), 1);
    EXPECT_EQ(m.SelectStoreChannel(task, TVNSVII::TCKDATAMASK{0x800, 0}), 0);  // not a controller field
    // Four channels make a record of four 32-bit words, 16 bytes. Five records therefore fill the
    // 20-word array exactly.
    ASSERT_EQ(m.SelectStoreChannel(task, TVNSVII::TCKDATAMASK{0x1 | 0x2 | 0x8 | 0x40, 0}), 1);
    ASSERT_EQ(m.SetNumDataRecordTobeLatched(task, 5), 1);
    uint32_t words[20] = {};
    EXPECT_EQ(m.RetrieveStoredRecord(task, words, sizeof words), 0);  // nothing stored yet
    ASSERT_EQ(m.StartSimTask(task), 1);
    ASSERT_TRUE(PollUntil([&] { return Status(task).state == 3; }));
    uint32_t size = 0;
    ASSERT_EQ(m.ReportStoredRecordSize(task, &size), 1);
    EXPECT_EQ(size, 5u);

    // A capacity of two and a half records gives two.
    ASSERT_EQ(m.RetrieveStoredRecord(task, words, 10 * 4), 1);
    // 40 bytes hold two whole records of 16 bytes, and the remaining 8 are not used. Word 8 would
    // begin the third record, so it keeps its initial zero.
    EXPECT_EQ(words[8], 0u);
    // Word 0 counts samples: at 1000 samples per second, 100 records per second are 10 samples
    // apart.
    EXPECT_EQ(words[4] - words[0], 10u);  // 100 records per second
    EXPECT_EQ(words[1], 2u);              // tracking
    float distance;
    // The distance travels as raw float bits in an integer word, so the bits are copied, not
    // converted.
    std::memcpy(&distance, &words[3], sizeof distance);
    EXPECT_NEAR(distance, config.homeNest.distanceMm, 1e-3);
    ASSERT_EQ(m.RetrieveStoredRecord(task, words, sizeof words), 1);
    // Word 16 begins the fifth record, four intervals of 10 after the first. Finding it here also
    // shows that the earlier short read removed nothing.
    EXPECT_EQ(words[16] - words[0], 40u);
    ASSERT_EQ(m.DeleteSimTask(task), 1);
    EXPECT_EQ(Status(task).state, 99u);
}

TEST_F(SimCaptures, NoiseFollowsTheSeedAndTriggersFollowTheGenerator) {
    Start(5);
    ASSERT_EQ(kernel.StartTTLTrigger(1), 1);
    TCKRTDATA first;
    ASSERT_TRUE(WaitForFrame(kernel, [](const TCKRTDATA&) { return true; }, &first));
    // The count is compared with this starting value, so the test does not depend on the counter
    // beginning at zero.
    const uint16_t before = first.trackerTriggerCounter;
    sim->startTriggers(4, 20);
    ASSERT_TRUE(WaitForFrame(kernel, [&](const TCKRTDATA& f) { return f.trackerTriggerCounter == before + 4; }));
    // Noise moves the raw readings from sample to sample; without it they stay put.
    std::vector<float> readings;
    // The predicate doubles as a collector: it stores a reading from each frame and ends the wait
    // at the twentieth.
    ASSERT_TRUE(WaitForFrame(kernel, [&](const TCKRTDATA& f) {
        readings.push_back(f.admRaw[3]);
        return readings.size() >= 20;
    }));
    double spread = 0;
    for (float r : readings) spread = std::max(spread, std::fabs(static_cast<double>(r) - readings[0]));
    EXPECT_GT(spread, 1e-4);
    sim->setNoiseSeed(0);
    readings.clear();
    ASSERT_TRUE(WaitForFrame(kernel, [&](const TCKRTDATA& f) {
        readings.push_back(f.admRaw[3]);
        return readings.size() >= 40;
    }));
    // Frames already on their way when the noise was switched off may still carry it. The first 30
    // readings are left out for that reason.
    EXPECT_EQ(readings[39], readings[30]);
}

}  // namespace
