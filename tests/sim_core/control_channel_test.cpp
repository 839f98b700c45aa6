// The control channel of an in-process simulator on 127.0.0.60.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "sim/ControlClient.h"
#include "sim/TrackerSimulator.h"

namespace {

// Talks to an in-process simulator through its text control channel and checks replies, reported
// state and hooks. SetUp starts the simulator and connects one client, which the fixture tests
// share with a second client where needed. Commands change the simulated world, and a later
// state() call reads it back. No kernel is linked here, so whatever happens comes from the control
// client.
constexpr const char* kAddress = "127.0.0.60";

struct ControlChannelTest : ::testing::Test {
    void SetUp() override {
        config.address = kAddress;
        config.serial = 777;
        config.onStopFtp = [this] { ftpStops++; };
        simulator = std::make_unique<sim::TrackerSimulator>(config);
        std::string error;
        ASSERT_TRUE(simulator->start(&error)) << error;
        // The client connects without naming a port, so the simulator has to be on the default
        // one.
        ASSERT_EQ(simulator->controlPort(), sim::kControlPort);
        ASSERT_TRUE(client.connect(kAddress)) << client.lastError();
    }
    sim::SimConfig config;
    // Atomic because the hook need not run on the test's thread. Declared before the simulator, it
    // is destroyed after it, so the hook's counter outlives the simulator.
    std::atomic<int> ftpStops{0};
    std::unique_ptr<sim::TrackerSimulator> simulator;
    sim::ControlClient client;
};

}  // namespace

TEST_F(ControlChannelTest, StateReportsTheWorld) {
    ASSERT_TRUE(client.placeReflector({12.5, -3.25, 4321.0}));
    ASSERT_TRUE(client.breakBeam());
    const auto s = client.state();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->serial, 777u);
    EXPECT_EQ(s->rateHz, 1000u);
    EXPECT_DOUBLE_EQ(s->reflector.azimuthDeg, 12.5);
    EXPECT_DOUBLE_EQ(s->reflector.elevationDeg, -3.25);
    EXPECT_DOUBLE_EQ(s->reflector.distanceMm, 4321.0);
    EXPECT_TRUE(s->beamBroken);
    EXPECT_FALSE(s->powered);
    ASSERT_TRUE(client.restoreBeam());
    ASSERT_TRUE(client.reflectorHome());
    const auto home = client.state();
    ASSERT_TRUE(home.has_value());
    EXPECT_FALSE(home->beamBroken);
    EXPECT_DOUBLE_EQ(home->reflector.distanceMm, config.homeNest.distanceMm);
}

TEST_F(ControlChannelTest, MovedReflectorArrivesOverTime) {
    ASSERT_TRUE(client.moveReflector({10.0, 0.0, 1000.0}, 200));
    std::optional<sim::SimState> s;
    for (int i = 0; i < 5000; ++i) {
        s = client.state();
        ASSERT_TRUE(s.has_value());
        // An exact comparison works because a finished move ends on the target value itself. If it
        // never arrives, the loop gives up after 5000 tries and the check below fails.
        if (s->reflector.azimuthDeg == 10.0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_DOUBLE_EQ(s->reflector.azimuthDeg, 10.0);
    // A 200 ms move at 1000 samples per second takes 200 samples. A reflector that jumped straight
    // to its target would be seen with fewer.
    EXPECT_GE(s->samples, 200u);
}

TEST_F(ControlChannelTest, CommandsAreCheckedAndHooksRun) {
    // Covers empty and unknown commands, missing or non-numeric arguments, negative counts and an
    // offset out of range. The two-face command needs six numbers: five are refused, and so is a
    // sixth that is not a number.
    const char* bad[] = {"", "fly away", "reflector place 1 2", "reflector place a b c", "refuse NoSuchOp 1",
                         "refuse Ping -1", "beam", "link sideways", "ftp start", "reflector move 1 2 3 -5",
                         "adm offset", "adm offset 1e9", "twoface 1 2 3 4 5", "twoface 1 2 3 4 5 x"};
    for (const char* line : bad) {
        const auto reply = client.command(line);
        ASSERT_TRUE(reply.has_value()) << line;
        // rfind with position 0 can match only at the start of the reply, which makes this a
        // prefix test.
        EXPECT_EQ(reply->rfind("error", 0), 0u) << line << " -> " << *reply;
    }
    EXPECT_TRUE(client.setAdmOffset(0.5));
    EXPECT_TRUE(client.setTwoFaceErrors({0.001, 0.01, -0.01, 0.002, 0.003, 0.1}));
    EXPECT_TRUE(client.stopFtp());
    // The count is read right after the reply, so the hook must have run by then. The refused "ftp
    // start" must not have counted.
    EXPECT_EQ(ftpStops.load(), 1);
    EXPECT_TRUE(client.refuse("Ping", 3));
    EXPECT_TRUE(client.pulseTrigger());
    EXPECT_TRUE(client.stallLink());
    EXPECT_TRUE(client.state()->linkStalled);
    EXPECT_TRUE(client.resumeLink());
    EXPECT_TRUE(client.dropLink());
    const auto log = client.operationLog();
    ASSERT_TRUE(log.has_value());
    // Commands on the control channel do not enter the operation log, so it stays empty without a
    // kernel.
    EXPECT_TRUE(log->empty());
    EXPECT_TRUE(client.clearLog());
}

TEST_F(ControlChannelTest, OverlongLineClosesOnlyThatClient) {
    sim::ControlClient other;
    ASSERT_TRUE(other.connect(kAddress));
    const auto reply = other.command(std::string(10000, 'x'));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, "error line too long");
    // The fixture's own client must still get answers after the other one sent its 10000
    // characters.
    EXPECT_TRUE(client.state().has_value());
}

TEST(ControlChannel, ClientFailsWithinBoundWithoutSimulator) {
    sim::ControlClient c;
    EXPECT_FALSE(c.connect("127.0.0.61", sim::kControlPort, 500));
    EXPECT_FALSE(c.state().has_value());
}
