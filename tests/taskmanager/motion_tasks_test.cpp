// The movers step by step: arrival, soft limits, time-outs, refusals and aborts.
#include <cmath>

#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

// Fixture for tests that post a move and then drive the dispatcher by hand. Nothing here turns the
// head by itself: a test writes rawElevation and rawAzimuth to make it arrive, or leaves them
// alone to make it time out. Finished tasks show up in `received.records`; the fake kernel's call
// list shows what was sent.
class Motion : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        registerCallback();
        // Gives azimuth -100 to 100 and elevation -50 to 50, which the out-of-range cases below
        // rely on.
        const float limits[4] = {100.0f, -100.0f, 50.0f, -50.0f};  // azimuth max, min, elevation max, min
        ASSERT_EQ(tm.setTrackerSLimits(limits), 0);
        // With mode 1 a jog goes straight on to its move; the test that sets 2 here gets no
        // absolute move at all.
        tm.sample.operationMode = 1;
    }
    // Steps with a new sample each time until a record arrives; false after `bound` steps.
    bool runUntilRecord(int bound = 30000) {
        // The time stamp must change before each step, because arrival is judged on new records
        // only. A record left over from an earlier case ends the loop before its first step, so
        // callers that loop over cases clear the list first.
        for (int i = 0; i < bound && received.records.empty(); ++i) {
            ++tm.sample.timeStamp;
            step();
        }
        return !received.records.empty();
    }
    // The head goes where the kernel was last sent.
    void followMoves() {
        // The kernel takes elevation first and azimuth second. Later calls overwrite earlier ones,
        // so the last move wins, and without a move the angles stay as they were.
        for (const auto& call : kernel.callsOf(tck3::Op::MoveAbsolute)) {
            tm.rawElevation = call.floatArg(0);
            tm.rawAzimuth = call.floatArg(1);
        }
    }
    // Takes azimuth before elevation, the reverse of the kernel's argument order and of
    // checkTrackerTargetRange.
    static TARGET_EXTENDED jogTo(float az, float el, bool wait = true) {
        TARGET_EXTENDED t;
        t.azimuth = az;
        t.elevation = el;
        t.waitForArrival = wait ? 1 : 0;
        return t;
    }
};

// A relative jog needs no settling: once the angles match, a single step ends it, even though the
// time stamp never changes in this test.
TEST_F(Motion, JogByMovesRelativelyAndEndsAtTheFirstCheckInside) {
    tm.rawElevation = 10.0f;
    tm.rawAzimuth = 20.0f;
    TARGET_JOG jog;
    jog.azimuthStep = 2.0f;
    jog.elevationStep = 1.0f;
    jog.waitForArrival = 1;
    ASSERT_EQ(tm.SetTask(TASK_JOG_BY, &jog, nullptr, nullptr), 0);
    step(6);
    ASSERT_EQ(kernel.count(tck3::Op::MoveRelative), 1u);
    const auto move = kernel.callsOf(tck3::Op::MoveRelative)[0];
    EXPECT_FLOAT_EQ(move.floatArg(0), 1.0f);
    EXPECT_FLOAT_EQ(move.floatArg(1), 2.0f);
    EXPECT_TRUE(received.records.empty());
    // The start plus the steps: 10 + 1 = 11 in elevation and 20 + 2 = 22 in azimuth.
    tm.rawElevation = 11.0f;
    tm.rawAzimuth = 22.0f;
    step();
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_JOG_BY, 1, 0);
    int result = -1;
    bool aborted = true;
    EXPECT_TRUE(tm.IsTaskSuccessful(result, aborted));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(peer.code(), TASK_IDLE);
}

// A refused relative move is tried three times in all and then given up, unlike the absolute move,
// which goes on being retried for seconds.
TEST_F(Motion, RefusedRelativeMoveFailsWith357) {
    kernel.setResult(tck3::Op::MoveRelative, 0);
    TARGET_JOG jog;
    jog.azimuthStep = 1.0f;
    ASSERT_EQ(tm.SetTask(TASK_JOG_BY, &jog, nullptr, nullptr), 0);
    ASSERT_TRUE(runUntilRecord(20));
    expectRecord(received.records[0], TASK_JOG_BY, 0, 357);
    EXPECT_EQ(kernel.count(tck3::Op::MoveRelative), 3u);
}

TEST_F(Motion, TargetsOutsideTheSoftLimitsFailInTheirOrder) {
    struct Case { float az, el; int32_t code; };
    // Azimuth is checked before elevation: 150/60 breaks both upper limits and gives 372, not 374.
    const Case cases[] = {{150.0f, 0.0f, 372}, {-150.0f, 0.0f, 373}, {0.0f, 60.0f, 374},
                          {0.0f, -60.0f, 375}, {150.0f, 60.0f, 372}, {0.0f, 60.0f - 0.0f, 374}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        received.records.clear();
        kernel.clearCalls();
        const TARGET_EXTENDED target = jogTo(c.az, c.el);
        ASSERT_EQ(tm.SetTask(TASK_JOG_TO, &target, nullptr, nullptr), 0);
        ASSERT_TRUE(runUntilRecord(10));
        expectRecord(received.records[0], TASK_JOG_TO, 0, c.code);
        // The range check comes before the move, so a refused target never reaches the kernel.
        EXPECT_EQ(kernel.count(tck3::Op::MoveAbsolute), 0u);
        EXPECT_EQ(tm.checkTrackerTargetRange(c.el, c.az), c.code);
    }
    EXPECT_EQ(tm.checkTrackerTargetRange(50.0f, 100.0f), 0);  // the limits themselves are inside
}

TEST_F(Motion, JogToSettlesOnTenCountedRecordsAndOneMore) {
    // The kernel gets 10 + 0.5 = 10.5 and 30 - 0.25 = 29.75, while arrival is still judged against
    // the plain 10 and 30 set below.
    const float offsets[2] = {0.5f, -0.25f};  // elevation, azimuth: added for the kernel only
    ASSERT_EQ(tm.setHomeAngleOffset(offsets), 0);
    const TARGET_EXTENDED target = jogTo(30.0f, 10.0f);
    ASSERT_EQ(tm.SetTask(TASK_JOG_TO, &target, nullptr, nullptr), 0);
    step(4);
    const auto moves = kernel.callsOf(tck3::Op::MoveAbsolute);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_FLOAT_EQ(moves[0].floatArg(0), 10.5f);
    EXPECT_FLOAT_EQ(moves[0].floatArg(1), 29.75f);
    tm.rawElevation = 10.0f;
    tm.rawAzimuth = 30.0f;
    step(2);  // wait decision, then a check on the record already seen
    // Ten new time stamps are counted here without ending the task; the eleventh, after the
    // repeats, ends it.
    for (int i = 0; i < 10; ++i) {
        ++tm.sample.timeStamp;
        step();
    }
    step(3);  // the same record does not count
    EXPECT_TRUE(received.records.empty());
    ++tm.sample.timeStamp;
    step();
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_JOG_TO, 1, 0);
}

// The angles are never written, so the head stays away from the target. The time is taken after
// the four steps that send the move, so the limit is measured from the move and not from the post,
// with 10 ms of slack for the step size.
TEST_F(Motion, JogToThatNeverArrivesFailsWith371AfterTheJogTimeout) {
    const TARGET_EXTENDED target = jogTo(30.0f, 10.0f);
    ASSERT_EQ(tm.SetTask(TASK_JOG_TO, &target, nullptr, nullptr), 0);
    step(4);
    const uint32_t moved = win32::GetTickCount();
    ASSERT_TRUE(runUntilRecord());
    expectRecord(received.records[0], TASK_JOG_TO, 0, 371);
    EXPECT_GE(win32::TickDiff(win32::GetTickCount(), moved), CTaskManager::kDefaultJogTimeoutMs);
    EXPECT_LE(win32::TickDiff(win32::GetTickCount(), moved), CTaskManager::kDefaultJogTimeoutMs + 10);
}

// The sample stays in mode 2, so the task keeps asking for position mode and never sends its move.
// It ends with the same 371 as a head that does not arrive.
TEST_F(Motion, JogToWhoseTrackerNeverTakesPositionModeTimesOut) {
    tm.sample.operationMode = 2;
    const TARGET_EXTENDED target = jogTo(30.0f, 10.0f);
    ASSERT_EQ(tm.SetTask(TASK_JOG_TO, &target, nullptr, nullptr), 0);
    ASSERT_TRUE(runUntilRecord());
    expectRecord(received.records[0], TASK_JOG_TO, 0, 371);
    EXPECT_EQ(kernel.count(tck3::Op::MoveAbsolute), 0u);
    EXPECT_GT(kernel.count(tck3::Op::SwitchToPosition), 1u);
}

// A refused absolute move is tried once per step: 10 s of refusals fail, and an abort in
// between ends the move at the next step.
TEST_F(Motion, AbsoluteMoveRefusedFor10sFailsWith352) {
    kernel.setResult(tck3::Op::MoveAbsolute, 0);
    const TARGET_EXTENDED target = jogTo(30.0f, 10.0f);
    ASSERT_EQ(tm.SetTask(TASK_JOG_TO, &target, nullptr, nullptr), 0);
    const uint32_t start = win32::GetTickCount();
    ASSERT_TRUE(runUntilRecord());
    expectRecord(received.records[0], TASK_JOG_TO, 0, 352);
    // The refusals have their own limit and their own code, 352 and not the 371 of a missed
    // arrival. More than 100 attempts show that the retries are spread over the steps.
    EXPECT_GT(win32::TickDiff(win32::GetTickCount(), start), 10000u);
    EXPECT_GT(kernel.count(tck3::Op::MoveAbsolute), 100u);
}

TEST_F(Motion, AbortDuringARefusedAbsoluteMoveEndsItAtTheNextStep) {
    kernel.setResult(tck3::Op::MoveAbsolute, 0);
    for (int32_t code : {TASK_JOG_TO, TASK_POINT_TO}) {
        SCOPED_TRACE(code);
        kernel.clearCalls();
        const TARGET_EXTENDED jog = jogTo(30.0f, 10.0f);
        STARGET_Cartesian point{};
        // A point on the x axis lies 90 degrees from +y, inside the 100 degree azimuth limit, so
        // the task gets as far as the refused move.
        point.x = 1000.0f;
        point.waitForArrival = 1;
        // The cast gives both branches of the conditional a common type; pointers to two unrelated
        // structs would not compile.
        ASSERT_EQ(tm.SetTask(code, code == TASK_JOG_TO ? static_cast<const void*>(&jog) : &point, nullptr, nullptr), 0);
        for (int i = 0; i < 20 && kernel.count(tck3::Op::MoveAbsolute) < 3; ++i) step();
        ASSERT_EQ(kernel.count(tck3::Op::MoveAbsolute), 3u);  // one per step
        const uint32_t before = win32::GetTickCount();
        ASSERT_EQ(tm.AbortTask(), 0);
        step();
        EXPECT_EQ(peer.code(), TASK_IDLE);
        EXPECT_LT(win32::TickDiff(win32::GetTickCount(), before), 100u);
        step(10);
        // Three attempts were made before the abort; one more is tolerated in the step that
        // handles it, but none after that.
        EXPECT_LE(kernel.count(tck3::Op::MoveAbsolute), 4u);
        EXPECT_TRUE(received.records.empty());
    }
}

TEST_F(Motion, AbortTaskEndsARunningMoveWithoutSuccess) {
    const TARGET_EXTENDED target = jogTo(30.0f, 10.0f);
    ASSERT_EQ(tm.SetTask(TASK_JOG_TO, &target, nullptr, nullptr), 0);
    step(5);
    ASSERT_EQ(tm.AbortTask(), 0);
    // Puts the head on the target after the abort. The 50 new records that follow are far more
    // than the eleven a jog needs to settle, so a task still alive would report success here.
    followMoves();  // the head would now arrive
    for (int i = 0; i < 50; ++i) {
        ++tm.sample.timeStamp;
        step();
    }
    EXPECT_TRUE(received.records.empty());
    EXPECT_EQ(peer.code(), TASK_IDLE);
    // Both start at the opposite of what is expected, so `aborted` has to be written by the call.
    int result = 0;
    bool aborted = false;
    EXPECT_FALSE(tm.IsTaskSuccessful(result, aborted));
    EXPECT_TRUE(aborted);
}

// The replaced procedure aborts its own task and then reports it done in the same step. The abort
// wins: no callback is made, and the last record keeps its task code of 0.
TEST_F(Motion, MoveThatEndsInTheStepOfAnAbortReportsNothing) {
    tm.procedures[TASK_JOG_TO] = [&](bool* done, int*) {
        EXPECT_EQ(tm.AbortTask(), 0);
        *done = true;
        return true;
    };
    const TARGET_EXTENDED target = jogTo(30.0f, 10.0f);
    ASSERT_EQ(tm.SetTask(TASK_JOG_TO, &target, nullptr, nullptr), 0);
    step();
    EXPECT_TRUE(received.records.empty());
    EXPECT_EQ(peer.lastRecord().taskCode, 0u);
}

// Elevation comes from the height over the horizontal distance, atan(1000 / 1000) = 45 degrees.
// Once the head follows, 30 steps leave ample room for the settling records.
TEST_F(Motion, PointToAimsAtTheCartesianTarget) {
    // Azimuth 0 lies along +y; a point up and along y is straight ahead at 45 degrees.
    STARGET_Cartesian target;
    target.x = 0.0f;
    target.y = 1000.0f;
    target.z = 1000.0f;
    target.waitForArrival = 1;
    ASSERT_EQ(tm.SetTask(TASK_POINT_TO, &target, nullptr, nullptr), 0);
    step(4);
    const auto moves = kernel.callsOf(tck3::Op::MoveAbsolute);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NEAR(moves[0].floatArg(0), 45.0f, 1e-4);
    EXPECT_NEAR(moves[0].floatArg(1), 0.0f, 1e-4);
    followMoves();
    ASSERT_TRUE(runUntilRecord(30));
    expectRecord(received.records[0], TASK_POINT_TO, 1, 0);
}

TEST_F(Motion, PointToOutsideTheLimitsFails) {
    struct Case { float x, y, z; int32_t code; };
    // Azimuth +/-135 lies beyond the +/-100 limits; straight down lies below -50.
    const Case cases[] = {{-1000.0f, -1000.0f, 0.0f, 372}, {0.0f, 1.0f, -1000.0f, 375}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        received.records.clear();
        STARGET_Cartesian target;
        target.x = c.x;
        target.y = c.y;
        target.z = c.z;
        ASSERT_EQ(tm.SetTask(TASK_POINT_TO, &target, nullptr, nullptr), 0);
        ASSERT_TRUE(runUntilRecord(10));
        expectRecord(received.records[0], TASK_POINT_TO, 0, c.code);
    }
}

// The first argument is held against the 10/-10 pair and the second against 5/-5. Once a frame
// flagged kSamplePntNew has been retrieved, the same 20 that gave 376 passes.
TEST_F(Motion, SensorLimitsAreSkippedForTheNewSensor) {
    const float limits[4] = {10.0f, -10.0f, 5.0f, -5.0f};
    ASSERT_EQ(tm.setPntSLimits(limits), 0);
    EXPECT_EQ(tm.checkPntTargetRange(20.0f, 0.0f), 376);
    EXPECT_EQ(tm.checkPntTargetRange(-20.0f, 0.0f), 377);
    EXPECT_EQ(tm.checkPntTargetRange(0.0f, 6.0f), 378);
    EXPECT_EQ(tm.checkPntTargetRange(0.0f, -6.0f), 379);
    TCKRTDATA frame;
    kernel.pushFrame(frame, 0, 0, tck3::kSamplePntNew);
    uint8_t buffer[440];
    ASSERT_EQ(kernel.RetrieveRTData(buffer), 1);
    EXPECT_EQ(tm.checkPntTargetRange(20.0f, 0.0f), 0);
}

}  // namespace
}  // namespace tvntest
