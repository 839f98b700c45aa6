// A QL3 scan through the facade against the simulated tracker and the simulated scanner
// application the library starts: the probe sweeps at an even speed over the simulator's scene
// and every delivered line lies on it. On a plane every point is within 0.1 mm of it; on a
// sphere a least-squares fit of the points gives its radius and centre within 0.1 mm.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeSim.h"
#include "SimulatedScannerApp.h"
#include "TVNSVII/TVNScanRecords.h"
#include "TestAddresses.h"
#include "sim/accessories/ScanScene.h"
#include "sim/accessories/ScannerHead.h"

namespace {

namespace acc = sim::accessories;
namespace addresses = tvntest::addresses;
using Vec3 = std::array<double, 3>;

constexpr int32_t kId = 3941;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBoundMm = 0.1;
// The sweep: 2 m out and 0.35 m below the tracker, along x at 75 mm/s. The scanner hangs below
// the reflector and looks down; its laser sheets cross about 260 mm below it.
constexpr double kSweepY = 1970.0, kSweepZ = -347.0, kSweepFromX = -200.0, kSweepToX = 400.0;
constexpr uint32_t kSweepMs = 8000, kApproachMs = 2000;
// The probe's filters settle on the even speed over this much of the sweep before the button
// is pressed (its levels read no acceleration, so the start of the sweep tilts the poses).
constexpr double kSteadyMm = 60.0;
constexpr size_t kLinesWanted = 120;
constexpr int kScanningStep = 6;  // the scan task's step while lines come

struct Lines {
    std::mutex mutex;
    std::vector<Vec3> points;
    size_t lines = 0;
};

void OnLine(void* record, void* context) {
    const auto* line = static_cast<const TVNSVII::ScanLine*>(record);
    auto* lines = static_cast<Lines*>(context);
    std::lock_guard<std::mutex> guard(lines->mutex);
    ++lines->lines;
    for (uint32_t i = 0; i < line->count && i < TVNSVII::kScanLinePoints; ++i)
        lines->points.push_back({line->points[i][0], line->points[i][1], line->points[i][2]});
}

std::string Numbers(const Vec3& a) {
    std::ostringstream out;
    out.precision(12);
    out << a[0] << " " << a[1] << " " << a[2];
    return out.str();
}

// The probe at (x, kSweepY, kSweepZ) facing the tracker: pitch = elevation, yaw = 90 + azimuth.
std::string MoveTo(double x, uint32_t ms) {
    const double d = std::sqrt(x * x + kSweepY * kSweepY + kSweepZ * kSweepZ);
    const double az = std::atan2(-x, kSweepY) * 180.0 / kPi, el = std::asin(kSweepZ / d) * 180.0 / kPi;
    std::ostringstream line;
    line.precision(12);
    line << "probe move " << az << " " << el << " " << d << " " << el << " " << 90.0 + az << " 0 " << ms;
    return line.str();
}

struct SphereFit {
    Vec3 centre{};
    double radius = 0.0;
};
// The sphere through the points in the least-squares sense of |p|^2 = 2 c.p + (r^2 - |c|^2),
// about their mean so that the system stays well conditioned.
SphereFit FitSphere(const std::vector<Vec3>& points) {
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const Vec3& p : points) mean += Eigen::Vector3d(p[0], p[1], p[2]);
    mean /= double(points.size());
    Eigen::MatrixXd a(points.size(), 4);
    Eigen::VectorXd b(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const Eigen::Vector3d q = Eigen::Vector3d(points[i][0], points[i][1], points[i][2]) - mean;
        a.row(Eigen::Index(i)) << 2.0 * q.x(), 2.0 * q.y(), 2.0 * q.z(), 1.0;
        b(Eigen::Index(i)) = q.squaredNorm();
    }
    const Eigen::Vector4d x = a.colPivHouseholderQr().solve(b);
    const Eigen::Vector3d c = x.head<3>();
    SphereFit fit;
    for (int k = 0; k < 3; ++k) fit.centre[size_t(k)] = c[k] + mean[k];
    fit.radius = std::sqrt(x[3] + c.squaredNorm());
    return fit;
}

class ScanAccuracy : public ::testing::Test {
protected:
    void TearDown() override {
        parts_.device.DisConnect();
        ::unsetenv("QUARL_SIM_CONTROL");
    }

    // Connected to a simulated QL3 with its scanner's files, tracking and homed; the library
    // starts the simulated scanner application, which takes its lines from the simulator.
    void Start(const tvntest::TestAddress& address) {
        app_.configure(address.text, addresses::kScannerPort);
        ::setenv("QUARL_SIM_CONTROL", (std::string(address.text) + ":" + std::to_string(sim::kControlPort)).c_str(), 1);
        std::string error;
        ASSERT_TRUE(acc::scanner::WriteScannerFiles(parts_.folder.path(), kId, &error)) << error;
        TVNSVII::TaskCompletionRecord connected{};
        ASSERT_EQ(parts_.connect(address, TVNSVII::TVN_PROBE_QL3, kId, connected), "");
        ASSERT_EQ(connected.success, 1) << connected.result;
        ASSERT_EQ(parts_.track(), "");
    }
    std::string control(const std::string& line) { return parts_.sim->simulator().accessoryCommand(line); }
    double reflectorX() {
        const sim::SimState s = parts_.sim->simulator().state();
        const double a = s.reflector.azimuthDeg * kPi / 180.0, e = s.reflector.elevationDeg * kPi / 180.0;
        return -std::sin(a) * std::cos(e) * s.reflector.distanceMm;
    }

    // Sweeps the probe over the scene set by `scene` and scans until kLinesWanted lines came;
    // the scan ends when the button is released and the task is idle again.
    void Scan(const std::string& scene) {
        ASSERT_EQ(control(scene), "ok");
        ASSERT_EQ(control(MoveTo(kSweepFromX, kApproachMs)), "ok");
        ASSERT_TRUE(tvntest::PollUntil([&] { return std::fabs(reflectorX() - kSweepFromX) < 0.01; }, 30000));
        ASSERT_EQ(parts_.device.QLScan(false, &OnLine, &lines_), 0);
        ASSERT_EQ(control(MoveTo(kSweepToX, kSweepMs)), "ok");
        ASSERT_TRUE(tvntest::PollUntil([&] { return reflectorX() > kSweepFromX + kSteadyMm; }, 30000));
        ASSERT_EQ(control("probe button press"), "ok");
        const bool enough = tvntest::PollUntil(
            [&] {
                std::lock_guard<std::mutex> guard(lines_.mutex);
                return lines_.lines >= kLinesWanted;
            },
            30000);
        ASSERT_EQ(control("probe button release"), "ok");
        const double releasedAtX = reflectorX();
        ASSERT_TRUE(enough) << lines_.lines << " lines";
        // The scan leaves its scanning step; the disconnect then ends what still runs and
        // delivers the lines still queued.
        ASSERT_TRUE(tvntest::PollUntil(
            [&] {
                int step = 0, steps = 0;
                parts_.device.getTaskStatus(step, steps);
                return parts_.device.getCurrentTask() == TVNSVII::TASK_IDLE || step != kScanningStep;
            },
            30000));
        parts_.device.DisConnect();
        // The release came before the sweep's end: no line saw the probe stop.
        EXPECT_LT(releasedAtX, kSweepToX - 1.0);
    }

    scannertest::SimulatedScannerApp app_;
    simtest::ProbeSim parts_;
    Lines lines_;
};

TEST_F(ScanAccuracy, EveryPointOfAPlaneScanLiesOnThePlane) {
    ASSERT_NO_FATAL_FAILURE(Start(addresses::kScanAccuracyPlane));
    const Vec3 point{0.0, kSweepY, kSweepZ - 260.0}, normal{0.05, -0.08, 1.0};
    ASSERT_NO_FATAL_FAILURE(Scan("scene plane " + Numbers(point) + " " + Numbers(normal)));
    const acc::ScanScene plane = acc::ScanScene::Plane(point, normal);
    std::lock_guard<std::mutex> guard(lines_.mutex);
    ASSERT_GT(lines_.points.size(), kLinesWanted * 400);
    double worst = 0.0;
    for (const Vec3& p : lines_.points) worst = std::max(worst, plane.distance(p));
    EXPECT_LT(worst, kBoundMm) << lines_.lines << " lines, " << lines_.points.size() << " points";
}

TEST_F(ScanAccuracy, ASphereFitOfTheLinesGivesTheSpheresRadius) {
    ASSERT_NO_FATAL_FAILURE(Start(addresses::kScanAccuracySphere));
    // Below the middle of the sweep, its top about 150 mm under the scanner.
    constexpr double kRadius = 120.0;
    const Vec3 centre{kSweepFromX + kSteadyMm + 120.0, kSweepY, kSweepZ - 260.0 - kRadius + 40.0};
    ASSERT_NO_FATAL_FAILURE(Scan("scene sphere " + Numbers(centre) + " " + std::to_string(kRadius)));
    std::lock_guard<std::mutex> guard(lines_.mutex);
    ASSERT_GT(lines_.points.size(), 20000u) << lines_.lines << " lines";
    const SphereFit fit = FitSphere(lines_.points);
    EXPECT_NEAR(fit.radius, kRadius, kBoundMm) << lines_.points.size() << " points";
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(fit.centre[k], centre[k], kBoundMm) << k;
}

}  // namespace
