// The stylus verification dialog on the device's objects against the simulated tracker: the
// SMR measured in its nest, then the probe's stylus ball in the same nest, turned a little
// before each press; every point's deviation from the SMR lies under the tolerance, in the
// dialog's rows and in the report that Save/Finish writes.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "KVInterface/TvnKV.h"
#include "StylusDialogsOnSim.h"
#include "VerifyFakes.h"
#include "dialogs/KelvaneVerifyDlg.h"

namespace {

using TVNSVII::CKelvaneVerifyDlg;
using TVNSVII::CTVNSVIIDeviceTestPeer;

constexpr int kPoints = 3;
constexpr int kTriesPerPoint = 2;
constexpr uint32_t kPointMs = 20000;
constexpr uint32_t kHeldMs = 1500;

class VerifyOnSim : public dialogsim::StylusDialogsOnSim {};

TEST_F(VerifyOnSim, TheTipsInTheSmrsNestLieWithinTheTolerance) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithProbe(tvntest::addresses::kVerifyOnSim));
    // The library's stylus is the simulator's; the probe off the camera's axis.
    TVNSVII::D_VECTOR3 offset{};
    CTVNSVIIDeviceTestPeer::probeMaths(device_)->GetProbeTipOffset(offset);
    ASSERT_EQ(Sim("probe stylus-offset " + Numbers({offset.x, offset.y, offset.z})), "ok");
    const std::array<double, 3> a = TrueAttitude();
    ASSERT_EQ(Sim("probe attitude " + Numbers({a[0] + 5, a[1] + 3, a[2]})), "ok");
    const std::array<double, 3> nest = TrueTip();
    ASSERT_EQ(Sim("smr add " + Numbers(nest)), "ok 0");
    ASSERT_EQ(MoveBeam("smr 0"), "");

    dialogtest::UiRecorder ui;
    ui.saveTo = folder_.path() / "verification.txt";
    CKelvaneVerifyDlg dialog(&device_, CTVNSVIIDeviceTestPeer::sampler(device_), CTVNSVIIDeviceTestPeer::probeMaths(device_),
                             &taskManager(), nullptr, CTVNSVIIDeviceTestPeer::taskEventHandle(device_), nullptr);
    std::string failed;
    TVNSVII::VerifyReportData report;
    double tolerance = 0.0;
    const int result = RunScripted<CKelvaneVerifyDlg>([&] { return dialog.DoModal(); }, [&](CKelvaneVerifyDlg*& d) {
        At(d, [](CKelvaneVerifyDlg& v) { v.UserClick(CKelvaneVerifyDlg::kMeasureSmr); });
        Until(d, [](CKelvaneVerifyDlg& v) { return v.Control(CKelvaneVerifyDlg::kProbeVerify).enabled; }, kPointMs);
        At(d, [&](CKelvaneVerifyDlg& v) {
            if (!v.Control(CKelvaneVerifyDlg::kProbeVerify).enabled)
                failed = "no SMR: " + v.Control(CKelvaneVerifyDlg::kStatus).text;
        });
        if (!failed.empty()) return;
        if (!(failed = MoveBeam("probe")).empty()) return;
        At(d, [](CKelvaneVerifyDlg& v) { v.UserClick(CKelvaneVerifyDlg::kProbeVerify); });
        for (int point = 0, tries = 0; point < kPoints;) {
            if (++tries > kPoints * kTriesPerPoint) {
                failed = "too many points without a tip";
                return;
            }
            if (Sim("probe pivot " + Numbers(nest) + (point % 2 ? " -6" : " 6") + " 1000") != "ok") {
                failed = "pivot";
                return;
            }
            PassSimulatorTime(1100);
            // The armed measure scans the probe's samples; a press measures.
            if (!tvntest::PollUntil([&] { return taskManager().isScanning(); })) {
                failed = "the probe does not scan";
                return;
            }
            // Held while the probe measures its samples.
            ClickProbeButton(kHeldMs);
            size_t rows = 0;
            std::string status;
            Until(
                d,
                [&](CKelvaneVerifyDlg& v) {
                    status = v.Control(CKelvaneVerifyDlg::kStatus).text;
                    return (rows = v.Control(CKelvaneVerifyDlg::kList).list.rows.size()) > size_t(point);
                },
                kPointMs);
            if (rows > size_t(point)) ++point;
            else ADD_FAILURE() << "point " << point << ": " << status;
        }
        At(d, [&](CKelvaneVerifyDlg& v) {
            report = v.reportData();
            tolerance = v.tolerance();
            v.UserClick(CKelvaneVerifyDlg::kSaveFinish);
        });
    });
    ASSERT_EQ(failed, "");
    EXPECT_EQ(result, mfc::IDOK);
    EXPECT_GT(tolerance, 0.0);
    ASSERT_EQ(report.deltaLengths.size(), size_t(kPoints));
    for (const double length : report.deltaLengths) EXPECT_LT(length, tolerance);
    // The report's delta rows, as written.
    std::ifstream file(ui.saveTo, std::ios::binary);
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    const std::string written = text.str();
    const size_t table = written.find("Delta Mag:");
    ASSERT_NE(table, std::string::npos);
    std::istringstream lines(written.substr(written.find('\n', table) + 1));
    for (int point = 0; point < kPoints; ++point) {
        double dx = 0, dy = 0, dz = 0, length = -1;
        lines >> dx >> dy >> dz >> length;
        EXPECT_GE(length, 0.0) << point;
        EXPECT_LT(length, tolerance) << point;
        std::string rest;
        std::getline(lines, rest);
    }
}

}  // namespace
