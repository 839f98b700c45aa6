// The two-face tasks, step by step: a scripted head that goes where it is moved and shows a
// chosen two-face error in its back face.
#include <cmath>

#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

// Fixture that plays the head. Tests post a two-face task, and place() puts the head at a
// commanded target so that the next steps see it arrive. The error fields make the back face read
// differently from the front.
class BackSight : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        registerCallback();
        // A maximum of 235 leaves room for the back-face elevation of 170 that belongs to the
        // starting elevation of 10.
        setElevationLimits(235.0f, -55.0f);
        tm.sample.operationMode = 2;
        tm.sample.admDistance = 3000.0f;
        tm.sample.laserDistance = 3000.0f;
        tm.sample.notReady = 0;
        tm.raw.photoSensor[0] = 1.0f;
        place(10.0f, 30.0f);
    }
    void setElevationLimits(float max, float min) {
        const float limits[4] = {270.0f, -270.0f, max, min};
        ASSERT_EQ(tm.setTrackerSLimits(limits), 0);
    }
    // The head at (elevation, azimuth); past the zenith its raw angles carry the error.
    void place(float el, float az) {
        // Two of the four raw values stay free of error, so the head still arrives exactly where
        // it was sent. With errors of 0.01 and -0.02, place(170, -150) shows the movers 170 and
        // -150 but the measurement 170.01 and -150.02.
        const bool back = el > 90.0f;
        tm.rawPosition[2] = el;  // the movers' elevation and azimuth
        tm.rawPosition[1] = az;
        tm.rawPosition[0] = el + (back ? errorEl : 0.0f);
        tm.rawPosition[3] = az + (back ? errorAz : 0.0f);
    }
    // Steps until a record arrives; the head follows each accepted move.
    bool runUntilRecord(int bound = 40000) {
        // Counts the moves already followed, so the head jumps once per new call. The caller must
        // clear old records first: with one still present the loop does not run and the result is
        // true at once.
        size_t moves = 0;
        for (int i = 0; i < bound && received.records.empty(); ++i) {
            step();
            if (!followMoves || kernel.count(tck3::Op::MoveAbsolute) == moves) continue;
            const auto calls = kernel.callsOf(tck3::Op::MoveAbsolute);
            moves = calls.size();
            // Goes to the latest target, passing elevation first as the kernel call does.
            place(calls.back().floatArg(0), calls.back().floatArg(1));
        }
        return !received.records.empty();
    }
    // Read when place() runs, so a test sets them before the head goes to the back face.
    float errorEl = 0.0f, errorAz = 0.0f;
    // When false, runUntilRecord() leaves the head where it is, which is how a test shows a move
    // that never arrives.
    bool followMoves = true;
};

// Follows the full path: measure at (10, 30), turn over to (170, -150), measure again and come
// back. The second move returning to the starting angles is part of what the check promises.
TEST_F(BackSight, CheckWithoutErrorMeasuresBothFacesAndReturns) {
    ASSERT_EQ(tm.SetTask(TASK_BKSIGHT_CHECKING, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(runUntilRecord());
    expectRecord(received.records[0], TASK_BKSIGHT_CHECKING, 1, 0);
    const auto moves = kernel.callsOf(tck3::Op::MoveAbsolute);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_FLOAT_EQ(moves[0].floatArg(0), 170.0f);  // 180 - elevation
    EXPECT_FLOAT_EQ(moves[0].floatArg(1), -150.0f); // azimuth - 180 in the front face
    EXPECT_FLOAT_EQ(moves[1].floatArg(0), 10.0f);
    EXPECT_FLOAT_EQ(moves[1].floatArg(1), 30.0f);
    D_VECTOR4 angles;
    D_VECTOR2 differences;
    // Starts at the opposite of the expected value, so the call itself has to set it. The test
    // with an error does the same with true.
    bool ok = false;
    ASSERT_EQ(tm.getBKCheckingResult(angles, differences, ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(differences.v[0], 0.0, 1e-5);
    EXPECT_NEAR(differences.v[1], 0.0, 1e-5);
    // The angles are stored azimuth first, front face then back face, the reverse of the
    // elevation-first order of the moves.
    EXPECT_FLOAT_EQ(float(angles.v[0]), 30.0f);
    EXPECT_FLOAT_EQ(float(angles.v[1]), 10.0f);
    EXPECT_FLOAT_EQ(float(angles.v[2]), -150.0f);
    EXPECT_FLOAT_EQ(float(angles.v[3]), 170.0f);
    // At least one track request for each of the two faces.
    EXPECT_GE(kernel.count(tck3::Op::SwitchToTrack), 2u);
}

TEST_F(BackSight, TwoFaceErrorShowsInTheDifferences) {
    errorEl = 0.01f;
    errorAz = -0.02f;
    ASSERT_EQ(tm.SetTask(TASK_BKSIGHT_CHECKING, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(runUntilRecord());
    // A two-face error is a result, not a failure: the record reports success and the error shows
    // in ok and the differences.
    expectRecord(received.records[0], TASK_BKSIGHT_CHECKING, 1, 0);
    D_VECTOR4 angles;
    D_VECTOR2 differences;
    bool ok = true;
    ASSERT_EQ(tm.getBKCheckingResult(angles, differences, ok), 0);
    EXPECT_FALSE(ok);
    // The back face reads (170.01, -150.02), which folds to (9.99, 29.98) in the front. Against
    // (10, 30) that leaves 0.02 in azimuth, stored first, and 0.01 in elevation.
    EXPECT_NEAR(differences.v[0], 0.02, 1e-4);
    EXPECT_NEAR(differences.v[1], 0.01, 1e-4);
}

TEST_F(BackSight, BackTargetFollowsTheFaceAndTheZenithReach) {
    struct Case {
        float azimuth, elevationMax, elevationMin;
        float backEl, backAz;
    };
    // A positive azimuth turns by -180 and a negative one by +180, so -0.5 becomes 179.5 and stays
    // within half a turn. The elevation is 180 - 10 = 170 where the maximum allows it. A maximum
    // of 150 does not, and the target becomes 170 - 360 = -190.
    const Case cases[] = {
        {30.0f, 235.0f, -55.0f, 170.0f, -150.0f},
        {-0.5f, 210.0f, -70.0f, 170.0f, 179.5f},
        {30.0f, 150.0f, -70.0f, -190.0f, -150.0f},
    };
    followMoves = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.azimuth);
        // The loop below stops at the first move it counts, so a move left from the previous case
        // would end it before the new target was sent.
        kernel.clearCalls();
        setElevationLimits(c.elevationMax, c.elevationMin);
        place(10.0f, c.azimuth);
        ASSERT_EQ(tm.SetTask(TASK_BKSIGHT_CHECKING, nullptr, nullptr, nullptr), 0);
        for (int i = 0; i < 3000 && kernel.count(tck3::Op::MoveAbsolute) == 0; ++i) step();
        const auto moves = kernel.callsOf(tck3::Op::MoveAbsolute);
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_FLOAT_EQ(moves[0].floatArg(0), c.backEl);
        EXPECT_FLOAT_EQ(moves[0].floatArg(1), c.backAz);
        // Only the first target matters here, so the task is aborted instead of run to its record,
        // with a step before the next case posts.
        ASSERT_EQ(tm.AbortTask(), 0);
        step();
    }
}

TEST_F(BackSight, OperationEndsTrackingInTheOtherFace) {
    ASSERT_EQ(tm.SetTask(TASK_BKSIGHT_OPERATION, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(runUntilRecord());
    expectRecord(received.records[0], TASK_BKSIGHT_OPERATION, 1, 0);
    const auto moves = kernel.callsOf(tck3::Op::MoveAbsolute);
    // Unlike the check, the operation makes one move and does not come back, so the head ends past
    // the zenith at 170.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_FLOAT_EQ(moves[0].floatArg(0), 170.0f);
    EXPECT_GT(tm.rawPosition[2], 90.0f);
}

TEST_F(BackSight, WaitsAreBoundedAndNotReadyOnlyWaits) {
    followMoves = false;
    // Not ready: 441 while it waits, and no failure.
    tm.sample.notReady = 1;
    ASSERT_EQ(tm.SetTask(TASK_BKSIGHT_CHECKING, nullptr, nullptr, nullptr), 0);
    step(200);
    EXPECT_TRUE(received.records.empty());
    EXPECT_EQ(peer.bkSightStep(), 1);
    tm.sample.notReady = 0;

    // A move the kernel never takes: 352 after 10 s.
    kernel.setResult(tck3::Op::MoveAbsolute, 0);
    // This is still the task posted above: once ready it leaves step 1 and meets the refused move.
    ASSERT_TRUE(runUntilRecord(20000));
    expectRecord(received.records[0], TASK_BKSIGHT_CHECKING, 0, 352);

    // A head that never arrives: 352 too.
    kernel.setResult(tck3::Op::MoveAbsolute, 1);
    // Without this the record of the refused move would end the next wait immediately and pass for
    // the second failure.
    received.records.clear();
    place(10.0f, 30.0f);
    ASSERT_EQ(tm.SetTask(TASK_BKSIGHT_CHECKING, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(runUntilRecord(20000));
    expectRecord(received.records[0], TASK_BKSIGHT_CHECKING, 0, 352);
}

TEST_F(BackSight, WeakSignalAtTheBackTargetWaitsThenSettlesInTrack) {
    ASSERT_EQ(tm.SetTask(TASK_BKSIGHT_OPERATION, nullptr, nullptr, nullptr), 0);
    tm.setTrackThreshold(2.0f);  // the signal of 1.0 is at or below it
    // The head is moved by hand because this loop stops at a measuring step, not at a record. Step
    // 5 is where the weak signal holds the task.
    for (int i = 0; i < 4000 && peer.bkSightMeasureStep() < 5; ++i) {
        step();
        if (kernel.count(tck3::Op::MoveAbsolute) == 0) continue;
        const auto calls = kernel.callsOf(tck3::Op::MoveAbsolute);
        place(calls.back().floatArg(0), calls.back().floatArg(1));
    }
    ASSERT_EQ(peer.bkSightMeasureStep(), 5);
    // A long wait must neither ask for tracking nor fall through to it while the signal is too
    // weak.
    step(3000);
    EXPECT_EQ(kernel.count(tck3::Op::SwitchToTrack), 0u);
    // Lowering the threshold below the unchanged signal of 1.0 releases the wait, and one track
    // request must follow.
    tm.setTrackThreshold(0.5f);
    step(20);
    EXPECT_EQ(kernel.count(tck3::Op::SwitchToTrack), 1u);
    // At most 20 + 2900 = 2920 steps have passed since the request, still short of the 3000 ms.
    // The next 200 bring it to at least 3100, so the step must have changed by then.
    step(2900);
    EXPECT_EQ(peer.bkSightMeasureStep(), 6);  // the 3000 ms in track before the distance reset
    step(200);
    EXPECT_EQ(peer.bkSightMeasureStep(), 7);
}

}  // namespace
}  // namespace tvntest
