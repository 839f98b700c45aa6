// The probe calibration tasks against the simulated tracker holding the probe: the stylus
// offset calibration recovers the simulator's stylus offset while the probe turns about its tip
// on the reference point, and the global compensation completes at each reference attitude
// and refuses a probe held beside it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include "AccessorySim.h"
#include "FacadeSupport.h"
#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "TestAddresses.h"
#include "sim/accessories/AccessoryFactory.h"
#include "win32/sync.h"

namespace {

using TVNSVII::CTVNSVIIDeviceTestPeer;
using TVNSVII::REALTIME_INFO;
using TVNSVII::TaskCompletionRecord;
using tvntest::TestAddress;
namespace addresses = tvntest::addresses;

constexpr int32_t kProbeId = 3116;
constexpr double kOffsetTolerance = 0.1;  // mm
constexpr uint32_t kTaskEndMs = 60000;
constexpr double kStylusOffset[3] = {5.0, -3.0, 120.0};

class ProbeCalibration : public facadetest::ConnectedFacade {
protected:
    void ConnectWithProbe(const TestAddress& address, uint32_t model) {
        ASSERT_NO_FATAL_FAILURE(simtest::StartWithAccessory(sim_, folder_, address.text, model, kProbeId));
        const std::string file = sim::accessories::CalibrationFileName(model, kProbeId);
        std::filesystem::copy_file(sim_->folder() / file, folder_.path() / file);
        ASSERT_EQ(device_.Connect(folder_.wide().c_str(), 0, &facadetest::Recorder::Callback, &recorder_, address.wide().c_str()), 0);
        TaskCompletionRecord connected;
        ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_CONNECT, connected));
        ASSERT_EQ(connected.success, 1) << connected.result;
    }
    // Track on the probe and home there, until the records show the lock.
    void TrackTheProbe() {
        const TaskCompletionRecord tracking = RunTask(TVNSVII::TASK_SWITCH_TO_TRACK, [&] { return device_.SwitchToTrack(); });
        ASSERT_EQ(tracking.success, 1) << tracking.result;
        const size_t from = recorder_.Count();
        int homed = TVNSVII::TVN_ERR_NOT_READY;
        ASSERT_TRUE(tvntest::PollUntil([&] { return (homed = device_.Home(0)) != TVNSVII::TVN_ERR_NOT_READY; }));
        ASSERT_EQ(homed, 0);
        TaskCompletionRecord done;
        ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_HOME, done, from));
        ASSERT_EQ(done.success, 1) << done.result;
        ASSERT_TRUE(tvntest::PollUntil([&] {
            const REALTIME_INFO rt = Latest();
            return rt.notReady == 0 && rt.laserDistanceError == 0 && rt.laserLockOnKV == 1;
        }));
    }
    std::string probe(const std::string& command) { return sim_->simulator().accessoryCommand("probe " + command); }
    // Posts a calibration task through the task manager and waits for its end: its result, or
    // -1 when it did not end.
    int RunCalibration(int32_t code, const void* record) {
        if (!tvntest::PollUntil([&] { return taskManager().getCurrentTask() == TVNSVII::TASK_IDLE; })) return -1;
        // The end is the device task event: the KV3 procedure clears the task code before it
        // has computed its result.
        win32::Event* ended = CTVNSVIIDeviceTestPeer::taskEvent(device_);
        ended->Reset();
        if (int posted = taskManager().SetTask(code, record, nullptr, nullptr)) return posted;
        if (ended->Wait(kTaskEndMs) != win32::WAIT_OBJECT_0) {
            int step = 0, steps = 0;
            taskManager().getTaskStatus(step, steps);
            ADD_FAILURE() << "task " << code << " still at step " << step;
            return -1;
        }
        int result = -1;
        bool aborted = false;
        const bool ok = taskManager().IsTaskSuccessful(result, aborted);
        return ok ? result : (result == 0 ? -2 : result);
    }
    // The simulator's true tip, where the stylus ball is held.
    std::array<double, 3> TrueTip() {
        const sim::SimState truth = sim_->simulator().state();
        return truth.probeTip ? *truth.probeTip : std::array<double, 3>{};
    }
    // Sets the attitude and waits until the records show it.
    bool HoldAt(double pitch, double yaw, double roll) {
        const std::string attitude = std::to_string(pitch) + " " + std::to_string(yaw) + " " + std::to_string(roll);
        if (probe("attitude " + attitude) != "ok") return false;
        return tvntest::PollUntil([&] {
            const REALTIME_INFO rt = Latest();
            return std::fabs(rt.finalPitch - pitch) < 0.5 && std::fabs(rt.finalYaw - yaw) < 0.5 &&
                   std::fabs(rt.finalRoll - roll) < 0.5 && rt.laserLockOnKV == 1;
        });
    }

    // The stylus offset calibration with the stylus ball held on its reference point while the
    // probe turns about it: the task's result.
    int CalibrateAboutTheTip() {
        // Off the camera's axis: a centroid right on it reads as none.
        const sim::SimState now = sim_->simulator().state();
        if (!now.probeAttitude) return -1;
        const std::array<double, 3> a = *now.probeAttitude;
        if (probe("attitude " + std::to_string(a[0] + 5) + " " + std::to_string(a[1] + 3) + " " + std::to_string(a[2])) !=
                "ok" ||
            probe("stylus-offset 5 -3 120") != "ok")
            return -1;
        const std::array<double, 3> tip = TrueTip();
        const std::string at = std::to_string(tip[0]) + " " + std::to_string(tip[1]) + " " + std::to_string(tip[2]);
        if (probe("pivot " + at + " 20 8000") != "ok") return -1;
        return RunCalibration(TVNSVII::TASK_ACC_OFFSET_CALIB, tip.data());
    }
    static void ExpectTheStylusOffset(const double* offset) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(offset[i], kStylusOffset[i], kOffsetTolerance) << i;
    }
    void ExpectTheProbesTipOffset() {
        TVNSVII::D_VECTOR3 offset{};
        CTVNSVIIDeviceTestPeer::probeMaths(device_)->GetProbeTipOffset(offset);
        const double three[3] = {offset.x, offset.y, offset.z};
        ExpectTheStylusOffset(three);
    }
};

TEST_F(ProbeCalibration, TheOlderProbeTurnedAboutItsTipGivesTheStylusOffset) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithProbe(addresses::kCalibOlderOffset, TVNSVII::TVN_PROBE));
    ASSERT_NO_FATAL_FAILURE(TrackTheProbe());
    EXPECT_EQ(CalibrateAboutTheTip(), 0);
    ExpectTheProbesTipOffset();
}

TEST_F(ProbeCalibration, TheKV3TurnedAboutItsTipGivesTheStylusOffset) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithProbe(addresses::kCalibKv3Offset, TVNSVII::TVN_PROBE_KV3));
    ASSERT_NO_FATAL_FAILURE(TrackTheProbe());
    EXPECT_EQ(CalibrateAboutTheTip(), 0);
    ExpectTheProbesTipOffset();
}

TEST_F(ProbeCalibration, TheNX2TurnedAboutItsTipGivesTheStylusOffset) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithProbe(addresses::kCalibNx2Offset, TVNSVII::TVN_PROBE_NX2));
    ASSERT_NO_FATAL_FAILURE(TrackTheProbe());
    EXPECT_EQ(CalibrateAboutTheTip(), 0);
    double three[3] = {};
    taskManager().getOffsetCalibSigma(three);
    ExpectTheStylusOffset(three);
}

TEST_F(ProbeCalibration, AShakingKV3Gives517) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithProbe(addresses::kCalibKv3Shaking, TVNSVII::TVN_PROBE_KV3));
    ASSERT_NO_FATAL_FAILURE(TrackTheProbe());
    TVNSVII::D_VECTOR3 before{};
    CTVNSVIIDeviceTestPeer::probeMaths(device_)->GetProbeTipOffset(before);
    ASSERT_EQ(probe("noise 0 1"), "ok");  // 1 mm against the tolerance of 0.1
    EXPECT_EQ(CalibrateAboutTheTip(), TVNSVII::TVN_ERR_PROBE_MOVING);
    TVNSVII::D_VECTOR3 after{};
    CTVNSVIIDeviceTestPeer::probeMaths(device_)->GetProbeTipOffset(after);
    EXPECT_EQ(after.z, before.z);  // unchanged
}

TEST_F(ProbeCalibration, TheGlobalCompensationCompletesAtEachReferenceAttitude) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithProbe(addresses::kCalibGlobalComp, TVNSVII::TVN_PROBE));
    ASSERT_NO_FATAL_FAILURE(TrackTheProbe());
    constexpr double kAttitudes[9][3] = {{0, 0, 0},  {-20, 0, 0}, {-10, 0, 0}, {10, 0, 0}, {20, 0, 0},
                                         {0, -20, 0}, {0, 20, 0},  {0, 0, -20}, {0, 0, 20}};
    for (int32_t index = 0; index < 9; ++index) {
        const double* a = kAttitudes[index];
        ASSERT_TRUE(HoldAt(a[0], a[1], a[2])) << index;
        EXPECT_EQ(RunCalibration(TVNSVII::TASK_ACC_GLOBAL_COMP, &index), 0) << index;
    }
    double accuracy[27] = {};
    const std::array<double, 3> tip = TrueTip();
    EXPECT_EQ(taskManager().CheckAccuracy(tip[0], tip[1], tip[2], accuracy, nullptr), 0);
}

TEST_F(ProbeCalibration, TheGlobalCompensationRefusesAProbeThreeDegreesOff) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithProbe(addresses::kCalibGlobalCompOff, TVNSVII::TVN_PROBE));
    ASSERT_NO_FATAL_FAILURE(TrackTheProbe());
    ASSERT_TRUE(HoldAt(0, 3, 0));
    const int32_t index = 0;
    EXPECT_EQ(RunCalibration(TVNSVII::TASK_ACC_GLOBAL_COMP, &index), TVNSVII::TVN_ERR_NOT_TRACKING_PROBE_CENTER);
}

}  // namespace
