// The probe and scan collection modes on scripted probe samples: scan data (12, both kinds),
// probe dynamic (18, dynamic and static) and triggered (19, unswitched and switched).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CollectionHarness.h"
#include "tasks/KalmanFilters.h"
#include "tasks/PointWindowSmoother.h"

using namespace TVNSVII;
using tvntest::CollectionHarness;
using tvntest::TrackingSample;

namespace {

// Drives the probe and scan modes one scripted sample at a time on the test thread and checks what
// each mode keeps, drops or signals. Probe builds a locked sample whose trigger counter can be
// followed through the results, and small builders for each mode add the fields that mode looks
// at. Feed hands the sample to the collection, and the tests then read the ring, the queues, the
// callback records or the gathered poses. The sequence of trigger numbers matters throughout,
// because a repeated trigger is not taken as a new sample.
struct ProbeSample {
    REALTIME_INFO rt = TrackingSample(0);
    REALTIMEINFOINTERNAL internal{};
};

// The time stamp and the trigger counter are built from the same number, so a stamp or counter
// found in an output names the sample it came from.
ProbeSample Probe(uint16_t trigger, float x = 1000.0f) {
    ProbeSample s;
    s.rt = TrackingSample(trigger, x);
    s.rt.triggerKV = trigger;
    s.rt.laserLockOnKV = 1;
    return s;
}

// Calls the collection directly instead of through a sampling thread, so a test can check the
// outcome right after each sample.
void Feed(CollectionHarness& h, const ProbeSample& s) { h.collection.CollectData(&s.rt, s.rt, s.internal, true); }

// Peeks at the last index without removing the pose, so the available count stays as it was. The
// ring must hold at least one pose, or the index would be -1.
D_VECTOR8 LatestRingPose(CollectionHarness& h) {
    D_VECTOR8 out;
    EXPECT_TRUE(h.collection.peekRingBuffer(out, h.collection.getAvailableSampleCount() - 1));
    return out;
}

// --- mode 12, older probes

ProbeSample ScanSample(uint16_t trigger, float x, float sixth) {
    ProbeSample s = Probe(trigger, x);
    s.rt.probeScanState = 2;
    // This value comes out as element 5 of the ring pose; the wrap test below uses it to watch the
    // interpolation.
    s.rt.accessoryValue[0] = sixth;
    return s;
}

TEST(ScanDataCollection, PassesTwoPosesThenInterpolatesTheLaggedOnes) {
    CollectionHarness h;
    ASSERT_EQ(h.collection.startScanDataCollection(false), TVN_OK);
    // Samples that are not trigger samples of a scan, repeat a trigger or see the optical
    // reference are not poses.
    ProbeSample idle = ScanSample(1, 0.0f, 0.0f);
    idle.rt.probeScanState = 0;
    Feed(h, idle);
    ProbeSample reference = ScanSample(1, 0.0f, 0.0f);
    reference.rt.opticalReference = 1;
    Feed(h, reference);
    EXPECT_EQ(h.collection.getStoredPoseCount(), 0);

    auto x = [](int n) { return 10.0f * static_cast<float>(n); };
    for (int n = 0; n < 5; ++n) {
        Feed(h, ScanSample(static_cast<uint16_t>(n + 1), x(n), 0.0f));
        // The x of 999 is far off the line of the other samples, so a wrongly accepted repeat
        // would spoil the values as well as the count.
        if (n == 0) Feed(h, ScanSample(1, 999.0f, 0.0f));  // same trigger: ignored
    }
    ASSERT_EQ(h.collection.getStoredPoseCount(), 5);
    ASSERT_EQ(h.collection.getAvailableSampleCount(), 2);  // samples 3 to 5 only fill the history
    EXPECT_EQ(LatestRingPose(h).v[0], x(1));

    // The sixth: from the entries three and four places back.
    Feed(h, ScanSample(6, x(5), 0.0f));
    ASSERT_EQ(h.collection.getAvailableSampleCount(), 3);
    D_VECTOR8 sixth = LatestRingPose(h);
    // With x(1) = 10 and x(2) = 20 this is 20 + 0.613 * (10 - 20) = 13.87, a point between the two
    // older samples.
    EXPECT_NEAR(sixth.v[0], x(2) + 0.613 * (x(1) - x(2)), 1e-4);
    EXPECT_EQ(sixth.word[0], 3u);  // the time stamp of the lagged entry (sample 2)
    EXPECT_EQ(sixth.word[1], 5u);  // the trigger counter of the read entry

    // From the seventh on: two places back toward three places back, through the history's wrap.
    for (int n = 6; n < 1300; ++n) {
        Feed(h, ScanSample(static_cast<uint16_t>(n + 1), x(n), 0.0f));
        const D_VECTOR8 out = LatestRingPose(h);
        // For n = 6 this is 40 + 0.613 * (30 - 40) = 33.87. The trigger word is now that of the
        // newest sample, 7, whereas the sixth pose still carried the one before it.
        ASSERT_NEAR(out.v[0], x(n - 2) + 0.613 * (x(n - 3) - x(n - 2)), 1e-3) << "sample " << n;
        ASSERT_EQ(out.word[1], static_cast<uint32_t>(n + 1));
    }
    EXPECT_EQ(h.collection.getAvailableSampleCount(), 100);  // the ring keeps the newest poses
}

TEST(ScanDataCollection, TheSixthValueInterpolatesAcrossTheTriggerCounterWrap) {
    CollectionHarness h;
    ASSERT_EQ(h.collection.startScanDataCollection(false), TVN_OK);
    const uint16_t first = 65530;
    for (int n = 0; n < 20; ++n) {
        // The cast wraps the counter: n = 5 gives 65535 and n = 6 gives 0.
        const auto trigger = static_cast<uint16_t>(first + n);
        Feed(h, ScanSample(trigger, 0.0f, static_cast<float>(n)));
        // The first six poses follow the start-up rules checked in the test above, so the steady
        // formula holds from n = 6 on.
        if (n < 6) continue;
        // Three triggers between the read entry and the one before the lagged entry.
        const float expected = static_cast<float>(n - 1) + 1.0f * (3.0f + 0.09f - 1.0f) / 3.0f;
        // The value grows by 1 per sample, so n = 6 gives 5 + 2.09 / 3, about 5.697. The distance
        // in triggers has to be taken modulo 65536: from 65534 to 1 it is 3, while a plain
        // subtraction would give -65533 and throw the value far off.
        ASSERT_FLOAT_EQ(static_cast<float>(LatestRingPose(h).v[5]), expected) << "trigger " << trigger;
    }
}

// --- mode 12, third-generation probe

ProbeSample KV3ScanSample(uint16_t trigger, uint16_t frame, float x) {
    ProbeSample s = Probe(trigger, x);
    // This probe is scanning in state 5; the state 2 of the older probes is not accepted in this
    // kind of collection.
    s.rt.probeScanState = 5;
    s.rt.cameraFrameCounter = frame;
    return s;
}

TEST(ScanDataCollection, KV3RecordsMoveToTheMatchedQueueInTriggerOrder) {
    CollectionHarness h;
    ASSERT_EQ(h.collection.startScanDataCollection(true), TVN_OK);
    Feed(h, KV3ScanSample(1, 100, 1.0f));
    ProbeSample notScanning = KV3ScanSample(2, 100, 2.0f);
    notScanning.rt.probeScanState = 2;
    // The skipped sample must not use up its trigger number, as the loop below sends trigger 2
    // again and expects it to be stored.
    Feed(h, notScanning);
    for (uint16_t t = 2; t <= 4; ++t) Feed(h, KV3ScanSample(t, 100, static_cast<float>(t)));
    // All four records carry frame 100 and wait in the first queue; nothing is available until a
    // sample with a later frame arrives.
    EXPECT_EQ(h.collection.scanQueues[0].size(), 4);
    EXPECT_EQ(h.collection.getAvailableSampleCount(), 0);
    // The next camera frame claims samples 1 to 4; one front record moves per sample.
    Feed(h, KV3ScanSample(5, 101, 5.0f));
    Feed(h, KV3ScanSample(6, 101, 6.0f));
    // Samples 5 and 6 each moved one record, so two are ready although the new frame claimed four.
    ASSERT_EQ(h.collection.getAvailableSampleCount(), 2);
    D_VECTOR16 out;
    ASSERT_TRUE(h.collection.popQueuedSample(out));
    // The pop returns the oldest record first, here trigger 1.
    EXPECT_EQ(out.x, 1.0);
    EXPECT_EQ(out.kvTs, 1u);
    EXPECT_EQ(out.match, 0);
}

TEST(ScanDataCollection, KV3UnmatchedFrontIsDroppedAtNineRecords) {
    CollectionHarness h;
    ASSERT_EQ(h.collection.startScanDataCollection(true), TVN_OK);
    for (uint16_t t = 1; t <= 8; ++t) Feed(h, KV3ScanSample(t, 65535, static_cast<float>(t)));
    EXPECT_EQ(h.collection.scanQueues[0].size(), 8);
    // With the frame counter unchanged no record is ever matched. The ninth record pushes out the
    // front one, so the queue stays at eight and begins with trigger 2, and nothing reaches the
    // matched queue.
    Feed(h, KV3ScanSample(9, 65535, 9.0f));
    EXPECT_EQ(h.collection.scanQueues[0].size(), 8);
    D_VECTOR16 front;
    ASSERT_TRUE(h.collection.scanQueues[0].peekFront(front));
    EXPECT_EQ(front.kvTs, 2u);
    EXPECT_EQ(h.collection.getAvailableSampleCount(), 0);
}

// --- mode 18

struct PointSink {
    std::vector<ProbePointRecord> points;
    static void callback(void* record, void* user) {
        // Copies the record during the call, so the test does not depend on how long the passed
        // pointer stays valid.
        static_cast<PointSink*>(user)->points.push_back(*static_cast<ProbePointRecord*>(record));
    }
};

ProbeSample TipSample(uint16_t trigger, double tipX) {
    ProbeSample s = Probe(trigger);
    s.rt.tipX = static_cast<float>(tipX), s.rt.tipY = 5.0f, s.rt.tipZ = -2.0f;
    s.rt.probePoint[0] = 0.25, s.rt.probePoint[1] = 0.5, s.rt.probePoint[2] = 0.75;
    const double o1[3] = {1.0, 2.0, 3.0};
    // A quarter turn about z is not symmetric, so a transposed matrix would show in the pose
    // check.
    const double f1[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    std::copy(std::begin(o1), std::end(o1), s.internal.o1);
    std::copy(std::begin(f1), std::end(f1), s.internal.f1);
    return s;
}

TEST(ProbeDynamicCollection, GatesBySpacingAndHoldsBackTheFirstThreeSmoothedPoints) {
    // A reference pipeline of the same smoother and filters tells which filtered points the
    // collection sees; the gate and the hold-back are what is tested.
    struct Case {
        double spacing, probingDistance;
    };
    // The three spacings stand for steps above the probing distance, steps below it, and no
    // movement. At 2.0 a single step passes the gate, at 0.6 one steady step is too short and two
    // are enough, and at 0.0 nothing passes after the first point.
    for (const Case c : {Case{2.0, 1.0}, Case{0.6, 1.0}, Case{0.0, 1.0}}) {
        CollectionHarness h;
        PointSink sink;
        h.collection.setProbingDynamicDistance(c.probingDistance);
        void* event = nullptr;
        ASSERT_EQ(h.collection.startProbeDynamicCollection(false, 2, 0, event, &PointSink::callback, &sink), TVN_OK);

        // The window sizes and the filter constants must match those of the collection, or the
        // expected points drift away from the reported ones.
        PointWindowSmoother smoother(51, 31);
        MyKalman1D filters[3];
        for (MyKalman1D& f : filters) f.Q = f.R = 0.01f;
        std::vector<float> expected;
        float last = 0.0f;
        bool kept = false;
        int smoothed = 0;
        Feed(h, TipSample(0, 0.0));  // the first sample only sets the trigger
        ProbeSample repeat = TipSample(0, 0.0);
        Feed(h, repeat);  // the same trigger again: not a point
        for (uint16_t t = 1; t <= 200; ++t) {
            const double tip = c.spacing * t;
            Feed(h, TipSample(t, tip));
            D_VECTOR3 p{static_cast<float>(tip), 5.0f, -2.0f};
            bool ready = false;
            smoother.filter(p, ready);
            // The filters advance before the ready check, so they have already seen the early
            // points when the first one counts. Moving these updates below the check would change
            // each later value.
            const float fx = static_cast<float>(filters[0].update(p.x));
            filters[1].update(p.y), filters[2].update(p.z);
            if (!ready) continue;
            ++smoothed;
            // The distance is measured from the last kept point, not the last seen one, and must
            // be strictly greater. The first point passes without a comparison.
            if (kept && !((fx - last) * (fx - last) > static_cast<float>(c.probingDistance * c.probingDistance)))
                continue;
            // A held-back point still becomes the reference of the gate, although it is not
            // reported. Without movement the first smoothed point is kept but held back, and the
            // list stays empty.
            last = fx, kept = true;
            if (smoothed >= 4) expected.push_back(fx);
        }
        ASSERT_EQ(sink.points.size(), expected.size()) << "spacing " << c.spacing;
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(sink.points[i].point[0], expected[i]);
        if (c.spacing == 0.0) {
            EXPECT_TRUE(sink.points.empty());
        } else if (c.spacing == 2.0) {
            // Guards against a comparison of two nearly empty lists that would pass without
            // testing anything.
            EXPECT_GT(sink.points.size(), 100u);
        }

        // Queued as well, with the second pose as a 4 x 4 matrix and the probe tip doubles.
        ProbePointRecord queued;
        // The case without movement queued nothing, so there is no record to pop.
        if (expected.empty()) continue;
        ASSERT_TRUE(h.collection.popProbePoint(queued));
        EXPECT_FLOAT_EQ(queued.point[0], expected[0]);
        // Row by row, the rotation fills the first three columns and the translation 1, 2, 3 the
        // fourth.
        const float pose[16] = {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
        for (int i = 0; i < 16; ++i) EXPECT_EQ(queued.pose[i], pose[i]) << i;
        EXPECT_EQ(queued.probeTip[2], 0.75);
    }
}

TEST(ProbeDynamicCollection, StaticGathersTipsThenTakesTheFrameOnceAndEnds) {
    CollectionHarness h;
    void* event = nullptr;
    ASSERT_EQ(h.collection.startProbeDynamicCollection(true, 2, 25, event, nullptr, nullptr), TVN_OK);
    Feed(h, TipSample(0, 1.0));
    ProbeSample noPose = TipSample(1, 1.0);
    // A sample without a scanner pose is skipped and does not use up its trigger, since trigger 1
    // is sent again and then gathered.
    noPose.internal.scannerPoseIndex = static_cast<uint32_t>(-1);
    Feed(h, noPose);
    Feed(h, TipSample(1, 1.0));
    Feed(h, TipSample(2, 2.0));
    EXPECT_EQ(h.collection.tipPoints.size(), 2u);
    EXPECT_FALSE(CollectionHarness::isSet(event));

    // Two tips are complete, so the next new trigger takes the frame and sets the event instead of
    // adding a third tip.
    Feed(h, TipSample(3, 3.0));
    EXPECT_TRUE(CollectionHarness::isSet(event));
    EXPECT_EQ(h.collection.tipPoints.size(), 2u);
    EXPECT_EQ(h.collection.probeFrame[3], 1.0);
    EXPECT_EQ(h.collection.probeFrame[4], 1.0);  // R10
    EXPECT_EQ(h.collection.probeFrame[15], 1.0);
    EXPECT_EQ(h.collection.probeVector[1], 0.5);

    // The next sample ends the mode; the frame the task reads no longer changes.
    ProbeSample moved = TipSample(4, 4.0);
    // The changed origin would appear in probeFrame[3] if the frame were taken a second time.
    moved.internal.o1[0] = 99.0;
    Feed(h, moved);
    EXPECT_EQ(h.collection.getMode(), TCK_CAPTURE_IDLE);
    EXPECT_EQ(h.collection.probeFrame[3], 1.0);
}

// --- mode 19

TEST(TriggeredCollection, GathersCalibrationPosesThenSignalsEveryFurtherTrigger) {
    CollectionHarness h;
    void* event = nullptr;
    ASSERT_EQ(h.collection.startTriggeredCollection(0, 30, event), TVN_OK);
    auto sample = [](uint16_t trigger, double tx) {
        ProbeSample s = Probe(trigger);
        // A pure turn about z must come back as 0.3 in the third angle and 0 in the first.
        const double yaw = 0.3;
        const double rz[9] = {std::cos(yaw), -std::sin(yaw), 0, std::sin(yaw), std::cos(yaw), 0, 0, 0, 1};
        std::copy(std::begin(rz), std::end(rz), s.internal.f3Rotation);
        s.internal.f3Translation[0] = tx;
        return s;
    };
    Feed(h, sample(7, 0.0));  // replaces the start's -1
    EXPECT_TRUE(h.collection.calibrationPoses.empty());
    Feed(h, sample(7, 0.0));
    ProbeSample reference = sample(8, 0.0);
    // A sample that sees the optical reference is no pose and leaves its trigger free: trigger 8
    // is sent again below and gives the first pose.
    reference.rt.opticalReference = 1;
    Feed(h, reference);
    EXPECT_TRUE(h.collection.calibrationPoses.empty());
    for (uint16_t t = 8; t <= 10; ++t) Feed(h, sample(t, t));
    ASSERT_EQ(h.collection.calibrationPoses.size(), 3u);
    EXPECT_EQ(h.collection.calibrationPoses[0].translation[0], 8.0);
    EXPECT_NEAR(h.collection.calibrationPoses[0].angles[0], 0.0, 1e-12);
    EXPECT_NEAR(h.collection.calibrationPoses[0].angles[2], 0.3, 1e-12);
    EXPECT_FALSE(CollectionHarness::isSet(event));
    // Three poses are gathered, so the fourth trigger sets the event and adds nothing to the list.
    Feed(h, sample(11, 11.0));
    EXPECT_TRUE(CollectionHarness::isSet(event));
    EXPECT_EQ(h.collection.calibrationPoses.size(), 3u);
    EXPECT_EQ(h.collection.getMode(), TCK_COLLECT_TRIGGERED);  // runs until reset
}

TEST(TriggeredCollection, SwitchedBlocksOfAHundredRestartWithoutLaserLock) {
    CollectionHarness h;
    h.collection.startSwitchedTriggeredCollection(1000, 2);
    ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
    uint16_t trigger = 0;
    auto next = [&](bool locked) {
        // Counts up before every sample, so each one is a new trigger and its lock state alone
        // decides what happens to it.
        ProbeSample s = Probe(++trigger);
        s.rt.laserLockOnKV = locked ? 1 : 0;
        for (int i = 0; i < 6; ++i) s.internal.level[i] = static_cast<float>(i + 1);
        s.internal.pitch2d = 0.5f, s.internal.yaw2d = -0.5f;
        s.internal.o1[0] = 10.0, s.internal.o1[2] = 30.0;
        s.internal.f1[8] = 1.0;
        Feed(h, s);
    };
    next(true);  // replaces the start's -1
    for (int i = 0; i < 50; ++i) next(true);
    EXPECT_EQ(h.collection.getTriggeredRecordCount(), 50u);
    // One sample without laser lock throws away the 50 records gathered so far, and the block
    // begins again from zero. A block therefore holds 100 records without a gap in the lock.
    next(false);
    EXPECT_EQ(h.collection.getTriggeredRecordCount(), 0u);
    for (int i = 0; i < 100; ++i) next(true);
    EXPECT_EQ(h.collection.getTriggeredRecordCount(), 100u);
    next(true);  // the block is complete: no more records until the next trigger
    next(true);
    EXPECT_EQ(h.collection.getTriggeredRecordCount(), 100u);

    std::vector<TriggeredRecord> records;
    // Taking the records empties the collection, so a second call would not deliver the same block
    // again.
    h.collection.takeTriggeredRecords(records);
    ASSERT_EQ(records.size(), 100u);
    EXPECT_EQ(h.collection.getTriggeredRecordCount(), 0u);
    const TriggeredRecord& r = records.front();
    EXPECT_EQ(r.level[5], 6.0f);
    EXPECT_EQ(r.angles2d[1], -0.5f);
    EXPECT_EQ(r.translation[2], 30.0f);
    EXPECT_EQ(r.rotation[8], 1.0f);
}

}  // namespace
