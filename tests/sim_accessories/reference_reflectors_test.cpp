// SMRs beside the simulated probe: the beam moved to one and back on the control channel. On
// the SMR the tracker tracks it in its nest and the probe sees no beam; taken off the probe the
// beam breaks first; back on the probe the probe sees it again, its tip where it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../tck3/LinkTestHelpers.h"
#include "PollUntil.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "TestAddresses.h"
#include "sim/SimulatedController.h"
#include "sim/accessories/ProbeGeometry.h"
#include "sim/accessories/ReferenceReflectors.h"
#include "tck3/KernelLog.h"

namespace {

namespace acc = sim::accessories;

TEST(ReferenceReflectors, TakeTheBeamFromTheProbeAndGiveItBack) {
    tck3::SetLogSink([](tck3::LogLevel, const std::string&) {});
    char folder[] = "/tmp/tvn-smr-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    sim::SimulatedController::Options options;
    options.folder = folder;
    options.address = tvntest::addresses::kReferenceReflectors.text;
    options.ftpPort = 0;
    options.deviceTypePort = 0;
    options.noiseSeed = 0;
    options.accessoryModel = TVNSVII::TVN_PROBE;
    options.accessoryId = 4404;
    sim::SimulatedController controller;
    std::string error;
    ASSERT_TRUE(controller.start(options, &error)) << error;
    sim::TrackerSimulator& simulator = controller.simulator();
    S_SIXDTRACKER kernel;
    const auto ip = linktest::AddressBytes(options.address);
    ASSERT_EQ(kernel.OpenLink(ip.data()), 1);
    ASSERT_EQ(kernel.StartRTDataTransmission(), 1);
    ASSERT_EQ(kernel.PowerOn(), 1);
    ASSERT_EQ(kernel.StartIndexSearch(), 1);
    ASSERT_TRUE(tvntest::PollUntil([&] { return simulator.state().indexed; }));
    ASSERT_EQ(kernel.SwitchToTrack(), 1);
    ASSERT_TRUE(tvntest::PollUntil([&] { return simulator.state().locked; }));
    // Off the camera's axis, so that the probe's centroid shows the beam.
    ASSERT_EQ(simulator.accessoryCommand("probe attitude 5 3 0"), "ok");
    const sim::SimState start = simulator.state();
    const auto tip = *start.probeTip;
    const acc::Vec3 hand = acc::TrackerPosition(start.reflector);
    const acc::Vec3 nest{hand[0] + 40.0, hand[1] + 30.0, hand[2] - 20.0};

    const struct {
        const char* line;
        const char* reply;  // "error" for any error
    } commands[] = {
        {"smr add 1 2", "error"},           {"smr add 1 2 3 4", "error"},
        {"target smr 0", "error"},           // none yet
        {"smr noise -1", "error"},          {"target nowhere", "error"},
    };
    for (const auto& c : commands)
        EXPECT_EQ(simulator.accessoryCommand(c.line).rfind(c.reply, 0), 0u) << c.line;
    const std::string at = std::to_string(nest[0]) + " " + std::to_string(nest[1]) + " " + std::to_string(nest[2]);
    ASSERT_EQ(simulator.accessoryCommand("smr add " + at), "ok 0");
    EXPECT_EQ(simulator.accessoryCommand("target smr 1").rfind("error", 0), 0u);

    const uint32_t moved = simulator.state().timeMs;
    ASSERT_EQ(simulator.accessoryCommand("target smr 0"), "ok");
    EXPECT_EQ(simulator.accessoryCommand("target probe").rfind("error", 0), 0u);  // the beam is still moving
    // The break, then the SMR tracked in its nest with the probe in the dark.
    bool broke = false;
    TCKRTDATA f;
    ASSERT_TRUE(linktest::WaitForFrame(
        kernel,
        [&](const TCKRTDATA& x) {
            broke = broke || (x.trackerStatus & 0x1u) == 0;
            return x.timeStamp > moved + acc::ReferenceReflectors::kBreakMs + acc::ReferenceReflectors::kCarryMs + 20;
        },
        &f));
    EXPECT_TRUE(broke);
    EXPECT_EQ(f.probeCamera[1], 0.0f);
    sim::SimState s = simulator.state();
    EXPECT_TRUE(s.locked);
    EXPECT_EQ(s.mode, uint32_t(sim::OpMode::Track));
    const acc::Vec3 beam = acc::TrackerPosition(s.reflector);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(beam[size_t(i)], nest[size_t(i)], 1e-6) << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*s.probeTip)[size_t(i)], tip[size_t(i)], 1e-6) << i;

    // Back: no break, and the probe sees the beam again.
    const uint32_t back = s.timeMs;
    ASSERT_EQ(simulator.accessoryCommand("target probe"), "ok");
    broke = false;
    ASSERT_TRUE(linktest::WaitForFrame(
        kernel,
        [&](const TCKRTDATA& x) {
            broke = broke || (x.trackerStatus & 0x1u) == 0;
            return x.timeStamp > back + acc::ReferenceReflectors::kCarryMs + 20;
        },
        &f));
    EXPECT_FALSE(broke);
    EXPECT_NE(f.probeCamera[1], 0.0f);
    s = simulator.state();
    EXPECT_TRUE(s.locked);
    EXPECT_NEAR(s.reflector.distanceMm, start.reflector.distanceMm, 1e-6);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*s.probeTip)[size_t(i)], tip[size_t(i)], 1e-6) << i;

    kernel.EndSession();
    kernel.Close_ComPort();
    controller.stop();
    std::filesystem::remove_all(folder);
    tck3::SetLogSink(nullptr);
}

}  // namespace
