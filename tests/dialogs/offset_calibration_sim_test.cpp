// The stylus offset calibration dialog as the facade opens it for a plain probe, against the
// simulated tracker: two SMRs measured in their nests, then at each of them, in a dialog of its
// own, the probe turned about its stylus ball held in the nest for every point; the dialog finds
// the simulator's stylus offset, and the facade keeps it in the probe's calibration file.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "KVInterface/KelvanePRM.h"
#include "KVInterface/TvnKV.h"
#include "StylusDialogsOnSim.h"
#include "dialogs/KelvaneDlg.h"

namespace {

using TVNSVII::CKelvaneDlg;
using TVNSVII::CTVNSVIIDeviceTestPeer;

constexpr std::array<double, 3> kStylusOffset{4.0, -2.5, 118.0};  // the simulator's truth, mm
constexpr double kRecovered = 0.02;                                // mm
constexpr int kPoints = 4;
constexpr int kTriesPerPoint = 3;
constexpr uint32_t kPostMs = 5000;  // for the dialog to post a point after the press

class OffsetCalibrationOnSim : public dialogsim::StylusDialogsOnSim {
protected:
    // F7, until the table holds `rows` references.
    std::string MeasureSmr(CKelvaneDlg* d, size_t rows) {
        if (!At(d, [](CKelvaneDlg& dialog) { dialog.UserKey(mfc::VK_F7); })) return "the dialog is gone";
        std::string status;
        Until(d, [&](CKelvaneDlg& dialog) {
            status = dialog.Control(CKelvaneDlg::kStatus).text;
            return dialog.Control(CKelvaneDlg::kTable).list.rows.size() >= rows;
        });
        size_t shown = 0;
        At(d, [&](CKelvaneDlg& dialog) { shown = dialog.Control(CKelvaneDlg::kTable).list.rows.size(); });
        return shown == rows ? "" : "no reference " + std::to_string(rows) + ": " + status;
    }
    // Calibrate Offset against table row `row`, then each point: the probe turned about `nest`,
    // the button pressed and released, until the point is taken.
    std::string TakePoints(CKelvaneDlg* d, int row, const std::array<double, 3>& nest) {
        At(d, [&](CKelvaneDlg& dialog) {
            dialog.UserListClick(CKelvaneDlg::kTable, mfc::ListEvent{row, 0});
            dialog.UserClick(CKelvaneDlg::kCalibrate);
        });
        for (int point = 0, tries = 0; point < kPoints;) {
            if (++tries > kPoints * kTriesPerPoint) return "too many failed points";
            if (!TaskCodeClear()) return "the task manager stays busy";
            uint32_t taken = 0;
            if (!At(d, [&](CKelvaneDlg& dialog) { taken = dialog.m_pointsTaken; })) return "the dialog is gone";
            // Turned back and forth by try, so that a try that fails leaves the attitude in range.
            if (Sim("probe pivot " + Numbers(nest) + (tries % 2 ? " 6" : " -6") + " 5000") != "ok") return "pivot";
            ClickProbeButton();
            // The point is under way while its wait timer runs (or already taken).
            bool posted = false;
            Until(
                d,
                [&](CKelvaneDlg& dialog) {
                    return posted = dialog.HasTimer(CKelvaneDlg::kPointTimer) || dialog.m_pointsTaken > taken;
                },
                kPostMs);
            if (!posted) continue;
            int status = 0;
            Until(d, [&](CKelvaneDlg& dialog) {
                status = dialog.lastStatusId();
                return !dialog.HasTimer(CKelvaneDlg::kPointTimer);
            });
            bool more = false;
            if (!At(d, [&](CKelvaneDlg& dialog) { more = dialog.m_pointsTaken > taken; })) return "";
            if (more) ++point;
            else ADD_FAILURE() << "point " << point << " failed with status " << status;
        }
        // The last point ends the dialog on its next tick.
        Until(d, [](CKelvaneDlg&) { return false; });
        return "";
    }
    void ExpectTheStylusOffset(const double* offset, const char* where) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(offset[i], kStylusOffset[i], kRecovered) << where << " " << i;
    }
};

TEST_F(OffsetCalibrationOnSim, RecoversTheStylusOffsetAboutEachReferenceAndStoresIt) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithProbe(tvntest::addresses::kOffsetCalibrationOnSim));
    // Off the camera's axis (a centroid right on it reads as none), with the stylus to find.
    const std::array<double, 3> a = TrueAttitude();
    ASSERT_EQ(Sim("probe attitude " + Numbers({a[0] + 5, a[1] + 3, a[2]})), "ok");
    ASSERT_EQ(Sim("probe stylus-offset " + Numbers(kStylusOffset)), "ok");
    const std::array<double, 3> first = TrueTip();
    const std::array<double, 3> second{first[0] + 30.0, first[1] + 20.0, first[2]};
    ASSERT_EQ(Sim("smr add " + Numbers(first)), "ok 0");
    ASSERT_EQ(Sim("smr add " + Numbers(second)), "ok 1");
    ASSERT_EQ(MoveBeam("smr 0"), "");

    std::string failed;
    int opened = RunScripted<CKelvaneDlg>([&] { return device_.openAccOffsetDlg(); }, [&](CKelvaneDlg*& d) {
        // The probe on the beam is no SMR.
        if ((failed = MeasureSmr(d, 1)).empty() && (failed = MoveBeam("smr 1")).empty() &&
            (failed = MeasureSmr(d, 2)).empty() && (failed = MoveBeam("probe")).empty())
            failed = TakePoints(d, 0, first);
    });
    ASSERT_EQ(failed, "");
    EXPECT_EQ(opened, TVNSVII::TVN_OK);
    ASSERT_EQ(taskManager().getReferencePointCount(), 2);
    TVNSVII::F_VECTOR3 measured{};
    ASSERT_TRUE(taskManager().getReferencePoint(1, measured));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(measured.v[i], second[size_t(i)], 0.01) << i;
    TVNSVII::D_VECTOR3 offset{};
    CTVNSVIIDeviceTestPeer::probeMaths(device_)->GetProbeTipOffset(offset);
    const double atFirst[3] = {offset.x, offset.y, offset.z};
    ExpectTheStylusOffset(atFirst, "first nest");

    // The second nest, in a dialog of its own: the kept references are offered again.
    ASSERT_TRUE(TipTo(second, TrueAttitude(), kStylusOffset, 1000));
    opened = RunScripted<CKelvaneDlg>([&] { return device_.openAccOffsetDlg(); },
                                      [&](CKelvaneDlg*& d) { failed = TakePoints(d, 1, second); });
    ASSERT_EQ(failed, "");
    EXPECT_EQ(opened, TVNSVII::TVN_OK);
    CTVNSVIIDeviceTestPeer::probeMaths(device_)->GetProbeTipOffset(offset);
    const double atSecond[3] = {offset.x, offset.y, offset.z};
    ExpectTheStylusOffset(atSecond, "second nest");

    // Read back from the probe's calibration file.
    CKelvanePRM file;
    ASSERT_EQ(file.ReadCalibrateFile(folder_.wide().c_str(), uint32_t(kProbeId), false, true, false), 0);
    float stored[3] = {};
    file.getTipOffset(stored);
    const double fromFile[3] = {stored[0], stored[1], stored[2]};
    ExpectTheStylusOffset(fromFile, "file");
}

}  // namespace
