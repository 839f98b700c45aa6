// The home and its ADM bird-bath calibration, step by step.
#include <cmath>

#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

// Fixture for the two kinds of home. Tests post a home, put the raw angles at its target and then
// set the mode the tracker would show there. The Calibration fixture below reuses this set-up but
// calls the calibration directly.
class Homing : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        registerCallback();
        const float limits[4] = {270.0f, -270.0f, 90.0f, -60.0f};
        ASSERT_EQ(tm.setTrackerSLimits(limits), 0);
        // Three homes of azimuth, elevation and distance each. Tests use the first two as nests 0
        // and 1.
        const float home[9] = {-30.0f, -8.0f, 158.75f, 10.0f, 5.0f, 200.0f, 0.0f, 0.0f, 0.0f};
        ASSERT_EQ(tm.setHomePositions(home, 3), 0);
        tm.setTrackThreshold(0.5f);
        tm.raw.photoSensor[0] = 1.0f;
        tm.sample.admIntensity = 1.0f;
        tm.sample.admDistance = 158.75f;
        tm.sample.operationMode = 1;
    }
    bool runUntil(const std::function<bool()>& done, int bound = 40000) {
        for (int i = 0; i < bound && !done(); ++i) {
            // Samples are stamped 2 ms apart, since the calibration inside a home takes in only
            // new ones.
            tm.sample.timeStamp += 2;
            step();
        }
        return done();
    }
    // Posts a home and runs it onto the nest, where the tracker then tracks.
    void homeOntoNest(int32_t index, uint32_t modeAtNest = 2) {
        ASSERT_EQ(tm.SetTask(TASK_HOME, &index, nullptr, nullptr), 0);
        // The head is put at the nest before the first step, so the move has arrived as soon as it
        // is made. Only indexes 0 and 1 are handled: any value other than 1 places the head at
        // nest 0.
        tm.rawAzimuth = index == 1 ? 10.0f : -30.0f;
        tm.rawElevation = index == 1 ? 5.0f : -8.0f;
        ASSERT_TRUE(runUntil([&] { return peer.homeStep() >= 3; }, 200));
        // The mode changes only once step 3 is reached. Set earlier, it would show tracking before
        // the home had got to the nest.
        tm.sample.operationMode = modeAtNest;
    }
};

TEST_F(Homing, HomeWithoutCalibrationTracksTheNestAndSetsTheHomedFlag) {
    tm.setSkipABCalibration(true);
    homeOntoNest(1);
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }));
    expectRecord(received.records[0], TASK_HOME, 1, 0);
    EXPECT_TRUE(tm.isHomed());
    // Starts at -1 so that the 0 has to come from the task manager and not from the test's own
    // variable.
    float abc = -1.0f;
    tm.getABCOffset(abc);
    EXPECT_EQ(abc, 0.0f);  // the calibration was skipped
    EXPECT_GE(kernel.count(tck3::Op::SwitchToTrack), 1u);
    const auto move = kernel.callsOf(tck3::Op::MoveAbsolute).at(0);
    // Nest 1 is stored as azimuth 10 and elevation 5, and the move takes the elevation first.
    EXPECT_FLOAT_EQ(move.floatArg(0), 5.0f);
    EXPECT_FLOAT_EQ(move.floatArg(1), 10.0f);
}

TEST_F(Homing, NoReflectorInTheNestFailsWith370AfterTheJogTimeout) {
    homeOntoNest(0, 3);  // track requested, the beam finds nothing
    // Taken after the head has reached the nest, so the measured time is the wait for the
    // reflector without the move before it.
    const uint32_t start = win32::GetTickCount();
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }));
    expectRecord(received.records[0], TASK_HOME, 0, 370);
    EXPECT_GT(win32::TickDiff(win32::GetTickCount(), start), CTaskManager::kDefaultJogTimeoutMs);
    EXPECT_FALSE(tm.isHomed());
}

TEST_F(Homing, WeakSignalAtTheNestFailsWith370) {
    // The signal of 0.1 is below the threshold of 0.5. The nest still shows mode 2, so the weak
    // signal alone must fail the home.
    tm.raw.photoSensor[0] = 0.1f;
    homeOntoNest(0);
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }));
    expectRecord(received.records[0], TASK_HOME, 0, 370);
}

TEST_F(Homing, PositionOutsideTheThreeNestsIsRefusedWith20) {
    // -1 and 3 lie just outside the valid indexes 0 to 2. The post itself succeeds, and the
    // refusal comes as a record on the first step, before any move is sent.
    for (int32_t index : {-1, 3, 7}) {
        SCOPED_TRACE(index);
        received.records.clear();
        ASSERT_EQ(tm.SetTask(TASK_HOME, &index, nullptr, nullptr), 0);
        step();
        ASSERT_EQ(received.records.size(), 1u);
        expectRecord(received.records[0], TASK_HOME, 0, 20);
        EXPECT_EQ(kernel.count(tck3::Op::MoveAbsolute), 0u);
    }
    // Storing a home keeps the same bounds but answers directly through its return value, and 2 is
    // the last index it takes.
    EXPECT_EQ(tm.setHomePosition(1.0f, 2.0f, 3.0f, -1), 20);
    EXPECT_EQ(tm.setHomePosition(1.0f, 2.0f, 3.0f, 3), 20);
    EXPECT_EQ(tm.setHomePosition(1.0f, 2.0f, 3.0f, 2), 0);
}

TEST_F(Homing, HomeWhoseCalibrationFailsReports369) {
    tm.sample.admIntensity = 0.0f;  // below the cut-off: the calibration fails with 407 inside
    homeOntoNest(0);
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }));
    // The home reports its own code for a failed calibration. Called directly, as in the
    // Calibration tests, the same cause gives 407.
    expectRecord(received.records[0], TASK_HOME, 0, 369);
}

TEST_F(Homing, HomeWithCalibrationStoresTheMeasuredOffset) {
    const float user[4] = {0.0f, 0.0f, 0.0f, 0.25f};
    ASSERT_EQ(tm.setADMUserParam(user), 0);
    tm.sample.laserDistance = 158.5f;
    homeOntoNest(0);
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }));
    expectRecord(received.records[0], TASK_HOME, 1, 0);
    float abc = 0.0f;
    tm.getABCOffset(abc);
    // The nest reads 158.75 by ADM and 158.5 by laser, so the stored offset is 0.25. abc starts at
    // 0 and would show a missing store.
    EXPECT_NEAR(abc, 0.25f, 1e-4);  // ADM distance minus laser distance (the V7 family)
}

TEST_F(Homing, RemoteHomeResetsTheDistanceOnTheReflector) {
    tm.setT2V(0.0f);
    RESET_CARTESIAN target;
    target.x = 0.0f;
    // Only y is non-zero, so the target lies at azimuth 0 and elevation 0, and the expected angles
    // need no trigonometry.
    target.y = 3000.0f;
    target.z = 0.0f;
    ASSERT_EQ(tm.SetTask(TASK_RESET_POINT_HOME, &target, nullptr, nullptr), 0);
    ASSERT_TRUE(runUntil([&] { return !kernel.callsOf(tck3::Op::MoveAbsolute).empty(); }, 20));
    const auto move = kernel.callsOf(tck3::Op::MoveAbsolute)[0];
    EXPECT_NEAR(move.floatArg(0), 0.0f, 1e-4);  // straight ahead on the horizon
    EXPECT_NEAR(move.floatArg(1), 0.0f, 1e-4);
    // The head arrives only after the move was seen, and mode 2 follows only after the track
    // request, so each stage of the remote home is passed in order.
    tm.rawAzimuth = tm.rawElevation = 0.0f;
    ASSERT_TRUE(runUntil([&] { return kernel.count(tck3::Op::SwitchToTrack) > 0; }, 100));
    tm.sample.operationMode = 2;
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }, 100));
    expectRecord(received.records[0], TASK_RESET_POINT_HOME, 1, 0);
}

TEST_F(Homing, RemoteHomeFailures) {
    RESET_CARTESIAN target;
    target.y = 3000.0f;
    struct Case { const char* what; float signal; uint32_t mode; int32_t code; };
    // The signal is checked before tracking: 0.1 fails with 442, while a good signal whose beam
    // stays in mode 3 goes on to the tracking wait and ends with 443.
    const Case cases[] = {{"weak signal", 0.1f, 1, 442}, {"never tracks", 1.0f, 3, 443}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received.records.clear();
        tm.raw.photoSensor[0] = c.signal;
        tm.sample.operationMode = 1;
        tm.rawAzimuth = tm.rawElevation = 0.0f;
        ASSERT_EQ(tm.SetTask(TASK_RESET_POINT_HOME, &target, nullptr, nullptr), 0);
        // A weak signal may end the task without a track request, so a record also ends this wait.
        ASSERT_TRUE(runUntil([&] { return kernel.count(tck3::Op::SwitchToTrack) > 0 || !received.records.empty(); },
                             100));
        tm.sample.operationMode = c.mode;
        ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }));
        expectRecord(received.records[0], TASK_RESET_POINT_HOME, 0, c.code);
        // The wait above looks for a count over zero, so a track request from this case would end
        // it too early in the next.
        kernel.clearCalls();
    }
}

// Drives AdmBBCalibration() without a home around it, so its own result codes and offset can be
// seen.
class Calibration : public Homing {
protected:
    // Runs calibration calls with a new sample each (stamps 2 ms apart) until it ends.
    bool calibrate(int& result, float& offset, int bound = 5000,
                   const std::function<void(int)>& perCall = {}) {
        // The flag lives outside the loop because the calibration runs over many calls and sets it
        // on the last one.
        bool done = false;
        for (int i = 0; i < bound; ++i) {
            // Runs before the call, so a case's change is already in the sample the calibration
            // reads.
            if (perCall) perCall(i);
            tm.sample.timeStamp += 2;
            const bool ok = tm.AdmBBCalibration(&done, false, &offset, &result, 0);
            // False is a failure with its code in result. It is tested before done, so a failed
            // run cannot count as finished.
            if (!ok) return false;
            if (done) return true;
        }
        // Running out of calls also returns false, and this extra failure tells it apart from a
        // calibration that failed by itself.
        ADD_FAILURE() << "the calibration did not end";
        return false;
    }
};

TEST_F(Calibration, SteadyDistancesGiveTheOffset) {
    tm.sample.admDistance = 200.0f;
    tm.sample.laserDistance = 199.0f;
    ASSERT_EQ(tm.setADMTargetOffset(0.5f), 0);
    int result = -1;
    float offset = 0.0f;
    ASSERT_TRUE(calibrate(result, offset));
    EXPECT_EQ(result, 0);
    // The offset is the ADM distance minus the laser distance plus the target offset: 200 - 199 +
    // 0.5 = 1.5.
    EXPECT_NEAR(offset, 1.5f, 1e-4);
}

TEST_F(Calibration, FailureCodes) {
    struct Case {
        const char* what;
        std::function<void(int)> perCall;
        int32_t code;
    };
    // An intensity of exactly 0.15 already fails, so the cut-off is inclusive. The distance
    // alternates between 110 and 100, a spread of 10 against the 0.5 allowed. Speeds of 0.7 and
    // -0.7 show that both directions count.
    const Case cases[] = {
        {"intensity at the cut-off", [&](int) { tm.sample.admIntensity = 0.15f; }, 407},
        {"spread above 0.5", [&](int i) { tm.sample.admDistance = (i % 2) ? 100.0f : 110.0f; }, 409},
        {"target moving away", [&](int) { tm.sample.speed = 0.7f; }, 369},
        {"target approaching fast", [&](int) { tm.sample.speed = -0.7f; }, 369},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases write into the shared sample and do not undo it, so the good values are set
        // again before each one.
        tm.sample.admIntensity = 1.0f;
        tm.sample.admDistance = 158.75f;
        tm.sample.speed = 0.0f;
        int result = 0;
        float offset = 1.0f;
        EXPECT_FALSE(calibrate(result, offset, 5000, c.perCall));
        EXPECT_EQ(result, c.code);
        // The offset goes in as 1.0, so a failing calibration has to overwrite it with 0 and not
        // leave an old value behind.
        EXPECT_EQ(offset, 0.0f);
    }
}

TEST_F(Calibration, NoNewSampleFor15sFailsWith352) {
    int result = 0;
    float offset = 0.0f;
    bool done = false;
    ASSERT_TRUE(tm.AdmBBCalibration(&done, false, &offset, &result, 0));  // starts
    // The clock moves 1 s per call for up to 20 s, enough to pass the 15 s limit. The stamp stays
    // the same, so time alone must cause the failure.
    for (int i = 0; i < 20 && result == 0; ++i) {
        clock.advance(1000);  // the sample stamp never moves
        if (!tm.AdmBBCalibration(&done, false, &offset, &result, 0)) break;
    }
    EXPECT_EQ(result, 352);
}

TEST_F(Calibration, InvalidSampleRestartsWithAnEmptyStore) {
    int result = 0;
    float offset = 0.0f;
    int calls = 0;
    ASSERT_TRUE(calibrate(result, offset, 5000, [&](int i) {
        ++calls;
        // One invalid sample at call 700 is enough to empty the store.
        tm.sample.opticalReference = i == 700 ? 1 : 0;
    }));
    // The samples up to call 700 are lost and a full run of 1500 has to follow, so more than 2200
    // calls are needed. Merely skipping the bad sample would end the calibration much sooner.
    EXPECT_GT(calls, 1500 + 700);
}

}  // namespace
}  // namespace tvntest
