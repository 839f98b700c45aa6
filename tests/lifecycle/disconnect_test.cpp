// The teardown's kernel traffic, with a scripted kernel handed to Initialization through the
// kernel factory; the simulated controller still serves the device-type query and the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "FakeKernel.h"
#include "LifecycleSupport.h"
#include "SimFixture.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "device/KernelFactory.h"
#include "TestAddresses.h"

namespace {

using lifecycletest::IsConnectFailure;
using lifecycletest::PrmFolder;
using lifecycletest::Recorder;
using tck3::Op;
using TVNSVII::CTVNSVIIDevice;
using tvntest::FakeKernel;

// A scripted kernel whose call log outlives it: the facade deletes its kernel in Destroy.
class LoggedKernel final : public FakeKernel {
public:
    explicit LoggedKernel(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
    ~LoggedKernel() override {
        for (const Call& call : calls()) log_->push_back(Describe(call));
    }
    static std::string Describe(const Call& call) {
        const bool withArgument = call.op == Op::OpticalSwitchMode || call.op == Op::LedSetStatus ||
                                  call.op == Op::StartTTLTrigger || call.op == Op::SetQL3Laser;
        return withArgument ? call.name + ' ' + std::to_string(call.intArg(0)) : call.name;
    }

private:
    std::shared_ptr<std::vector<std::string>> log_;
};

std::string Name(Op op) { return tck3::OpName(op); }

// Whether `expected` appears in `log` in this order (other calls may come between).
::testing::AssertionResult InOrder(const std::vector<std::string>& log, const std::vector<std::string>& expected) {
    size_t next = 0;
    for (const std::string& call : log)
        if (next < expected.size() && call == expected[next]) ++next;
    if (next == expected.size()) return ::testing::AssertionSuccess();
    std::string all;
    for (const std::string& call : log) all += call + ", ";
    return ::testing::AssertionFailure() << "missing " << expected[next] << " in: " << all;
}

bool Contains(const std::vector<std::string>& log, const std::string& call) {
    return std::find(log.begin(), log.end(), call) != log.end();
}

class ScriptedKernelConnect : public ::testing::Test {
protected:
    // The controller on `address`; the kernel made by the factory is scripted by `script`.
    void Start(const std::string& address, std::function<void(FakeKernel&)> script = {},
               const std::string& features = "") {
        sim::SimulatedController::Options options;
        options.address = address;
        options.ftpPort = 0;
        sim_ = std::make_unique<simtest::SimFixture>(options);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        folder_.WriteSettings(sim_->controller().ftpPort(), "", features);
        factory_ = std::make_unique<TVNSVII::ScopedKernelFactory>([this, script] {
            // The files come first: the kernel object is made after the fetch.
            filesBeforeKernel_ = folder_.Has("ralvoon.ini") && folder_.Has("12345.prm");
            auto kernel = std::make_unique<LoggedKernel>(log_);
            kernel->setResult(Op::StartIndexSearch, 0);
            if (script) script(*kernel);
            return kernel;
        });
    }
    // Connects, waits for the one failure record and disconnects; the record's code. The
    // scripted kernel never finishes an index search, so tests that only look at the link and
    // the teardown make the connect task end early with a refused index search (357).
    int32_t ConnectAndFail(const wchar_t* ip, int expectedReturn) {
        EXPECT_EQ(device_.Connect(folder_.wide().c_str(), 0, &Recorder::Callback, &recorder_, ip), expectedReturn);
        EXPECT_TRUE(recorder_.WaitFor(1));
        device_.DisConnect();
        const auto records = recorder_.Records();
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? -1 : records[0].result;
    }

    PrmFolder folder_;
    std::unique_ptr<simtest::SimFixture> sim_;
    std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<TVNSVII::ScopedKernelFactory> factory_;
    bool filesBeforeKernel_ = false;
    CTVNSVIIDevice device_;
    Recorder recorder_;
};

TEST_F(ScriptedKernelConnect, OpensTheLinkThenDisconnectsInOrder) {
    Start(tvntest::addresses::kDisconnect[0].text);
    EXPECT_EQ(ConnectAndFail(tvntest::addresses::kDisconnect[0].wide().c_str(), TVNSVII::TVN_OK), 357);
    EXPECT_TRUE(filesBeforeKernel_);
    EXPECT_TRUE(InOrder(*log_, {"OpenLink", Name(Op::SetLinkTimeout), Name(Op::GetFirstFirmwareVersion),
                                Name(Op::GetSecondFirmwareVersion), Name(Op::Ping), Name(Op::GetAccessoryModel),
                                Name(Op::StartRTDataTransmission), Name(Op::OpticalSwitchMode) + " 1",
                                // the teardown
                                Name(Op::OpticalSwitchMode) + " 4", Name(Op::StopRTDataTransmission),
                                Name(Op::StartTTLTrigger) + " 0", Name(Op::LedSetStatus) + " 2",
                                Name(Op::SwitchToIdle), Name(Op::PowerOff), Name(Op::SetQL3Laser) + " 0",
                                Name(Op::EndSession), "Close_ComPort", "ReleaseLink"}));
    for (const char* fetched : {"ralvoon.ini", "12345.prm", "12345_2.prm", "ORB_file", "UptimeLog"})
        EXPECT_FALSE(folder_.Has(fetched)) << fetched;
}

TEST_F(ScriptedKernelConnect, HoldPositionAfterDisconnectLeavesTheMotorsOn) {
    Start(tvntest::addresses::kDisconnect[1].text, {}, "\"Hold Position After Disconnect\": true");
    EXPECT_EQ(ConnectAndFail(tvntest::addresses::kDisconnect[1].wide().c_str(), TVNSVII::TVN_OK), 357);
    EXPECT_TRUE(InOrder(*log_, {Name(Op::StopRTDataTransmission), Name(Op::SetQL3Laser) + " 0", "Close_ComPort"}));
    // The connect task powers the head itself; only the teardown (from mode 4 on) is checked.
    const auto teardown = std::find(log_->begin(), log_->end(), Name(Op::OpticalSwitchMode) + " 4");
    ASSERT_NE(teardown, log_->end());
    const std::vector<std::string> afterwards(teardown, log_->end());
    EXPECT_FALSE(Contains(afterwards, Name(Op::SwitchToIdle)));
    EXPECT_FALSE(Contains(afterwards, Name(Op::PowerOff)));
    EXPECT_FALSE(Contains(afterwards, Name(Op::LedSetStatus) + " 2"));
}

TEST_F(ScriptedKernelConnect, ARefusedOpticalSwitchIsTriedThreeTimesAndDoesNotFail) {
    Start(tvntest::addresses::kDisconnect[7].text, [](FakeKernel& k) { k.setResult(Op::OpticalSwitchMode, 0); });
    EXPECT_EQ(ConnectAndFail(tvntest::addresses::kDisconnect[7].wide().c_str(), TVNSVII::TVN_OK), 357);
    // The connect's switch; the teardown's abort switches back to normal again, three tries too.
    const auto teardown = std::find(log_->begin(), log_->end(), Name(Op::OpticalSwitchMode) + " 4");
    EXPECT_EQ(std::count(log_->begin(), teardown, Name(Op::OpticalSwitchMode) + " 1"), 3);
}

struct LinkFailure {
    const char* address;
    std::function<void(FakeKernel&)> script;
    int32_t code;
    bool linkWasOpen;  // the teardown closes an open link
};

// Named by its address in test listings instead of a dump of its bytes.
void PrintTo(const LinkFailure& c, std::ostream* os) { *os << c.address; }

class KernelLinkFailure : public ScriptedKernelConnect, public ::testing::WithParamInterface<LinkFailure> {};

TEST_P(KernelLinkFailure, FailsWithItsCodeAndClosesWhatWasOpened) {
    const LinkFailure& c = GetParam();
    Start(c.address, c.script);
    const std::wstring ip(c.address, c.address + std::strlen(c.address));
    EXPECT_EQ(ConnectAndFail(ip.c_str(), c.code), c.code);
    EXPECT_TRUE(Contains(*log_, "Close_ComPort"));
    EXPECT_EQ(Contains(*log_, Name(Op::StopRTDataTransmission)), c.linkWasOpen);
    EXPECT_EQ(Contains(*log_, Name(Op::EndSession)), c.linkWasOpen);
    // The settings file of the controller stays when the link never opened.
    EXPECT_EQ(folder_.Has("ralvoon.ini"), !c.linkWasOpen);
    EXPECT_FALSE(folder_.Has("12345.prm"));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KernelLinkFailure,
    ::testing::Values(
        LinkFailure{tvntest::addresses::kDisconnect[2].text, [](FakeKernel& k) { k.setLinkMemberResult("OpenLink", 0); }, 355, false},
        LinkFailure{tvntest::addresses::kDisconnect[3].text, [](FakeKernel& k) { k.setResult(Op::SetLinkTimeout, 0); }, 354, true},
        LinkFailure{tvntest::addresses::kDisconnect[4].text, [](FakeKernel& k) { k.setResult(Op::Ping, 0); }, 356, true},
        LinkFailure{tvntest::addresses::kDisconnect[5].text, [](FakeKernel& k) { k.setResult(Op::GetAccessoryModel, 0); }, 357, true},
        LinkFailure{tvntest::addresses::kDisconnect[6].text, [](FakeKernel& k) { k.setResult(Op::StartRTDataTransmission, 0); }, 357, true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(NeverConnected, DisConnectIsHarmlessAndTouchesNoFile) {
    PrmFolder folder;
    for (const char* name : {"ralvoon.ini", "0.prm", "ORB_file"}) folder.Touch(name);
    int kernelsMade = 0;
    TVNSVII::ScopedKernelFactory factory([&] {
        ++kernelsMade;
        return std::unique_ptr<S_SIXDTRACKER>();
    });
    CTVNSVIIDevice device;
    EXPECT_EQ(device.DisConnect(), 0);
    EXPECT_EQ(device.DisConnect(), 0);
    device.Destroy();
    EXPECT_FALSE(device.IsConnected());
    EXPECT_EQ(kernelsMade, 0);
    for (const char* name : {"ralvoon.ini", "0.prm", "ORB_file"}) EXPECT_TRUE(folder.Has(name)) << name;
}

}  // namespace
