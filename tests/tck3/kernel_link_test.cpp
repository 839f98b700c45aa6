// The kernel against the simulated controller, in process, on 127.0.0.51.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "LinkTestHelpers.h"
#include "sim/ControlClient.h"
#include "tck3/KernelLog.h"
#include "win32/sync.h"

using namespace linktest;

namespace {

constexpr const char* kAddress = "127.0.0.51";

// Gives each test its own simulator and a kernel already linked to it. Samples do not flow yet: a
// test starts them itself or calls bringUp. The kernel is declared after the simulator and is
// therefore destroyed before it.
class KernelLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        tck3::SetLogSink([](tck3::LogLevel, const std::string&) {});
        config.address = kAddress;
        config.serial = 4242;
        // Address and serial are set before the simulator is built from the config, and it must be
        // running before OpenLink can succeed.
        sim = std::make_unique<sim::TrackerSimulator>(config);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        const auto ip = AddressBytes(kAddress);
        ASSERT_EQ(kernel.OpenLink(ip.data()), 1);
    }
    // GoogleTest also calls this when SetUp failed halfway; sim is set before the first ASSERT
    // there, so it can be used here. The kernel closes while its peer still runs, and the log sink
    // is reset last so that the shutdown stays quiet.
    void TearDown() override {
        kernel.EndSession();
        kernel.Close_ComPort();
        sim->stop();
        tck3::SetLogSink(nullptr);
    }

    // Power, index search, wait for position mode: the connect sequence of the library.
    void bringUp() {
        ASSERT_EQ(kernel.PowerOff(), 1);
        ASSERT_EQ(kernel.PowerOn(), 1);
        // Samples must flow before the wait below, since the end of the index search is read from
        // operationMode in the frames and not from the result of StartIndexSearch.
        ASSERT_EQ(kernel.StartRTDataTransmission(), 1);
        ASSERT_EQ(kernel.StartIndexSearch(), 1);
        ASSERT_TRUE(WaitForFrame(kernel, [](const TCKRTDATA& f) { return f.operationMode == 1; }));
    }

    // Runs when the fixture is constructed, before SetUp, which then only adds the address and the
    // serial.
    sim::SimConfig config = [] {
        sim::SimConfig c;
        c.noiseSeed = 0;  // exact readings
        return c;
    }();
    std::unique_ptr<sim::TrackerSimulator> sim;
    S_SIXDTRACKER kernel;
};

}  // namespace

TEST_F(KernelLinkTest, IdentifiesTheController) {
    EXPECT_TRUE(kernel.IsLinkUp());
    EXPECT_EQ(kernel.SerialForEvents(), 4242u);
    EXPECT_EQ(kernel.SetLinkTimeout(2000), 1);
    EXPECT_EQ(kernel.Ping(), 1);
    uint32_t first = 0, second = 0, model = 0;
    EXPECT_EQ(kernel.GetFirstFirmwareVersion(first), 1);
    EXPECT_EQ(kernel.GetSecondFirmwareVersion(second), 1);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(second, 12u);
    // The start values of -1 make the expected answers of 0 distinguishable from outputs that were
    // never written.
    int32_t serial = 0, state = -1, id = -1;
    EXPECT_EQ(kernel.GetSerialNumber(serial), 1);
    EXPECT_EQ(serial, 4242);
    EXPECT_EQ(kernel.GetAccessoryModel(model), 1);
    EXPECT_EQ(model, 320u);
    EXPECT_EQ(kernel.DetectAccessory(), 1);
    EXPECT_EQ(kernel.GetAccessoryState(&state), 1);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(kernel.GetAccessoryId(id), 1);
    EXPECT_EQ(id, 0);
    float a[4], b[4];
    EXPECT_EQ(kernel.GetEnvironment(a, b), 1);
    EXPECT_EQ(a[1], config.weather.airPressure);
}

TEST_F(KernelLinkTest, SamplesArriveAtTheConfiguredRateWithTheEvent) {
    // The event name ends in the controller's serial, 4242 from SetUp.
    auto event = win32::CreateNamedEvent(L"Event4242", true, false);
    ASSERT_EQ(kernel.StartRTDataTransmission(), 1);
    ASSERT_EQ(event->Wait(5000), win32::WAIT_OBJECT_0);
    // 1000 consecutive samples span 1000 ms of controller time: the rate, without loss.
    TCKRTDATA f;
    // It takes 1001 stamps to get 1000 gaps. The inner loop below empties the queue on every poll
    // and tests the size first, so it stops at exactly 1001 and f still holds the last frame
    // counted.
    std::vector<uint32_t> stamps;
    ASSERT_TRUE(PollUntil([&] {
        while (stamps.size() < 1001 && kernel.RetrieveRTData(&f)) stamps.push_back(f.timeStamp);
        return stamps.size() >= 1001;
    }));
    for (size_t i = 1; i < stamps.size(); ++i) ASSERT_EQ(stamps[i] - stamps[i - 1], 1u) << i;
    EXPECT_EQ(kernel.DroppedSamples(), 0u);
    EXPECT_EQ(f.admFrequency, 1000u);
    ASSERT_EQ(kernel.StopRTDataTransmission(), 1);
}

TEST_F(KernelLinkTest, MovesArriveAtFiniteSpeedWithinLimits) {
    bringUp();
    // The first component is elevation and the second azimuth, so this asks for azimuth 400, which
    // is refused.
    const TVNSVII::F_VECTOR4 outside{{0.0f, 400.0f, 0.0f, 0.0f}};
    EXPECT_EQ(kernel.MoveAbsolute(&outside), 0);

    const TVNSVII::F_VECTOR4 target{{10.0f, 30.0f, 0.0f, 0.0f}};
    ASSERT_EQ(kernel.MoveAbsolute(&target), 1);
    int between = 0;
    TCKRTDATA f;
    ASSERT_TRUE(WaitForFrame(kernel, [&](const TCKRTDATA& s) {
        // Counts frames clearly between start and target; a head that jumped there would leave the
        // count at 0. At one sample per ms, 30 degrees at 180 deg/s take about 167 ms, so the
        // limit of 50 below leaves a wide margin.
        if (s.rawAzimuth > 0.5f && s.rawAzimuth < 29.5f) ++between;
        return std::fabs(s.rawAzimuth - 30.0f) < 1e-3f && std::fabs(s.rawElevation - 10.0f) < 1e-3f;
    }, &f));
    EXPECT_GT(between, 50);  // 30 degrees at 180 deg/s: about 165 samples on the way
    EXPECT_EQ(f.operationMode, 1u);

    // Added to the position just reached: elevation 10 + 5 = 15 and azimuth 30 - 10 = 20.
    const TVNSVII::F_VECTOR4 step{{5.0f, -10.0f, 0.0f, 0.0f}};
    ASSERT_EQ(kernel.MoveRelative(&step), 1);
    EXPECT_TRUE(WaitForFrame(kernel, [](const TCKRTDATA& s) {
        return std::fabs(s.rawAzimuth - 20.0f) < 1e-3f && std::fabs(s.rawElevation - 15.0f) < 1e-3f;
    }));
}

TEST_F(KernelLinkTest, LocksTheReflectorAndFollowsItInTrackMode) {
    bringUp();
    // The head rests on the home nest, where the reflector is.
    TCKRTDATA f;
    // Bit 0 of trackerStatus is set while the reflector is locked. The frame kept in f is the one
    // that met the condition, so its distance is valid for the check below.
    ASSERT_TRUE(WaitForFrame(kernel, [](const TCKRTDATA& s) { return (s.trackerStatus & 1) != 0; }, &f));
    EXPECT_FLOAT_EQ(f.admRaw[3], static_cast<float>(config.homeNest.distanceMm));
    EXPECT_GT(f.photoSensor[0], 0.0f);

    ASSERT_EQ(kernel.SwitchToTrack(), 1);
    ASSERT_TRUE(WaitForFrame(kernel, [](const TCKRTDATA& s) { return s.operationMode == 2; }));
    // The position is given as azimuth, a second angle and distance; the wait below checks azimuth
    // 5 and distance 2000 while the mode stays 2.
    sim->moveReflector({5.0, 2.0, 2000.0}, 400);
    ASSERT_TRUE(WaitForFrame(kernel, [](const TCKRTDATA& s) {
        return s.operationMode == 2 && std::fabs(s.rawAzimuth - 5.0f) < 1e-3f && std::fabs(s.admRaw[3] - 2000.0f) < 1e-2f;
    }, &f));

    sim->setBeamBroken(true);
    // Losing the beam changes two things at once: the mode goes from 2 to 3 and the lock bit
    // clears. Once the beam is back, mode 2 returns without another SwitchToTrack.
    ASSERT_TRUE(WaitForFrame(kernel, [](const TCKRTDATA& s) { return s.operationMode == 3 && !(s.trackerStatus & 1); }));
    sim->setBeamBroken(false);
    EXPECT_TRUE(WaitForFrame(kernel, [](const TCKRTDATA& s) { return s.operationMode == 2; }));
}

TEST_F(KernelLinkTest, RefusedOperationsFailTheGivenNumberOfTimes) {
    sim::ControlClient control;
    ASSERT_TRUE(control.connect(kAddress, sim->controlPort()));
    // Programmed over the simulator's control connection, apart from the kernel link. The refusals
    // are used up by calls, so two calls fail and the third succeeds.
    ASSERT_TRUE(control.refuse("PowerOn", 2));
    EXPECT_EQ(kernel.PowerOn(), 0);
    EXPECT_EQ(kernel.PowerOn(), 0);
    EXPECT_EQ(kernel.PowerOn(), 1);
    const auto log = control.operationLog();
    ASSERT_TRUE(log.has_value());
    // Each log line holds the operation and its result, so refused and accepted calls can be
    // counted separately.
    EXPECT_EQ(std::count(log->begin(), log->end(), "PowerOn 0"), 2);
    EXPECT_EQ(std::count(log->begin(), log->end(), "PowerOn 1"), 1);
    EXPECT_TRUE(kernel.IsLinkUp());  // a refusal is an answer, not a lost link
}

TEST_F(KernelLinkTest, StalledControllerIsDetectedWithinTheTimeout) {
    // A short time-out set before the stall keeps the detection well inside the 2000 ms allowed
    // below.
    ASSERT_EQ(kernel.SetLinkTimeout(300), 1);
    ASSERT_EQ(kernel.StartRTDataTransmission(), 1);
    sim->setLinkStalled(true);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(kernel.Ping(), 0);
    EXPECT_LT(ElapsedMs(t0), 2000);
    // The link state is polled because it need not have changed by the time Ping returns.
    EXPECT_TRUE(PollUntil([&] { return !kernel.IsLinkUp(); }, 2000));
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(kernel.PowerOn(), 0);  // at once, no new wait
    EXPECT_LT(ElapsedMs(t0), 50);
    // Once the controller speaks again, a new link works.
    sim->setLinkStalled(false);
    const auto ip = AddressBytes(kAddress);
    // The same kernel object opens a new link without being closed first.
    ASSERT_EQ(kernel.OpenLink(ip.data()), 1);
    EXPECT_EQ(kernel.Ping(), 1);
}

TEST_F(KernelLinkTest, StalledSamplesAreDetectedWithoutARequest) {
    ASSERT_EQ(kernel.SetLinkTimeout(300), 1);
    ASSERT_EQ(kernel.StartRTDataTransmission(), 1);
    sim->setLinkStalled(true);
    // No request is made after the stall, so the missing traffic alone has to bring the link down.
    EXPECT_TRUE(PollUntil([&] { return !kernel.IsLinkUp(); }, 2000));
}

TEST_F(KernelLinkTest, DroppedLinkFailsEveryLaterOperation) {
    sim->dropLinks();
    // The kernel notices the drop in its own time; waiting for it first makes sure that the calls
    // below meet a link known to be lost.
    EXPECT_TRUE(PollUntil([&] { return !kernel.IsLinkUp(); }, 2000));
    EXPECT_EQ(kernel.Ping(), 0);
    EXPECT_EQ(kernel.StartRTDataTransmission(), 0);
    uint32_t v = 0;
    EXPECT_EQ(kernel.GetFirstFirmwareVersion(v), 0);
    // Closing twice is allowed as well: TearDown calls EndSession and Close_ComPort again after
    // this test.
    EXPECT_EQ(kernel.EndSession(), 1);     // closing never fails
    EXPECT_EQ(kernel.Close_ComPort(), 1);
    EXPECT_EQ(kernel.ReleaseLink(), 1);
}

TEST_F(KernelLinkTest, SeveralClientsAreServedSideBySide) {
    S_SIXDTRACKER second;
    const auto ip = AddressBytes(kAddress);
    ASSERT_EQ(second.OpenLink(ip.data()), 1);
    ASSERT_EQ(second.StartRTDataTransmission(), 1);
    EXPECT_EQ(kernel.Ping(), 1);
    EXPECT_TRUE(WaitForFrame(second, [](const TCKRTDATA&) { return true; }));
    // The fixture's kernel and the second one make two clients. The simulator registers a connect
    // or a close with some delay, hence the polling.
    EXPECT_TRUE(PollUntil([&] { return sim->state().clients == 2; }));
    second.Close_ComPort();
    EXPECT_TRUE(PollUntil([&] { return sim->state().clients == 1; }));
    EXPECT_EQ(kernel.Ping(), 1);
}

TEST_F(KernelLinkTest, TriggerPulsesCountInTtlMode) {
    ASSERT_EQ(kernel.StartRTDataTransmission(), 1);
    EXPECT_EQ(kernel.IsTTLMode(), 0);
    sim->pulseTrigger();  // ignored: the trigger input is off
    ASSERT_EQ(kernel.StartTTLTrigger(1), 1);
    EXPECT_EQ(kernel.IsTTLMode(), 1);
    sim->pulseTrigger();
    sim->pulseTrigger();
    // Three pulses were sent, but the first came before StartTTLTrigger(1), so the counter is
    // expected at 2.
    EXPECT_TRUE(WaitForFrame(kernel, [](const TCKRTDATA& s) { return s.trackerTriggerCounter == 2; }));
    ASSERT_EQ(kernel.StartTTLTrigger(0), 1);
    EXPECT_EQ(kernel.IsTTLMode(), 0);
}

TEST_F(KernelLinkTest, DiagnosisRecordsCarryTheFrame) {
    uint8_t diag[520];
    EXPECT_EQ(kernel.RetrieveRTDiagnosisData(diag), 0);  // none yet
    ASSERT_EQ(kernel.SetDiagnostic(true), 1);
    ASSERT_EQ(kernel.StartRTDataTransmission(), 1);
    TCKRTDATA f;
    ASSERT_TRUE(WaitForFrame(kernel, [](const TCKRTDATA&) { return true; }, &f));
    ASSERT_EQ(kernel.RetrieveRTDiagnosisData(diag), 1);
    TCKRTDATA inside;
    // The record is a plain byte array with the frame at offset 80; memcpy reads it without
    // relying on alignment.
    std::memcpy(&inside, diag + 80, sizeof inside);
    EXPECT_EQ(inside.operationMode, f.operationMode);
    EXPECT_GT(inside.timeStamp, 0u);
}

TEST_F(KernelLinkTest, EnvironmentFollowsItsSource) {
    TVNSVII::F_VECTOR3 taken{};
    ASSERT_EQ(kernel.SetEnvironmentSource(1), 1);
    // The input order is pressure, temperature and a third value, while GetEnvironment returns
    // temperature first: 23.5 goes in as component 1 and comes out as a[0], and 750 the other way
    // round.
    ASSERT_EQ(kernel.SetEnvironment(TVNSVII::F_VECTOR3{{750.0f, 23.5f, 35.0f}}, taken), 1);
    EXPECT_EQ(taken.v[1], 23.5f);
    float a[4], b[4];
    ASSERT_EQ(kernel.GetEnvironment(a, b), 1);
    EXPECT_EQ(a[0], 23.5f);
    EXPECT_EQ(a[1], 750.0f);
    EXPECT_EQ(a[2], 35.0f);
    ASSERT_EQ(kernel.SetEnvironmentSource(0), 1);  // back to the tracker's own sensors
    ASSERT_EQ(kernel.GetEnvironment(a, b), 1);
    // With the source back at 0 the reading is the simulator's weather again, not the 23.5 set
    // above.
    EXPECT_EQ(a[0], config.weather.airTemperature);
}
