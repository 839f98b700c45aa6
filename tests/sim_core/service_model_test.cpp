// The simulated controller's service settings through the kernel link on 127.0.24.1: each
// shows in `state`, a refused request changes nothing, and the wireless buffer is settable.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LinkTestHelpers.h"
#include "TestAddresses.h"
#include "sim/ControlClient.h"
#include "tck3/KernelLog.h"

using namespace linktest;

namespace {

// Changes the simulated controller's service settings through the kernel and reads them back from
// the simulator, directly or over the control channel. One test takes each setting through the
// same cycle: accepted once, then refused once with another value, which must leave the first in
// place. The other fills the wireless buffer from the control side and reads it through the kernel
// with different capacities. Both need the link that SetUp opens.
const std::string kAddress = tvntest::addresses::kSimServiceModel.text;

class SimServiceModel : public ::testing::Test {
protected:
    void SetUp() override {
        tck3::SetLogSink([](tck3::LogLevel, const std::string&) {});
        sim::SimConfig config;
        config.address = kAddress;
        // The test connecting a control client asks controlPort() for the port actually in use, so
        // no fixed number is needed.
        config.controlPort = 0;
        sim_ = std::make_unique<sim::TrackerSimulator>(config);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        const auto ip = AddressBytes(kAddress);
        ASSERT_EQ(kernel_.OpenLink(ip.data()), 1);
    }
    void TearDown() override {
        kernel_.EndSession();
        kernel_.Close_ComPort();
        if (sim_) sim_->stop();
        tck3::SetLogSink(nullptr);
    }
    // Reads the simulator object in process, so these checks do not depend on the control
    // channel's text format.
    sim::ControllerServiceState service() const { return sim_->state().service; }

    std::unique_ptr<sim::TrackerSimulator> sim_;
    S_SIXDTRACKER kernel_;
};

// Compares the floats exactly, since a setting has to arrive unchanged.
bool SameBlock(const TVNSVII::PIDBLK& a, const TVNSVII::PIDBLK& b) {
    return a.kp == b.kp && a.ki == b.ki && a.kd == b.kd && a.kf == b.kf && a.limitKp == b.limitKp &&
           a.limitRange == b.limitRange;
}

TEST_F(SimServiceModel, EachSettingShowsInStateAndARefusalKeepsIt) {
    const TVNSVII::PIDBLK first[2] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    const TVNSVII::PIDBLK second[2] = {{0.5f, 0, 0, 0, 0, 0}, {0.25f, 0, 0, 0, 0, 0}};
    struct Case {
        const char* op;
        // The flag picks the value to send. The first must differ from the start-up setting, which
        // is why SwitchOnOff sends off for true.
        std::function<int(S_SIXDTRACKER&, bool)> apply;  // true: the first value, false: another
        std::function<bool(const sim::ControllerServiceState&)> showsFirst;
    };
    const Case cases[] = {
        {"SetGainParams",
         [](S_SIXDTRACKER& k, bool a) { return k.SetGainParams(a ? TVNSVII::F_VECTOR3{{0.9f, 1.1f, 1.2f}} : TVNSVII::F_VECTOR3{{2, 2, 2}}); },
         [](const auto& s) { return s.gains.v[0] == 0.9f && s.gains.v[1] == 1.1f && s.gains.v[2] == 1.2f; }},
        {"SetServoLoopParams", [&](S_SIXDTRACKER& k, bool a) { return k.SetServoLoopParams(3, a ? first : second, 2); },
         [&](const auto& s) {
             // Looks the block up with find() because the state is const, and a missing index then
             // gives false instead of an exception.
             const auto it = s.servoBlocks.find(3);
             return it != s.servoBlocks.end() && it->second.size() == 2 && SameBlock(it->second[0], first[0]) &&
                    SameBlock(it->second[1], first[1]);
         }},
        {"startDataLog", [](S_SIXDTRACKER& k, bool a) { return a ? k.startDataLog(true, 40) : k.startDataLog(false, 0); },
         [](const auto& s) { return s.kernelLog && s.kernelLogIntervalMs == 40; }},
        {"setDataDumpFreq", [](S_SIXDTRACKER& k, bool a) { return k.setDataDumpFreq(a ? 250.0f : 10.0f); },
         [](const auto& s) { return s.dumpFrequency == 250.0f; }},
        {"SetDataForMonitoring", [](S_SIXDTRACKER& k, bool a) { return k.setDataForMonitoring(a); },
         [](const auto& s) { return s.monitoring; }},
        {"SwitchOnOff", [](S_SIXDTRACKER& k, bool a) { return k.SwitchOnOff(!a); },
         [](const auto& s) { return !s.servoOn; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // If the setting already showed the first value, the check after the accepted request
        // would prove nothing.
        EXPECT_FALSE(c.showsFirst(service()));
        ASSERT_EQ(c.apply(kernel_, true), 1);
        EXPECT_TRUE(c.showsFirst(service()));
        // Refuses one request of this operation. The next line uses it up, so later calls are
        // answered normally.
        sim_->refuseOperation(tck3::OpFromName(c.op), 1);
        EXPECT_EQ(c.apply(kernel_, false), 0);
        EXPECT_TRUE(c.showsFirst(service()));
    }
    // The kernel's own monitoring flag follows only what the controller took.
    EXPECT_TRUE(kernel_.getDataForMonitoring());
    TVNSVII::F_VECTOR3 gains;
    ASSERT_EQ(kernel_.GetGainParams(gains), 1);
    // The refused gains were all 2, so reading 1.1 back through the link shows the accepted set
    // survived.
    EXPECT_EQ(gains.v[1], 1.1f);
    EXPECT_TRUE(service().servoBlocks.count(3) == 1 && service().servoBlocks.size() == 1);
}

TEST_F(SimServiceModel, WirelessBufferIsSetOnTheControlChannelAndReadWithinTheCapacity) {
    sim::ControlClient control;
    ASSERT_TRUE(control.connect(kAddress, sim_->controlPort())) << control.lastError();
    // A zero byte in the middle and 0xff at the end would expose code that treats the buffer as
    // text or cuts it at a terminator.
    const std::vector<uint8_t> bytes = {0x01, 0xab, 0x00, 0x7f, 0xff};
    ASSERT_TRUE(control.setWirelessBuffer(bytes)) << control.lastError();

    char buffer[64];
    // On the way in this is the buffer's capacity, on return the number of bytes written. It has
    // to be set again before each call.
    int32_t length = sizeof buffer;
    ASSERT_EQ(kernel_.RetriveXbeeBuffer(buffer, length), 1);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), bytes);
    length = 3;
    ASSERT_EQ(kernel_.RetriveXbeeBuffer(buffer, length), 1);
    // A capacity of 3 gives the first three of the five bytes, and the earlier full read has not
    // emptied the buffer.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3));

    // The state line carries the buffer and the servo blocks whole.
    const TVNSVII::PIDBLK blocks[2] = {{1.5f, -2.25f, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 0.125f}};
    ASSERT_EQ(kernel_.SetServoLoopParams(11, blocks, 2), 1);
    const auto state = control.state();
    ASSERT_TRUE(state) << control.lastError();
    EXPECT_EQ(state->service.wirelessBuffer, bytes);
    // Asserted first because at(11) would throw if the index were missing.
    ASSERT_EQ(state->service.servoBlocks.count(11), 1u);
    EXPECT_TRUE(SameBlock(state->service.servoBlocks.at(11)[0], blocks[0]));
    EXPECT_TRUE(SameBlock(state->service.servoBlocks.at(11)[1], blocks[1]));

    // "g" is not a hexadecimal digit, so the whole command is refused.
    EXPECT_FALSE(control.command("wireless 0g")->rfind("ok", 0) == 0);
    // 1025 bytes are too many, yet the empty buffer below is accepted and clears what was stored.
    EXPECT_FALSE(control.setWirelessBuffer(std::vector<uint8_t>(1025, 1)));
    ASSERT_TRUE(control.setWirelessBuffer({}));
    length = sizeof buffer;
    ASSERT_EQ(kernel_.RetriveXbeeBuffer(buffer, length), 1);
    EXPECT_EQ(length, 0);
}

}  // namespace
