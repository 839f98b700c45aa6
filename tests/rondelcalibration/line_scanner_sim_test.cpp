// The line scanner on the KV3 against the simulated tracker: lines of the simulator's plane,
// taken from several attitudes and written as the calibration's raw line files, give the
// simulator's own transform back through the solver started from a stale one, and the
// calibration file written from it loads.
//
// The lines are the simulator's frames (its pixels through the sheet map the scanner files
// hold) with the probe pose of their trigger, as the scan-record ring holds them; the scan path
// itself is not in this case.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "ControlReplyFields.h"
#include "ProbeOnSimulator.h"
#include "RondelCalibration/RondelCalibration.h"
#include "SyntheticPlaneLines.h"
#include "scanner/QuarlCalibrationFile.h"
#include "sim/accessories/ScannerHead.h"

namespace {

namespace scanner = sim::accessories::scanner;
using tvntest::RigidMatrix;

constexpr int32_t kId = 4722;

Eigen::Matrix4d FromPose(const std::vector<double>& v) {  // a00..a22, b0..b2
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    for (int i = 0; i < 9; ++i) m(i / 3, i % 3) = v[size_t(i)];
    for (int i = 0; i < 3; ++i) m(i, 3) = v[size_t(9 + i)];
    return m;
}

Eigen::Matrix4d SimulatorTransform() {
    const sim::accessories::Rotation r = scanner::ScannerToHeadRotation();
    const sim::accessories::Vec3 t = scanner::ScannerToHeadTranslation();
    return FromPose({r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], t[0], t[1], t[2]});
}

TVNSVII::QuarlCalibrationResult AsFile(const Eigen::Matrix4d& m) {
    TVNSVII::QuarlCalibrationResult out;
    for (int i = 0; i < 16; ++i) out.matrix[i] = float(m(i / 4, i % 4));
    return out;
}

using simtest::Field;

class LineScannerCalibration : public simtest::ProbeOnSimulator {
protected:
    LineScannerCalibration() : ProbeOnSimulator(kId) {}

    std::string control(const std::string& line) { return sim_->simulator().accessoryCommand(line); }
    uint16_t triggerCounter() {
        TVNSVII::REALTIME_INFO rt{};
        return probeRecord(rt) ? rt.triggerKV : 0;
    }

    // The lines of triggers from..to as scan records; false on a reply that does not parse. Each
    // trigger's scanner pose is its probe pose times the truth.
    bool WriteLines(const std::string& path, uint16_t from, uint16_t to) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
        auto record = std::make_unique<TVNSVII::QuarlData>();
        for (uint32_t c = from; c <= to; ++c) {
            const std::string truth = control("scanner truth " + std::to_string(c));
            const std::vector<double> head = Field(truth, "head"), pose = Field(truth, "pose");
            if (head.size() != 12 || pose.size() != 12) return false;
            const Eigen::Matrix4d probe = FromPose(head);
            EXPECT_LT((probe * SimulatorTransform() - FromPose(pose)).cwiseAbs().maxCoeff(), 1e-6);
            const std::string frame = control("scanner frame " + std::to_string(c));
            std::istringstream in(frame);
            std::string ok, line, points;
            in >> ok >> line >> points;
            if (ok != "ok") return false;
            const bool line1 = line == "line=1";
            *record = TVNSVII::QuarlData{};
            for (int i = 0; i < 9; ++i) record->rotation[i] = float(probe(i / 3, i % 3));
            for (int i = 0; i < 3; ++i) record->translation[i] = float(probe(i, 3));
            double u, v;
            char comma;
            uint32_t n = 0;
            while (n < TVNSVII::kScanLinePoints && in >> u >> comma >> v) {
                const std::optional<sim::accessories::Vec3> p = scanner::SheetPoint(line1, u, v);
                if (!p) continue;
                for (int k = 0; k < 3; ++k) record->points[n][k] = float((*p)[size_t(k)]);
                ++n;
            }
            record->count = n;
            record->counter = c;
            if (n > 0) std::fwrite(record.get(), sizeof *record, 1, f.get());
        }
        return true;
    }

    tvntest::ScratchFolder output_;
};

TEST_F(LineScannerCalibration, LinesOfTheSimulatorsPlaneRecoverItsScannerToProbeTransform) {
    std::string error;
    ASSERT_TRUE(scanner::WriteScannerFiles(folder_.path(), kId, &error)) << error;
    const Eigen::Matrix4d truth = SimulatorTransform();
    const Eigen::Matrix4d stale = truth * RigidMatrix({0.8, -0.6, 1.0}, {1.5, -1.0, 2.0});
    ASSERT_TRUE(TVNSVII::writeQuarlCalibration(folder_.path(), kId, AsFile(stale)));

    // The tracker sees the KV3; the application selects the scanner on it, which keeps the
    // probe a KV3 (its lock test is the KV3's), and then tracks it.
    const TVNSVII::TaskCompletionRecord r = Connect(tvntest::addresses::kLineScannerCalibration, TVNSVII::TVN_QUARL);
    ASSERT_EQ(r.success, 1) << r.result;
    EXPECT_EQ(r.word1, uint32_t(TVNSVII::TVN_PROBE_KV3));
    ASSERT_EQ(device_.setModel(TVNSVII::TVN_QUARL), 0);
    ASSERT_NO_FATAL_FAILURE(TrackTheProbe());

    // The plane 260 mm below the reflector: about 200 mm in front of the camera.
    const sim::accessories::Vec3 reflector = sim::accessories::TrackerPosition(state().reflector);
    const double height = reflector[2] - 260.0;
    ASSERT_EQ(control("scene plane " + std::to_string(reflector[0]) + " " + std::to_string(reflector[1]) + " " +
                      std::to_string(height) + " 0 0 1"),
              "ok");
    {
        std::ofstream smr(output_ / "Plane_T_SMR_Data.txt");
        smr.precision(15);
        smr << "0  9\n";
        for (int i = 0; i < 9; ++i)
            smr << reflector[0] + 100.0 * (i % 3 - 1) << "   " << reflector[1] + 100.0 * (i / 3 - 1) << "   " << height << "\n";
    }

    auto& kernel = TVNSVII::CTVNSVIIDeviceTestPeer::kernel(device_);
    TVNSVII::REALTIME_INFO rt{};
    ASSERT_NE(kernel.KVScanReady(), 0);
    ASSERT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && (rt.picStatus & 0x04) != 0; }));
    ASSERT_EQ(kernel.StartTTLTrigger(1), 1);
    ASSERT_NE(kernel.StartScan(), 0);
    ASSERT_TRUE(tvntest::PollUntil([&] { return probeRecord(rt) && rt.picStatus == 5 && rt.triggerKV > 10; }));

    // Five attitudes (pitch, yaw, roll) as the five directions of the calibration.
    const double attitudes[5][3] = {{0, 0, 0}, {25, 0, 0}, {-25, 0, 0}, {0, 0, 25}, {0, 0, -25}};
    data_file_description records[10] = {};
    for (int d = 0; d < 5; ++d) {
        SCOPED_TRACE(d);
        std::ostringstream attitude;
        attitude << "probe attitude " << attitudes[d][0] << " " << attitudes[d][1] << " " << attitudes[d][2];
        ASSERT_EQ(control(attitude.str()), "ok");
        const uint16_t from = uint16_t(triggerCounter() + 5);  // past the samples before the turn
        ASSERT_TRUE(tvntest::PollUntil([&] { return triggerCounter() > from + 40; }));
        const std::string file = output_ / ("ScanRawData(0" + std::to_string(d) + ").dat");
        ASSERT_TRUE(WriteLines(file, from, uint16_t(from + 40)));
        std::strcpy(records[d].scanFilePath, file.c_str());
        std::strcpy(records[d].smrFilePath, (output_ / "Plane_T_SMR_Data.txt").c_str());
        std::strcpy(records[d].distanceMeterTag, "IFM");
    }
    ASSERT_NE(kernel.StopScan(), 0);

    double matrix[16], stdValues[10] = {1000.0};
    tvntest::ToArray(stale, matrix);
    fnRondelCalibCancel(false);
    ASSERT_TRUE(fnRondelCalibrationPro(records, 10, kId, matrix, stdValues));
    EXPECT_EQ(fnRondelCalibResult(), QUARL_CALIB_APPLY);
    Eigen::Matrix4d solved;
    for (int i = 0; i < 16; ++i) solved(i / 4, i % 4) = matrix[i];
    EXPECT_LT(tvntest::DistanceBetween(solved, truth), 0.05);
    EXPECT_LT(tvntest::AngleBetween(solved, truth), 0.01);
    for (int k = 0; k < 5; ++k) EXPECT_LT(stdValues[k], 20.0) << k;  // micrometres

    // The calibration file written from the result is what the scanner's set-up loads.
    ASSERT_TRUE(TVNSVII::writeQuarlCalibration(folder_.path(), kId, AsFile(solved)));
    EXPECT_EQ(device_.setModel(TVNSVII::TVN_QUARL), 0);
    TVNSVII::QuarlCalibration loaded;
    ASSERT_EQ(TVNSVII::readQuarlCalibration(TVNSVII::quarlCalibrationPath(folder_.path(), kId), loaded), 0);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(loaded.scannerToProbe[size_t(i)], solved(i / 4, i % 4), 1e-5) << i;
}

}  // namespace
