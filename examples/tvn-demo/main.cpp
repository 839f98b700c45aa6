// tvn-demo: a first session with a tracker on the library's public interface. It connects,
// reports the tracker, homes on the nest, jogs away, points back to the reflector's Cartesian
// position, streams live coordinates, takes the reflector's position and disconnects; any
// failure prints the library's text and ends the program with a non-zero status. With --scan it
// connects to a simulated tracker holding a QL3 probe and scans a plane instead (ScanStep.h).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "DemoSession.h"
#include "ScanStep.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"

namespace {

// The total shown in Run's progress lines. Run numbers its steps with literals, so adding or
// removing a step means changing this too.
constexpr int kSteps = 7;
constexpr int kNameCapacity = 64;
constexpr auto kStreamTime = std::chrono::seconds(3);
constexpr auto kStreamReport = std::chrono::milliseconds(500);
constexpr auto kReadyBound = std::chrono::seconds(30);

const char kUsage[] =
    "usage: tvn-demo [--address A.B.C.D] [--folder DIR] [--scan [--sim-control A.B.C.D:PORT]]\n"
    "  --address      the tracker's address (default 127.0.0.1)\n"
    "  --folder       the parameter folder (default: the program's folder)\n"
    "  --scan         a simulated tracker with a QL3 probe: scan a plane of its scene\n"
    "  --sim-control  the simulator's control channel (default: the address, port 40978)\n";

// The port is also written out in kUsage, so the two must change together.
constexpr int kSimControlPort = 40978;

struct Options {
    std::wstring address = L"127.0.0.1";
    std::wstring folder;
    bool scan = false;
    std::string simControl;
};

std::wstring Wide(const char* text) {
    std::wstring out;
    // The cast through unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes 0x00E9, where
    // a signed char would be sign-extended to a quite different wide character.
    for (const char* c = text; *c; ++c) out += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return out;
}

// Each option that takes a value consumes the following argument through ++i. Such an option in
// last place has no value, fails its condition and falls through to the final else, so it is
// refused like an unknown word. A repeated option keeps its last value, and --sim-control without
// --scan is accepted but not used.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--address") == 0 && hasValue) options.address = Wide(argv[++i]);
        else if (std::strcmp(argv[i], "--folder") == 0 && hasValue) options.folder = Wide(argv[++i]);
        else if (std::strcmp(argv[i], "--scan") == 0) options.scan = true;
        else if (std::strcmp(argv[i], "--sim-control") == 0 && hasValue) options.simControl = argv[++i];
        else return false;
    }
    return true;
}

void Step(int n, const char* what, int steps = kSteps) {
    std::cout << "[" << n << "/" << steps << "] " << what << std::endl;
}

void PrintPosition(const char* label, const TVNSVII::REALTIME_INFO& rt) {
    std::printf("      %s x %10.4f  y %10.4f  z %10.4f  (az %9.4f el %9.4f d %9.4f)\n", label, rt.x, rt.y, rt.z,
                rt.trackerAz, rt.trackerEl, rt.laserDistance);
    // When stdout is a pipe or a file it is fully buffered; the flush makes each position appear
    // as soon as it is measured.
    std::fflush(stdout);
}

bool ReportTracker(demo::DemoSession& session) {
    auto& device = session.device();
    int serial = 0;
    if (!session.check("getTrackerID", device.getTrackerID(serial))) return false;
    // The buffers start as terminated strings, so they can be printed even where a call leaves one
    // untouched. Each capacity passed below must match its array.
    wchar_t type[kNameCapacity] = L"unnamed", firmware[kNameCapacity] = {}, accessory[kNameCapacity] = {};
    TVNSVII::TRACKER_TYPE typeCode = TVNSVII::TRACKER_NONE;
    if (!session.check("getTrackerType", device.getTrackerType(type, kNameCapacity, typeCode))) return false;
    if (!session.check("getFirmwareVersion", device.getFirmwareVersion(firmware, kNameCapacity))) return false;
    if (!session.check("getAccType", device.getAccType(accessory, kNameCapacity))) return false;
    std::cout << "      serial " << serial << ", type " << demo::Narrow(type) << " (" << typeCode << "), firmware "
              << demo::Narrow(firmware) << ", accessory " << demo::Narrow(accessory) << std::endl;
    return true;
}

void StreamLiveCoordinates(demo::DemoSession& session) {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t first = session.sampleCount();
    auto next = start + kStreamReport;
    while (std::chrono::steady_clock::now() - start < kStreamTime) {
        // Sleeping until fixed points in time, rather than for a fixed duration, keeps the
        // printing time from adding up. The reports fall at about 0.5, 1.0 and so on to 3.0 s: the
        // check at 2.5 s still lets one more round start. Sleeping first also means that the
        // division below has about half a second or more to divide by.
        std::this_thread::sleep_until(next);
        next += kStreamReport;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The rate is the mean since the start, not over the last interval: 1500 new samples after
        // 1.5 s give 1000 samples/s.
        const double rate = double(session.sampleCount() - first) / seconds;
        // No newline here: PrintPosition, called with an empty label, completes the line.
        std::printf("      %5.0f samples/s", rate);
        PrintPosition("", session.latestSample());
    }
}

// Right after connecting the tracker model needs some tracked samples before its records are
// ready; until then the motion commands answer TVN_ERR_NOT_READY.
template <class Command> int WhenReady(Command command) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int result = command();
        // The time is checked after the command, so the command runs at least once. Other results,
        // success and errors alike, return at once; when the bound has passed, the caller gets
        // TVN_ERR_NOT_READY itself and reports it as a failure.
        if (result != TVNSVII::TVN_ERR_NOT_READY || std::chrono::steady_clock::now() - start > kReadyBound) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The steps depend on each other, so the first failure ends the run with status 1. The position
// read at the nest in step 3 is the target of step 5, and the mode switches around the jog decide
// whether the beam follows the reflector.
int Run(const Options& options) {
    demo::DemoSession session;
    auto& device = session.device();

    Step(1, "connecting");
    if (!session.connect(options.address, options.folder)) return 1;

    Step(2, "the tracker");
    if (!ReportTracker(session)) return 1;

    Step(3, "homing on the nest");
    // The beam locks on the reflector in the nest; the model's records are ready once it tracks.
    if (!session.runTask("SwitchToTrack", TVNSVII::TASK_SWITCH_TO_TRACK, [&] { return device.SwitchToTrack(); })) return 1;
    // The retry sits inside the start function, so runTask receives only the final answer of Home
    // and not the refusals before it.
    if (!session.runTask("Home", TVNSVII::TASK_HOME, [&] { return WhenReady([&] { return device.Home(0); }); })) return 1;
    // Read before the jog, while the beam is still on the reflector; step 5 needs these
    // coordinates to find it again.
    TVNSVII::REALTIME_INFO nest{};
    if (!session.check("getRTData", device.getRTData(nest))) return 1;
    PrintPosition("nest", nest);

    Step(4, "jogging by 5 degrees in azimuth and 2 in elevation");
    // The head leaves the reflector in position mode.
    if (!session.runTask("SwitchToPosition", TVNSVII::TASK_SWITCH_TO_POSITION, [&] { return device.SwitchToPosition(); }))
        return 1;
    TVNSVII::TARGET_JOG jog;
    jog.azimuthStep = 5.0f;
    jog.elevationStep = 2.0f;
    jog.waitForArrival = 1;
    if (!session.runTask("JogBy", TVNSVII::TASK_JOG_BY, [&] { return device.JogBy(jog); })) return 1;
    PrintPosition("head", session.latestSample());

    Step(5, "pointing back to the reflector's Cartesian position");
    TVNSVII::STARGET_Cartesian target;
    target.waitForArrival = 1;
    // These are the coordinates stored in step 3, not the latest sample, which since the jog
    // describes the head's new direction.
    target.x = nest.x;
    target.y = nest.y;
    target.z = nest.z;
    if (!session.runTask("PointTo", TVNSVII::TASK_POINT_TO, [&] { return device.PointTo(target); })) return 1;
    // Step 4 left the tracker in position mode; tracking has to be resumed before the live
    // coordinates and the final reading can follow the reflector.
    if (!session.runTask("SwitchToTrack", TVNSVII::TASK_SWITCH_TO_TRACK, [&] { return device.SwitchToTrack(); })) return 1;

    Step(6, "live coordinates");
    StreamLiveCoordinates(session);

    Step(7, "the reflector's position");
    TVNSVII::REALTIME_INFO rt{};
    if (!session.check("getRTData", device.getRTData(rt))) return 1;
    PrintPosition("reflector", rt);
    std::cout << "      the beam " << (rt.laserPathError ? "does not return from it" : "is locked on it") << std::endl;

    std::cout << "disconnecting" << std::endl;
    session.disconnect();
    std::cout << "done" << std::endl;
    return 0;
}

// Shares the connection, report and homing with Run but counts four steps of its own, which is why
// each Step call passes kScanSteps instead of relying on the default of seven.
int RunScanDemo(const Options& options) {
    constexpr int kScanSteps = 4;
    demo::DemoSession session;
    auto& device = session.device();
    Step(1, "connecting to the QL3 probe and its scanner", kScanSteps);
    if (!session.connect(options.address, options.folder)) return 1;
    Step(2, "the tracker", kScanSteps);
    if (!ReportTracker(session)) return 1;
    Step(3, "tracking the probe", kScanSteps);
    if (!session.runTask("SwitchToTrack", TVNSVII::TASK_SWITCH_TO_TRACK, [&] { return device.SwitchToTrack(); })) return 1;
    // Homing at the nest gives the tracker its distance: without it every record has a distance error.
    if (!session.runTask("Home", TVNSVII::TASK_HOME, [&] { return WhenReady([&] { return device.Home(0); }); })) return 1;
    Step(4, "scanning a plane for 3 s", kScanSteps);
    const std::string control =
        options.simControl.empty() ? demo::Narrow(options.address) + ":" + std::to_string(kSimControlPort) : options.simControl;
    if (!demo::RunScan(session, control)) return 1;
    session.disconnect();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Exit status 2 stands for a wrong command line, which is found before a session is created; 1
    // stands for a step that failed and 0 for a complete run.
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << kUsage;
        return 2;
    }
    return options.scan ? RunScanDemo(options) : Run(options);
}
