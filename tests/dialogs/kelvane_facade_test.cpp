// The stylus offset calibration dialog opened through a facade connected to the simulated
// controller with a plain probe, headless, on the library's own services: Measure SMR starts a
// measurement on the tracking tracker, the point count reaches the accessory settings file, the
// task manager's reference list is offered at the next opening, and a cancelled dialog answers
// 517. (The simulated probe holds the beam, so a measured result is ignored as not an SMR.)
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AccessorySim.h"
#include "ConnectedKV3.h"
#include "CompletionRecorder.h"
#include "PrmFileReader/AccessorySettings.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "PollUntil.h"
#include "PrmFolder.h"
#include "SimFixture.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TestAddresses.h"
#include "dialogs/KelvaneDlg.h"
#include "tasks/TaskCodes.h"
#include "win32/clock.h"

namespace {

using TVNSVII::CKelvaneDlg;
constexpr int kProbeId = 3636;
constexpr auto kIdle = std::chrono::milliseconds(5);
constexpr uint32_t kBoundMs = 30000;

struct Scripted {
    explicit Scripted(mfc::ModalDriver step) { mfc::SetModalDriver(std::move(step)); }
    ~Scripted() { mfc::SetModalDriver(nullptr); }
};

class OffsetCalibrationFacade : public ::testing::Test {
protected:
    void SetUp() override {
        const tvntest::TestAddress& address = tvntest::addresses::kOffsetCalibrationFacade;
        ASSERT_NO_FATAL_FAILURE(
            simtest::StartWithAccessory(sim_, folder_, address.text, TVNSVII::TVN_PROBE, kProbeId));
        ASSERT_EQ(prmfile::WriteNominalProbeFile(folder_.path(), kProbeId, false), 0);
        ASSERT_EQ(device_.Connect(folder_.wide().c_str(), 0, &tvntest::CompletionRecorder::Callback, &recorder_,
                                  address.wide().c_str()),
                  TVNSVII::TVN_OK);
        TVNSVII::TaskCompletionRecord record;
        ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_CONNECT, record));
        ASSERT_EQ(record.success, 1) << record.result;
        // Tracking the reflector at the nest, homed there (which clears the distance error).
        // Both are refused while the first records are not ready yet.
        size_t from = recorder_.Count();
        ASSERT_TRUE(tvntest::PollUntil([&] { return device_.SwitchToTrack() == TVNSVII::TVN_OK; }));
        ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_SWITCH_TO_TRACK, record, from));
        ASSERT_EQ(record.success, 1) << record.result;
        from = recorder_.Count();
        ASSERT_TRUE(tvntest::PollUntil([&] { return device_.Home(0) == TVNSVII::TVN_OK; }));
        ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_HOME, record, from));
        ASSERT_EQ(record.success, 1) << record.result;
        ASSERT_TRUE(tvntest::PollUntil([&] {
            TVNSVII::REALTIME_INFO rt{};
            return device_.getRTData(rt) == TVNSVII::TVN_OK && rt.operationMode == TVNSVII::TCK_MODE_TRACK &&
                   !rt.laserDistanceError && !rt.laserPathError;
        }));
    }
    void TearDown() override { device_.DisConnect(); }

    // Opens the dialog through the facade; `step` runs on every idle turn (with a short real
    // pause) until it answers false or the bound passes; the dialog is then cancelled.
    int Open(const std::function<bool(CKelvaneDlg&)>& step) {
        const uint32_t start = win32::GetTickCount();
        Scripted script([&](mfc::CDialog& d) {
            auto* dialog = dynamic_cast<CKelvaneDlg*>(&d);
            if (!dialog || win32::TickDiff(win32::GetTickCount(), start) > kBoundMs || !step(*dialog)) return false;
            const int levels = mfc::UiLock().releaseAll();
            std::this_thread::sleep_for(kIdle);
            mfc::UiLock().reacquire(levels);
            return true;
        });
        return device_.openAccOffsetDlg();
    }

    tvntest::PrmFolder folder_;
    std::unique_ptr<simtest::SimFixture> sim_;
    TVNSVII::CTVNSVIIDevice device_;
    tvntest::CompletionRecorder recorder_;
};

TEST_F(OffsetCalibrationFacade, OpensOnTheLibrarysServices) {
    // The simulated beam is on the probe, which counts as tracked: no SMR to measure.
    bool refused = false;
    EXPECT_EQ(Open([&](CKelvaneDlg& d) {
                  d.UserKey(mfc::VK_F7);
                  refused = d.lastStatusId() == TVNSVII::TVN_ERR_BEAM_NOT_ON_SMR;
                  d.UserUpDown(CKelvaneDlg::kPointsUpDown, -1);
                  EXPECT_TRUE(d.Control(CKelvaneDlg::kTable).list.rows.empty());
                  EXPECT_FALSE(d.Control(CKelvaneDlg::kCalibrate).enabled);
                  return false;
              }),
              TVNSVII::TVN_ERR_PROBE_MOVING);
    EXPECT_TRUE(refused);
    EXPECT_EQ(prmfile::ReadAccessorySetting(folder_.path(), kProbeId, prmfile::kOffsetCalibrationPointsKey, 0), 5);

    // A kept reference is offered at the next opening, selected and in use; N comes from the file.
    TVNSVII::CTVNSVIIDeviceTestPeer::taskManager(device_)->addReferencePoint(TVNSVII::F_VECTOR3{{10, -20, 3000}});
    bool seen = false;
    Open([&](CKelvaneDlg& d) {
        seen = true;
        EXPECT_EQ(d.Control(CKelvaneDlg::kTable).list.rows.size(), 1u);
        EXPECT_EQ(d.Control(CKelvaneDlg::kTable).list.selected, 0);
        EXPECT_TRUE(d.m_referenceAvailable);
        EXPECT_DOUBLE_EQ(d.m_reference.z, 3000.0);
        EXPECT_EQ(d.m_pointsRequired, 5u);
        return false;
    });
    EXPECT_TRUE(seen);
}

}  // namespace
