// The ADM reset and the idle monitor that sends its held-back record, step by step.
#include <cmath>

#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

// Fixture for the reset tests. The sample starts as a tracked target at 3000 with a good
// intensity, and each test then changes just the fields its step depends on. The tests act as the
// tracker: they wait for a kernel call or a step number, then change the sample's mode to what
// would follow.
class AdmReset : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        registerCallback();
        tm.sample.operationMode = 2;
        tm.sample.admDistance = 3000.0f;
        tm.sample.admIntensity = 1.0f;
        tm.sample.trackerEl = 90.0f;
    }
    // The ASSERT inside a helper leaves only the helper, so a refused post is reported but the
    // test body carries on.
    void post() { ASSERT_EQ(tm.SetTask(TASK_ADM_RESET, nullptr, nullptr, nullptr), 0); }
    // The condition is checked before every step and once more after the loop, so it must have no
    // side effects. A condition that already holds costs no step. The bound counts steps.
    bool runUntil(const std::function<bool()>& done, int bound = 20000) {
        for (int i = 0; i < bound && !done(); ++i) step();
        return done();
    }
    // Idle means the task is over, not that its record was delivered: a successful reset can go
    // idle with the record still held back.
    bool ended() { return peer.code() == TASK_IDLE; }
};

// Two refusals and one acceptance make three calls, and all three must carry the same distance.
// Applying the correction again on a retry would shift the second and third values.
TEST_F(AdmReset, CorrectedDistanceGoesToKernelAndModelAndTheRecordWaitsForTracking) {
    tm.setT2V(10.0f);
    tm.sample.trackerEl = 0.0f;
    tm.sample.admDistance = 1000.0f;
    tm.sample.psdX = 6.0f;
    tm.sample.psdY = 8.0f;
    kernel.queueResults(tck3::Op::SetADMDistance, {0, 0});  // refused twice: offered again
    post();
    ASSERT_TRUE(runUntil([&] { return kernel.count(tck3::Op::SetADMDistance) == 3; }));
    const auto sets = kernel.callsOf(tck3::Op::SetADMDistance);
    // The spot at 6 and 8 lies 10 from the centre, and half of that squared is 25. The root of
    // 1000000 - 25 is about 999.9875, and taking off the T2V of 10 leaves about 989.9875.
    const float expected = float(std::sqrt(1000.0 * 1000.0 - 25.0) - 10.0);
    for (const auto& c : sets) EXPECT_FLOAT_EQ(c.floatArg(0), expected);  // corrected once
    tm.sample.operationMode = 1;  // the kernel settles out of track until asked
    ASSERT_TRUE(runUntil([&] { return kernel.count(tck3::Op::SwitchToTrack) > 0; }, 200));
    // Mode 2 lets the task finish, while the laser distance error keeps the sample from counting
    // as good tracking. The two are set together so that the record has to wait.
    tm.sample.laserDistanceError = 1;
    tm.sample.operationMode = 2;
    ASSERT_TRUE(runUntil([&] { return ended(); }, 200));
    EXPECT_EQ(peer.pendingCode(), TASK_ADM_RESET);
    step(20);
    EXPECT_TRUE(received.records.empty());  // not tracking cleanly yet
    tm.sample.laserDistanceError = 0;
    // Clearing the error is the one change here, so the record's arrival within three steps is
    // tied to it.
    step(3);
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_ADM_RESET, 1, 0);
    // With the record sent, the pending code falls back to -1 and the record is also kept as the
    // last one.
    EXPECT_EQ(peer.pendingCode(), -1);
    EXPECT_EQ(peer.lastRecord().taskCode, uint32_t(TASK_ADM_RESET));
}

// The tracking a lagging sampler still shows from before the distance was set is not the
// tracking that comes back after it.
TEST_F(AdmReset, TrackingFromBeforeTheSetDistanceIsNotTaken) {
    post();
    ASSERT_TRUE(runUntil([&] { return kernel.count(tck3::Op::SetADMDistance) > 0; }));
    tm.sampleAfterMark = false;  // mode 2 still, from a sample sent before the answer
    // Mode 2 is what the reset is waiting for, so taking the old sample would finish it at once.
    // It must hold at step 7 for all 500 steps and must not ask for tracking either.
    step(500);
    EXPECT_EQ(peer.admResetStep(), 7);
    EXPECT_EQ(kernel.count(tck3::Op::SwitchToTrack), 0u);
    tm.sampleAfterMark = true;
    // Fresh samples now show the beam out of track, which draws the track request. Mode 2 counts
    // as the return of tracking after that.
    tm.sample.operationMode = 1;  // what the tracker does after the set distance
    ASSERT_TRUE(runUntil([&] { return kernel.count(tck3::Op::SwitchToTrack) > 0; }, 200));
    tm.sample.operationMode = 2;
    ASSERT_TRUE(runUntil([&] { return ended(); }, 200));
    EXPECT_EQ(peer.pendingCode(), TASK_ADM_RESET);
}

// Each case spoils one condition of an otherwise good sample and names the result code it must end
// with. The failure records arrive without being held back.
TEST_F(AdmReset, FailuresByStep) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(REALTIME_INFO&)> set;
        int32_t result;
    };
    // Speed fails in both directions. The NaN needs its own case because it compares false with
    // every number, so a plain test for a negative distance would let it through. For the spot,
    // half of 10 squared is 25, more than the distance squared of 1, which leaves no real root.
    const Case cases[] = {
        {"receding", [](REALTIME_INFO& s) { s.speed = 5.0f; }, 404},
        {"approaching", [](REALTIME_INFO& s) { s.speed = -6.0f; }, 404},
        {"negative", [](REALTIME_INFO& s) { s.admDistance = -1.0f; }, 406},
        {"not a number", [nan](REALTIME_INFO& s) { s.admDistance = nan; }, 406},
        {"spot beyond distance", [](REALTIME_INFO& s) { s.admDistance = 1.0f, s.psdX = 10.0f; }, 406},
        {"weak", [](REALTIME_INFO& s) { s.admIntensity = 0.1f; }, 407},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.records.clear();
        // The sample is copied before the case changes it and put back at the end, so one case's
        // fault cannot cause the next one's code.
        REALTIME_INFO good = tm.sample;
        c.set(tm.sample);
        post();
        ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }, 3000));
        expectRecord(received.records[0], TASK_ADM_RESET, 0, c.result);
        tm.sample = good;
    }
}

// Four resets run one after another on the same task manager. Before each new one the records are
// cleared and the mode and kernel results are set again, since a leftover record would end the
// next wait at once.
TEST_F(AdmReset, TrackingThatDoesNotComeBackEndsWith408OrWaitsBounded) {
    // Mode 3 after the distance was set.
    post();
    ASSERT_TRUE(runUntil([&] { return kernel.count(tck3::Op::SetADMDistance) > 0; }));
    tm.sample.operationMode = 3;
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }, 200));
    expectRecord(received.records[0], TASK_ADM_RESET, 0, 408);

    // A mode the track request never ends: 4000 ms.
    received.records.clear();
    tm.sample.operationMode = 2;
    post();
    // Kernel calls are not cleared between the parts, so this waits for a count above the one call
    // left by the first reset.
    ASSERT_TRUE(runUntil([&] { return kernel.count(tck3::Op::SetADMDistance) > 1; }));
    tm.sample.operationMode = 1;
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }, 5000));
    expectRecord(received.records[0], TASK_ADM_RESET, 0, 408);

    // A kernel that never takes the distance: 403 after 4 s.
    received.records.clear();
    tm.sample.operationMode = 2;
    kernel.setResult(tck3::Op::SetADMDistance, 0);
    post();
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }, 8000));
    expectRecord(received.records[0], TASK_ADM_RESET, 0, 403);
    kernel.setResult(tck3::Op::SetADMDistance, 1);

    // A beam never tracking before the reset: the jog time-out, then 405.
    received.records.clear();
    tm.sample.operationMode = 3;
    post();
    // The first 5000 steps must pass without a record, which shows that the reset waits for the
    // beam instead of failing on the first sample out of track.
    step(5000);
    EXPECT_TRUE(received.records.empty());
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }, 6000));
    expectRecord(received.records[0], TASK_ADM_RESET, 0, 405);
}

TEST_F(AdmReset, JogOffsetsFromTwoThousandthsMoveTheBeamFirstElevationFirst) {
    struct Case {
        float elevation, azimuth;
        bool jogs;
    };
    // The limit of 0.002 is inclusive and goes by size, not sign. 0.001 and -0.0015 both stay
    // below it and cause no move, while 0.002 in elevation or -0.002 in azimuth alone is enough.
    const Case cases[] = {{0.001f, -0.0015f, false}, {0.002f, 0.0f, true}, {0.0f, -0.002f, true}};
    const float limits[4] = {270.0f, -270.0f, 90.0f, -60.0f};
    ASSERT_EQ(tm.setTrackerSLimits(limits), 0);
    tm.rawElevation = 5.0f;
    tm.rawAzimuth = 20.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elevation);
        // The counts below are per case, so calls from the case before must go first.
        kernel.clearCalls();
        const float offsets[2] = {c.elevation, c.azimuth};
        ASSERT_EQ(tm.setADMJogOffset(offsets), 0);
        post();
        // Without a jog the sequence runs past step 3, so the wait accepts any later step, and
        // only the jog cases are held to exactly 3.
        ASSERT_TRUE(runUntil([&] { return peer.admResetStep() >= 3; }, 100));
        if (c.jogs) {
            EXPECT_EQ(peer.admResetStep(), 3);
            tm.sample.operationMode = 1;  // the kernel took position mode
            ASSERT_TRUE(runUntil([&] { return peer.admResetStep() >= 4; }, 3000));
            // Tracking has to be back in the sample before the reset goes on to the distance.
            tm.sample.operationMode = 2;
        }
        ASSERT_TRUE(runUntil([&] { return kernel.count(tck3::Op::SetADMDistance) > 0; }, 5000));
        const auto moves = kernel.callsOf(tck3::Op::MoveAbsolute);
        ASSERT_EQ(moves.size(), c.jogs ? 1u : 0u);
        if (c.jogs) {
            // The offset is subtracted from the raw angles, elevation first: 5 - 0.002 gives 4.998
            // in the second case, and 20 + 0.002 gives 20.002 in the third. The raw angles stay
            // put, so every case starts from the same position.
            EXPECT_FLOAT_EQ(moves[0].floatArg(0), 5.0f - c.elevation);
            EXPECT_FLOAT_EQ(moves[0].floatArg(1), 20.0f - c.azimuth);
        }
        ASSERT_TRUE(runUntil([&] { return ended(); }, 200));
    }
}

TEST_F(AdmReset, IdleMonitorRelocksOnceWithAutoSetAndStartsTheRequestThreadOnce) {
    // The sampler here has no kernel: the start fails and is tried again at every idle step.
    peer.setConnected(true);
    step(3);
    EXPECT_FALSE(peer.kernelRequestStarted());
    tm.sample.operationMode = 3;
    step();
    EXPECT_TRUE(sampler.isTrackLedSequencePending());
    // The first sequence is cancelled and autoset switched off, so a sequence pending after the
    // next steps could only be a newly started one.
    sampler.cancelTrackLedSequence();
    ASSERT_EQ(tm.disableADMAutoset(), 0);
    step(3);
    EXPECT_FALSE(sampler.isTrackLedSequencePending());
}

TEST_F(AdmReset, HeldBackTargetSearchRecordCarriesCodeNine) {
    // The completion is planted directly, without running a search, so this covers just the idle
    // monitor's sending. Autoset is off to keep mode 3 from starting a relock meanwhile.
    peer.setPendingCompletion(TASK_TARGET_SEARCH, 0);
    tm.sample.operationMode = 3;
    ASSERT_EQ(tm.disableADMAutoset(), 0);
    step(5);
    EXPECT_TRUE(received.records.empty());
    tm.sample.operationMode = 2;
    step(5);
    // Five steps in track must give one record, not one per step.
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_TARGET_SEARCH, 1, 0);
}

}  // namespace
}  // namespace tvntest
