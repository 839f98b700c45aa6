// The dispatcher driven step by step: completion records, the last-record rule, inline mode
// tasks, chaining, placeholders and the connect sequence.
#include <cstring>

#include "TVNSVII/TVNErrorCodes.h"
#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

using Dispatcher = TaskManagerTest;

// These tasks finish within the one step that starts them: one kernel call, one success record,
// then idle. No procedure is replaced here, so the dispatcher's own handling runs.
TEST_F(Dispatcher, InlineModeTasksCallTheKernelOnceAndReportTheirOwnCode) {
    registerCallback();
    struct Case { int32_t code; tck3::Op op; };
    const Case cases[] = {{18, tck3::Op::SwitchToIdle},   {19, tck3::Op::SwitchToPosition},
                          {20, tck3::Op::SwitchToTrack},  {21, tck3::Op::SwitchToTune},
                          {22, tck3::Op::PowerOn},        {23, tck3::Op::PowerOff},
                          {39, tck3::Op::SwitchToPreload}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        kernel.clearCalls();
        received.records.clear();
        ASSERT_EQ(tm.SetTask(c.code, nullptr, nullptr, nullptr), 0);
        step();
        EXPECT_EQ(kernel.count(c.op), 1u);
        ASSERT_EQ(received.records.size(), 1u);
        expectRecord(received.records[0], uint32_t(c.code), 1, 0);
        const TaskCompletionRecord last = peer.lastRecord();
        // The kept record must match the delivered one byte for byte, not just in the fields that
        // expectRecord looks at.
        EXPECT_EQ(std::memcmp(&received.records[0], &last, sizeof last), 0);
        EXPECT_EQ(peer.code(), TASK_IDLE);
    }
}

TEST_F(Dispatcher, RefusedModeSwitchFailsWith357AndKeepsTheLastRecord) {
    registerCallback();
    // A success comes first so that there is a last record to keep. After the refused power-off it
    // must still name the preload task: a failure is delivered to the callback but does not
    // replace the kept record.
    ASSERT_EQ(tm.SetTask(TASK_SWITCH_TO_PRELOAD, nullptr, nullptr, nullptr), 0);
    step();
    const TaskCompletionRecord success = peer.lastRecord();
    kernel.setResult(tck3::Op::PowerOff, 0);
    ASSERT_EQ(tm.SetTask(TASK_POWER_OFF, nullptr, nullptr, nullptr), 0);
    step();
    ASSERT_EQ(received.records.size(), 2u);
    expectRecord(received.records[1], TASK_POWER_OFF, 0, 357);
    EXPECT_EQ(peer.lastRecord().taskCode, success.taskCode);
    EXPECT_EQ(peer.code(), TASK_IDLE);
}

TEST_F(Dispatcher, SwitchToTrackSetsTheLedOnlyWhenTheBeamMeasures) {
    registerCallback();
    // Gives the LED another status, then drops that call from the log, so the counts below see
    // only what the task sends.
    ASSERT_EQ(led.setStatus2(), 0);
    kernel.clearCalls();
    // A distance error suppresses the LED call but not the mode switch; both posts end with a
    // success record.
    tm.sample.laserDistanceError = 1;
    ASSERT_EQ(tm.SetTask(TASK_SWITCH_TO_TRACK, nullptr, nullptr, nullptr), 0);
    step();
    EXPECT_EQ(kernel.count(tck3::Op::LedSetStatus), 0u);
    tm.sample.laserDistanceError = 0;
    ASSERT_EQ(tm.SetTask(TASK_SWITCH_TO_TRACK, nullptr, nullptr, nullptr), 0);
    step();
    const auto leds = kernel.callsOf(tck3::Op::LedSetStatus);
    ASSERT_EQ(leds.size(), 1u);
    EXPECT_EQ(leds[0].intArg(0), 1);
    ASSERT_EQ(received.records.size(), 2u);
    expectRecord(received.records[0], TASK_SWITCH_TO_TRACK, 1, 0);
    expectRecord(received.records[1], TASK_SWITCH_TO_TRACK, 1, 0);
}

TEST_F(Dispatcher, NoSampleMeansNoStepButAPause) {
    registerCallback();
    ASSERT_EQ(tm.SetTask(TASK_POWER_ON, nullptr, nullptr, nullptr), 0);
    // With a read error the step must not touch the task: power-on is neither sent nor lost, and
    // the code stays posted for the next good sample. The clock still moves by 1 ms, so a loop
    // over missing samples does not spin.
    tm.readError = 26;
    const uint32_t before = win32::GetTickCount();
    step();
    EXPECT_EQ(kernel.count(tck3::Op::PowerOn), 0u);
    EXPECT_EQ(peer.code(), TASK_POWER_ON);
    EXPECT_EQ(win32::TickDiff(win32::GetTickCount(), before), 1u);
}

// The moment at which the callback runs decides whether it may post. During a success callback a
// new post is refused with 359 and the task then becomes idle. During a failure callback the post
// is taken, and the dispatcher must not overwrite its code with idle afterwards.
TEST_F(Dispatcher, PostFromASuccessCallbackGets359AndFromAFailureCallbackIsTaken) {
    registerCallback();
    std::vector<int> answers;
    received.onRecord = [&](const TaskCompletionRecord&) {
        answers.push_back(tm.SetTask(TASK_POWER_ON, nullptr, nullptr, nullptr));
    };
    ASSERT_EQ(tm.SetTask(TASK_SWITCH_TO_IDLE, nullptr, nullptr, nullptr), 0);
    step();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], 359);
    EXPECT_EQ(peer.code(), TASK_IDLE);

    // The same task now fails because the kernel refuses the switch, which takes the other path to
    // the callback.
    kernel.setResult(tck3::Op::SwitchToIdle, 0);
    ASSERT_EQ(tm.SetTask(TASK_SWITCH_TO_IDLE, nullptr, nullptr, nullptr), 0);
    step();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], 0);
    EXPECT_EQ(peer.code(), TASK_POWER_ON);
}

// The caller of a calibration waits on the event and then reads the last success flag and result,
// so both must be set by the time the step is over.
TEST_F(Dispatcher, CalibrationTasksEndThroughTheDeviceEvent) {
    peer.setAccessory(TVN_PROBE, 2);  // no probe maths: the offset calibration fails at once
    // The reference only has to satisfy the post; the failure comes from the missing probe maths
    // when the step runs.
    const double reference[3] = {};
    ASSERT_EQ(tm.SetTask(TASK_ACC_OFFSET_CALIB, reference, nullptr, nullptr), 0);
    step();
    EXPECT_TRUE(taskEvent->IsSet());
    EXPECT_FALSE(peer.lastSuccess());
    EXPECT_EQ(peer.lastResult(), TVN_ERR_ACCESSORY_NOT_DETECTED);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_TRUE(received.records.empty());
}

TEST_F(Dispatcher, FailedConnectFailsTheConnectionThroughConnFail) {
    // Replacing the procedure keeps the real connect work out, so the test sees only how the
    // dispatcher treats its failure: it sets stop, hands 357 to the device and leaves the connect
    // sequence.
    tm.procedures[TASK_CONNECT] = failsWith(357);
    ASSERT_EQ(tm.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 0);
    step();
    EXPECT_TRUE(stop);
    EXPECT_EQ(device.fails(), std::vector<int>{357});
    EXPECT_TRUE(received.records.empty());  // the facade's monitor sends the one record
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_FALSE(peer.connectSequence());
    EXPECT_FALSE(tm.isConnected());
}

// Connecting takes two tasks but gives one record. The connect step moves on to the accessory
// search in silence; when that is done, the device is told, and the record goes out under code 1
// with the accessory type in word1 and the number 77 in word2.
TEST_F(Dispatcher, ConnectSequenceReportsCodeOneWithTheAccessory) {
    tm.procedures[TASK_CONNECT] = completesWith(0);
    // Stands in for the search and leaves behind what it found, since the record is filled from
    // the accessory state and not from the procedure's result.
    tm.procedures[TASK_ACC_SEARCH] = [&](bool* done, int* result) {
        peer.setAccessory(TVN_PROBE, 0, 77);
        *done = true;
        *result = 0;
        return true;
    };
    ASSERT_EQ(tm.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 0);
    step();
    EXPECT_EQ(peer.code(), TASK_ACC_SEARCH);
    EXPECT_TRUE(received.records.empty());
    step();
    ASSERT_EQ(received.records.size(), 1u);
    const TaskCompletionRecord& r = received.records[0];
    EXPECT_EQ(r.taskCode, 1u);
    EXPECT_EQ(r.success, 1);
    EXPECT_EQ(r.word1, uint32_t(TVN_PROBE));
    EXPECT_EQ(r.word2, 77u);
    EXPECT_EQ(device.connDone, 1);
    EXPECT_TRUE(tm.isConnected());
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_EQ(peer.lastRecord().taskCode, 0u);  // the sequence's record is not kept
    const auto maps = kernel.callsOf(tck3::Op::StartReferenceMap);
    // Two reference maps are started, 1 before 2.
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].arg<uint8_t>(), 1);
    EXPECT_EQ(maps[1].arg<uint8_t>(), 2);
    EXPECT_FALSE(stop);
    // Once connected, another connect is refused at the post with 353.
    EXPECT_EQ(tm.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 353);
}

TEST_F(Dispatcher, FailingConnDoneFailsTheConnectionAndReportsNoSuccess) {
    // Both procedures succeed, so the device's own answer of 321 is the only thing that can fail
    // the connection. It must undo the success: no record, stop set, not connected.
    device.connDoneResult = 321;
    tm.procedures[TASK_CONNECT] = completesWith(0);
    tm.procedures[TASK_ACC_SEARCH] = completesWith(0);
    ASSERT_EQ(tm.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 0);
    step(2);
    EXPECT_EQ(device.connDone, 1);
    EXPECT_EQ(device.fails(), std::vector<int>{321});
    EXPECT_TRUE(received.records.empty());
    EXPECT_TRUE(stop);
    EXPECT_FALSE(tm.isConnected());
    EXPECT_EQ(peer.code(), TASK_IDLE);
}

// The order matters to the application: it gets the connect record first, and the sensor's index
// search becomes current only in the same step. The later failure of that search is its own and
// must not fail the connection.
TEST_F(Dispatcher, TrackingSensorChainsToItsIndexSearchAfterTheConnectRecord) {
    tm.procedures[TASK_CONNECT] = completesWith(0);
    tm.procedures[TASK_ACC_SEARCH] = [&](bool* done, int*) {
        peer.setAccessory(TVN_PNT, 1, 5);
        *done = true;
        return true;
    };
    ASSERT_EQ(tm.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 0);
    step(2);
    ASSERT_EQ(received.records.size(), 1u);
    EXPECT_EQ(received.records[0].taskCode, 1u);
    EXPECT_EQ(peer.code(), TASK_PNT_INDEX_SEARCH);
    step();  // the sensor index search is a placeholder: reported as task 10
    ASSERT_EQ(received.records.size(), 2u);
    EXPECT_EQ(received.records[1].taskCode, 10u);
    EXPECT_EQ(received.records[1].success, 0);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_TRUE(device.fails().empty());
}

// Home is the second half of a virtual level here. Nothing is reported when the first half is
// done, and the one record at the end carries the virtual level's code.
TEST_F(Dispatcher, VirtualLevelChainsToHomeWhichReportsAsVirtualLevel) {
    registerCallback();
    const uint8_t argument = 1;
    tm.procedures[TASK_VIRTUAL_LEVEL] = completesWith(0);
    tm.procedures[TASK_HOME] = completesWith(0);
    ASSERT_EQ(tm.SetTask(TASK_VIRTUAL_LEVEL, &argument, nullptr, nullptr), 0);
    step();
    EXPECT_EQ(peer.code(), TASK_HOME);
    EXPECT_TRUE(received.records.empty());
    step();
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_VIRTUAL_LEVEL, 1, 0);

    // In the chain the cause 409 is replaced by 820, so the application sees a virtual level
    // failure and not one of a home it never posted.
    tm.procedures[TASK_HOME] = failsWith(409);
    ASSERT_EQ(tm.SetTask(TASK_VIRTUAL_LEVEL, &argument, nullptr, nullptr), 0);
    // One step for the virtual level, one for the chained home.
    step(2);
    ASSERT_EQ(received.records.size(), 2u);
    expectRecord(received.records[1], TASK_VIRTUAL_LEVEL, 0, 820);
    // A plain home reports its own failure.
    ASSERT_EQ(tm.SetTask(TASK_HOME, nullptr, nullptr, nullptr), 0);
    // Posted on its own, the same failing home keeps both its code and its 409. This also shows
    // that the chain's marking does not outlive the failed virtual level.
    step();
    expectRecord(received.records.back(), TASK_HOME, 0, 409);
}

// One post runs through three tasks: jog, search, ADM reset. None of them sends a record here. At
// the end the code is idle while the pending code still says target search, the code that the
// waiting record belongs to.
TEST_F(Dispatcher, JogThenSearchChainsToATargetSearch) {
    registerCallback();
    tm.procedures[TASK_JOG_BY] = completesWith(0);
    // The chained target search runs under the spiral search's code, so this is the entry to
    // replace.
    tm.procedures[TASK_SPIRAL_SEARCH] = completesWith(0);
    JogThenSearchRecord jog;
    jog.searchAfterJog = 1;
    jog.searchDistance = 1.0f;
    ASSERT_EQ(tm.SetTask(TASK_JOG_BY_THEN_SEARCH, &jog, nullptr, nullptr), 0);
    step();
    EXPECT_EQ(peer.code(), TASK_SPIRAL_SEARCH);
    EXPECT_TRUE(received.records.empty());
    // Family 2: the target search goes on with the ADM reset, whose record waits for tracking.
    step();
    EXPECT_EQ(peer.code(), TASK_ADM_RESET);
    // The reset is current but has not run yet, so its procedure can still be replaced before the
    // next step.
    tm.procedures[TASK_ADM_RESET] = completesWith(0);
    step();
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_TRUE(received.records.empty());
    EXPECT_EQ(peer.pendingCode(), TASK_TARGET_SEARCH);
    EXPECT_FALSE(peer.jogThenSearch());
}

TEST_F(Dispatcher, SearchesReportByHowTheyWerePosted) {
    registerCallback();
    const SearchRequest request{1.0f, 2.0f, 10.0f, 0.0f};
    // One procedure serves both kinds of search. The code in the record therefore cannot come from
    // the procedure; it depends on which task was posted.
    tm.procedures[TASK_SPIRAL_SEARCH] = completesWith(0);
    ASSERT_EQ(tm.SetTask(TASK_SPIRAL_SEARCH, &request, nullptr, nullptr), 0);
    step();
    expectRecord(received.records.back(), TASK_SPIRAL_SEARCH, 1, 0);
    // Family 1: a target search ends with its own record.
    peer.bind(&kernel, taskEvent, &sampler, &led, &device, &probeLed, &collection, 1);
    // Family 1 has no chained reset, so a single step is enough for the record, unlike the family
    // 2 run in the jog test.
    ASSERT_EQ(tm.SetTask(TASK_TARGET_SEARCH, &request, nullptr, nullptr), 0);
    step();
    expectRecord(received.records.back(), TASK_TARGET_SEARCH, 1, 0);
    // An ADM reset posted as such fails as 8.
    tm.procedures[TASK_ADM_RESET] = failsWith(403);
    ASSERT_EQ(tm.SetTask(TASK_ADM_RESET, nullptr, nullptr, nullptr), 0);
    step();
    expectRecord(received.records.back(), TASK_ADM_RESET, 0, 403);
}

TEST_F(Dispatcher, CartesianSensorMoveChainsToPointTo) {
    registerCallback();
    tm.procedures[TASK_PNT_JOG_TO] = completesWith(0);
    tm.procedures[TASK_POINT_TO] = completesWith(0);
    // The flag turns the sensor move into the first half of a point-to. Only the second half
    // reports, under its own code, and the flag must be cleared at the end or a later plain move
    // would chain as well.
    peer.setCartesianTarget(true);
    TARGET_CARTESIAN target;
    target.x = 1.0f;
    ASSERT_EQ(tm.SetTask(TASK_PNT_JOG_TO, &target, nullptr, nullptr), 0);
    step();
    EXPECT_EQ(peer.code(), TASK_POINT_TO);
    step();
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_POINT_TO, 1, 0);
    EXPECT_FALSE(peer.cartesianTarget());
}

// A step's completion belongs to the post that started it. Here the new task has the same code as
// the aborted one, so comparing codes cannot tell them apart. If the old completion were applied,
// the new jog would be gone and the code idle.
TEST_F(Dispatcher, CompletionAfterAbortAndRepostLeavesTheNewTask) {
    registerCallback();
    TARGET_JOG jog;
    tm.procedures[TASK_JOG_BY] = [&](bool* done, int*) {
        // The application aborts and posts again while this step runs.
        EXPECT_EQ(tm.AbortTask(), 0);
        EXPECT_EQ(tm.SetTask(TASK_JOG_BY, &jog, nullptr, nullptr), 0);
        *done = true;
        return true;
    };
    ASSERT_EQ(tm.SetTask(TASK_JOG_BY, &jog, nullptr, nullptr), 0);
    step();
    EXPECT_EQ(peer.code(), TASK_JOG_BY);
}

// A finished virtual level normally chains to home. Posting idle from within the step is a stop
// request and has to win over that chain, and the step's success is not reported either.
TEST_F(Dispatcher, PostingIdleDuringAStepStopsItsChain) {
    registerCallback();
    const uint8_t argument = 0;
    tm.procedures[TASK_VIRTUAL_LEVEL] = [&](bool* done, int*) {
        EXPECT_EQ(tm.SetTask(TASK_IDLE, nullptr, nullptr, nullptr), 0);
        *done = true;
        return true;
    };
    ASSERT_EQ(tm.SetTask(TASK_VIRTUAL_LEVEL, &argument, nullptr, nullptr), 0);
    step();
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_TRUE(received.records.empty());
}

// The flag is set from the start in this fixture; the next test clears it to get past this point.
// Mode 0 keeps the search from completing, so after power-on and the start of the index search the
// wait ends with 358.
TEST_F(Dispatcher, IndexSearchFailsWith358WhileConnectAbortIsSet) {
    registerCallback();
    tm.sample.operationMode = 0;
    ASSERT_EQ(tm.SetTask(TASK_INDEX_SEARCH, nullptr, nullptr, nullptr), 0);
    step(4);
    EXPECT_EQ(kernel.count(tck3::Op::PowerOn), 1u);
    EXPECT_EQ(kernel.count(tck3::Op::StartIndexSearch), 1u);
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_INDEX_SEARCH, 0, 358);
}

TEST_F(Dispatcher, IndexSearchTimesOutAfterConnectToo) {
    registerCallback();
    tm.setConnectAbortFlag(false);
    tm.sample.operationMode = 0;
    ASSERT_EQ(tm.SetTask(TASK_INDEX_SEARCH, nullptr, nullptr, nullptr), 0);
    step(3);
    // Brings the wait to just under 20 s, where nothing may be reported yet. The further 20 ms
    // carry it over the limit, and the search ends with 352.
    clock.advance(19990);
    step();
    EXPECT_TRUE(received.records.empty());
    clock.advance(20);
    step();
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_INDEX_SEARCH, 0, 352);
}

TEST_F(Dispatcher, IndexSearchCompletesInPositionMode) {
    registerCallback();
    // Mode 1 is what the wait looks for. The connect abort flag is still set as in the 358 test,
    // but reaching position mode gives a success.
    tm.sample.operationMode = 1;
    ASSERT_EQ(tm.SetTask(TASK_INDEX_SEARCH, nullptr, nullptr, nullptr), 0);
    step(5);
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_INDEX_SEARCH, 1, 0);
}

TEST_F(Dispatcher, IndexSearchGivesUpOnARefusingKernelAfterTwoSeconds) {
    registerCallback();
    // A refused power-on does not fail the task at once: the first two steps leave it running, and
    // 357 comes only when more than 2000 ms have gone by.
    kernel.setResult(tck3::Op::PowerOn, 0);
    ASSERT_EQ(tm.SetTask(TASK_INDEX_SEARCH, nullptr, nullptr, nullptr), 0);
    step(2);
    clock.advance(2001);
    step();
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_INDEX_SEARCH, 0, 357);
}

TEST_F(Dispatcher, ExternalTriggerTakesTheFirstPulseOnceAndStaysCurrent) {
    registerCallback();
    ASSERT_EQ(tm.SetTask(TASK_EXTERNAL_TRIGGER, nullptr, nullptr, nullptr), 0);
    // Makes the kernel answer that no pulse has come, so the task must stay current and not
    // complete.
    kernel.setResult(tck3::Op::IsTTLMode, 0);
    step();
    // Tracking without a distance error and no pulse yet: the trigger is kept on.
    const auto on = kernel.callsOf(tck3::Op::StartTTLTrigger);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].intArg(0), 1);
    EXPECT_EQ(peer.code(), TASK_EXTERNAL_TRIGGER);
    EXPECT_EQ(tm.AbortTask(), 0);
    // The earlier list is a copy taken before the abort, so the calls are fetched again. Aborting
    // must switch the trigger off, or the kernel would go on waiting for pulses.
    const auto off = kernel.callsOf(tck3::Op::StartTTLTrigger);
    EXPECT_EQ(off.back().intArg(0), 0);
}

// The pause runs on the virtual clock inside the same step as the success, so a caller sees it as
// a longer step and not as an extra one.
TEST_F(Dispatcher, HomePausesAfterItsSuccess) {
    registerCallback();
    tm.procedures[TASK_HOME] = completesWith(0);
    ASSERT_EQ(tm.SetTask(TASK_HOME, nullptr, nullptr, nullptr), 0);
    const uint32_t before = win32::GetTickCount();
    step();
    expectRecord(received.records.back(), TASK_HOME, 1, 0);
    EXPECT_EQ(win32::TickDiff(win32::GetTickCount(), before), CTaskManager::kHomePauseMs + 1);
}

TEST_F(Dispatcher, ProbeMeasureEndsThroughTheDeviceEventWithoutARecord) {
    registerCallback();
    peer.setAccessory(TVN_PROBE_KV3, 2);
    tm.procedures[TASK_ACC_MEASURE] = completesWith(0);
    // Written directly because this task is not posted by the application. That is also why its
    // end is signalled by the event and, although a callback is registered, no record is sent.
    peer.setCode(TASK_ACC_MEASURE);  // the idle monitor writes it on the button press
    step();
    EXPECT_TRUE(taskEvent->IsSet());
    EXPECT_TRUE(peer.lastSuccess());
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_TRUE(received.records.empty());
    // Neither a KV3 nor a QL3 probe: a scan has no procedure and waits for AbortTask.
    peer.setAccessory(TVN_PROBE, 2);
    peer.setCode(TASK_QL_SCAN);
    // Several steps show that the scan neither completes nor fails by itself.
    step(3);
    EXPECT_EQ(peer.code(), TASK_QL_SCAN);
}

TEST_F(Dispatcher, CameraIsSwitchedOffOnceWhenServoPowerGoesOff) {
    peer.setRememberedCameraMode(2);
    // With servo power on, a remembered camera mode alone causes no call.
    step();
    EXPECT_EQ(kernel.count(tck3::Op::SetCameraMode), 0u);
    kernel.pushFrame(TCKRTDATA{}, 0, 0, tck3::kSampleServoPowerOff);
    // Only the first answer is queued as a refusal. The dispatcher must keep the mode in mind
    // until the kernel takes the call, or the camera would stay on after one refusal.
    kernel.queueResults(tck3::Op::SetCameraMode, {0});
    step(2);
    const auto calls = kernel.callsOf(tck3::Op::SetCameraMode);
    ASSERT_EQ(calls.size(), 2u);  // refused once, then taken; the mode is then forgotten
    EXPECT_EQ(calls[0].intArg(0), 0);
}

}  // namespace
}  // namespace tvntest
