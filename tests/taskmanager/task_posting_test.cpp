// SetTask and AbortTask: refusals, what they leave unchanged, and the per-code handling.
#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

using Posting = TaskManagerTest;

// The busy state is forced through the peer, so no task step runs here and the code changes only
// through SetTask.
TEST_F(Posting, BusyManagerRefusesWith359AndKeepsTheRunningTask) {
    peer.setCode(TASK_EXTERNAL_TRIGGER);
    TARGET_JOG jog;
    jog.azimuthStep = 5.0f;
    EXPECT_EQ(tm.SetTask(TASK_JOG_BY, &jog, nullptr, nullptr), 359);
    EXPECT_EQ(peer.code(), TASK_EXTERNAL_TRIGGER);
    // The refused post asked for a step of 5. The stored record still holds 0, so the busy check
    // has to come before the caller's parameters are copied. Otherwise a refused post would alter
    // the data of the running task.
    EXPECT_EQ(peer.jogRecord().trackerAzimuthStep, 0.0f);
    // Posting 0 is always taken and makes the manager idle without any record.
    EXPECT_EQ(tm.SetTask(TASK_IDLE, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_EQ(tm.SetTask(TASK_JOG_BY, &jog, nullptr, nullptr), 0);
    EXPECT_EQ(peer.code(), TASK_JOG_BY);
}

TEST_F(Posting, RunningCalibrationRefusesEverythingButItsOwnTasksWith364) {
    // The offset calibration needs a fitted accessory; without one its post is answered with 515,
    // as RefusedPostsChangeNothing shows.
    peer.setAccessory(TVN_PROBE, 2);
    tm.setOffsetCalibActive(true);
    EXPECT_EQ(tm.SetTask(TASK_SWITCH_TO_IDLE, nullptr, nullptr, nullptr), 364);
    // The calibration flag outranks the rule that posting 0 is always taken: even the idle post
    // gets 364 while a calibration is active.
    EXPECT_EQ(tm.SetTask(TASK_IDLE, nullptr, nullptr, nullptr), 364);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    const double reference[3] = {1.0, 2.0, 3.0};
    EXPECT_EQ(tm.SetTask(TASK_ACC_OFFSET_CALIB, reference, nullptr, nullptr), 0);
    EXPECT_EQ(peer.code(), TASK_ACC_OFFSET_CALIB);
    tm.setOffsetCalibActive(false);
    // The accepted calibration post left its code current. It is put back to idle by hand so that
    // the global compensation half starts from a free manager.
    peer.setCode(TASK_IDLE);
    tm.setGlobalCompActive(true);
    const int32_t index = 3;
    EXPECT_EQ(tm.SetTask(TASK_HOME, nullptr, nullptr, nullptr), 364);
    EXPECT_EQ(tm.SetTask(TASK_ACC_GLOBAL_COMP, &index, nullptr, nullptr), 0);
}

TEST_F(Posting, CodesThatNameNoTaskAndMissingRecordsAreRefusedWith20) {
    for (int32_t code : {-1, 2, 13, 33, 34, 42, 1000}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(tm.SetTask(code, nullptr, nullptr, nullptr), 20);
        EXPECT_EQ(peer.code(), TASK_IDLE);
    }
    // These codes do name tasks, but each needs a record, so the null pointer alone causes the 20.
    // Checking for idle after each post also ensures that the next one is not refused for being
    // busy.
    for (int32_t code : {4, 5, 6, 7, 9, 11, 12, 14, 17, 26, 27, 35, 40}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(tm.SetTask(code, nullptr, nullptr, nullptr), 20);
        EXPECT_EQ(peer.code(), TASK_IDLE);
    }
    const int32_t word = 1;
    EXPECT_EQ(tm.SetTask(TASK_SEND_RECORD, &word, nullptr, nullptr), 20);  // null context
}

TEST_F(Posting, RefusedPostsChangeNothing) {
    registerCallback();
    peer.setConnected(true);
    // A second receiver, different from the registered one, makes an overwritten context visible:
    // after the 353 the context must still point to `received`.
    Received other;
    EXPECT_EQ(tm.SetTask(TASK_CONNECT, nullptr, RecordCallback, &other), 353);
    EXPECT_EQ(peer.context(), &received);
    EXPECT_FALSE(peer.connectSequence());
    EXPECT_EQ(peer.code(), TASK_IDLE);

    struct Case { int32_t count, kind, result; };
    // The reading count may run from 10 to 1500, both included. 9 and 1501 fall just outside and
    // give 42, while 10 and 1500 pass that check and fail only on kind 0 or 6, which gives 40.
    for (const Case c : {Case{9, 1, 42}, Case{1501, 1, 42}, Case{10, 0, 40}, Case{1500, 6, 40}}) {
        const NestReadingRequest request{c.count, c.kind};
        EXPECT_EQ(tm.SetTask(TASK_NEST_READ, &request, nullptr, nullptr), c.result);
        EXPECT_EQ(peer.code(), TASK_IDLE);
    }
    const NestReadingRequest good{10, 5};
    EXPECT_EQ(tm.SetTask(TASK_NEST_READ, &good, nullptr, nullptr), 0);
    EXPECT_EQ(peer.code(), TASK_NEST_READ);
    peer.setCode(TASK_IDLE);

    // No hand-held probe: the measure is refused and the armed scan flag stays as it was.
    peer.setProbeScan(true);
    const int32_t time = 1520;
    EXPECT_EQ(tm.SetTask(TASK_ACC_MEASURE, &time, nullptr, nullptr), 515);
    EXPECT_TRUE(peer.probeScan());
    EXPECT_EQ(tm.SetTask(TASK_ACC_OFFSET_CALIB, nullptr, nullptr, nullptr), 515);
    EXPECT_TRUE(peer.probeScan());
    EXPECT_EQ(tm.SetTask(TASK_QL_SCAN, nullptr, nullptr, nullptr), 542);
    EXPECT_TRUE(peer.probeScan());
    EXPECT_FALSE(peer.scannerScan());
    // The scan is refused before any head LED command goes out, so the hardware is left alone as
    // well as the flags.
    EXPECT_EQ(kernel.count(tck3::Op::SetQL3HeadLED), 0u);
}

TEST_F(Posting, MeasuringTimeGivesThePointsPerMeasurement) {
    peer.setAccessory(TVN_PROBE_KV3, 2);
    struct Case { int32_t ms, points; };
    // The expected values fit one point per 40 ms: 1520 / 40 = 38 and 640 / 40 = 16. 500 / 40 =
    // 12.5 gives 13, so a plain integer division, which yields 12, would fail here.
    for (const Case c : {Case{1520, 38}, Case{500, 13}, Case{520, 13}, Case{600, 15}, Case{640, 16}}) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(tm.SetTask(TASK_ACC_MEASURE, &c.ms, nullptr, nullptr), 0);
        EXPECT_EQ(peer.points(), c.points);
        EXPECT_TRUE(peer.probeScan());
        // Because arming leaves the manager idle, the loop can post the next time without
        // resetting the code.
        EXPECT_EQ(peer.code(), TASK_IDLE);  // only armed
    }
    // A time of zero is refused with the same 20 as a missing record, although the pointer is
    // valid.
    const int32_t none = 0;
    EXPECT_EQ(tm.SetTask(TASK_ACC_MEASURE, &none, nullptr, nullptr), 20);
}

TEST_F(Posting, HeadLedProbeArmsTheMeasureAndSetsItsLed) {
    peer.setAccessory(TVN_PROBE_QL3, 2);
    const int32_t time = 1000;
    EXPECT_EQ(tm.SetTask(TASK_ACC_MEASURE, &time, nullptr, nullptr), 0);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    // The same task code arms a different flag with this probe: accMeasure is set instead of
    // probeScan. Code that asks whether a measurement is pending has to look at both, since the
    // task code stays idle either way.
    EXPECT_TRUE(peer.accMeasure());
    EXPECT_FALSE(peer.probeScan());
    const auto leds = kernel.callsOf(tck3::Op::SetQL3HeadLED);
    ASSERT_EQ(leds.size(), 1u);
    EXPECT_EQ(leds[0].intArg(0), 2);
}

TEST_F(Posting, CodesStandingForOthersAreWrittenAsThem) {
    const SearchRequest target{1.5f, 30.0f, 12.9f, 7.0f};
    EXPECT_EQ(tm.SetTask(TASK_TARGET_SEARCH, &target, nullptr, nullptr), 0);
    EXPECT_EQ(peer.code(), TASK_SPIRAL_SEARCH);
    // Both searches are stored under the spiral code, so this flag is what tells them apart
    // afterwards.
    EXPECT_FALSE(peer.spiral());
    // The time limit is cut to whole seconds, not rounded: 12.9 becomes 12.
    EXPECT_EQ(peer.search().timeLimitSeconds, 12);
    peer.setCode(TASK_IDLE);

    // Converting a NaN to an integer is undefined in C++, so the time limit needs its own handling
    // and must come out as 0.
    const SearchRequest nan{1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
    EXPECT_EQ(tm.SetTask(TASK_TARGET_SEARCH, &nan, nullptr, nullptr), 0);
    EXPECT_EQ(peer.search().timeLimitSeconds, 0);
    peer.setCode(TASK_IDLE);

    JogThenSearchRecord jog;
    jog.waitForArrival = 1;
    jog.azimuthStep = 2.0f;
    jog.elevationStep = -1.0f;
    jog.searchDistance = 4.0f;
    jog.searchAfterJog = 1;
    // One post fills two records: the steps go to the jog record and the distance to the search
    // record. The code only says jog, so the jogThenSearch flag has to carry the request for the
    // search that follows.
    EXPECT_EQ(tm.SetTask(TASK_JOG_BY_THEN_SEARCH, &jog, nullptr, nullptr), 0);
    EXPECT_EQ(peer.code(), TASK_JOG_BY);
    EXPECT_EQ(peer.jogRecord().trackerAzimuthStep, 2.0f);
    EXPECT_EQ(peer.jogRecord().waitForArrival, 1);
    EXPECT_EQ(peer.search().distance, 4.0f);
    EXPECT_TRUE(peer.jogThenSearch());
}

TEST_F(Posting, SensorJogTakesTheStepsIntoTheSensorFields) {
    TARGET_JOG jog;
    jog.azimuthStep = 3.0f;
    jog.elevationStep = 4.0f;
    jog.waitForArrival = 1;
    EXPECT_EQ(tm.SetTask(TASK_PNT_JOG_BY, &jog, nullptr, nullptr), 0);
    const JogRecord r = peer.jogRecord();
    // The caller's structure is the same as for TASK_JOG_BY; only the code decides which fields
    // receive the steps. A step left in the tracker field as well would ask for a second, unwanted
    // movement.
    EXPECT_EQ(r.trackerAzimuthStep, 0.0f);
    EXPECT_EQ(r.sensorAzimuthStep, 3.0f);
    EXPECT_EQ(r.sensorElevationStep, 4.0f);
    EXPECT_EQ(r.waitForArrival, 1);
}

TEST_F(Posting, LoopBackTasksStayCurrentUntilAbort) {
    EXPECT_EQ(tm.SetTask(TASK_STOP_WIRELESS_LOOPBACK, nullptr, nullptr, nullptr), 0);
    // The kernel call is made inside SetTask itself, before any dispatcher step has run. The steps
    // that follow do not end the task, which therefore keeps blocking other posts.
    EXPECT_EQ(kernel.count(tck3::Op::StopWirelessLoopBack), 1u);
    step(3);
    EXPECT_EQ(peer.code(), TASK_STOP_WIRELESS_LOOPBACK);
    TARGET_JOG jog;
    EXPECT_EQ(tm.SetTask(TASK_JOG_BY, &jog, nullptr, nullptr), 359);
    EXPECT_EQ(tm.AbortTask(), 0);
    EXPECT_EQ(tm.SetTask(TASK_JOG_BY, &jog, nullptr, nullptr), 0);
}

TEST_F(Posting, AbortWithNothingRunningAnswers361) {
    EXPECT_EQ(tm.AbortTask(), 361);
    EXPECT_FALSE(taskEvent->IsSet());
    EXPECT_FALSE(peer.abortFlag());
}

TEST_F(Posting, AbortEndsABackgroundMeasureAndTheRunningTask) {
    peer.setAccessory(TVN_PROBE_QL3, 2);
    const int32_t time = 1000;
    ASSERT_EQ(tm.SetTask(TASK_ACC_MEASURE, &time, nullptr, nullptr), 0);
    // Arming already sent one LED command, with 2. Clearing the calls leaves just those made by
    // the abort, whose LED command carries 1.
    kernel.clearCalls();
    // The task code is idle at this point, yet the answer is 0 and not 361: an armed measure
    // counts as something to abort.
    EXPECT_EQ(tm.AbortTask(), 0);
    EXPECT_FALSE(peer.accMeasure());
    EXPECT_TRUE(peer.abortFlag());
    EXPECT_TRUE(taskEvent->IsSet());
    EXPECT_EQ(kernel.count(tck3::Op::StopScan), 1u);
    const auto leds = kernel.callsOf(tck3::Op::SetQL3HeadLED);
    ASSERT_EQ(leds.size(), 1u);
    EXPECT_EQ(leds[0].intArg(0), 1);

    const SearchRequest spiral{1.0f, 2.0f, 0.0f, 0.0f};
    ASSERT_EQ(tm.SetTask(TASK_SPIRAL_SEARCH, &spiral, nullptr, nullptr), 0);
    EXPECT_FALSE(peer.abortFlag());  // every accepted post clears it
    EXPECT_EQ(tm.AbortTask(), 0);
    // AbortTask sets the code to idle itself; no dispatcher step is needed for it.
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_EQ(kernel.count(tck3::Op::SwitchToPosition), 1u);
}

TEST_F(Posting, AbortedConnectLeavesNoConnectSequence) {
    ASSERT_EQ(tm.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 0);
    EXPECT_TRUE(peer.connectSequence());
    EXPECT_EQ(tm.AbortTask(), 0);
    EXPECT_FALSE(peer.connectSequence());
    // A later stand-alone accessory search that fails is only reported, not a failed connection.
    tm.procedures[TASK_ACC_SEARCH] = failsWith(CTaskManager::kProcedureNotAvailable);
    ASSERT_EQ(tm.SetTask(TASK_ACC_SEARCH, nullptr, nullptr, nullptr), 0);
    step();
    EXPECT_TRUE(device.fails().empty());
    // The search was posted with a null callback, so its record arrives through the callback given
    // with the aborted connect. A count of one also shows that the abort itself produced no
    // record.
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_ACC_SEARCH, 0, CTaskManager::kProcedureNotAvailable);
}

}  // namespace
}  // namespace tvntest
