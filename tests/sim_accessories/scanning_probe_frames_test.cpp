// The frames of the simulated scanning probes (QL3, NX2) through a kernel link: read back
// through the probe compensation of the file the simulator wrote, they show the truth that
// the control channel set and the state reports.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../tck3/LinkTestHelpers.h"
#include "PollUntil.h"
#include "KVInterface/ProbeCompensation.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "TestAddresses.h"
#include "sim/SimulatedController.h"
#include "sim/accessories/AccessoryFactory.h"
#include "sim/accessories/ScanningProbe.h"
#include "tck3/KernelLog.h"

namespace {

namespace acc = sim::accessories;
using tvntest::TestAddress;

// Starts a simulated controller with a probe, opens a kernel link to it and compares the frames
// that arrive with the simulator's state. The scanning cases share a fixture and turn raw
// centroid, level and encoder values into angles with the probe file from the simulator's own
// folder, so file and frames must agree. The hand-command test runs its own controller and checks
// header values, button presses and a pivot. In both, the controller must be running before the
// link opens, and the session ends before the controller stops and its folder goes.
constexpr int32_t kId = 4402;

// One probe model under test. nexilFile is passed to the file reader, and yawEncoder decides
// whether the encoder value is decoded or must be zero. The address is held by reference, so it
// has to outlive the test run.
struct Scanning {
    const TestAddress& address;
    uint32_t model;
    bool nexilFile, yawEncoder;
};

class ScanningProbeFrames : public ::testing::TestWithParam<Scanning> {
protected:
    void SetUp() override {
        tck3::SetLogSink([](tck3::LogLevel, const std::string&) {});
        // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
        // string literal.
        char folder[] = "/tmp/tvn-scanning-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        options_.folder = folder;
        options_.address = GetParam().address.text;
        options_.ftpPort = 0;
        options_.deviceTypePort = 0;
        options_.noiseSeed = 0;
        options_.accessoryModel = GetParam().model;
        options_.accessoryId = kId;
        options_.rateHz = acc::DefaultRateHz(GetParam().model);
        std::string error;
        ASSERT_TRUE(controller_.start(options_, &error)) << error;
        const auto ip = linktest::AddressBytes(options_.address);
        ASSERT_EQ(kernel_.OpenLink(ip.data()), 1);
        ASSERT_EQ(kernel_.StartRTDataTransmission(), 1);
        ASSERT_EQ(kernel_.PowerOn(), 1);
        ASSERT_EQ(kernel_.StartIndexSearch(), 1);
    }
    // Also runs after a failed assertion in SetUp. The link is closed while the controller still
    // runs, and the folder is removed once the controller has stopped.
    void TearDown() override {
        kernel_.EndSession();
        kernel_.Close_ComPort();
        controller_.stop();
        std::filesystem::remove_all(options_.folder);
        tck3::SetLogSink(nullptr);
    }
    std::string probe(const std::string& command) { return controller_.simulator().accessoryCommand("probe " + command); }

    // Members are destroyed in reverse order, so the kernel goes before the controller it is
    // linked to.
    sim::SimulatedController::Options options_;
    sim::SimulatedController controller_;
    S_SIXDTRACKER kernel_;
};

TEST_P(ScanningProbeFrames, ShowTheTruthThroughTheProbesCompensation) {
    const Scanning& p = GetParam();
    // 100 Hz is what makes the 10 ms step between frames further down hold.
    EXPECT_EQ(controller_.simulator().state().rateHz, 100u);
    ProbePrmReader reader;
    ASSERT_EQ(reader.LoadPrmFile(options_.folder.string().c_str(), kId, p.nexilFile), 0);
    // The compensation works on tables and not on the file, so the reader's columns are copied
    // over one by one.
    ProbeCompensationTables tables;
    tables.yawColumn1 = reader.yawEncoder.column1;
    tables.yawColumn2 = reader.yawEncoder.column2;
    for (int k = 0; k < ProbeCompensation::kLevelAngles; ++k)
        tables.levels[k] = {reader.levels[k].rawBits, reader.levels[k].angles, reader.levels[k].conversionFactor};
    tables.correction2D = reader.correction2D;
    const ProbeCompensation compensation(tables);

    // Facing the tracker by default: the beam in the camera's centre.
    TCKRTDATA f;
    // SetUp starts the index search without waiting for it, so early frames may not show the beam
    // yet. The mode and intensity conditions hold back the centroid check until they do.
    ASSERT_TRUE(linktest::WaitForFrame(kernel_, [](const TCKRTDATA& x) { return x.operationMode == 1 && x.kv3CameraIntensity > 400; }, &f));
    // Starting at 1 makes the near-zero checks fail if the calculation leaves its outputs
    // untouched.
    float pitch2D = 1.0f, yaw2D = 1.0f;
    compensation.Calculate2DAngles(f.kv3CentroidX, f.kv3CentroidY, pitch2D, yaw2D);
    EXPECT_NEAR(pitch2D, 0.0, 1e-3);
    EXPECT_NEAR(yaw2D, 0.0, 1e-3);

    // A few degrees off facing the tracker.
    const auto facing = controller_.simulator().state().probeAttitude;
    ASSERT_TRUE(facing);
    // The three offsets differ in size and sign, so swapped axes or a wrong sign would show up.
    const acc::Angles turned{(*facing)[0] + 5.0, (*facing)[1] - 10.0, (*facing)[2] + 3.0};
    // std::to_string keeps six decimals, so the attitude sent can differ from turned by up to
    // 0.0000005 degrees; the state is therefore compared within 1e-5.
    ASSERT_EQ(probe("attitude " + std::to_string(turned.pitch) + " " + std::to_string(turned.yaw) + " " +
                    std::to_string(turned.roll)),
              "ok");
    ASSERT_EQ(probe("stylus 0x0102"), "ok");
    // The press comes last on purpose: the first frame with the button bit clear then also carries
    // the new attitude and stylus.
    ASSERT_EQ(probe("button press"), "ok");
    ASSERT_TRUE(linktest::WaitForFrame(kernel_, [](const TCKRTDATA& x) { return (x.kv3ButtonByte & 1) == 0; }, &f));
    TCKRTDATA next;
    // This has to be the frame right after f, because the time and counter differences below are
    // taken between the two.
    ASSERT_TRUE(linktest::WaitForFrame(kernel_, [](const TCKRTDATA&) { return true; }, &next));
    const sim::SimState s = controller_.simulator().state();
    ASSERT_TRUE(s.probeAttitude);
    EXPECT_NEAR((*s.probeAttitude)[0], turned.pitch, 1e-5);
    EXPECT_NEAR((*s.probeAttitude)[1], turned.yaw, 1e-5);
    EXPECT_NEAR((*s.probeAttitude)[2], turned.roll, 1e-5);

    // The camera sees the beam's direction in probe coordinates.
    const acc::Rotation toProbe = acc::Transposed(acc::RotationFromAngles(turned));
    const acc::Vec3 beam = acc::Apply(toProbe, acc::BeamDirection(s.azimuthDeg, s.elevationDeg));
    compensation.Calculate2DAngles(f.kv3CentroidX, f.kv3CentroidY, pitch2D, yaw2D);
    // Yaw and pitch are both taken against the x component, not one after the other. A beam of (1,
    // 0.1, 0) gives yaw 5.71 and pitch 0 degrees, and reversing the beam changes neither.
    EXPECT_NEAR(yaw2D, std::atan(beam[1] / beam[0]) * acc::kRadToDeg, 1e-3);
    EXPECT_NEAR(pitch2D, std::atan(beam[2] / beam[0]) * acc::kRadToDeg, 1e-3);
    // Each level sensor of a "Level Vectors" row reads its axis's tilt below the horizon, through
    // its zero offset and scale factor; sensors 4..6 read the first three's words mirrored.
    float levels[6];
    uint32_t inside = 0;
    uint16_t saturated = 0;
    compensation.CalculateLevelAngles(f.probeLevel[0], f.probeLevel[1], f.probeLevel[2], levels, inside, saturated);
    // Straight down as the probe sees it; the tilts expected of the level sensors all come from
    // this one vector.
    const acc::Vec3 down = acc::Apply(toProbe, {0.0, 0.0, -1.0});
    for (int k = 0; k < 6; ++k) {
        const auto& row = reader.levelVectors[size_t(k)];
        const double a = row[3] * acc::kDegToRad, b = row[4] * acc::kDegToRad;
        // Both angles at 0 give the axis (0, 1, 0). With a at 45 and b at 0 it is (-1, 1, 0),
        // whose length is 1.41, so the dot product below has to be divided by n.
        acc::Vec3 axis{-std::tan(a) * std::cos(b), std::cos(b), std::sin(b)};
        const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // The arcsine gives 0 for a horizontal axis and 90 degrees for one pointing straight down.
        const double tilt = std::asin((down[0] * axis[0] + down[1] * axis[1] + down[2] * axis[2]) / n) * acc::kRadToDeg;
        // The offset comes off before scaling: a reading of 2.5 with offset 0.5 and factor 1.1
        // means 2.2 degrees.
        EXPECT_NEAR((levels[k] - row[5]) * row[6], tilt, 2e-3) << k;
    }
    EXPECT_EQ(saturated, 0u);
    if (p.yawEncoder) {
        float yaw = 0.0f;
        compensation.EncoderCompensation(f.probeEncoder, yaw);
        // The scanner's yaw joint: it holds its angle however the probe turns.
        EXPECT_NEAR(yaw, acc::ScanningProbe::kYawJointDeg, 1e-3);
    } else {
        EXPECT_EQ(f.probeEncoder, 0.0f);
    }
    EXPECT_EQ(f.stylusIdPair(), 0x0102);
    EXPECT_EQ(f.gyro[0].temperature, acc::ScanningProbe::kGyroTemperature);
    // The length of the vector is compared, not its components, so the check holds at whatever
    // attitude the probe has.
    EXPECT_NEAR(std::hypot(f.gyro[2].acceleration[0], f.gyro[2].acceleration[1], f.gyro[2].acceleration[2]), 9806.65, 0.1);
    EXPECT_EQ(f.kv3Status[0], 0x11);
    // One frame each 10 ms, the probe's counter one step a frame.
    EXPECT_EQ(next.timeStamp - f.timeStamp, 10u);
    EXPECT_EQ(next.probeSampleCounter - f.probeSampleCounter, 1u);

    ASSERT_EQ(probe("counter stall"), "ok");
    ASSERT_TRUE(linktest::WaitForFrame(kernel_, [](const TCKRTDATA&) { return true; }, &f));
    // At 10 ms a frame, more than 50 ms means at least six frames, by which a running counter
    // would have moved on by six.
    ASSERT_TRUE(linktest::WaitForFrame(kernel_, [&](const TCKRTDATA& x) { return x.timeStamp > f.timeStamp + 50; }, &next));
    EXPECT_EQ(next.probeSampleCounter, f.probeSampleCounter);
    // rfind with position 0 tests for a prefix, so the rest of the error text may change freely.
    EXPECT_EQ(probe("button sideways").rfind("error usage", 0), 0u);
}

// The suffix of the test name is the model's number, so two entries with the same model would
// clash.
INSTANTIATE_TEST_SUITE_P(Models, ScanningProbeFrames,
                         ::testing::Values(Scanning{tvntest::addresses::kScanningProbeFrames[0], TVNSVII::TVN_PROBE_QL3, false, true},
                                           Scanning{tvntest::addresses::kScanningProbeFrames[1], TVNSVII::TVN_PROBE_NX2, true, false}),
                         [](const auto& info) { return std::to_string(info.param.model); });

// The hand's commands that the scanning cases leave out, on the older probe.
TEST(HandCommands, ReachTheFramesTheHeaderAndTheState) {
    tck3::SetLogSink([](tck3::LogLevel, const std::string&) {});
    char folder[] = "/tmp/tvn-hand-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    sim::SimulatedController::Options options;
    options.folder = folder;
    options.address = tvntest::addresses::kHandCommands.text;
    options.ftpPort = 0;
    options.deviceTypePort = 0;
    options.accessoryModel = TVNSVII::TVN_PROBE;
    options.accessoryId = kId;
    sim::SimulatedController controller;
    std::string error;
    ASSERT_TRUE(controller.start(options, &error)) << error;
    sim::TrackerSimulator& simulator = controller.simulator();
    auto probe = [&](const std::string& command) { return simulator.accessoryCommand("probe " + command); };
    S_SIXDTRACKER kernel;
    const auto ip = linktest::AddressBytes(options.address);
    ASSERT_EQ(kernel.OpenLink(ip.data()), 1);
    ASSERT_EQ(kernel.StartRTDataTransmission(), 1);

    ASSERT_EQ(probe("battery 42"), "ok");
    ASSERT_EQ(probe("signal 7"), "ok");
    // The refused value must also leave the accepted 42 in place, which the header check below
    // confirms.
    EXPECT_EQ(probe("battery 101").rfind("error", 0), 0u);
    // Frames queued before the commands carry the old header: wait past the simulator's clock.
    const uint32_t commanded = simulator.state().timeMs;
    TCKRTDATA f;
    ASSERT_TRUE(linktest::WaitForFrame(kernel, [&](const TCKRTDATA& x) { return x.timeStamp > commanded + 5; }, &f));
    unsigned short battery = 0, signal = 0;
    kernel.RetriveSVIIBatteryStatus(battery);
    kernel.RetriveSVIISignalStrength(signal);
    EXPECT_EQ(battery, 42);
    EXPECT_EQ(signal, 7);

    // A double press: two presses (bit 1 of word 116 clear) in the frames, then released.
    ASSERT_EQ(probe("button double"), "ok");
    int presses = 0;
    bool wasPressed = false;
    const uint32_t from = f.timeStamp;
    // The condition doubles as the counter. A press counts when the bit goes from released to
    // pressed, so a press lasting several frames counts once. The wait ends more than 600 ms after
    // the last frame read, and on a released frame, so a press still held at that moment is not
    // cut off.
    ASSERT_TRUE(linktest::WaitForFrame(kernel, [&](const TCKRTDATA& x) {
        const bool pressed = (x.accessoryStatus & 0x02) == 0;
        if (pressed && !wasPressed) ++presses;
        wasPressed = pressed;
        return x.timeStamp > from + 600 && !pressed;
    }));
    EXPECT_EQ(presses, 2);

    // A pivot keeps the tip where it is and turns the probe about the vertical.
    const sim::SimState before = simulator.state();
    ASSERT_TRUE(before.probeTip);
    const auto tip = *before.probeTip;
    ASSERT_EQ(probe("pivot " + std::to_string(tip[0]) + " " + std::to_string(tip[1]) + " " + std::to_string(tip[2]) +
                    " 30 300"),
              "ok");
    sim::SimState s;
    // The tip is checked at each poll, so it has to stay put during the turn and not just at its
    // end. The last state polled stays in s for the checks below.
    ASSERT_TRUE(tvntest::PollUntil([&] {
        s = simulator.state();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR((*s.probeTip)[i], tip[i], 1e-3);
        return std::fabs((*s.probeAttitude)[1] - 30.0) < 1e-6;
    }));
    // A turn about the vertical changes yaw alone, so pitch and roll must still be zero.
    EXPECT_NEAR((*s.probeAttitude)[0], 0.0, 1e-9);
    EXPECT_NEAR((*s.probeAttitude)[2], 0.0, 1e-9);

    kernel.EndSession();
    kernel.Close_ComPort();
    controller.stop();
    std::filesystem::remove_all(folder);
    tck3::SetLogSink(nullptr);
}

}  // namespace
