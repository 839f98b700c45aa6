// The NX2 in-field calibration end to end on the simulated tracker: the dialog on the device's
// own objects, driven as a user does (the reference SMR measured, the probe turned about its
// tip through the 17 vertical and the 5 horizontal positions, Process Data). The SMR seated in
// the nest sits off the stylus ball's centre, so the tip offsets move with the attitude; the
// parameter file then changes as the corrections computed here from the simulator's poses say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "FakeInfield.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "PrmFileReader/ProbePrmFileNames.h"
#include "ProbeOnSimulator.h"
#include "SkippingClock.h"
#include "dialogs/KelvaneInfieldCalDlg.h"
#include "sim/accessories/Nx2InfieldPositions.h"
#include "sim/accessories/ProbeGeometry.h"

namespace {

namespace acc = sim::accessories;
namespace fs = std::filesystem;
using TVNSVII::CKelvaneInfieldCalDlg;
using TVNSVII::CTVNSVIIDeviceTestPeer;
using D = CKelvaneInfieldCalDlg;

constexpr int32_t kId = 2251;
constexpr double kPi = 3.14159265358979323846;
// The SMR's centre against the stylus ball's in the nest (mm, tracker frame): another ball size.
constexpr acc::Vec3 kSeatOffset{0.4, -0.3, 0.8};
constexpr uint32_t kTurnMs = 1200;  // the simulator turns the probe to a position in a second

// What the dialog averages for one position, from the simulator's truth.
struct Expected {
    double tip[3];
    double pitch, yaw, levels[3];
};

double Slope(const double (&x)[3], const double (&y)[3]) {
    const double mx = (x[0] + x[1] + x[2]) / 3, my = (y[0] + y[1] + y[2]) / 3;
    double sxy = 0, sxx = 0;
    for (int i = 0; i < 3; ++i) sxy += (x[i] - mx) * (y[i] - my), sxx += (x[i] - mx) * (x[i] - mx);
    return sxy / sxx;
}

// The level-vector and third-order changes of an in-field run: the tip's turn (degrees) between
// positions read against their levels and angles.
struct Corrections {
    double X[3], Y[3], E[3], D[5], F[4];
};

Corrections Predict(const std::vector<Expected>& p, const std::vector<Expected>& h) {
    Corrections c{};
    auto P = [&](int k) -> const Expected& { return p[size_t(k - 1)]; };
    const double S = P(1).tip[2], deg = 180 / kPi;
    auto turn = [&](const Expected& a, const Expected& b, int j) { return (a.tip[j] - b.tip[j]) / S * deg; };
    const int blocks[3][3] = {{1, 2, 3}, {6, 7, 8}, {9, 11, 10}};
    const double half[3] = {30, 26, 26};
    for (int b = 0; b < 3; ++b) {
        const double a1 = turn(P(blocks[b][1]), P(blocks[b][0]), 1), a2 = turn(P(blocks[b][2]), P(blocks[b][0]), 1);
        const double hd = (b == 2 ? a1 - a2 : a2 - a1) / 2, m = (a1 + a2) / 2;
        c.X[b] = std::asin(std::sin(hd / deg) / std::sin(half[b] / deg)) * deg;
        c.Y[b] = std::asin(std::sin(m / deg) / std::cos(half[b] / deg)) * deg;
    }
    c.E[1] = turn(P(6), P(1), 1);
    c.E[2] = turn(P(9), P(1), 1);
    auto slope = [&](int l, int first, int base, int last, int j, bool byAngle) {
        auto x = [&](int k) { return byAngle ? (l == 0 ? P(k).pitch : P(k).yaw) : P(k).levels[l]; };
        return Slope({x(first), x(base), x(last)}, {turn(P(first), P(base), j), 0, turn(P(last), P(base), j)});
    };
    c.D[0] = slope(0, 14, 1, 15, 1, false);
    c.D[1] = slope(1, 12, 6, 13, 1, false);
    c.D[2] = slope(2, 16, 9, 17, 1, false);
    c.D[3] = slope(0, 2, 1, 3, 0, true);
    c.D[4] = slope(1, 4, 1, 5, 0, true);
    const double Sh = h[0].tip[0];
    auto hturn = [&](int k, int j) { return (h[size_t(k - 1)].tip[j] - h[0].tip[j]) / Sh * deg; };
    auto hslope = [&](bool yaw, int j) {
        const int first = yaw ? 4 : 2, last = yaw ? 5 : 3;
        auto x = [&](int k) { return yaw ? h[size_t(k - 1)].yaw : h[size_t(k - 1)].pitch; };
        return Slope({x(first), x(1), x(last)}, {hturn(first, j), 0, hturn(last, j)});
    };
    c.F[0] = hslope(true, 1);
    c.F[1] = hslope(false, 1);
    c.F[2] = hslope(true, 2);
    c.F[3] = hslope(false, 2);
    return c;
}

class Nx2InfieldOnSim : public simtest::ProbeOnSimulator {
protected:
    Nx2InfieldOnSim() : ProbeOnSimulator(kId), clock_(tvntest::SkippingClock::Instance()) {
        TVNSVII::WriteAngleControlTarget(TVNSVII::AngleControlTarget{});
    }
    // The dialog holds the device's objects: it goes before the device disconnects.
    void TearDown() override {
        dialog_.reset();
        unsetenv("TVN_INFIELD_WORK_DIR");
        ProbeOnSimulator::TearDown();
    }

    // The nominal NX2 file with a third-order table and level tables that reach the
    // positions' 37 degrees.
    fs::path ProbeFile() {
        EXPECT_EQ(prmfile::WriteNominalProbeFile(files_.path(), kId, true), 0);
        ProbePrmReader reader;
        EXPECT_EQ(reader.LoadPrmFile(files_.path().string().c_str(), kId, true), 0);
        for (size_t k = 0; k < std::size(reader.levels); ++k)
            reader.levels[k].angles = k < 3 ? prmfile::DoubleList{-45.0, 0.0, 45.0} : prmfile::DoubleList{45.0, 0.0, -45.0};
        reader.thirdOrderCorrection2D = {std::vector<double>(9, 0.01), std::vector<double>(9, -0.02)};
        reader.hasThirdOrderCorrection = true;
        EXPECT_EQ(reader.WritePrmFile(files_.path().string().c_str(), kId, true, false), 0);
        return files_.path() / acc::CalibrationFileName(TVNSVII::TVN_PROBE_NX2, kId);
    }

    // The dialog's timers run on the skipped clock.
    void Tick() {
        clock_.skip(D::kNX2PeriodMs);
        mfc::PumpMessages();
    }
    // Ticks until `done`, bounded by the simulator's real time.
    template <class Done> bool TickUntil(Done done, uint32_t boundMs = 30000) {
        return tvntest::PollUntil(
            [&] {
                Tick();
                return done();
            },
            boundMs);
    }

    std::string MoveBeam(const std::string& target) {
        if (const std::string r = sim_->simulator().accessoryCommand("target " + target); r != "ok")
            return "target " + target + ": " + r;
        TVNSVII::REALTIME_INFO rt{};
        const bool toProbe = target == "probe";
        if (!tvntest::PollUntil([&] {
                return probeRecord(rt) && rt.operationMode == 2 && rt.laserPathError == 0 &&
                       (rt.laserLockOnKV == 1) == toProbe;
            }))
            return "not tracking the " + target;
        if (toProbe) return "";
        const size_t from = recorder_.Count();
        TVNSVII::TaskCompletionRecord reset{};
        if (device_.ADMReset() != 0 || !recorder_.WaitForTask(TVNSVII::TASK_ADM_RESET, reset, from) || reset.success != 1)
            return "ADM reset: " + std::to_string(reset.result);
        return tvntest::PollUntil([&] { return probeRecord(rt) && rt.laserDistanceError == 0; }) ? "" : "distance error";
    }

    // A plain SMR seated where the tip is now; its index.
    std::string SeatSmr(acc::Vec3& at) {
        const std::array<double, 3> tip = *state().probeTip;
        for (int i = 0; i < 3; ++i) at[size_t(i)] = tip[size_t(i)] + kSeatOffset[size_t(i)];
        const std::string r = sim_->simulator().accessoryCommand(
            "smr add " + std::to_string(at[0]) + " " + std::to_string(at[1]) + " " + std::to_string(at[2]));
        return r.rfind("ok ", 0) == 0 ? r.substr(3) : "";
    }

    // Measure SMR of the stage in hand on SMR `smr`, the beam back on the probe after it.
    void MeasureReference(const std::string& smr) {
        ASSERT_EQ(MoveBeam("smr " + smr), "");
        const int stage = dialog_->m_stageIndex;
        dialog_->UserClick(D::kMeasureSmr);
        ASSERT_EQ(dialog_->lastStatusId(), 1001);
        ASSERT_TRUE(TickUntil([&] { return dialog_->m_filePresent[size_t(stage)]; })) << "stage " << stage;
        ASSERT_EQ(MoveBeam("probe"), "");
    }

    // The probe turned to position n of the exercise, the published pose the simulator's, then
    // the dialog's ticks until it took the position; what it should have averaged.
    void TakePosition(const char* part, int n, const acc::Vec3& smr, std::vector<Expected>& expected) {
        const auto& results = std::string(part) == "vertical" ? dialog_->m_verticalResults : dialog_->m_horizontalResults;
        const size_t taken = results.size();
        ASSERT_EQ(probe(std::string("infield ") + part + " " + std::to_string(n)), "ok");
        // The turn takes a second of the simulator's time; the pose is compared after it.
        ASSERT_NO_FATAL_FAILURE(PassControllerTime(kTurnMs));
        TVNSVII::REALTIMEINFOINTERNAL in{};
        acc::Rotation r{};
        acc::Vec3 reflector{};
        auto settled = [&] {
            const sim::SimState s = state();
            r = acc::RotationFromAngles({(*s.probeAttitude)[0], (*s.probeAttitude)[1], (*s.probeAttitude)[2]});
            reflector = acc::TrackerPosition(s.reflector);
            if (CTVNSVIIDeviceTestPeer::sampler(device_).getRTDataInternal(in) != 0) return false;
            for (int i = 0; i < 9; ++i)
                if (std::fabs(in.f1[i] - r[size_t(i)]) > 2e-5) return false;
            for (int i = 0; i < 3; ++i)
                if (std::fabs(in.o1[i] - reflector[size_t(i)]) > 0.005) return false;
            return true;
        };
        ASSERT_TRUE(tvntest::PollUntil(settled)) << part << " " << n << ": rotation " << in.f1[0] << " " << in.f1[1]
                                                 << " " << in.f1[2] << " ... truth " << r[0] << " " << r[1] << " "
                                                 << r[2];
        // The button held while the position is taken.
        ASSERT_EQ(probe("button press"), "ok");
        TVNSVII::REALTIME_INFO rt{};
        ASSERT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && (rt.status & 1) == 0; }));
        ASSERT_TRUE(TickUntil([&] { return results.size() > taken; })) << part << " " << n << Why();
        ASSERT_EQ(probe("button release"), "ok");
        const acc::InfieldPosition& p = acc::kInfieldPositions[size_t(n - 1)];
        Expected e{};
        const acc::Vec3 d = acc::Apply(acc::Transposed(r), {smr[0] - reflector[0], smr[1] - reflector[1], smr[2] - reflector[2]});
        for (int j = 0; j < 3; ++j) e.tip[j] = d[size_t(j)], e.levels[j] = p.levels[size_t(j)];
        e.pitch = p.pitch2D;
        e.yaw = p.yaw2D;
        expected.push_back(e);
    }

    // What the dialog waits for, when a position is not taken.
    std::string Why() {
        TVNSVII::REALTIME_INFO rt{};
        TVNSVII::REALTIMEINFOINTERNAL in{};
        probeRecord(rt);
        CTVNSVIIDeviceTestPeer::sampler(device_).getRTDataInternal(in);
        TVNSVII::FIFO_INFO info{};
        CTVNSVIIDeviceTestPeer::collection(device_).getFIFOInformation(info);
        return ": status " + std::to_string(dialog_->lastStatusId()) + ", trigger pending " +
               std::to_string(dialog_->m_triggerPending) + ", blocks " + std::to_string(info.collected) + ", records " +
               std::to_string(CTVNSVIIDeviceTestPeer::collection(device_).getTriggeredRecordCount()) + ", 2-D " +
               std::to_string(in.pitch2d) + " " + std::to_string(in.yaw2d) + ", levels " + std::to_string(in.level[0]) +
               " " + std::to_string(in.level[1]) + " " + std::to_string(in.level[2]) + ", button byte " +
               std::to_string(rt.status) + ", lock " + std::to_string(rt.laserLockOnKV);
    }

    tvntest::SkippingClock& clock_;
    win32::ScopedClock installed_{clock_};
    dialogtest::InfieldUi ui_;
    tvntest::PrmFolder files_{"probe"}, work_{"work"};
    std::unique_ptr<D> dialog_;
};

TEST_F(Nx2InfieldOnSim, ProcessDataChangesTheParameterFileAsTheTipsOfEachPositionSay) {
    TVNSVII::TaskCompletionRecord r{};
    ASSERT_EQ(parts_.connect(tvntest::addresses::kInfieldNx2OnSim, TVNSVII::TVN_PROBE_NX2, kId, r, ProbeFile()), "");
    ASSERT_EQ(r.success, 1) << r.result;
    ASSERT_NO_FATAL_FAILURE(TrackTheProbe());
    ASSERT_EQ(probe("stylus-offset 0 0 100"), "ok");
    ProbePrmReader* reader = CTVNSVIIDeviceTestPeer::probePrmReader(device_);
    ASSERT_NE(reader, nullptr);
    const prmfile::DoubleTable levels = reader->levelVectors, third = reader->thirdOrderCorrection2D;

    setenv("TVN_INFIELD_WORK_DIR", work_.path().c_str(), 1);
    dialog_ = std::make_unique<D>(&device_, &CTVNSVIIDeviceTestPeer::sampler(device_),
                                  CTVNSVIIDeviceTestPeer::probeMaths(device_),
                                  &CTVNSVIIDeviceTestPeer::taskManager(device_),
                                  &CTVNSVIIDeviceTestPeer::collection(device_), reader, nullptr, nullptr);
    dialog_->Create(D::kTemplateId, nullptr);
    dialog_->ShowWindow(mfc::SW_SHOW);
    ASSERT_EQ(dialog_->mode(), TVNSVII::InfieldMode::NX2);

    // Before: the reference SMR, then the vertical positions, then the vertical end's reference.
    ASSERT_EQ(probe("infield vertical 1"), "ok");
    ASSERT_NO_FATAL_FAILURE(PassControllerTime(kTurnMs));
    acc::Vec3 vertical{};
    const std::string smr = SeatSmr(vertical);
    ASSERT_NE(smr, "");
    dialog_->UserClick(7050);
    ASSERT_NO_FATAL_FAILURE(MeasureReference(smr));
    ASSERT_TRUE(dialog_->HasTimer(D::kNX2Timer));
    std::vector<Expected> p, h;
    for (int n = 1; n <= 17; ++n) ASSERT_NO_FATAL_FAILURE(TakePosition("vertical", n, vertical, p));
    ASSERT_EQ(dialog_->m_stageIndex, 2);
    ASSERT_NO_FATAL_FAILURE(MeasureReference(smr));

    // The horizontal part: its question answered Yes, the stylus turned, its own reference.
    ASSERT_EQ(dialog_->m_horizontalPart, 1);
    ASSERT_EQ(dialog_->m_stageIndex, 3);
    ASSERT_EQ(probe("stylus-offset 100 0 0"), "ok");
    ASSERT_EQ(probe("infield horizontal 1"), "ok");
    ASSERT_NO_FATAL_FAILURE(PassControllerTime(kTurnMs));
    acc::Vec3 horizontal{};
    const std::string smrH = SeatSmr(horizontal);
    ASSERT_NE(smrH, "");
    ASSERT_NO_FATAL_FAILURE(MeasureReference(smrH));
    ASSERT_TRUE(dialog_->HasTimer(D::kNX2Timer));
    for (int n = 1; n <= 5; ++n) ASSERT_NO_FATAL_FAILURE(TakePosition("horizontal", n, horizontal, h));
    ASSERT_EQ(dialog_->m_stageIndex, 7);
    ASSERT_NO_FATAL_FAILURE(MeasureReference(smrH));

    dialog_->UserClick(D::kProcessData);
    ASSERT_TRUE(ui_.shown(L"Calibration successful. Prm file is updated with the new calibration"));
    EXPECT_TRUE(fs::exists(folder_.path() / prmfile::ProbePrmFileName(kId, true, true)));

    const Corrections c = Predict(p, h);
    ProbePrmReader saved;
    ASSERT_EQ(saved.LoadPrmFile(folder_.path().string().c_str(), kId, true), 0);
    constexpr double kAngle = 2e-3, kSlope = 2e-4;  // degrees; degrees per degree
    const double scale[6] = {1 - c.D[0], 1 + c.D[1], 1 - c.D[2], 1 + c.D[0], 1 - c.D[1], 1 + c.D[2]};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("level vector " + std::to_string(i));
        EXPECT_NEAR(saved.levelVectors[i][3], levels[i][3] - c.X[i % 3], kAngle);
        EXPECT_NEAR(saved.levelVectors[i][4], levels[i][4] - c.Y[i % 3], kAngle);
        EXPECT_NEAR(saved.levelVectors[i][5], levels[i][5] + c.E[i % 3], kAngle);
        EXPECT_NEAR(saved.levelVectors[i][6], levels[i][6] * scale[i], kSlope);
    }
    const prmfile::DoubleTable& t = saved.thirdOrderCorrection2D;
    EXPECT_NEAR(t[0][7], third[0][7] - c.F[0], kSlope);
    EXPECT_NEAR(t[0][8], third[0][8] - c.F[1], kSlope);
    EXPECT_NEAR(t[1][7], third[1][7] + (c.D[4] - c.F[2]) / 2, kSlope);
    EXPECT_NEAR(t[1][8], third[1][8] + (c.D[3] - c.F[3]) / 2, kSlope);
    // The seat's offset shows in the corrections, well clear of those bounds (the pitch turns
    // are about the probe's level y axis, which keeps the tip's y: X0, Y0 and F1 are 0).
    for (int b = 1; b < 3; ++b) EXPECT_GT(std::fabs(c.X[b]) + std::fabs(c.Y[b]), 10 * kAngle) << b;
    for (int b = 1; b < 3; ++b) EXPECT_GT(std::fabs(c.E[b]), 10 * kAngle) << b;
    for (double d : c.D) EXPECT_GT(std::fabs(d), 2 * kSlope) << "slope";
    double thirdChange = 0;
    for (size_t i = 0; i < 2; ++i)
        for (size_t j = 7; j < 9; ++j) thirdChange = std::max(thirdChange, std::fabs(t[i][j] - third[i][j]));
    EXPECT_GT(thirdChange, 5 * kSlope);
}

}  // namespace
