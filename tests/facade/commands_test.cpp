// The facade's motion, mode and search commands: the refusals in their order, and the task and
// record each posts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FacadeSupport.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TestAddresses.h"

namespace {

using facadetest::ConnectedFacade;
using TVNSVII::CTaskManagerTestPeer;
using TVNSVII::CTVNSVIIDevice;

// Drives the device facade's commands in three situations: never connected, just connected, and
// tracking with task dispatch paused. In the last one a posted task stays pending, so the test
// peer can read back its code and record. Command pairs a name with a call, which lets one loop
// run calls of different signatures and name the one that fails. The connected tests share the
// fixture's device and each connects to its own simulated address first. Since one task may be
// pending at a time, the paused tests abort each task before they post the next.
struct Command {
    const char* name;
    std::function<int(CTVNSVIIDevice&)> run;
};

TEST(FacadeBeforeConnect, CommandsAnswerOneAndAbortAnswersZero) {
    TVNSVII::TARGET_JOG jog;
    TVNSVII::TARGET_EXTENDED target;
    TVNSVII::STARGET_Cartesian cartesian;
    TVNSVII::TARGET_CARTESIAN sensorCartesian;
    TVNSVII::RESET_CARTESIAN reset;
    double angles[3] = {};
    // The lambdas that pass a record hold it by reference, so the records above must outlive this
    // table. It also lets the test look at target after the loop and see whether a refused jog
    // wrote to it.
    const std::vector<Command> commands = {
        {"ADMAutoSet", [](CTVNSVIIDevice& d) { return d.ADMAutoSet(true); }},
        {"ADMReset", [](CTVNSVIIDevice& d) { return d.ADMReset(); }},
        {"AccSearch", [](CTVNSVIIDevice& d) { return d.AccSearch(); }},
        {"IndexSearch", [](CTVNSVIIDevice& d) { return d.IndexSearch(); }},
        {"PowerEnable", [](CTVNSVIIDevice& d) { return d.PowerEnable(); }},
        {"PowerDisable", [](CTVNSVIIDevice& d) { return d.PowerDisable(); }},
        {"SwitchToIdle", [](CTVNSVIIDevice& d) { return d.SwitchToIdle(); }},
        {"SwitchToPosition", [](CTVNSVIIDevice& d) { return d.SwitchToPosition(); }},
        {"SwitchToTrack", [](CTVNSVIIDevice& d) { return d.SwitchToTrack(); }},
        {"BKSightChecking", [](CTVNSVIIDevice& d) { return d.BKSightChecking(); }},
        {"BKSightOperation", [](CTVNSVIIDevice& d) { return d.BKSightOperation(); }},
        {"Home", [](CTVNSVIIDevice& d) { return d.Home(7); }},  // the task manager test comes first
        {"JogBy", [&](CTVNSVIIDevice& d) { return d.JogBy(jog); }},
        {"JogTo", [&](CTVNSVIIDevice& d) { return d.JogTo(target); }},
        {"PntJogBy", [&](CTVNSVIIDevice& d) { return d.PntJogBy(jog); }},
        {"PntJogTo", [&](CTVNSVIIDevice& d) { return d.PntJogTo(target); }},
        {"PointTo", [&](CTVNSVIIDevice& d) { return d.PointTo(cartesian); }},
        {"PointTo sensor", [&](CTVNSVIIDevice& d) { return d.PointTo(sensorCartesian); }},
        {"RemoteHome", [&](CTVNSVIIDevice& d) { return d.RemoteHome(reset); }},
        {"VirtualLevel", [](CTVNSVIIDevice& d) { return d.VirtualLevel(true); }},
        {"TargetSearch", [](CTVNSVIIDevice& d) { return d.TargetSearch(1.0f, 0.0f, 0.0f); }},
        {"EnableCameraMode", [](CTVNSVIIDevice& d) { return d.EnableCameraMode(true); }},
        {"EnableOpticalReferencing", [](CTVNSVIIDevice& d) { return d.EnableOpticalReferencing(); }},
        {"DisableOpticalReferencing", [](CTVNSVIIDevice& d) { return d.DisableOpticalReferencing(); }},
        {"ForceOpticalReferencing", [](CTVNSVIIDevice& d) { return d.ForceOpticalReferencing(); }},
        {"applyVirtualLevel", [&](CTVNSVIIDevice& d) { return d.applyVirtualLevel(true, true, angles); }},
    };
    CTVNSVIIDevice device;
    for (const Command& c : commands) EXPECT_EQ(c.run(device), TVNSVII::TVN_ERR_NOT_INITIALIZED) << c.name;
    EXPECT_EQ(target.calibratedMove, 0);  // refused before the record is touched
    // Abort is the exception among the commands: with no connection it succeeds, whereas a
    // connected device with no task answers TVN_ERR_NOTHING_TO_ABORT_361.
    EXPECT_EQ(device.AbortTask(), TVNSVII::TVN_OK);
    int result = -1;
    bool aborted = true;
    EXPECT_FALSE(device.IsTaskSuccessful(result, aborted));
}

TEST(FacadeBeforeConnect, ConstantMembersAnswerTheirConstant) {
    CTVNSVIIDevice device;
    float f = 0.0f;
    int i = 0;
    void* data = nullptr;
    TVNSVII::D_VECTOR3 v3;
    bool b = false;
    TVNSVII::REALTIME_INFO rt;
    TVNSVII::TVN_KV_BUTTON_STATUS button;
    // The calls run while this list is built, in the order written, and the loop below only
    // compares stored answers. A failure is therefore named by its index, from 0 for ADMVelComp to
    // 16 for getVirtualScanLinePoints.
    const std::vector<std::pair<int, int>> answers = {
        {device.ADMVelComp(true), 805},
        {device.getABCOffset(f), 805},
        {device.startQVC(1), 805},
        {device.uploadPRMFile(), 805},
        {device.SpiralSearch(1.0f, 2.0f), 805},
        {device.TrackerCapturingOperation(TVNSVII::TCK_CAPTURE_PERIOD, data), 805},
        {device.getKVButtonStatus(rt, button), 805},
        {device.getNestReading(v3, v3.x, v3.y, v3.z, b), 805},
        {device.getQVCStatus(i, b, b), 805},
        {device.ADMAutosetOn(), 805},
        {device.getTipPos(v3, b), 805},
        {device.startExternalTrigger(10, data, 1), 805},
        {device.stopQLScan(), 805},
        {device.KVMeasure(true), 816},
        {device.KVInspect(), 816},
        {static_cast<int>(device.getScanLineDensity()), 816},
        {device.getVirtualScanLinePoints(nullptr), 812},
    };
    for (size_t n = 0; n < answers.size(); ++n) EXPECT_EQ(answers[n].first, answers[n].second) << "entry " << n;
    // These members return a bool and have no code to give: the two queries say no, while starting
    // and stopping a scan report success even without a connection.
    EXPECT_FALSE(device.isAdmAutosetOn());
    EXPECT_FALSE(device.isButtonDownKV(rt));
    EXPECT_TRUE(device.StartScan());
    EXPECT_TRUE(device.StopScan());
}

// Right after connecting the tracker stands in position mode: its records are not ready and it
// is not homed.
TEST_F(ConnectedFacade, RefusalsComeInTheirOrder) {
    // A failed assertion inside Connect would only leave Connect itself; the wrapper ends the test
    // as well, so nothing below runs on a device that did not connect.
    ASSERT_NO_FATAL_FAILURE(Connect(tvntest::addresses::kFacade[0].text));
    TVNSVII::STARGET_Cartesian cartesian;
    TVNSVII::RESET_CARTESIAN reset;
    // Position 0 is valid, so the ready test answers. The loop further down gets the range code in
    // the same state, which shows that the range is checked before readiness.
    EXPECT_EQ(device_.Home(0), TVNSVII::TVN_ERR_NOT_READY);
    // The tracker is neither ready nor homed here, and not ready wins; once it is ready, the same
    // call answers not homed.
    EXPECT_EQ(device_.PointTo(cartesian), TVNSVII::TVN_ERR_NOT_READY);
    EXPECT_EQ(device_.RemoteHome(reset), TVNSVII::TVN_ERR_NOT_READY);
    EXPECT_EQ(device_.VirtualLevel(true), TVNSVII::TVN_ERR_NOT_READY);
    EXPECT_EQ(device_.BKSightChecking(), TVNSVII::TVN_ERR_NOT_READY);
    // Without the not-ready flag in its test, and with no trend on this tracker model, the
    // back-sight operation goes on to the homed test; the target search starts with it.
    EXPECT_EQ(device_.BKSightOperation(), TVNSVII::TVN_ERR_NOT_HOMED);
    // The second value, 0, is refused with 473 once the tracker is homed. Getting not homed here
    // shows that the values are looked at later.
    EXPECT_EQ(device_.TargetSearch(1.0f, 0.0f, 10.0f), TVNSVII::TVN_ERR_NOT_HOMED);
    // Only three home positions exist.
    for (int position : {-1, 3, 1000}) EXPECT_EQ(device_.Home(position), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    // No tracking sensor is set up.
    TVNSVII::TARGET_JOG jog;
    TVNSVII::TARGET_EXTENDED target;
    TVNSVII::TARGET_CARTESIAN sensorCartesian;
    // The missing sensor is reported although the tracker is also neither ready nor homed.
    EXPECT_EQ(device_.PntJogBy(jog), TVNSVII::TVN_ERR_PNT_NOT_DETECTED);
    EXPECT_EQ(device_.PntJogTo(target), TVNSVII::TVN_ERR_PNT_NOT_DETECTED);
    EXPECT_EQ(device_.PointTo(sensorCartesian), TVNSVII::TVN_ERR_PNT_NOT_DETECTED);
    // None of the refused commands above may leave a task behind, so there is nothing to abort.
    EXPECT_EQ(device_.AbortTask(), TVNSVII::TVN_ERR_NOTHING_TO_ABORT_361);
}

TEST_F(ConnectedFacade, PostsTheTaskWithItsRecord) {
    ASSERT_NO_FATAL_FAILURE(Connect(tvntest::addresses::kFacade[1].text));
    ASSERT_NO_FATAL_FAILURE(TrackUntilReady());
    CTaskManagerTestPeer peer(taskManager());
    // Without the pause a task could run and finish before the checks below read its code and
    // record.
    peer.pauseDispatch();

    TVNSVII::TARGET_EXTENDED target;
    target.azimuth = 12.5f;
    target.elevation = -3.0f;
    EXPECT_EQ(device_.JogTo(target), 0);
    // The flag is set in the caller's own record as well as in the posted one; the caller never
    // set it here.
    EXPECT_EQ(target.calibratedMove, 1);
    EXPECT_EQ(peer.code(), 5);
    EXPECT_EQ(peer.jogToTarget().azimuth, 12.5f);
    EXPECT_EQ(peer.jogToTarget().calibratedMove, 1);
    // One task at a time; JogTo marks the caller's record also when refused.
    TVNSVII::TARGET_EXTENDED second;
    EXPECT_EQ(device_.JogTo(second), TVNSVII::TVN_ERR_TASK_RUNNING);
    EXPECT_EQ(second.calibratedMove, 1);
    EXPECT_EQ(device_.AbortTask(), 0);
    // Aborting puts the task code back to 0 and frees the slot; without it the next post would be
    // refused as a running task.
    EXPECT_EQ(peer.code(), 0);

    TVNSVII::TARGET_JOG jog;
    jog.azimuthStep = 1.5f;
    jog.elevationStep = 0.5f;
    jog.waitForArrival = 1;
    EXPECT_EQ(device_.JogBy(jog), 0);
    EXPECT_EQ(peer.code(), 4);
    // The step arrives under another field name: azimuthStep in the caller's record is
    // trackerAzimuthStep in the posted one.
    EXPECT_EQ(peer.jogRecord().trackerAzimuthStep, 1.5f);
    EXPECT_EQ(peer.jogRecord().waitForArrival, 1);
    EXPECT_EQ(device_.AbortTask(), 0);

    EXPECT_EQ(device_.Home(2), 0);
    EXPECT_EQ(peer.code(), 3);
    EXPECT_EQ(peer.homeIndex(), 2);
    // The position is kept in two places, as the task's home index and as the device's home mode.
    EXPECT_EQ(TVNSVII::CTVNSVIIDeviceTestPeer::homeMode(device_), 2);
    EXPECT_EQ(device_.AbortTask(), 0);
    // A refused post keeps the new home mode.
    EXPECT_EQ(device_.JogBy(jog), 0);
    // The pending jog blocks this post, yet the mode moves from 2 to 1, so Home stores it without
    // waiting for the post to succeed.
    EXPECT_EQ(device_.Home(1), TVNSVII::TVN_ERR_TASK_RUNNING);
    EXPECT_EQ(TVNSVII::CTVNSVIIDeviceTestPeer::homeMode(device_), 1);
    EXPECT_EQ(device_.AbortTask(), 0);

    EXPECT_EQ(device_.VirtualLevel(true), 0);
    EXPECT_EQ(peer.code(), 11);
    EXPECT_EQ(peer.virtualLevelArgument(), 1);
    EXPECT_EQ(device_.AbortTask(), 0);

    TVNSVII::STARGET_Cartesian cartesian;
    EXPECT_EQ(device_.PointTo(cartesian), TVNSVII::TVN_ERR_NOT_HOMED);
    // No home task can run while dispatch is paused, so the peer sets the homed state directly to
    // get PointTo past its last refusal.
    peer.setHomed(true);
    cartesian.x = 1000.0f;
    EXPECT_EQ(device_.PointTo(cartesian), 0);
    EXPECT_EQ(peer.code(), 6);
    EXPECT_EQ(peer.pointToTarget().x, 1000.0f);
    EXPECT_EQ(device_.AbortTask(), 0);
    EXPECT_EQ(device_.BKSightChecking(), 0);
    EXPECT_EQ(peer.code(), 16);
    EXPECT_EQ(device_.AbortTask(), 0);
}

// The soft limits come from the tracker's parameter file (azimuth -270..270, elevation
// -50..230 on the simulated tracker); the head stands at azimuth -30, elevation -8.
TEST_F(ConnectedFacade, JogsOutsideTheSoftLimitsFailInTheirOrder) {
    ASSERT_NO_FATAL_FAILURE(Connect(tvntest::addresses::kFacade[5].text));
    struct Case {
        float azimuthStep, elevationStep;
        int32_t result;
    };
    // Each step is added to the head's position: -30 + 400 = 370 is above 270 (372), -30 - 300 =
    // -330 is below -270 (373), -8 + 300 = 292 is above 230 (374) and -8 - 100 = -108 is below -50
    // (375). The last case breaks both upper limits and gets 372, so azimuth is tested before
    // elevation. The sums hold only while a failed jog leaves the head where it was.
    const Case cases[] = {{400.0f, 0.0f, 372}, {-300.0f, 0.0f, 373}, {0.0f, 300.0f, 374}, {0.0f, -100.0f, 375},
                          {400.0f, 300.0f, 372}};
    for (const Case& c : cases) {
        TVNSVII::TARGET_JOG jog;
        jog.azimuthStep = c.azimuthStep;
        jog.elevationStep = c.elevationStep;
        jog.waitForArrival = 1;
        // The limit failure is read from the completion record of task 4, the code JogBy posts,
        // and not from JogBy's return value.
        const facadetest::TaskCompletionRecord record = RunTask(4, [&] { return device_.JogBy(jog); });
        EXPECT_EQ(record.success, 0) << c.azimuthStep << " " << c.elevationStep;
        EXPECT_EQ(record.result, c.result) << c.azimuthStep << " " << c.elevationStep;
    }
}

// The target search's value checks and unit rule, once homed.
TEST_F(ConnectedFacade, TargetSearchChecksAndScalesItsValues) {
    ASSERT_NO_FATAL_FAILURE(Connect(tvntest::addresses::kFacade[2].text));
    CTaskManagerTestPeer peer(taskManager());
    peer.pauseDispatch();
    peer.setHomed(true);
    // The posted field is the distance expected in the task's record; it is not looked at when
    // result is not 0.
    struct Case {
        float first, second, third;
        int result;
        float posted;
    };
    // A first value of 150 is posted as given, but 250 is posted as 250 / 1000 = 0.25, so the unit
    // rule switches somewhere between the two. The third value is accepted at 10 and 121 and
    // refused at 9.99 and 121.5. A zero in the first or second place is refused too.
    const Case cases[] = {
        {150.0f, 1.0f, 10.0f, 0, 150.0f}, {250.0f, 1.0f, 10.0f, 0, 0.25f}, {1.0f, 1.0f, 121.0f, 0, 1.0f},
        {1.0f, 1.0f, 9.99f, 473, 0.0f},   {1.0f, 0.0f, 10.0f, 473, 0.0f},  {0.0f, 1.0f, 10.0f, 473, 0.0f},
        {1.0f, 1.0f, 121.5f, 473, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device_.TargetSearch(c.first, c.second, c.third), c.result) << c.first << " " << c.third;
        // A refused search posts nothing, so there is no record to compare and no task to abort.
        if (c.result != 0) continue;
        EXPECT_EQ(peer.code(), 7);  // a target search runs as the search task
        EXPECT_FLOAT_EQ(peer.search().distance, c.posted);
        // The second value is never scaled: in the 250 case the distance becomes 0.25 while this
        // one stays 1.
        EXPECT_EQ(peer.search().maxDistance, c.second);
        EXPECT_EQ(device_.AbortTask(), 0);
    }
}

}  // namespace
