// The tracker going away after the connection (stalled, cut off, sending garbage) and during
// the connect sequence: one failure record, a facade that says so, and a clean reconnection.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "LifecycleSupport.h"
#include "PollUntil.h"
#include "SimFixture.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TestAddresses.h"
#include "sim/ControlClient.h"
#include "sim/TrackerSimulator.h"

namespace {

using lifecycletest::IsConnectFailure;
using lifecycletest::IsConnectSuccess;
using lifecycletest::PrmFolder;
using lifecycletest::Recorder;
using TVNSVII::CTVNSVIIDevice;
using tvntest::TestAddress;

constexpr uint32_t kNoAccessory = 320;

class LinkLossTest : public ::testing::Test {
protected:
    void StartSim(const TestAddress& address, simtest::AccessoryWait wait = simtest::AccessoryWait::Skipped) {
        address_ = address;
        sim::SimulatedController::Options options;
        options.address = address.text;
        options.ftpPort = 0;
        sim_ = std::make_unique<simtest::SimFixture>(options, wait);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        folder_.WriteSettings(sim_->controller().ftpPort());
    }
    int Connect() {
        return device_.Connect(folder_.wide().c_str(), 0, &Recorder::Callback, &recorder_, address_.wide().c_str());
    }
    // Connects and waits for the success record.
    void ConnectAndWait() {
        const size_t before = recorder_.Count();
        ASSERT_EQ(Connect(), TVNSVII::TVN_OK);
        ASSERT_TRUE(recorder_.WaitFor(before + 1));
        ASSERT_TRUE(IsConnectSuccess(recorder_.Records().back(), kNoAccessory)) << recorder_.Records().back().result;
        ASSERT_TRUE(device_.IsConnected());
    }
    bool Control(const std::string& line) {
        sim::ControlClient client;
        if (!client.connect(address_.text, sim_->controller().controlPort())) return false;
        const auto reply = client.command(line);
        return reply && *reply == "ok";
    }
    void TearDown() override { device_.DisConnect(); }

    TestAddress address_{""};
    PrmFolder folder_;
    std::unique_ptr<simtest::SimFixture> sim_;
    CTVNSVIIDevice device_;
    Recorder recorder_;
};

struct Fault {
    const char* name;
    TestAddress address;
    const char* inject;   // on the control channel
    const char* recover;  // on the control channel before reconnecting, or null
};

class AfterConnecting : public LinkLossTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(AfterConnecting, ReportsOnceFailsAtOnceAndReconnects) {
    const Fault& fault = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartSim(fault.address));
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ASSERT_TRUE(Control(fault.inject));

    ASSERT_TRUE(recorder_.WaitFor(2));
    EXPECT_TRUE(IsConnectFailure(recorder_.Records()[1], TVNSVII::TVN_ERR_CANNOT_CONNECT))
        << recorder_.Records()[1].result;
    EXPECT_FALSE(device_.IsConnected());
    TVNSVII::REALTIME_INFO record{};
    EXPECT_EQ(device_.getRTData(record), TVNSVII::TVN_ERR_DEVICE_NOT_DETECTED);
    EXPECT_NE(device_.Home(0), TVNSVII::TVN_OK);
    EXPECT_NE(device_.SwitchToTrack(), TVNSVII::TVN_OK);
    EXPECT_EQ(recorder_.Count(), 2u);

    EXPECT_EQ(device_.DisConnect(), 0);
    EXPECT_EQ(recorder_.Count(), 2u);
    if (fault.recover) {
        ASSERT_TRUE(Control(fault.recover));
    }
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    EXPECT_EQ(recorder_.Count(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Faults, AfterConnecting,
                         ::testing::Values(Fault{"Stall", tvntest::addresses::kLossStall, "link stall", "link resume"},
                                           Fault{"Drop", tvntest::addresses::kLossDrop, "link drop", nullptr},
                                           Fault{"Garbage", tvntest::addresses::kLossGarbage, "link garbage", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Connect straight after the loss, without DisConnect, ends what the lost connection left.
TEST_F(LinkLossTest, ConnectAfterALossWithoutDisConnectReconnects) {
    ASSERT_NO_FATAL_FAILURE(StartSim(tvntest::addresses::kLossReconnect));
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ASSERT_TRUE(Control("link drop"));
    ASSERT_TRUE(recorder_.WaitFor(2));
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
}

// The link dropped at points of the connect sequence (which here sits out the real accessory
// wait, so that the later points fall inside it): one failure record, never a success.
class DuringTheSequence : public LinkLossTest, public ::testing::WithParamInterface<int> {};

TEST_P(DuringTheSequence, EndsInOneFailureRecord) {
    struct Point {
        const char* operation;  // the drop follows the controller's first answer to it
    };
    static const Point points[] = {{"PowerOn"}, {"StartIndexSearch"}, {"MoveAbsolute"}, {"GetAccessoryState"}};
    const int index = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartSim(tvntest::addresses::kConnectDrop[index], simtest::AccessoryWait::Real));
    ASSERT_EQ(Connect(), TVNSVII::TVN_OK);
    const std::string prefix = std::string(points[index].operation) + " ";
    ASSERT_TRUE(tvntest::PollUntil([&] {
        for (const std::string& line : sim_->simulator().operationLog())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }));
    sim_->simulator().dropLinks();
    ASSERT_TRUE(recorder_.WaitFor(1));
    device_.DisConnect();  // waits for the monitor: nothing can follow
    const auto records = recorder_.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(IsConnectFailure(records[0], TVNSVII::TVN_ERR_CANNOT_CONNECT)) << records[0].result;
    EXPECT_FALSE(device_.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Points, DuringTheSequence, ::testing::Range(0, 4));

}  // namespace
