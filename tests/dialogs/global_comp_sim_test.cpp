// The probe global compensation dialog as the controller opens it, against the simulated
// tracker: the SMR averaged in its nest 3.5 m out on the y axis, then the probe's stylus ball in
// the same nest at each of the nine reference attitudes, the simulator turning the probe there;
// every press runs the global-compensation task, and the result shows nine residual rows.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "KVInterface/ProbePose.h"
#include "KVInterface/TvnKV.h"
#include "StylusDialogsOnSim.h"
#include "TVNSVII/DevController.h"
#include "dialogs/KvGlbMod.h"

namespace {

using TVNSVII::CTVNSVIIDeviceTestPeer;

constexpr std::array<double, 3> kNest{0.0, 3500.0, 0.0};  // az 0, el 0
constexpr double kResidualLimit = 0.05;                   // mm
constexpr int kTriesPerAttitude = 3;
// The probe is held a little off each reference attitude (well within the task's tolerance): at
// the reference attitude itself the beam would meet the camera's very centre, which reads as no
// centroid.
constexpr std::array<double, 3> kHeldOff{0.4, 0.3, 0.2};

// The simulator's angles of the pose whose angles the probe maths reads as `reference` (held off):
// the two name the angles of one rotation in different orders.
std::array<double, 3> Held(const double* reference) {
    sim::accessories::Rotation r{};
    kvpose::RotationFromAttitude({reference[0] + kHeldOff[0], reference[1] + kHeldOff[1], reference[2] + kHeldOff[2]},
                                 r.data());
    const sim::accessories::Angles a = sim::accessories::AnglesFromRotation(r);
    return {a.pitch, a.yaw, a.roll};
}

class GlobalCompOnSim : public dialogsim::StylusDialogsOnSim {};

TEST_F(GlobalCompOnSim, CompletesTheNineAttitudesInTheSmrsNest) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithProbe(tvntest::addresses::kGlobalCompOnSim));
    // The probe's stylus is the one the library has: its tips then sit in the nest.
    TVNSVII::D_VECTOR3 offset{};
    CTVNSVIIDeviceTestPeer::probeMaths(device_)->GetProbeTipOffset(offset);
    const std::array<double, 3> stylus{offset.x, offset.y, offset.z};
    ASSERT_EQ(Sim("probe stylus-offset " + Numbers(stylus)), "ok");
    ASSERT_EQ(Sim("smr add " + Numbers(kNest)), "ok 0");
    ASSERT_TRUE(TipTo(kNest, Held(CKvGlbMod::kReferenceAttitudes[0]), stylus, 3000));
    ASSERT_EQ(MoveBeam("smr 0"), "");

    std::string failed;
    std::vector<std::string> rows;
    std::string verdict;
    TVNSVII::CDevController controller(&device_);
    const int opened = RunScripted<CKvGlbMod>([&] { return controller.openKVGlbDlg(); }, [&](CKvGlbMod*& d) {
        // The SMR passes the live check, then is averaged.
        Until(d, [](CKvGlbMod& g) { return g.Control(CKvGlbMod::kMeasureSmr).enabled; }, 20000);
        At(d, [](CKvGlbMod& g) { g.UserClick(CKvGlbMod::kMeasureSmr); });
        Until(d, [](CKvGlbMod& g) { return g.Control(CKvGlbMod::kNext).enabled; }, 20000);
        if (!(failed = MoveBeam("probe")).empty()) return;
        At(d, [](CKvGlbMod& g) { g.UserClick(CKvGlbMod::kNext); });
        for (int step = 0, tries = 0; step < CKvGlbMod::kAttitudes;) {
            if (++tries > CKvGlbMod::kAttitudes * kTriesPerAttitude) {
                failed = "too many refused attitudes";
                return;
            }
            if (!TipTo(kNest, Held(CKvGlbMod::kReferenceAttitudes[step]), stylus, 1000)) {
                failed = "the probe did not reach attitude " + std::to_string(step);
                return;
            }
            // Ready when the picture turns green.
            Until(d, [](CKvGlbMod& g) { return g.Control(CKvGlbMod::kReadiness).pictureId == CKvGlbMod::kGreenBitmap; }, 20000);
            ClickProbeButton();
            Until(d, [&](CKvGlbMod& g) { return g.stepIndex() > step; }, 30000);
            int now = step;
            if (!At(d, [&](CKvGlbMod& g) { now = g.stepIndex(); })) return;
            if (now > step) ++step;
        }
        Until(d, [](CKvGlbMod& g) { return g.Control(CKvGlbMod::kResidualList).list.rows.size() == 9u; });
        At(d, [&](CKvGlbMod& g) {
            verdict = g.Control(CKvGlbMod::kStatus).text;
            for (const auto& row : g.Control(CKvGlbMod::kResidualList).list.rows)
                for (size_t column = 1; column < row.size(); ++column) rows.push_back(row[column].text);
            g.UserClick(CKvGlbMod::kCancelResult);
        });
    });
    ASSERT_EQ(failed, "");
    EXPECT_EQ(opened, TVNSVII::TVN_OK);
    EXPECT_EQ(verdict, "Global compensation is within range!");
    ASSERT_EQ(rows.size(), 27u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_LT(std::fabs(std::atof(rows[i].c_str())), kResidualLimit) << i;
}

}  // namespace
