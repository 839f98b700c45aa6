// The simulated QL3 scanner: it fires its line triggers only in a scan with the TTL trigger on,
// at its scan rate, line 1 on odd counts; and the pixel lines it answers, mapped by the
// library's frame mapping with the files tracker-sim writes for it and placed with the trigger's
// true scanner pose, lie on the scene's plane or sphere; the simulated scanner application sends
// those lines as its frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include <json/json.h>

#include <mutex>

#include "../tck3/LinkTestHelpers.h"
#include "SimulatedScannerApp.h"
#include "TVNSVII/TVNEnums.h"
#include "TestAddresses.h"
#include "scanner/Quarl3Client.h"
#include "sim/SimulatedController.h"
#include "sim/accessories/ScannerHead.h"
#include "tck3/KernelLog.h"

namespace {

namespace acc = sim::accessories;
namespace addresses = tvntest::addresses;
// The simulator's accessory, the written files and the client's read calls must all use this same
// id.
constexpr int32_t kId = 3907;
// The probeScanState of a running scan; a scan started without the TTL trigger stays at 4.
constexpr uint8_t kScanning = 5;

// Runs a simulated controller and a kernel linked to it. Tests drive the probe over the link as an
// application would, and ask the simulator directly, through control lines, for the truth to
// compare with. The helpers assert inside themselves, which only leaves the helper, so callers
// wrap start() and startScan() in ASSERT_NO_FATAL_FAILURE.
class Ql3Scene : public ::testing::Test {
protected:
    // The default scan rate equals the sample rate of 100 Hz, so a running scan fires on every
    // sample; the trigger test passes 50 to tell the two rates apart.
    void start(const tvntest::TestAddress& address, uint32_t scanRateHz = 100) {
        tck3::SetLogSink([](tck3::LogLevel, const std::string&) {});
        char folder[] = "/tmp/tvn-ql3-scene-XXXXXX";
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array.
        ASSERT_NE(::mkdtemp(folder), nullptr);
        options_.folder = folder;
        options_.address = address.text;
        options_.ftpPort = 0;
        options_.deviceTypePort = 0;
        options_.accessoryModel = TVNSVII::TVN_PROBE_QL3;
        options_.accessoryId = kId;
        options_.rateHz = 100;
        options_.scanRateHz = scanRateHz;
        std::string error;
        // The controller must be up before the kernel opens its link to the same address.
        ASSERT_TRUE(controller_.start(options_, &error)) << error;
        const auto ip = linktest::AddressBytes(options_.address);
        ASSERT_EQ(kernel_.OpenLink(ip.data()), 1);
        ASSERT_EQ(kernel_.StartRTDataTransmission(), 1);
        ASSERT_EQ(kernel_.PowerOn(), 1);
    }
    // Also runs after a start() that stopped halfway. The kernel lets go of the link before the
    // controller stops, and the folder is empty when no directory was made.
    void TearDown() override {
        kernel_.EndSession();
        kernel_.Close_ComPort();
        controller_.stop();
        if (!options_.folder.empty()) std::filesystem::remove_all(options_.folder);
        tck3::SetLogSink(nullptr);
    }
    std::string control(const std::string& line) { return controller_.simulator().accessoryCommand(line); }
    // Returns only once a frame reports the scanning state, so triggers are running when the
    // caller asks for the next one.
    void startScan() {
        ASSERT_EQ(kernel_.KVScanReady(), 1);
        ASSERT_EQ(kernel_.StartTTLTrigger(1), 1);
        ASSERT_EQ(kernel_.StartScan(), 1);
        ASSERT_TRUE(linktest::WaitForFrame(kernel_, [](const TCKRTDATA& f) { return f.probeScanState == kScanning; }));
    }
    // The trigger count of a frame made after everything asked so far: past the frames that
    // wait in the link.
    uint32_t nextTrigger() {
        TCKRTDATA f{};
        EXPECT_TRUE(linktest::WaitForFrame(kernel_, [](const TCKRTDATA&) { return true; }, &f));
        // Empties the queue so that f holds the newest frame received; older ones may date from
        // before the last control line.
        while (kernel_.RetrieveRTData(&f)) {
        }
        const uint32_t seen = f.probeTriggerCounter;
        // A step of two leaves room for a frame that was already under way when the queue ran
        // empty: after 240, a frame with 241 is passed over and 242 taken. The unsigned difference
        // stays right when the counter wraps.
        EXPECT_TRUE(linktest::WaitForFrame(kernel_, [seen](const TCKRTDATA& x) { return x.probeTriggerCounter - seen >= 2; }, &f));
        return f.probeTriggerCounter;
    }
    // Reads a reply of three words: the status, the line, and a named list of numbers that fills
    // the pose's a first and then its b. The pose's apply() takes scanner coordinates to those of
    // the scene.
    acc::scanner::Pose truePose(uint32_t counter, bool* line1 = nullptr) {
        const std::string reply = control("scanner truth " + std::to_string(counter));
        acc::scanner::Pose pose;
        std::istringstream in(reply);
        std::string ok, line, values;
        in >> ok >> line >> values;
        EXPECT_EQ(ok, "ok") << reply;
        if (line1) *line1 = line == "line=1";
        // The list is one word for the stream above; with blanks for commas it can be read number
        // by number.
        std::replace(values.begin(), values.end(), ',', ' ');
        // Without an equals sign, find gives npos and npos + 1 is 0, so the whole text is kept.
        std::istringstream numbers(values.substr(values.find('=') + 1));
        for (double& a : pose.a) numbers >> a;
        for (double& b : pose.b) numbers >> b;
        // A list that is too short or not numeric leaves the stream failed and is reported here.
        EXPECT_TRUE(numbers) << reply;
        return pose;
    }
    // Reads the status, the line and the point count, then one u,v pair per word until the reply
    // ends.
    std::vector<std::pair<double, double>> pixels(uint32_t counter) {
        const std::string reply = control("scanner frame " + std::to_string(counter));
        std::istringstream in(reply);
        std::string ok, line, count, pair;
        in >> ok >> line >> count;
        EXPECT_EQ(ok, "ok") << reply.substr(0, 80);
        std::vector<std::pair<double, double>> points;
        while (in >> pair) {
            double u = 0, v = 0;
            // A word that is no pair is left out here and shows up as a wrong count below.
            if (std::sscanf(pair.c_str(), "%lf,%lf", &u, &v) == 2) points.emplace_back(u, v);
        }
        EXPECT_EQ("points=" + std::to_string(points.size()), count);
        return points;
    }
    // Both laser lines of two triggers through the library's mapping: every point within
    // 0.1 mm of the scene, nearly every pixel kept.
    void expectOnTheScene(const acc::ScanScene& scene) {
        // Files are written and loaded first, then two triggers are compared. The scene must
        // already be set in the simulator, because a trigger keeps the scene it was fired with.
        std::string error;
        ASSERT_TRUE(acc::scanner::WriteScannerFiles(options_.folder, kId, &error)) << error;
        CQuarl3Client client;
        ASSERT_EQ(client.ReadQL3CalibrationMap(options_.folder, kId), 0);
        ASSERT_EQ(client.ReadCameraCalibrationFile(options_.folder, kId), 0);
        const uint32_t first = nextTrigger();
        for (uint32_t counter : {first, first + 1}) {
            if (counter != first) {
                // The second count may not have fired yet; asking before that would give an error
                // reply instead of a pose.
                ASSERT_TRUE(PollUntil([&] { return nextTrigger() > counter; }));
            }
            bool line1 = false;
            const acc::scanner::Pose pose = truePose(counter, &line1);
            EXPECT_EQ(line1, (counter & 1u) != 0);
            const auto line = pixels(counter);
            // The worst distance starts at 0, so a nearly empty line would pass the bound below
            // without this check.
            ASSERT_GT(line.size(), 400u) << counter;
            auto mapped = std::make_unique<ScanLine3D>();
            client.MapPointsTo3D(line1, line, *mapped);
            // At least 95 % in whole numbers, rounded down: 401 pixels need 380 mapped points.
            EXPECT_GE(mapped->count, line.size() * 95 / 100) << counter;
            double worst = 0.0;
            for (uint32_t i = 0; i < mapped->count; ++i) {
                const auto& p = mapped->points[i];
                // The mapping gives points in the scanner's frame; the pose of this very trigger
                // moves them to the scene before the distance is taken.
                worst = std::max(worst, scene.distance(pose.apply({p[0], p[1], p[2]})));
            }
            EXPECT_LT(worst, 0.1) << "counter " << counter << (line1 ? " line 1" : " line 2");
        }
    }
    static bool PollUntil(const std::function<bool()>& f) { return tvntest::PollUntil(f, 5000); }

    sim::SimulatedController::Options options_;
    sim::SimulatedController controller_;
    // Declared after the controller, so it is destroyed before it.
    S_SIXDTRACKER kernel_;
};

// Twelve digits keep the scene given to the simulator equal to the one used for the check; the
// default six would turn 1234.5678 into 1234.57.
std::string Numbers(const acc::Vec3& a) {
    std::ostringstream out;
    out.precision(12);
    out << a[0] << " " << a[1] << " " << a[2];
    return out.str();
}

TEST_F(Ql3Scene, LinesOnATiltedPlaneMapOntoIt) {
    ASSERT_NO_FATAL_FAILURE(start(addresses::kQl3ScenePlane));
    ASSERT_EQ(control("probe attitude 4 80 -3"), "ok");
    ASSERT_NO_FATAL_FAILURE(startScan());
    // A plane 200 mm in front of the camera, tilted against its view.
    const acc::scanner::Pose pose = truePose(nextTrigger());
    const acc::Vec3 point = pose.apply({10, -5, 200});
    // A direction is only rotated, without the translation a point gets. The normal leans about 20
    // degrees from the scanner's z axis.
    const acc::Vec3 normal = acc::Apply(pose.a, {0.2, -0.3, 1.0});
    const acc::ScanScene plane = acc::ScanScene::Plane(point, normal);
    ASSERT_EQ(control("scene plane " + Numbers(point) + " " + Numbers(normal)), "ok");
    expectOnTheScene(plane);
}

TEST_F(Ql3Scene, LinesOnASphereMapOntoIt) {
    ASSERT_NO_FATAL_FAILURE(start(addresses::kQl3SceneSphere));
    ASSERT_NO_FATAL_FAILURE(startScan());
    const acc::scanner::Pose pose = truePose(nextTrigger());
    // With radius 70, the near side of the sphere lies about 180 mm from the scanner's origin.
    const acc::Vec3 centre = pose.apply({5, 8, 250});
    ASSERT_EQ(control("scene sphere " + Numbers(centre) + " 70"), "ok");
    expectOnTheScene(acc::ScanScene::Sphere(centre, 70.0));
}

TEST_F(Ql3Scene, TriggersRunOnlyWhileScanningWithTheTtlOnAtTheScanRate) {
    ASSERT_NO_FATAL_FAILURE(start(addresses::kQl3SceneTriggers, 50));
    ASSERT_EQ(kernel_.KVScanReady(), 1);
    ASSERT_EQ(kernel_.StartScan(), 1);
    TCKRTDATA f{};
    // Without the TTL trigger the probe stays ready and fires nothing.
    ASSERT_TRUE(linktest::WaitForFrame(kernel_, [](const TCKRTDATA& x) { return x.probeScanState == 4; }, &f));
    const uint32_t idle = f.probeTriggerCounter;
    // Ten samples would bring about five triggers at this rate, enough to see a counter that runs
    // when it should not.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(linktest::WaitForFrame(kernel_, [](const TCKRTDATA&) { return true; }, &f));
    EXPECT_EQ(f.probeScanState, 4);
    EXPECT_EQ(f.probeTriggerCounter, idle);

    ASSERT_EQ(kernel_.StartTTLTrigger(1), 1);
    ASSERT_TRUE(linktest::WaitForFrame(kernel_, [](const TCKRTDATA& x) { return x.probeScanState == kScanning; }, &f));
    // 50 lines a second on 100 samples a second: one trigger every second sample.
    uint32_t samples = 0, last = f.probeTriggerCounter;
    const uint32_t from = last;
    // A missing frame ends the loop early, which the count of 40 samples after it reports.
    while (samples < 40 && linktest::WaitForFrame(kernel_, [](const TCKRTDATA&) { return true; }, &f)) {
        ++samples;
        // Zero or one step per sample; a counter going backwards wraps to a huge difference and
        // fails as well.
        EXPECT_LE(f.probeTriggerCounter - last, 1u);
        EXPECT_EQ(f.lineScannerLineFlag(), (f.probeTriggerCounter & 1u) ? 1.0f : 0.0f) << f.probeTriggerCounter;
        last = f.probeTriggerCounter;
    }
    EXPECT_EQ(samples, 40u);
    // 40 samples at half the sample rate give 20 triggers, with one to spare for where the window
    // starts.
    EXPECT_NEAR(double(last - from), 20.0, 1.0);
    EXPECT_EQ(control("scanner frame " + std::to_string(last)).rfind("ok line=", 0), 0u);
    // A hundred counts ahead is two seconds away at 50 lines a second, so that trigger cannot have
    // fired yet.
    EXPECT_EQ(control("scanner frame " + std::to_string(last + 100)), "error no trigger " + std::to_string(last + 100) + " held");

    ASSERT_EQ(kernel_.StopScan(), 1);
    ASSERT_TRUE(linktest::WaitForFrame(kernel_, [](const TCKRTDATA& x) { return x.probeScanState != kScanning; }, &f));
    // Taken only after a frame has left the scanning state, since triggers may still fire between
    // the stop command and that frame.
    const uint32_t stopped = f.probeTriggerCounter;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(linktest::WaitForFrame(kernel_, [](const TCKRTDATA&) { return true; }, &f));
    EXPECT_EQ(f.probeTriggerCounter, stopped);
}

TEST_F(Ql3Scene, ControlLinesAreCheckedAndASceneLineKeepsItsNoise) {
    ASSERT_NO_FATAL_FAILURE(start(addresses::kQl3SceneControl));
    // The rows run in order and build on each other: the accepted sphere is what the second plain
    // "scene" reads back, and it and the noise of 0.05 stay set for the scan below. Refused are a
    // plane with a zero normal, one number too many, a negative radius, a too large noise and a
    // count that is no whole number.
    const struct {
        const char* line;
        const char* reply;  // its start
    } cases[] = {
        {"scene", "ok none"},
        {"scene plane 0 0 0 0 0 0", "error usage"},
        {"scene plane 0 0 0 0 0 1 7", "error usage"},
        {"scene sphere 0 0 0 -5", "error usage"},
        {"scene sphere 5000 -5000 5000 40", "ok"},
        {"scene", "ok sphere 5000.000000 -5000.000000 5000.000000 40.000000"},
        {"scanner noise 3", "error usage"},
        {"scanner noise 0.05", "ok"},
        {"scanner frame 1.5", "error usage"},
        {"scanner truth", "error usage"},
        {"scanner frame 999999", "error no trigger 999999 held"},
    };
    // rfind from position 0 matches only at the start, so a row need not give the whole reply.
    for (const auto& c : cases) EXPECT_EQ(control(c.line).rfind(c.reply, 0), 0u) << c.line << " -> " << control(c.line);

    ASSERT_NO_FATAL_FAILURE(startScan());
    // This trigger still sees the sphere far away from the table above, which is why its line has
    // no points later.
    const uint32_t counter = nextTrigger();
    const acc::scanner::Pose pose = truePose(counter);
    const acc::Vec3 centre = pose.apply({0, 0, 240});
    // The scene of a trigger is the one set before it.
    ASSERT_EQ(control("scene sphere " + Numbers(centre) + " 60"), "ok");
    const uint32_t later = nextTrigger();
    // Asked after the scene has changed, the older trigger still answers with its own, empty line.
    EXPECT_EQ(control("scanner frame " + std::to_string(counter)), "ok line=" + std::string(counter & 1u ? "1" : "2") + " points=0");
    const std::string line = control("scanner frame " + std::to_string(later));
    EXPECT_GT(pixels(later).size(), 300u);
    // The line was asked for twice in between, so equal text shows that the noise belongs to the
    // trigger and is not drawn anew for each answer.
    EXPECT_EQ(control("scanner frame " + std::to_string(later)), line);
}

TEST_F(Ql3Scene, TheScannerApplicationSendsTheSceneLines) {
    const tvntest::TestAddress& address = addresses::kQl3SceneScannerApp;
    ASSERT_NO_FATAL_FAILURE(start(address));
    std::string error;
    ASSERT_TRUE(acc::scanner::WriteScannerFiles(options_.folder, kId, &error)) << error;
    CQuarl3Client client;
    ASSERT_EQ(client.ReadQL3CalibrationMap(options_.folder, kId), 0);
    ASSERT_EQ(client.ReadCameraCalibrationFile(options_.folder, kId), 0);
    ASSERT_NO_FATAL_FAILURE(startScan());
    const acc::scanner::Pose pose = truePose(nextTrigger());
    const acc::Vec3 point = pose.apply({0, 0, 210});
    const acc::Vec3 normal = acc::Apply(pose.a, {-0.1, 0.25, 1.0});
    ASSERT_EQ(control("scene plane " + Numbers(point) + " " + Numbers(normal)), "ok");

    scannertest::SimulatedScannerApp app;
    app.configure(address.text, addresses::kScannerPort);
    ::setenv("QUARL_SIM_CONTROL", (std::string(address.text) + ":" + std::to_string(sim::kControlPort)).c_str(), 1);
    // The started program inherits the variable, so it is set just around this call; the result is
    // kept so that the variable is cleared before an assertion can leave the test.
    const bool started = app.start();
    ::unsetenv("QUARL_SIM_CONTROL");
    ASSERT_TRUE(started);
    std::mutex mutex;
    std::vector<ScanLine3D> lines;
    client.SetFrameSink([&](const ScanFrame2D&, const ScanLine3D& l, bool) {
        // Lines may arrive while the test is polling their number, so both sides take the lock.
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back(l);
    });
    client.SetLinkAddress(address.text, addresses::kScannerPort);
    ASSERT_TRUE(client.Connect());
    // The client has to be connected and scanning before triggers are pushed for it.
    ASSERT_TRUE(client.StartScan());
    // The library's triggers: the probe's counter and line flag of two frames.
    std::vector<uint32_t> sent;
    for (int i = 0; i < 2; ++i) {
        const uint32_t counter = nextTrigger();
        Json::Value trigger;
        trigger["is_line_1"] = (counter & 1u) != 0;
        trigger["trigger_counter"] = counter;
        ASSERT_TRUE(client.triggerQueue()->push(trigger));
        sent.push_back(counter);
    }
    ASSERT_TRUE(tvntest::PollUntil([&] {
        std::lock_guard<std::mutex> guard(mutex);
        return lines.size() >= 2;
    })) << [&] {
        // Called only when the wait fails; it shows the application's journal, each entry cut to
        // 300 characters.
        std::string text;
        for (const auto& entry : app.journal()) text += entry.toStyledString().substr(0, 300);
        return text;
    }();
    EXPECT_TRUE(client.StopScan());
    for (std::size_t k = 0; k < 2; ++k) {
        const ScanLine3D& line = lines[k];
        // A delivered line carries the pushed count less 10, so 250 comes back as 240; the true
        // pose below is still asked for with the pushed count.
        EXPECT_EQ(line.triggerCounter, sent[k] - 10);
        EXPECT_GT(line.count, 400u);
        const acc::scanner::Pose at = truePose(sent[k]);
        double worst = 0.0;
        for (uint32_t i = 0; i < line.count; ++i)
            worst = std::max(worst, acc::ScanScene::Plane(point, normal).distance(
                                        at.apply({line.points[i][0], line.points[i][1], line.points[i][2]})));
        EXPECT_LT(worst, 0.1) << sent[k];
    }
}

// Needs no controller: the address lacks its port, so the application must end by itself before it
// listens, and leave the reason in its journal.
TEST(Ql3SceneApplication, AMalformedSimulatorAddressEndsTheApplicationWithItsReason) {
    scannertest::SimulatedScannerApp app;
    app.configure(addresses::kQl3SceneControl.text, addresses::kScannerPort);
    ::setenv("QUARL_SIM_CONTROL", "127.0.35.5", 1);
    win32::PosixProcessService processes;
    const int pid = processes.spawn(app.program(), app.folder());
    ::unsetenv("QUARL_SIM_CONTROL");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(processes.waitForExit(pid, 30000));
    ASSERT_TRUE(app.waitFor("exit"));
    EXPECT_TRUE(app.journal("listening").empty());
    const auto exits = app.journal("exit");
    // Exactly one exit entry, so the reason read next is the one that ended the program.
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0]["reason"].asString(), "QUARL_SIM_CONTROL is not <IPv4 address>:<port>: 127.0.35.5");
}

}  // namespace
