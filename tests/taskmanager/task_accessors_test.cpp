// The task manager's state readers, parameter setters and mode switches.
#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"
#include "TaskManagerHarness.h"
#include "KVInterface/TvnKV.h"

namespace tvntest {
namespace {

using Accessors = TaskManagerTest;

// The reported task is not simply the stored code. A running probe scan shows although the code is
// idle, and with the button trigger on, the sub mode decides: 1 gives the measurement, 0 the wait.
// That answer hides even a stored home task until the trigger is disabled.
TEST_F(Accessors, CurrentTaskReportsBackgroundWorkAndTheButtonWait) {
    EXPECT_EQ(tm.getCurrentTask(), TASK_IDLE);
    peer.setProbeScan(true);
    EXPECT_EQ(tm.getCurrentTask(), TASK_ACC_SCAN);
    peer.setProbeScan(false);
    tm.enableButtonTrigger();
    ASSERT_EQ(tm.setButtonTriggerSubMode(1), 0);
    EXPECT_EQ(tm.getCurrentTask(), TASK_ACC_MEASURE);
    ASSERT_EQ(tm.setButtonTriggerSubMode(0), 0);
    EXPECT_EQ(tm.getCurrentTask(), TASK_BUTTON_TRIGGER_WAIT);
    peer.setCode(TASK_HOME);
    EXPECT_EQ(tm.getCurrentTask(), TASK_BUTTON_TRIGGER_WAIT);  // whatever was found before
    tm.disableButtonTrigger();
    EXPECT_EQ(tm.getCurrentTask(), TASK_HOME);
    EXPECT_FALSE(tm.isIdle());
}

TEST_F(Accessors, TaskStatusGivesStepAndStepsPerCode) {
    int step = -1, steps = -1;
    // The code is written directly and no step runs, so the numbers are those of a task that has
    // not moved yet.
    peer.setCode(TASK_ADM_RESET);
    ASSERT_EQ(tm.getTaskStatus(step, steps), 0);
    EXPECT_EQ(step, 9);
    EXPECT_EQ(steps, 19);
    peer.setCode(TASK_JOG_TO);
    ASSERT_EQ(tm.getTaskStatus(step, steps), 0);
    EXPECT_EQ(step, 0);
    EXPECT_EQ(steps, 5);
    // A code without steps still returns 0 but leaves both outputs alone. 77 is a marker that
    // shows this; a caller must set its own defaults first.
    step = steps = 77;
    peer.setCode(TASK_SWITCH_TO_IDLE);
    ASSERT_EQ(tm.getTaskStatus(step, steps), 0);
    EXPECT_EQ(step, 77);
    EXPECT_EQ(steps, 77);
}

TEST_F(Accessors, SettersRefuseBadArguments) {
    EXPECT_EQ(tm.setHomePositions(nullptr, 3), 20);
    const float one[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(tm.setHomePositions(one, 0), 20);
    EXPECT_EQ(tm.setResetDistance(one, 2), 20);
    // The same array is accepted with length 3, so the refusal above it is due to the length
    // alone.
    EXPECT_EQ(tm.setResetDistance(one, 3), 0);
    EXPECT_EQ(tm.setCalibrationFactors(one, 3), 20);
    EXPECT_EQ(tm.setTrackerSLimits(nullptr), 20);
    EXPECT_EQ(tm.setPosCriteria(nullptr), 20);
    EXPECT_EQ(tm.setHomeAngleOffset(nullptr), 20);
    EXPECT_EQ(tm.setBirdBathCalibParam(nullptr), 20);
    EXPECT_EQ(tm.setADMUserParam(nullptr), 20);
    EXPECT_EQ(tm.setKVMeasPoints(0), 20);
    EXPECT_EQ(tm.updateOnePointQVC(nullptr), 20);
    // One value that is not a number is enough to refuse all six.
    const float bad[6] = {1.0f, NAN, 0.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(tm.updateQVC(bad), 20);
    EXPECT_EQ(tm.setProbeMathObject(nullptr), 20);
}

// The lengths sit on both sides of the limits: with kind 1, 50 and 50.5 use different records,
// with kind 0, 99 and 100 do. NaN has a record of its own.
TEST_F(Accessors, CalibrationCriteriaChooseTheirRecordByLengthAndKind) {
    struct Case { float length; int kind; float shaking; };
    const Case cases[] = {{50.0f, 1, 1.0f}, {50.5f, 1, 2.0f}, {300.0f, 1, 3.0f},
                          {99.0f, 0, 4.0f}, {100.0f, 0, 5.0f}, {NAN, 1, 6.0f}};
    // All six are stored before the first is read back. If two cases shared a record, the later
    // one would have overwritten the earlier and the second loop would find the wrong shaking
    // value.
    for (const Case& c : cases) tm.setCalibCriteria(c.shaking, c.shaking + 10.0f, c.length, c.kind, c.kind != 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shaking);
        float shaking = 0.0f, error = 0.0f;
        bool override = false;
        tm.selectCalibCriteria(shaking, error, c.length, c.kind, override);
        EXPECT_EQ(shaking, c.shaking);
        EXPECT_EQ(error, c.shaking + 10.0f);
        EXPECT_EQ(override, c.kind != 0);
        // The error band follows the criteria selected last.
        tm.getErrorBand(shaking, error);
        EXPECT_EQ(shaking, c.shaking);
    }
}

TEST_F(Accessors, CameraModeIsRememberedForTheDispatcher) {
    EXPECT_EQ(tm.setCameraMode(10), 0);
    EXPECT_EQ(kernel.callsOf(tck3::Op::SetCameraMode).back().intArg(0), 10);
    TCKRTDATA frame;
    kernel.pushFrame(frame, 0, 0, tck3::kSampleServoPowerOff);
    EXPECT_EQ(tm.setCameraMode(1), TVN_ERR_SERVO_POWER_OFF);
    // Drops the calls made so far, so that the count below holds only what the dispatcher itself
    // sends.
    kernel.clearCalls();
    step();  // the dispatcher switches the remembered camera mode off without servo power
    ASSERT_EQ(kernel.count(tck3::Op::SetCameraMode), 1u);
    EXPECT_EQ(kernel.callsOf(tck3::Op::SetCameraMode)[0].intArg(0), 0);
}

TEST_F(Accessors, AccessoryModeSetsTheSensorAndTheSamplerType) {
    registerCallback();
    EXPECT_TRUE(tm.setAccessoryMode(1));
    EXPECT_EQ(sampler.getAccessoryType(), TVN_PNT);
    EXPECT_TRUE(tm.setAccessoryMode(0));
    EXPECT_EQ(sampler.getAccessoryType(), TVN_NO_ACCESSORY);
    // Without an active sensor the sensor index search has nothing to run on.
    ASSERT_EQ(tm.SetTask(TASK_PNT_INDEX_SEARCH, nullptr, nullptr, nullptr), 0);
    // Posting is accepted without a sensor; the failure appears only when the step runs, and
    // arrives as a record.
    step();
    ASSERT_EQ(received.records.size(), 1u);
    EXPECT_EQ(received.records[0].result, TVN_ERR_ACCESSORY_NOT_DETECTED);
}

TEST_F(Accessors, ClosingThePortStopsAtTheFirstRefusal) {
    EXPECT_TRUE(tm.closeTrackerPort());
    // A kernel result of 0 is a refusal. The session end is refused, so the port must not be
    // closed after it.
    kernel.setResult(tck3::Op::EndSession, 0);
    // Without this the calls of the first, successful close would be searched as well.
    kernel.clearCalls();
    EXPECT_FALSE(tm.closeTrackerPort());
    const auto names = kernel.callNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), "Close_ComPort"), names.end());
}

TEST_F(Accessors, TriggerProbeNeverOverwritesARunningTask) {
    // Mode, intensity and raw values are set up for a valid trigger first, so the running scan is
    // the only reason left for the refusal.
    peer.setAccessory(TVN_PROBE, 2);
    tm.sample.operationMode = 2;
    tm.sample.cameraIntensity = 500.0f;
    tm.sample.accessoryRaw[1] = tm.sample.accessoryRaw[3] = 1.0;
    peer.setCode(TASK_ACC_SCAN);
    EXPECT_EQ(tm.TriggerProbe(), TVN_ERR_TASK_RUNNING);
    EXPECT_EQ(peer.code(), TASK_ACC_SCAN);
    peer.setCode(TASK_IDLE);
    EXPECT_EQ(tm.TriggerProbe(), 0);
    EXPECT_EQ(peer.code(), TASK_ACC_MEASURE);
    tm.sample.accessoryRaw[3] = 0.0;  // the camera lost the probe
    peer.setCode(TASK_IDLE);
    EXPECT_EQ(tm.TriggerProbe(), TVN_ERR_NOT_TRACKING_PROBE_CENTER);
    // A KV3 probe's camera must also see it brightly; the older probes report no intensity.
    peer.setAccessory(TVN_PROBE_KV3, 2);
    tm.sample.centroidX = tm.sample.centroidY = 1.0f;
    tm.sample.cameraIntensity = 100.0f;
    EXPECT_EQ(tm.TriggerProbe(), TVN_ERR_NOT_TRACKING_PROBE_CENTER);
    // The intensity is still 100, which was too low for the KV3 probe, yet this probe type is
    // accepted with it.
    peer.setAccessory(TVN_PROBE, 2);
    tm.sample.accessoryRaw[3] = 1.0;
    EXPECT_EQ(tm.TriggerProbe(), 0);
}

TEST_F(Accessors, ButtonStatusNeedsTheProbeMaths) {
    REALTIME_INFO rt;
    int a = 0, b = 0, c = 0;
    // Without a probe object the call fails and also writes -1 to the outputs, so old values
    // cannot pass for a button state.
    EXPECT_EQ(tm.getKVButtonStatus(rt, a, b, c), -1);
    EXPECT_EQ(a, -1);
    CTvnKV probe;
    ASSERT_EQ(tm.setProbeMathObject(&probe), 0);
    rt.status = 0x02;  // a probe other than the third generation: bit 1 set is released
    EXPECT_EQ(tm.getKVButtonStatus(rt, a, b, c), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, -1);
    // The bit is active low: clear means pressed and gives 1.
    rt.status = 0;
    EXPECT_EQ(tm.getKVButtonStatus(rt, a, b, c), 0);
    EXPECT_EQ(a, 1);
    // A scanning probe's double click (bits 2..4 = 1) holds for 1000 ms after it was latched.
    peer.setAccessory(TVN_PROBE_QL3, 2);
    rt.status = 1 << 2;
    EXPECT_EQ(tm.latchKVButtonStatus(rt, a, b, c), 0);
    EXPECT_EQ(a, 2);
    // The double click is gone from the status now, so the 2 read 999 ms later can only come from
    // the latch.
    rt.status = 0x01;
    clock.advance(999);
    EXPECT_EQ(tm.latchKVButtonStatus(rt, a, b, c), 0);
    EXPECT_EQ(a, 2);
    // Together 1999 ms have passed since the latch, and the plain button state shows again.
    clock.advance(1000);
    EXPECT_EQ(tm.latchKVButtonStatus(rt, a, b, c), 0);
    EXPECT_EQ(a, 0);
}

TEST_F(Accessors, VirtualLevelFrameIsRefusedUntilComputed) {
    double six[6], frame[9], angles[3];
    EXPECT_EQ(tm.getV7VirtualLevelFrame(six, frame, angles), TVN_ERR_VIRTUAL_LEVEL_NOT_DONE);
    D_VECTOR3 position;
    // The outputs start with values opposite to the expected ones. A nest reading returns 0 even
    // when there is nothing new, so callers have to look at fresh; x must really be written to
    // become 0.
    double x = 1, y = 1, z = 1;
    bool fresh = true;
    EXPECT_EQ(tm.getNestReading(position, x, y, z, fresh), 0);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(x, 0.0);
    // A refused status query leaves the step as the caller set it.
    int step = 5;
    bool status = true, waiting = true;
    EXPECT_EQ(tm.getQVCStatus(step, status, waiting), TVN_ERR_QVC_NOT_RUNNING);
    EXPECT_EQ(step, 5);
}

}  // namespace
}  // namespace tvntest
