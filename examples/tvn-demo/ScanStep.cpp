#include "ScanStep.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "SimControl.h"
#include "TVNSVII/TVNScanRecords.h"
#include "TVNSVII/TVNTaskCodes.h"

namespace demo {

namespace {

using Vec3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr auto kScanTime = std::chrono::seconds(3);
constexpr auto kSettleBound = std::chrono::seconds(20);
constexpr auto kDrainBound = std::chrono::seconds(15);
constexpr auto kQuietTime = std::chrono::milliseconds(1500);  // no line for this long: the scan has ended
// The sweep: 2 m out, 0.35 m below the tracker, 375 mm along x in 5 s at an even speed. The
// button is pressed once the probe's filters have settled on that speed (its levels read no
// acceleration, so a start from rest would tilt the first poses) and released 3 s later, well
// before the sweep stops.
constexpr double kSweepY = 1970.0, kSweepZ = -347.0, kSweepFromX = -180.0, kSweepToX = 195.0;
constexpr uint32_t kSweepMs = 5000, kApproachMs = 3000;
constexpr auto kSteadyBeforeScan = std::chrono::milliseconds(800);
// Every delivered point lies this close to the scene's plane, or the scan has failed.
constexpr double kPlaneBoundMm = 0.1;
// The plane, 260 mm below the reflector (the scanner hangs 60 mm below it and looks down, its
// laser lines crossing 200 mm further on), tilted a little.
constexpr Vec3 kPlanePoint{0.0, kSweepY, kSweepZ - 260.0}, kPlaneNormal{0.05, -0.08, 1.0};

struct Spherical {
    double az, el, mm;
};
Spherical SphericalOf(double x, double y, double z) {
    const double d = std::sqrt(x * x + y * y + z * z);
    return {std::atan2(-x, y) * 180.0 / kPi, std::asin(z / d) * 180.0 / kPi, d};
}

// "probe move" to (x, kSweepY, kSweepZ), the probe facing the tracker (its x axis along the
// beam, z up): pitch = elevation, yaw = 90 + azimuth, roll 0.
std::string MoveTo(double x, uint32_t ms) {
    const Spherical s = SphericalOf(x, kSweepY, kSweepZ);
    std::ostringstream line;
    line.precision(10);
    line << "probe move " << s.az << " " << s.el << " " << s.mm << " " << s.el << " " << 90.0 + s.az << " 0 " << ms;
    return line.str();
}

struct Lines {
    std::mutex mutex;
    uint64_t lines = 0, points = 0;
    double sumSquares = 0.0, worst = 0.0;
    Vec3 normal{};
};

void OnLine(void* record, void* context) {
    const auto* line = static_cast<const TVNSVII::ScanLine*>(record);
    auto* lines = static_cast<Lines*>(context);
    if (!line || !lines) return;
    std::lock_guard<std::mutex> guard(lines->mutex);
    ++lines->lines;
    const uint32_t count = line->count < TVNSVII::kScanLinePoints ? line->count : TVNSVII::kScanLinePoints;
    for (uint32_t i = 0; i < count; ++i) {
        double distance = 0.0;
        for (int k = 0; k < 3; ++k) distance += lines->normal[k] * (line->points[i][k] - kPlanePoint[k]);
        lines->sumSquares += distance * distance;
        lines->worst = std::max(lines->worst, std::fabs(distance));
        ++lines->points;
    }
}

bool Settled(SimControl& sim, double x) {
    const Spherical target = SphericalOf(x, kSweepY, kSweepZ);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kSettleBound) {
        const auto state = sim.command("state");
        if (!state) return false;
        std::istringstream in(*state);
        std::string item;
        double mm = 0.0;
        bool locked = false;
        while (in >> item) {
            if (item.rfind("reflector_mm=", 0) == 0) mm = std::atof(item.c_str() + 13);
            if (item == "locked=1") locked = true;
        }
        if (locked && std::fabs(mm - target.mm) < 0.01) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::cerr << "tvn-demo: the probe did not reach the start of its sweep, the beam on it" << std::endl;
    return false;
}

}  // namespace

bool RunScan(DemoSession& session, const std::string& simControl) {
    SimControl sim;
    if (!sim.connect(simControl)) return false;
    std::ostringstream scene;
    scene.precision(10);
    scene << "scene plane " << kPlanePoint[0] << " " << kPlanePoint[1] << " " << kPlanePoint[2] << " " << kPlaneNormal[0]
          << " " << kPlaneNormal[1] << " " << kPlaneNormal[2];
    if (!sim.ok(scene.str()) || !sim.ok(MoveTo(kSweepFromX, kApproachMs)) || !Settled(sim, kSweepFromX)) return false;

    Lines lines;
    const double n = std::sqrt(kPlaneNormal[0] * kPlaneNormal[0] + kPlaneNormal[1] * kPlaneNormal[1] +
                               kPlaneNormal[2] * kPlaneNormal[2]);
    for (int k = 0; k < 3; ++k) lines.normal[k] = kPlaneNormal[k] / n;
    // QLScan arms the scan; pressing the probe's button starts it, releasing the button ends it.
    if (!session.check("QLScan", session.device().QLScan(false, &OnLine, &lines))) return false;
    bool swept = sim.ok(MoveTo(kSweepToX, kSweepMs));
    if (swept) std::this_thread::sleep_for(kSteadyBeforeScan);
    swept = swept && sim.ok("probe button press");
    if (swept) std::this_thread::sleep_for(kScanTime);
    const bool released = sim.ok("probe button release");
    if (!swept || !released) return false;
    // The library delivers what is left of the scan: wait until the lines stop.
    const auto start = std::chrono::steady_clock::now();
    uint64_t seen = ~uint64_t{0};
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lines.mutex);
            if (lines.lines == seen) break;
            seen = lines.lines;
        }
        if (std::chrono::steady_clock::now() - start > kDrainBound) {
            std::cerr << "tvn-demo: lines still came " << kDrainBound.count() << " s after the button's release" << std::endl;
            return false;
        }
        std::this_thread::sleep_for(kQuietTime);
    }

    std::lock_guard<std::mutex> guard(lines.mutex);
    if (lines.points == 0) {
        std::cerr << "tvn-demo: the scan delivered no points (" << lines.lines << " lines): QLScan could not scan"
                  << std::endl;
        return false;
    }
    std::printf("scan: %llu lines, %llu points, plane residual rms %.4f mm max %.4f mm\n",
                static_cast<unsigned long long>(lines.lines), static_cast<unsigned long long>(lines.points),
                std::sqrt(lines.sumSquares / double(lines.points)), lines.worst);
    std::fflush(stdout);
    if (lines.worst > kPlaneBoundMm) {
        std::cerr << "tvn-demo: a delivered point lies " << lines.worst << " mm off the plane (the bound is "
                  << kPlaneBoundMm << " mm)" << std::endl;
        return false;
    }
    return true;
}

}  // namespace demo
