// The controller service members on a facade whose objects are put in place by hand: a
// scripted kernel, an idle sampler with its tracker model and a task manager. The library clock
// is virtual, so the retry pauses pass at once and are measured exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "FakeKernel.h"
#include "ScriptedUi.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TVNTracker/Tracker.h"
#include "device/PhotoRaw.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "win32/clock.h"

namespace TVNSVII {

// What the controller's guards look for, without a connection.
class CTVNSVIIDeviceTestPeer {
public:
    // The returned pointer is borrowed: the facade's tracker member owns the kernel, so it is
    // valid only until strip() resets that member.
    static tvntest::FakeKernel* equip(CTVNSVIIDevice& d) {
        auto kernel = std::make_unique<tvntest::FakeKernel>();
        tvntest::FakeKernel* raw = kernel.get();
        d.tracker = std::move(kernel);
        // The sampler has to hold a tracker model before the next lines run, because the parameter
        // manager is fetched through that model. EXPECT_EQ is used since an ASSERT macro needs a
        // function returning void.
        d.sampler = std::make_unique<CDataSampler>();
        EXPECT_EQ(d.sampler->createTrackerModel(TRACKER_FAMILY_V7), 0);
        d.prmManager = d.sampler->getTrackerModel()->getPrmManager();
        d.taskManager = std::make_unique<CTaskManager>();
        d.linkOpen = true;
        return raw;
    }
    // Before the facade goes: its teardown must not talk to the scripted kernel.
    static void strip(CTVNSVIIDevice& d) {
        // The link flag drops first, so nothing that follows sees an open link. The parameter
        // manager came from the sampler's model, so its pointer is cleared before the sampler is
        // destroyed.
        d.linkOpen = false;
        d.taskManager.reset();
        d.prmManager = nullptr;
        d.sampler.reset();
        d.tracker.reset();
    }
    static CDataSampler& sampler(CTVNSVIIDevice& d) { return *d.sampler; }
    static CTaskManager& taskManager(CTVNSVIIDevice& d) { return *d.taskManager; }
    static bool admCalibrationSwitch(CTVNSVIIDevice& d) { return d.admCalibrationSwitch; }
};

}  // namespace TVNSVII

namespace {

using namespace TVNSVII;
using Peer = CTVNSVIIDeviceTestPeer;
using tck3::Op;

// Drives the controller against an equipped facade. Member order matters: the virtual clock is
// installed before the facade and controller are built and removed after they are gone, and start_
// reads a clock that already exists. TearDown() runs before any member is destroyed, so the facade
// is stripped while it is still whole.
class ControllerService : public ::testing::Test {
protected:
    void SetUp() override { kernel_ = Peer::equip(device_); }
    void TearDown() override { Peer::strip(device_); }
    // Refuses the next `refusals` calls of `op`, then accepts.
    void refuse(Op op, int refusals) { kernel_->queueResults(op, std::vector<int32_t>(refusals, 0)); }
    // Virtual milliseconds since start_ was last set. A test that measures one call sets start_
    // again just before it, otherwise earlier pauses would be counted too.
    uint32_t elapsed() { return clock_.ticks() - start_; }

    win32::VirtualClock clock_{1000};
    win32::ScopedClock scopedClock_{clock_};
    uint32_t start_ = clock_.ticks();
    accessorytest::ScriptedUi ui_;
    CTVNSVIIDevice device_;
    tvntest::FakeKernel* kernel_ = nullptr;
    CDevController controller_{&device_};
};

// The first call and up to 20 more, 50 ms apart; the sampler turns to diagnosis records only
// when the kernel accepted, and the box appears only when all 21 calls were refused.
TEST_F(ControllerService, SetDiagnosticRetriesTwentyTimesAndSwitchesTheSamplerOnlyOnAcceptance) {
    // One row per refusal count. The calls are the refusals plus one, capped at 21, and the time
    // is 50 ms for each call after the first. Three refusals give 4 calls and 3 * 50 = 150 ms; 21
    // refusals give 21 calls and 20 * 50 = 1000 ms, so no pause follows the last refusal.
    struct Case {
        int refusals;
        int answer;
        size_t calls;
        uint32_t elapsedMs;
        bool diagnosis;
    };
    for (const Case c : {Case{0, 1, 1, 0, true}, Case{3, 1, 4, 150, true}, Case{20, 1, 21, 1000, true},
                         Case{21, TVN_ERR_DIAGNOSTIC_MODE, 21, 1000, false}}) {
        SCOPED_TRACE(c.refusals);
        kernel_->clearCalls();
        // An accepted row leaves the sampler in diagnosis mode. Without this reset the last row,
        // which expects false, would see the state of the row before it.
        Peer::sampler(device_).setDiagnosisMode(false);
        // The boxes pile up over the rows, so each row compares with the count it started from.
        const size_t boxes = ui_.boxes().size();
        refuse(Op::SetDiagnostic, c.refusals);
        start_ = clock_.ticks();
        EXPECT_EQ(controller_.SetDiagnostic(true), c.answer);
        EXPECT_EQ(kernel_->count(Op::SetDiagnostic), c.calls);
        EXPECT_EQ(elapsed(), c.elapsedMs);
        EXPECT_EQ(controller_.GetDiagnosticMode(), c.diagnosis);
        EXPECT_EQ(ui_.boxes().size(), boxes + (c.diagnosis ? 0 : 1));
        kernel_->queueResults(Op::SetDiagnostic, {});
    }
    // The newest box belongs to the 21-refusal row, the only one in the loop that fails.
    EXPECT_NE(ui_.boxes().back().text.find(L"diagnostic mode"), std::wstring::npos);
    // Switching off once on: a refused switch-off keeps the diagnosis records.
    Peer::sampler(device_).setDiagnosisMode(true);
    // Exactly 21 refusals are used up by the first switch-off, so the second one below is accepted
    // at its first call and turns the records off.
    refuse(Op::SetDiagnostic, 21);
    EXPECT_EQ(controller_.SetDiagnostic(false), TVN_ERR_DIAGNOSTIC_MODE);
    EXPECT_TRUE(controller_.GetDiagnosticMode());
    EXPECT_EQ(controller_.SetDiagnostic(false), 1);
    EXPECT_FALSE(controller_.GetDiagnosticMode());
}

// The same limit of 21 calls as for the diagnostic mode, but running out of attempts is reported
// as a timeout code.
TEST_F(ControllerService, SwitchOnOffRetriesAndReportsTheRefusal) {
    struct Case {
        int refusals;
        int answer;
        size_t calls;
    };
    for (const Case c : {Case{0, TVN_OK, 1}, Case{20, TVN_OK, 21}, Case{21, TVN_ERR_TIMED_OUT, 21}}) {
        SCOPED_TRACE(c.refusals);
        kernel_->clearCalls();
        refuse(Op::SwitchOnOff, c.refusals);
        start_ = clock_.ticks();
        EXPECT_EQ(controller_.SwitchOnOff(true), c.answer);
        EXPECT_EQ(kernel_->count(Op::SwitchOnOff), c.calls);
        // Pauses lie between calls, so there is one fewer than there are calls: 21 calls take 20 *
        // 50 = 1000 ms, and a single accepted call takes none.
        EXPECT_EQ(elapsed(), (c.calls - 1) * 50);
        // The switch travels to the kernel as one byte, 1 for on.
        EXPECT_EQ(kernel_->callsOf(Op::SwitchOnOff).front().arg<uint8_t>(), 1);
        kernel_->queueResults(Op::SwitchOnOff, {});
    }
}

TEST_F(ControllerService, OrdellLedIsRepeatedForAtMost400Ms) {
    // Five refusals and then an acceptance make six calls, all within the time limit.
    refuse(Op::TckSetOrdellLED_HIGH, 5);
    EXPECT_EQ(controller_.TckSetOrdellLED_HIGH(true), TVN_OK);
    EXPECT_EQ(kernel_->count(Op::TckSetOrdellLED_HIGH), 6u);

    kernel_->clearCalls();
    // A lasting refusal instead of a counted one: the loop under test ends by time, so a fixed
    // number of queued refusals could run out before the limit does.
    kernel_->setResult(Op::TckSetOrdellLED_HIGH, 0);
    start_ = clock_.ticks();
    EXPECT_EQ(controller_.TckSetOrdellLED_HIGH(false), TVN_ERR_TIMED_OUT);
    // The limit may be overrun by less than 10 ms, which leaves room for the last pause to end
    // after the 400 ms mark. The call count below shows that the time went into repeats and not
    // into one long wait.
    EXPECT_GE(elapsed(), 400u);
    EXPECT_LT(elapsed(), 410u);
    EXPECT_GT(kernel_->count(Op::TckSetOrdellLED_HIGH), 1u);
}

// Kernel refusals these members map to their own codes.
TEST_F(ControllerService, RefusalsMapToTheMembersCodes) {
    // The call is a plain function pointer, which the lambdas of the table convert to because they
    // capture nothing.
    struct Case {
        const char* name;
        Op op;
        int (*call)(CDevController&);
        int refused;
    };
    // Start and stop share one kernel operation but answer with different codes when it is
    // refused, so the code tells the caller which direction failed.
    const Case cases[] = {
        {"startTTL", Op::StartTTLTrigger, [](CDevController& c) { return c.startTTL(); }, TVN_ERR_TRIGGER_MODE_701},
        {"stopTTL", Op::StartTTLTrigger, [](CDevController& c) { return c.stopTTL(); }, TVN_ERR_TRIGGER_MODE_702},
        {"OpticalSwitchMode", Op::OpticalSwitchMode,
         [](CDevController& c) { return c.OpticalSwitchMode(OPTICAL_SWITCH_MEASURE, 1000); }, TVN_ERR_NO_RESPONSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each member is tried with the kernel accepting and then refusing. The result goes back
        // to 1 afterwards because the next row may use the same operation, as the two TTL rows do,
        // and the stop below needs it accepted.
        kernel_->setResult(c.op, 1);
        EXPECT_EQ(c.call(controller_), TVN_OK);
        kernel_->setResult(c.op, 0);
        EXPECT_EQ(c.call(controller_), c.refused);
        kernel_->setResult(c.op, 1);
    }
    // The stop waits 100 ms, then asks for the trigger state.
    kernel_->clearCalls();
    start_ = clock_.ticks();
    controller_.stopTTL();
    EXPECT_EQ(kernel_->callNames(),
              (std::vector<std::string>{tck3::OpName(Op::StartTTLTrigger), tck3::OpName(Op::IsTTLMode)}));
    // The first argument of the shared trigger operation is 0 for a stop.
    EXPECT_EQ(kernel_->calls().front().intArg(0), 0);
    EXPECT_EQ(elapsed(), 100u);
}

TEST_F(ControllerService, CameraTargetSearchNeedsHomingOrTheOverride) {
    // The homing guard answers before anything is sent, which the zero call count on the next line
    // confirms.
    EXPECT_EQ(controller_.CameraTargetSearch(1.0f, 2.0f), TVN_ERR_NOT_HOMED);
    EXPECT_EQ(kernel_->count(Op::SetCameraSearchDist), 0u);
    ASSERT_EQ(controller_.setHomingOverride(true), TVN_OK);
    EXPECT_EQ(controller_.CameraTargetSearch(1.0f, 2.0f), TVN_OK);
    const auto call = kernel_->callsOf(Op::SetCameraSearchDist).at(0);
    EXPECT_EQ(call.floatArg(0), 1.0f);
    EXPECT_EQ(call.floatArg(1), 2.0f);
    // With the override on, a kernel refusal has its own code, so a caller can tell it from a
    // missing homing. The refusal stays set to the end of the test, and the last call still
    // answers not homed: the guard is checked before the kernel is asked.
    kernel_->setResult(Op::SetCameraSearchDist, 0);
    EXPECT_EQ(controller_.CameraTargetSearch(1.0f, 2.0f), TVN_ERR_NO_RESPONSE);
    ASSERT_EQ(controller_.setHomingOverride(false), TVN_OK);
    EXPECT_EQ(controller_.CameraTargetSearch(1.0f, 2.0f), TVN_ERR_NOT_HOMED);
}

TEST_F(ControllerService, BuffersAreCheckedAndTheLogicVersionNeedsBothRequests) {
    char buffer[16];
    // The length works both ways: it brings in the buffer's capacity and takes back the number of
    // bytes received. A negative capacity is refused, as is a null buffer with a valid capacity.
    int32_t length = -1;
    EXPECT_EQ(controller_.GetXbeeData(buffer, length), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    length = 16;
    EXPECT_EQ(controller_.GetXbeeData(nullptr, length), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    // The reply is a 32-bit count followed by that many bytes, so the length drops from 16 to 3.
    // The capacity of 16 is what the kernel received as its argument.
    kernel_->setOutputs(Op::RetriveXbeeBuffer, uint32_t{3}, uint8_t{'a'}, uint8_t{'b'}, uint8_t{'c'});
    EXPECT_EQ(controller_.GetXbeeData(buffer, length), 1);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
    EXPECT_EQ(kernel_->callsOf(Op::RetriveXbeeBuffer).at(0).arg<uint32_t>(), 16u);

    unsigned char version[CDevController::kLogicVersionSize] = {};
    const uint8_t served[8] = {3, 1, 4, 1, 5, 9, 2, 6};
    tck3::PayloadWriter bytes;
    bytes.putBytes(served, sizeof served);
    kernel_->setOutputBytes(Op::RetriveSVIILogicVersionNumber, bytes.bytes);
    EXPECT_FALSE(controller_.getLogicVersionNumber(nullptr));
    // The version takes two steps, a request and then a retrieval. When the request is refused the
    // retrieval must not be sent, hence the zero count below.
    kernel_->setResult(Op::RequestLogicVersion, 0);
    EXPECT_FALSE(controller_.getLogicVersionNumber(version));
    EXPECT_EQ(kernel_->count(Op::RetriveSVIILogicVersionNumber), 0u);
    kernel_->setResult(Op::RequestLogicVersion, 1);
    EXPECT_TRUE(controller_.getLogicVersionNumber(version));
    EXPECT_EQ(std::memcmp(version, served, sizeof served), 0);
}

TEST_F(ControllerService, SettingsReachTheirOwners) {
    EXPECT_EQ(controller_.setSIUnit(true), TVN_OK);
    EXPECT_TRUE(Peer::sampler(device_).getSIUnit());
    // Both a small and a large point count are answered with TVN_OK; the answer alone does not
    // tell which value was stored.
    EXPECT_EQ(controller_.setKVMeasPoints(5), TVN_OK);
    EXPECT_EQ(controller_.setKVMeasPoints(500), TVN_OK);
    controller_.setADMCalibrationSwitch(true);
    EXPECT_TRUE(Peer::admCalibrationSwitch(device_));
    device_.setADMCalibrationSwitch(false);  // the facade's twin does nothing
    EXPECT_TRUE(Peer::admCalibrationSwitch(device_));
    controller_.setADMCalibrationSwitch(false);
    EXPECT_FALSE(Peer::admCalibrationSwitch(device_));
    EXPECT_EQ(controller_.ADMVelComp(true), TVN_ERR_FUNCTION_REMOVED);
    EXPECT_EQ(controller_.callKVInFieldCal(), TVN_OK);
    EXPECT_EQ(controller_.callKVTipOffset(), TVN_OK);
    EXPECT_EQ(controller_.callKVTipOffsetVerify(), TVN_OK);

    // The sampler has not sampled yet: its own code, not the guard's.
    REALTIME_INFO rt{};
    // The sampler exists here, so the call gets past the check for a missing one and the answer
    // comes from the sampler itself.
    DTCKESSENTIALDATA essential{};
    EXPECT_EQ(controller_.GetRTData(rt, essential), TVN_ERR_DEVICE_NOT_DETECTED);

    // The photo values of a fresh model (all zero); word 2 is left as it was.
    LVECTOR4 raw;
    // A marker value that a fresh model would not produce: if the call wrote word 2, the 77 would
    // be lost.
    raw.v[2] = 77;
    EXPECT_TRUE(controller_.GetPhotoRaw(&raw));
    EXPECT_EQ(raw.v[0], 0);
    EXPECT_EQ(raw.v[2], 77);
    EXPECT_FALSE(controller_.GetPhotoRaw(nullptr));
}

// Converting a float to an integer is undefined in C++ when the truncated value does not fit, so
// NaN, the infinities and values such as 3e9 need answers of their own. NaN becomes 0 and the
// others go to the nearer limit. 2147483520 is the largest float below 2^31, as floats are 128
// apart there, and must pass unchanged.
TEST(PhotoCount, TruncatesTowardZeroAndClampsWhatHasNoIntegerValue) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    const struct {
        float in;
        int32_t out;
    } cases[] = {{3.9f, 3}, {-3.9f, -3}, {0.0f, 0}, {kNaN, 0}, {kInf, kMax}, {-kInf, kMin},
                 {3e9f, kMax}, {-3e9f, kMin}, {2147483520.0f, 2147483520}};
    for (const auto& c : cases) EXPECT_EQ(PhotoCount(c.in), c.out) << c.in;
}

// A controller of a facade that was never connected, and one without a facade.
TEST(UnconnectedController, AnswersNotInitializedAndShowsTheDiagnosticBox) {
    accessorytest::ScriptedUi ui;
    CTVNSVIIDevice device;
    // The cast gives both list elements the same pointer type; a bare nullptr would keep the
    // compiler from deducing the list's type.
    for (CTVNSVIIDevice* facade : {&device, static_cast<CTVNSVIIDevice*>(nullptr)}) {
        SCOPED_TRACE(facade ? "unconnected" : "null");
        CDevController controller(facade);
        REALTIME_INFO rt{};
        DTCKESSENTIALDATA essential{};
        LVECTOR4 raw;
        EXPECT_EQ(controller.SpiralSearch(1.0f, 2.0f), TVN_ERR_NOT_INITIALIZED);
        EXPECT_EQ(controller.startTTL(), TVN_ERR_NOT_INITIALIZED);
        EXPECT_EQ(controller.GetRTData(rt, essential), TVN_ERR_NOT_INITIALIZED);
        EXPECT_EQ(controller.OpticalSwitchMode(OPTICAL_SWITCH_MEASURE, 100), TVN_ERR_NOT_INITIALIZED);
        EXPECT_EQ(controller.SwitchOnOff(true), TVN_ERR_NOT_INITIALIZED);
        // The encoder mode answers with the diagnostic code here, unlike its neighbours, which
        // report a missing initialization.
        EXPECT_EQ(controller.SetEncoderMode(ENCODER_MODE{}), TVN_ERR_DIAGNOSTIC_MODE);
        EXPECT_EQ(controller.TckWriteMemory(true), TVN_ERR_NOT_INITIALIZED);
        // The unit setting needs only a facade, not a connection, so the two rounds differ. The
        // attitude window call at the end behaves the same way.
        EXPECT_EQ(controller.setSIUnit(true), facade ? TVN_OK : TVN_ERR_NOT_INITIALIZED);
        EXPECT_FALSE(controller.GetPhotoRaw(&raw));
        EXPECT_FALSE(controller.isTTLMode());
        EXPECT_FALSE(controller.isNexil());
        EXPECT_FALSE(controller.GetDiagnosticMode());
        unsigned char version[CDevController::kLogicVersionSize];
        EXPECT_FALSE(controller.getLogicVersionNumber(version));
        const size_t boxes = ui.boxes().size();
        EXPECT_EQ(controller.SetDiagnostic(true), TVN_ERR_DIAGNOSTIC_MODE);
        ASSERT_EQ(ui.boxes().size(), boxes + 1);
        EXPECT_EQ(ui.boxes().back().text, L"This TVN Laser Tracker controller cannot be set or reset to diagnostic mode!");
        // A non-null pointer that is never followed. It makes the null check below meaningful:
        // getAttAngle has to overwrite the caller's pointer in both rounds, even when it answers
        // with an error.
        CAttAngle* window = reinterpret_cast<CAttAngle*>(&raw);
        EXPECT_EQ(controller.getAttAngle(window), facade ? TVN_OK : TVN_ERR_NOT_INITIALIZED);
        EXPECT_EQ(window, nullptr);
    }
}

}  // namespace
