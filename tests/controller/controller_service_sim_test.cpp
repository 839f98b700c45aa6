// The controller's diagnosis and hardware members on a facade connected to the simulated
// tracker. The test thread's own sleeps (the members' retry pauses) pass at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FacadeSupport.h"
#include "ScriptedUi.h"
#include "SkippingClock.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TestAddresses.h"
#include "sim/TrackerSimulator.h"

namespace {

using namespace TVNSVII;
using tck3::Op;

// Exercises the controller's diagnosis and hardware calls against a simulated tracker. Each test
// connects the facade, creates its own controller on the device and compares the returned code
// with what the simulator or its served files show. Refusals are scripted by operation and count,
// which makes the number of attempts visible. Sleeps of the test thread pass at once, so long
// retry loops finish quickly.
class ControllerServiceSim : public facadetest::ConnectedFacade {
protected:
    void SetUp() override { tvntest::SkippingClock::Instance().sleepInstantlyOnThisThread(true); }
    void TearDown() override {
        // The facade comes down while sleeps are still instant; normal sleeping returns last, so
        // later tests on this thread are not affected.
        ConnectedFacade::TearDown();
        tvntest::SkippingClock::Instance().sleepInstantlyOnThisThread(false);
    }
    size_t logged(const std::string& line) {
        const auto log = sim_->simulator().operationLog();
        return static_cast<size_t>(std::count(log.begin(), log.end(), line));
    }
    // Whether real-time records keep coming: the kernel's time stamp moves on.
    bool realTimeFlows(CDevController& controller) {
        REALTIME_INFO rt{};
        DTCKESSENTIALDATA essential{};
        // A failed first read answers false at once; after that a failure just means another poll,
        // until a stamp differs from the first.
        if (controller.GetRTData(rt, essential) != TVN_OK) return false;
        const uint32_t first = rt.timeStamp;
        return tvntest::PollUntil([&] {
            return controller.GetRTData(rt, essential) == TVN_OK && rt.timeStamp != first;
        });
    }

    accessorytest::ScriptedUi ui_;
};

// Reads in binary so that files compare byte for byte. A file that cannot be opened yields an
// empty string.
std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ControllerServiceSim, DiagnosisRecordsComeOnlyWhenTheControllerAccepts) {
    Connect(tvntest::addresses::kControllerDiagnosis.text);
    CDevController controller(&device_);
    ASSERT_TRUE(realTimeFlows(controller));
    // Later box counts are relative to this number, so boxes shown during the connection do not
    // matter.
    const size_t boxes = ui_.boxes().size();

    // Success is 1 here and not TVN_OK, while a refusal returns an error code.
    ASSERT_EQ(controller.SetDiagnostic(true), 1);
    EXPECT_TRUE(controller.GetDiagnosticMode());
    // The diagnosis record carries the controller's frame, which the sim fills.
    const TCKDIAGDATA empty{};
    TCKDIAGDATA diag{};
    // Polls because the first records after the switch may not carry the diagnosis frame yet; any
    // byte that is not zero shows that one arrived.
    EXPECT_TRUE(tvntest::PollUntil([&] {
        return controller.GetRTDiagData(diag) == TVN_OK &&
               std::memcmp(&diag.frame, &empty.frame, sizeof diag.frame) != 0;
    }));
    ASSERT_EQ(controller.SetDiagnostic(false), 1);
    EXPECT_FALSE(controller.GetDiagnosticMode());
    EXPECT_TRUE(realTimeFlows(controller));
    EXPECT_EQ(ui_.boxes().size(), boxes);

    // Refused 21 times: the box, 803, and the sampler goes on with the real-time records.
    sim_->simulator().clearOperationLog();
    sim_->simulator().refuseOperation(Op::SetDiagnostic, 21);
    // All 21 attempts are refused, and the log counts the same 21, so the member gives up after
    // the first try and 20 retries.
    EXPECT_EQ(controller.SetDiagnostic(true), TVN_ERR_DIAGNOSTIC_MODE);
    EXPECT_EQ(logged("SetDiagnostic 0"), 21u);
    ASSERT_EQ(ui_.boxes().size(), boxes + 1);
    EXPECT_EQ(ui_.boxes().back().text, L"This TVN Laser Tracker controller cannot be set or reset to diagnostic mode!");
    EXPECT_FALSE(controller.GetDiagnosticMode());
    EXPECT_TRUE(realTimeFlows(controller));
}

TEST_F(ControllerServiceSim, HardwareMembersReachTheController) {
    Connect(tvntest::addresses::kControllerSettings.text);
    CDevController controller(&device_);
    sim::TrackerSimulator& sim = sim_->simulator();

    ASSERT_EQ(controller.startTTL(), TVN_OK);
    EXPECT_TRUE(controller.isTTLMode());
    EXPECT_TRUE(sim.state().ttlMode);
    ASSERT_EQ(controller.stopTTL(), TVN_OK);
    EXPECT_FALSE(controller.isTTLMode());
    sim.refuseOperation(Op::StartTTLTrigger, 1);
    // A single refusal is enough for the error: starting the trigger mode is not retried, and
    // neither is the optical switch below.
    EXPECT_EQ(controller.startTTL(), TVN_ERR_TRIGGER_MODE_701);
    EXPECT_FALSE(sim.state().ttlMode);

    ASSERT_EQ(controller.OpticalSwitchMode(OPTICAL_SWITCH_MEASURE, 1000), TVN_OK);
    EXPECT_EQ(sim.state().opticalSwitchMode, static_cast<uint32_t>(OPTICAL_SWITCH_MEASURE));
    sim.refuseOperation(Op::OpticalSwitchMode, 1);
    EXPECT_EQ(controller.OpticalSwitchMode(OPTICAL_SWITCH_HOMING, 1000), TVN_ERR_NO_RESPONSE);

    // After 20 refusals the twenty-first attempt succeeds, so the call still returns TVN_OK. One
    // more refusal uses up the last attempt and gives the timeout.
    sim.refuseOperation(Op::SwitchOnOff, 20);
    EXPECT_EQ(controller.SwitchOnOff(true), TVN_OK);
    sim.refuseOperation(Op::SwitchOnOff, 21);
    EXPECT_EQ(controller.SwitchOnOff(true), TVN_ERR_TIMED_OUT);

    // These two calls answer 1 for accepted and 0 for refused, so their results must not be
    // compared with TVN_OK.
    EXPECT_EQ(controller.SetEncoderMode(ENCODER_MODE{}), 1);
    sim.refuseOperation(Op::SetUart, 1);
    EXPECT_EQ(controller.SetUart(3), 0);  // the kernel's refusal as it stands
    EXPECT_EQ(controller.TckSetOrdellLED_HIGH(true), TVN_OK);
    unsigned char version[CDevController::kLogicVersionSize] = {};
    EXPECT_TRUE(controller.getLogicVersionNumber(version));
    EXPECT_EQ(version[0], 1);

    LVECTOR4 raw;
    // A marker value: the call returns true yet leaves it in place, so true does not mean that a
    // reading was stored.
    raw.v[2] = -5;
    EXPECT_TRUE(controller.GetPhotoRaw(&raw));
    EXPECT_EQ(raw.v[2], -5);
}

// The controller raises the parameter manager's update flag around the facade's update: the
// file reaches the controller, and the facade alone still answers 805 afterwards.
TEST_F(ControllerServiceSim, BirdBathUpdateThroughTheControllerReachesTheServedFile) {
    Connect(tvntest::addresses::kControllerBirdBath.text);
    CDevController controller(&device_);
    const std::string before = Contents(sim_->folder() / "12345.prm");
    ASSERT_EQ(controller.updateBirdBathCalib(0.5f, 1), TVN_OK);
    const std::string served = Contents(sim_->folder() / "12345.prm");
    // The served file must have changed and must equal the local copy, which shows that the update
    // was both made and sent.
    EXPECT_NE(served, before);
    EXPECT_EQ(served, Contents(folder_.path() / "12345.prm"));
    EXPECT_EQ(device_.updateBirdBathCalib(0.5f, 1), TVN_ERR_FUNCTION_REMOVED);
    // The refused call on the facade must not have touched the file again.
    EXPECT_EQ(Contents(sim_->folder() / "12345.prm"), served);
}

}  // namespace
