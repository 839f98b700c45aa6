/*
 * Tests the simulated controller as a whole: FTP files, device-type replies, the control channel
 * and the kernel link, all on one loopback address. One test asks every service in turn and checks
 * that they agree on the serial and the trend. The others check that the FTP server can be stopped
 * alone, that stop() releases the ports, and that a failed start leaves nothing behind. Each test
 * uses an address of its own, because the device-type port is a constant.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FtpFetch.h"
#include "SimFixture.h"
#include "UdpQuery.h"
#include "sim/ControlClient.h"
#include "sim/ControllerFiles.h"
#include "sim/SimulatedController.h"
#include "tck3/SixdTracker.h"

namespace {

namespace fs = std::filesystem;
using simtest::FtpFetch;
using simtest::ReadFile;

class SimulatedControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/simsvc-controller-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Sets only the FTP port to 0, for any free one; the device-type port keeps its default, so
    // tests that run together need different addresses.
    sim::SimulatedController::Options options(const char* address) const {
        sim::SimulatedController::Options o;
        o.address = address;
        o.folder = folder_ / "controller";
        o.ftpPort = 0;
        o.serial = 4711;
        o.deviceType = 110;
        return o;
    }

    fs::path folder_;
};

TEST_F(SimulatedControllerTest, ServesFilesDeviceTypeAndTrackerOnOneAddress) {
    constexpr const char* kAddress = "127.0.0.82";
    auto o = options(kAddress);
    o.folder.clear();  // the fixture's own temporary folder
    simtest::SimFixture fixture(o);
    std::string error;
    ASSERT_TRUE(fixture.start(&error)) << error;
    sim::SimulatedController& controller = fixture.controller();

    simtest::UdpPeer peer;
    const auto query = sim::DeviceTypeQuery();
    ASSERT_TRUE(peer.send(kAddress, sim::kDeviceTypePort, {query.begin(), query.end()}));
    const auto reply = peer.receive(10000);
    EXPECT_EQ(sim::ParseDeviceTypeReply(reply.data(), reply.size()), 110u);

    const fs::path files = fixture.folder();
    for (const char* name : {"ralvoon.ini", "4711.prm", "4711_2.prm", "ram/ORB_file", "sdc/UptimeLog"}) {
        // The options set no password, so the account has the default one.
        const auto fetched = FtpFetch(kAddress, controller.ftpPort(), "root", sim::kDefaultFtpPassword, name);
        EXPECT_EQ(fetched.curlExit, 0) << name;
        EXPECT_EQ(fetched.body, ReadFile(files / name)) << name;
    }

    sim::ControlClient control;
    ASSERT_TRUE(control.connect(kAddress, controller.controlPort())) << control.lastError();
    const auto state = control.state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->serial, 4711u);
    // No rate was set in the options, so this is the default.
    EXPECT_EQ(state->rateHz, 1000u);

    // The kernel link on the same address announces the trend file that FTP serves.
    S_SIXDTRACKER kernel;
    // The link takes the address as numbers, so the first four must be kept equal to kAddress by
    // hand.
    const unsigned char ip[5] = {127, 0, 0, 82, 0};
    ASSERT_EQ(kernel.OpenLink(ip), 1);
    int32_t serial = 0;
    EXPECT_EQ(kernel.GetSerialNumber(serial), 1);
    EXPECT_EQ(serial, 4711);
    TVNSVII::I_VECTOR2 trend;
    EXPECT_EQ(kernel.RetrieveOpticalRefMapQuery(trend), 1);
    // The announced counts are checked against the constants that the trend file is also tested
    // with, so a client can trust them when it reads the file.
    EXPECT_EQ(trend.v[0], sim::kNominalOrbTrend.groups);
    EXPECT_EQ(trend.v[1], sim::kNominalOrbTrend.records);
    kernel.Close_ComPort();
}

TEST_F(SimulatedControllerTest, ControlChannelStopsTheFtpServerAndStopEndsEverything) {
    constexpr const char* kAddress = "127.0.0.83";
    sim::SimulatedController controller;
    std::string error;
    ASSERT_TRUE(controller.start(options(kAddress), &error)) << error;
    // Pid and port are noted while the server runs, since they are needed to show later that it is
    // gone.
    const pid_t ftpServer = controller.ftp().pid();
    const uint16_t ftpPort = controller.ftpPort();

    sim::ControlClient control;
    ASSERT_TRUE(control.connect(kAddress, controller.controlPort())) << control.lastError();
    ASSERT_TRUE(control.stopFtp()) << control.lastError();
    EXPECT_FALSE(controller.ftpRunning());
    // Signal 0 still succeeds on a zombie, so a failure here means that the FTP process was reaped
    // too.
    EXPECT_NE(::kill(ftpServer, 0), 0);
    EXPECT_NE(FtpFetch(kAddress, ftpPort, "root", sim::kDefaultFtpPassword, "ralvoon.ini").curlExit, 0);
    // The rest of the controller keeps serving.
    EXPECT_TRUE(control.state());

    controller.stop();
    EXPECT_FALSE(controller.running());
    // A second stop must do no harm.
    controller.stop();
    // Every port is free again: a new controller takes the same address.
    sim::SimulatedController again;
    // Needs the constant device-type port again, so it would fail if the first controller still
    // held it.
    ASSERT_TRUE(again.start(options(kAddress), &error)) << error;
}

TEST_F(SimulatedControllerTest, AFailedStartLeavesNothingRunning) {
    constexpr const char* kAddress = "127.0.0.84";
    // Someone else holds the device-type port on this address.
    const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(sim::kDeviceTypePort);
    ::inet_pton(AF_INET, kAddress, &at.sin_addr);
    // The port must be taken before the controller starts, or there would be no conflict to
    // report.
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);

    sim::SimulatedController controller;
    std::string error;
    EXPECT_FALSE(controller.start(options(kAddress), &error));
    // The message must name the device-type port, so that a user can see which service was
    // blocked.
    EXPECT_NE(error.find("40975"), std::string::npos) << error;
    EXPECT_FALSE(controller.running());
    // Whether or not the FTP server had come up before the conflict, no process may remain.
    EXPECT_EQ(controller.ftp().pid(), -1);
    ::close(blocker);

    // The same object must be able to start after its failure, once the blocker has released the
    // port.
    ASSERT_TRUE(controller.start(options(kAddress), &error)) << error;
}

}  // namespace
