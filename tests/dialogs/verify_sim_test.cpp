// The stylus verification dialog on a facade connected to the simulated tracker, tracking the
// reflector in its nest: Measure SMR arms, triggers and reads the device's averaged
// measurement, and the row shows the nest. The probe phase needs the probe measure against the
// simulator, which does not run yet.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "FacadeSupport.h"
#include "KVInterface/TvnKV.h"
#include "TestAddresses.h"
#include "dialogs/KelvaneVerifyDlg.h"

namespace {

using TVNSVII::CKelvaneVerifyDlg;

class VerifyAgainstSim : public facadetest::ConnectedFacade {};

TEST_F(VerifyAgainstSim, MeasureSmrShowsTheNestAsTheReference) {
    StartHomed(tvntest::addresses::kVerifySmrPhase.text);
    const TVNSVII::REALTIME_INFO nest = Latest();
    CTvnKV probe;
    TVNSVII::CTaskManager& tasks = taskManager();
    CKelvaneVerifyDlg dialog(&device_, TVNSVII::CTVNSVIIDeviceTestPeer::sampler(device_), &probe, &tasks, nullptr,
                             nullptr, nullptr);
    bool clicked = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Each idle turn of the modal loop: the first clicks Measure SMR, the others wait briefly for
    // the row (the measurement takes its 2000 samples in real time), up to the deadline.
    mfc::SetModalDriver([&](mfc::CDialog& d) {
        if (!clicked) {
            d.UserClick(CKelvaneVerifyDlg::kMeasureSmr);
            clicked = true;
            return true;
        }
        if (!d.Control(CKelvaneVerifyDlg::kList).list.rows.empty()) return false;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the sampler needs no UI lock
        return true;
    });
    EXPECT_EQ(dialog.DoModal(), mfc::IDCANCEL);
    mfc::SetModalDriver(nullptr);
    ASSERT_EQ(tasks.verifySmrLists().points.size(), 1u) << dialog.Control(CKelvaneVerifyDlg::kStatus).text;
    const TVNSVII::F_VECTOR3 p = tasks.verifySmrLists().points[0];
    EXPECT_NEAR(p.v[0], nest.x, 0.05);
    EXPECT_NEAR(p.v[1], nest.y, 0.05);
    EXPECT_NEAR(p.v[2], nest.z, 0.05);
    EXPECT_NEAR(tasks.verifySmrLists().angles[0].x, nest.trackerAz, 0.01);
    EXPECT_NEAR(tasks.verifySmrLists().angles[0].y, nest.trackerEl, 0.01);
    EXPECT_NEAR(dialog.reference().x, nest.x, 0.05);
    EXPECT_EQ(dialog.Control(CKelvaneVerifyDlg::kStatus).text, "Press Probe Verify button to do the verification.");
}

}  // namespace
