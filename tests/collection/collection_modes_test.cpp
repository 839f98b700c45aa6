// What each mode does with the samples it is fed.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "CollectionHarness.h"
#include "win32/clock.h"

using namespace TVNSVII;
using tvntest::BrokenBeamSample;
using tvntest::CollectionHarness;
using tvntest::TrackingSample;

namespace {

// Stamp, x, y and z make four words per record, so record i starts at word 4 * i with its stamp
// and has x at 4 * i + 1.
constexpr TCKDATAMASK kStampXYZ{0x1 | 0x2000 | 0x4000 | 0x8000, 0};

// The words carry the bits of a float. A cast would convert the integer value instead, and memcpy
// reads the bits without breaking the aliasing rules.
float asFloat(GDATCAP_TYPE w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

TEST(CollectionModes, SigmaAveragesTheCountAndAnswersOnce) {
    CollectionHarness h;
    void* event = nullptr;
    ASSERT_EQ(h.collection.startSigmaMeasure(4, event, 1), TVN_OK);
    ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
    const float xs[] = {1000.0f, 1000.2f, 999.8f, 1000.0f};
    for (uint32_t i = 0; i < 4; ++i) h.feed(TrackingSample(i, xs[i]));
    // Four samples fill the count, yet the event stays unset until the next sample arrives.
    EXPECT_FALSE(CollectionHarness::isSet(event));
    h.feed(TrackingSample(4, 5000.0f));  // ends the count, not part of it
    EXPECT_TRUE(CollectionHarness::isSet(event));

    D_VECTOR3 pos;
    bool done = false, valid = false;
    double mean = 0, max = 0, rms = 0;
    ASSERT_EQ(h.collection.getSigmaMeasurement(pos, done, valid, mean, max, rms), TVN_OK);
    EXPECT_NEAR(pos.x, 1000.0, 1e-3);
    EXPECT_NEAR(pos.y, 200.0, 1e-3);
    // The deviations from 1000 are 0, 0.2, 0.2 and 0. Their maximum is 0.2, their mean 0.4 / 4 =
    // 0.1, and their rms sqrt(0.08 / 4) = sqrt(0.02).
    EXPECT_NEAR(max, 0.2, 1e-3);
    EXPECT_NEAR(mean, 0.1, 1e-3);
    EXPECT_NEAR(rms, std::sqrt(0.02), 1e-3);
    // A successful read consumes the result. The second read fails and zeroes its outputs, so a
    // caller cannot take the old point for a new one.
    EXPECT_EQ(h.collection.getSigmaMeasurement(pos, done, valid, mean, max, rms), TVN_ERR_SINGLE_POINT_NOT_FINISHED);
    EXPECT_EQ(pos.x, 0.0);
    EXPECT_EQ(max, 0.0);
    // The mode stays: a second trigger measures again.
    EXPECT_EQ(h.collection.getMode(), TCK_MEASURE_SIGMA);
    EXPECT_EQ(h.collection.triggerCollection(), TVN_OK);
}

TEST(CollectionModes, SigmaInterruptedByABeamBreakIsDoneButNotValid) {
    CollectionHarness h;
    void* event = nullptr;
    ASSERT_EQ(h.collection.startSigmaMeasure(10, event, 1), TVN_OK);
    ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
    h.feed(TrackingSample(0));
    h.feed(BrokenBeamSample(1));
    EXPECT_TRUE(CollectionHarness::isSet(event));
    D_VECTOR3 pos;
    // Both flags start at the opposite of what is expected, so the checks pass only if the call
    // writes them.
    bool done = false, valid = true;
    double mean, max, rms;
    EXPECT_EQ(h.collection.getSigmaMeasurement(pos, done, valid, mean, max, rms), TVN_ERR_SINGLE_POINT_NO_DATA);
    EXPECT_TRUE(done);
    EXPECT_FALSE(valid);
}

// The azimuths are about 179.943 and -179.943 degrees. A plain mean would be 0 and put the point
// at x = +1000. Taken relative to the first sample, the second counts as 180.057, the mean is 180
// and x comes out as -1000.
TEST(CollectionModes, SigmaAzimuthAcrossTheHalfTurnAveragesAboutTheFirstSample) {
    CollectionHarness h;
    void* event = nullptr;
    ASSERT_EQ(h.collection.startSigmaMeasure(2, event, 1), TVN_OK);
    ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
    h.feed(TrackingSample(0, -1000.0f, 1.0f, 0.0f));   // azimuth just below +180
    h.feed(TrackingSample(1, -1000.0f, -1.0f, 0.0f));  // just above -180
    // The third sample only closes the count of two; its default position must not enter the mean.
    h.feed(TrackingSample(2));
    D_VECTOR3 pos;
    bool done, valid;
    double mean, max, rms;
    ASSERT_EQ(h.collection.getSigmaMeasurement(pos, done, valid, mean, max, rms), TVN_OK);
    EXPECT_NEAR(pos.x, -1000.0, 1e-2);
    EXPECT_NEAR(pos.y, 0.0, 1e-2);
}

TEST(CollectionModes, NestReadingEndsDoneAndValidFromTheSamplingThread) {
    CollectionHarness h;
    void* event = nullptr;
    ASSERT_EQ(h.collection.startNestReading(10, event, 2), TVN_OK);
    D_VECTOR3 pos;
    bool done = true, valid = true;
    double a, b, c;
    // Started but not yet triggered, so there is no result to hand out.
    EXPECT_EQ(h.collection.getNestReadingResult(pos, done, valid, a, b, c), TVN_ERR_SINGLE_POINT_NOT_FINISHED);
    ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
    // The loop runs to 10 inclusive: ten samples for the mean and an eleventh that ends the run.
    for (uint32_t i = 0; i <= 10; ++i) h.feed(TrackingSample(i));
    EXPECT_TRUE(CollectionHarness::isSet(event));
    ASSERT_EQ(h.collection.getNestReadingResult(pos, done, valid, a, b, c), TVN_OK);
    EXPECT_NEAR(pos.x, 1000.0, 1e-3);
    // Not cleared by reading; a beam break on the next run ends it done, not valid.
    EXPECT_EQ(h.collection.getNestReadingResult(pos, done, valid, a, b, c), TVN_OK);
    // The same start serves a second run; a trigger alone is enough to begin again.
    ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
    h.feed(BrokenBeamSample(20));
    EXPECT_EQ(h.collection.getNestReadingResult(pos, done, valid, a, b, c), TVN_ERR_SINGLE_POINT_NO_DATA);
}

TEST(CollectionModes, TimeIntervalCapturesOnceTheStampMovedByTheInterval) {
    CollectionHarness h;
    GDATCAP_TYPE buffer[3 * 4] = {};
    void* event = nullptr;
    ASSERT_EQ(h.collection.startCapture(TCK_CAPTURE_TIME_INTERVAL, buffer, kStampXYZ, 0, 0, 3, 2, 0, event), TVN_OK);
    h.feed(TrackingSample(100));  // not started: the stamp is remembered
    ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
    // From the remembered stamp 100 and an interval of 2, the captures fall on 102, 104 and 106.
    // The third fills the requested count, so 107 finds the capture over. Each x equals its stamp,
    // which ties the position to the right record.
    for (uint32_t s : {101u, 102u, 103u, 104u, 105u, 106u, 107u}) h.feed(TrackingSample(s, static_cast<float>(s)));
    EXPECT_EQ(buffer[0], 102u);
    EXPECT_EQ(buffer[4], 104u);
    EXPECT_EQ(buffer[8], 106u);
    EXPECT_FLOAT_EQ(asFloat(buffer[9]), 106.0f);
    EXPECT_TRUE(h.collection.isIdle());
    // The collected count can still be read after the mode has gone back to idle.
    FIFO_INFO info;
    h.collection.getFIFOInformation(info);
    EXPECT_EQ(info.collected, 3u);
}

TEST(CollectionModes, AnInvalidSampleOrALostBeamPausesACaptureAndSignals) {
    struct Case {
        const char* name;
        void (*edit)(REALTIME_INFO&);
        // True means both effects together: the event is signalled and the capture waits for a new
        // trigger.
        bool interrupts;
    };
    const Case cases[] = {
        {"no ADM intensity", [](REALTIME_INFO& rt) { rt.admIntensity = 0.0f; }, true},
        {"distance error while tracking", [](REALTIME_INFO& rt) { rt.laserDistanceError = 1; }, true},
        {"tracking ended", [](REALTIME_INFO& rt) { rt.operationMode = 7; }, true},
        {"distance error in position mode", [](REALTIME_INFO& rt) { rt.operationMode = TCK_MODE_POSITION; rt.laserDistanceError = 1; }, false},
    };
    for (const Case& c : cases) {
        CollectionHarness h;
        GDATCAP_TYPE buffer[16] = {};
        void* event = nullptr;
        // Three samples are requested and only one is fed, so the capture cannot complete by
        // itself and blur the result.
        ASSERT_EQ(h.collection.startCapture(TCK_CAPTURE_TIME_INTERVAL, buffer, kStampXYZ, 0, 0, 3, 1, 0, event), TVN_OK);
        ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
        REALTIME_INFO rt = TrackingSample(6);
        c.edit(rt);
        h.feed(rt);
        EXPECT_EQ(CollectionHarness::isSet(event), c.interrupts) << c.name;
        // The second trigger reveals the state: a paused capture accepts it, while a running one
        // answers that it has already started.
        EXPECT_EQ(h.collection.triggerCollection(), c.interrupts ? TVN_OK : TVN_ERR_COLLECTION_STARTED) << c.name;
    }
}

TEST(CollectionModes, EntryDropsSamplesByIntensityDistanceAndNaN) {
    struct Case {
        const char* name;
        void (*edit)(REALTIME_INFO&);
        bool accepted;
    };
    // The minimum is 0.5 and is itself accepted. Floats just below 0.5 are about 3e-8 apart, so
    // subtracting 1e-7 gives a value that is really smaller. The tiny distance is dropped only
    // while tracking, not in position mode.
    const Case cases[] = {
        {"intensity at the minimum", [](REALTIME_INFO& rt) { rt.admIntensity = 0.5f; }, true},
        {"intensity below", [](REALTIME_INFO& rt) { rt.admIntensity = 0.5f - 1e-7f; }, false},
        {"tiny distance tracking", [](REALTIME_INFO& rt) { rt.laserDistance = 1e-7f; }, false},
        {"tiny distance position", [](REALTIME_INFO& rt) { rt.laserDistance = 1e-7f; rt.operationMode = TCK_MODE_POSITION; }, true},
        {"NaN ADM distance", [](REALTIME_INFO& rt) { rt.admDistance = std::numeric_limits<float>::quiet_NaN(); }, false},
    };
    for (const Case& c : cases) {
        // Built by hand instead of with the harness in order to pass a minimum intensity of 0.5 as
        // the last constructor argument. The collaborators are declared first, so they outlive the
        // collection that holds their addresses.
        tvntest::FakeKernel kernel;
        LedStateHolder led(&kernel);
        CDataSampler sampler;
        CDataCollection collection(CollectionHarness::nextId(), 1, 0.5f);
        collection.Initialize(&kernel, &led, &sampler);
        void* event = nullptr;
        ASSERT_EQ(collection.startCaptureWithoutData(TCK_CAPTURE_EVENT, event), TVN_OK);
        REALTIME_INFO rt = TrackingSample(1);
        c.edit(rt);
        collection.CollectData(&rt, rt, REALTIMEINFOINTERNAL{}, false);
        // Mode 13 with target 0 ends at the first accepted sample.
        EXPECT_EQ(collection.isIdle(), c.accepted) << c.name;
    }
}

TEST(CollectionModes, EventCaptureTakesOneSamplePerTriggerChange) {
    CollectionHarness h;
    GDATCAP_TYPE buffer[2 * 4] = {};
    void* event = nullptr;
    // No trigger command follows: in this mode the changing trigger value in the samples drives
    // the capture.
    ASSERT_EQ(h.collection.startCapture(TCK_CAPTURE_EVENT, buffer, kStampXYZ, 0, 0, 2, 0, 0, event), TVN_OK);
    auto withTrigger = [](uint32_t stamp, uint16_t trigger) {
        REALTIME_INFO rt = TrackingSample(stamp);
        rt.triggerTracker = trigger;
        return rt;
    };
    // The first value seen, 7, only serves as the reference. The changes to 8 and to 9 give one
    // record each, at stamps 3 and 5; the repeat at stamp 4 gives none.
    h.feed(withTrigger(1, 7));
    h.feed(withTrigger(2, 7));
    EXPECT_FALSE(CollectionHarness::isSet(event));
    h.feed(withTrigger(3, 8));
    h.feed(withTrigger(4, 8));
    h.feed(withTrigger(5, 9));
    EXPECT_EQ(buffer[0], 3u);
    EXPECT_EQ(buffer[4], 5u);
    EXPECT_TRUE(h.collection.isIdle());
}

TEST(CollectionModes, DistanceCaptureNeedsMoreThanTheStep) {
    CollectionHarness h;
    GDATCAP_TYPE buffer[8] = {};
    void* event = nullptr;
    ASSERT_EQ(h.collection.startCaptureByDistance(TCK_CAPTURE_DISTANCE, buffer, kStampXYZ, 2, 1.0f, event), TVN_OK);
    // Fed before the trigger, this sample supplies the position from which the step is measured.
    h.feed(TrackingSample(0, 1000.0f));
    ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
    // The comparison is strict, so a move of exactly 1.0 is not captured. 1001 and 1001.0625 are
    // both exact in a float, which keeps rounding out of the test.
    h.feed(TrackingSample(1, 1001.0f));     // exactly the step
    h.feed(TrackingSample(2, 1001.0625f));  // beyond it
    EXPECT_EQ(buffer[0], 2u);
}

TEST(CollectionModes, DynamicTimeAndDistancePoints) {
    {
        CollectionHarness h;
        // Dynamic measurements run from their start call; no trigger is given in either block.
        ASSERT_EQ(h.collection.startDynaTempMeasure(0), TVN_OK);
        for (uint32_t s = 0; s < 4; ++s) h.feed(TrackingSample(s));
        EXPECT_EQ(h.collection.getResultCount(), 3);  // every valid sample after the first
    }
    {
        CollectionHarness h;
        ASSERT_EQ(h.collection.startDynaDisMeasure(1.0f), TVN_OK);
        // Measured from 1000, 1000.5 is too near and 1001.5 gives the first point. From there
        // 1001.6 is only 0.1 away, and 1003.0 gives the second. The starting sample itself gives
        // none.
        const float xs[] = {1000.0f, 1000.5f, 1001.5f, 1001.6f, 1003.0f};
        for (uint32_t s = 0; s < 5; ++s) h.feed(TrackingSample(s, xs[s]));
        D_VECTOR4 p;
        // Points come out oldest first, and the fourth component is the sample's stamp, here 2.
        ASSERT_TRUE(h.collection.popMeasurement(p));
        EXPECT_FLOAT_EQ(static_cast<float>(p.v[0]), 1001.5f);
        EXPECT_EQ(p.v[3], 2.0);
        ASSERT_TRUE(h.collection.popMeasurement(p));
        EXPECT_FLOAT_EQ(static_cast<float>(p.v[0]), 1003.0f);
        EXPECT_FALSE(h.collection.popMeasurement(p));
    }
}

TEST(CollectionModes, RateFilterPointsAndPntPoints) {
    {
        CollectionHarness h;
        ASSERT_EQ(h.collection.startRateFilterMeasure(1), TVN_OK);
        ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
        for (uint32_t s = 0; s < 3; ++s) h.feed(TrackingSample(s, 1000.0f + s));
        EXPECT_EQ(h.collection.getResultCount(), 3);  // unfiltered, one per sample
    }
    {
        CollectionHarness h;
        ASSERT_EQ(h.collection.startRateFilterMeasure(10), TVN_OK);
        h.feed(TrackingSample(100));  // the interval starts here
        ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
        // Stamps 101 to 110 fill the interval of 10 that began at 100. A plain mean would be (9 *
        // 1000 + 1100) / 10 = 1010, so a result near 1000 shows that the value at 105 was left
        // out.
        for (uint32_t s = 101; s <= 110; ++s) h.feed(TrackingSample(s, s == 105 ? 1100.0f : 1000.0f));
        D_VECTOR4 p;
        ASSERT_TRUE(h.collection.popMeasurement(p));
        EXPECT_NEAR(p.v[0], 1000.0, 1e-6);  // the outlier is filtered out
        EXPECT_EQ(p.v[3], 110.0);
        EXPECT_FALSE(h.collection.popMeasurement(p));
    }
    {
        CollectionHarness h;
        ASSERT_EQ(h.collection.startPntDynamicMeasurement(), TVN_OK);
        ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
        h.feed(TrackingSample(1));
        // The same stamp again: the repeated sample must not add a second point.
        h.feed(TrackingSample(1));
        D_VECTOR8 r;
        EXPECT_TRUE(h.collection.popPntDynamicMeasurement(r));
        EXPECT_EQ(r.word[0], 1u);
        EXPECT_FALSE(h.collection.popPntDynamicMeasurement(r));
    }
}

TEST(CollectionModes, AveragedPeriodCapturesTheMeans) {
    // The periods are timed by this clock and not by the sample stamps, so the test decides when a
    // period ends.
    win32::VirtualClock clock(1000);
    win32::ScopedClock scoped(clock);
    CollectionHarness h;
    GDATCAP_TYPE buffer[2 * 4] = {};
    void* event = nullptr;
    ASSERT_EQ(h.collection.startCaptureByPeriod(TCK_CAPTURE_AVERAGED_PERIOD, buffer, kStampXYZ, 2, 1, event), TVN_OK);
    ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
    h.feed(TrackingSample(1, 1000.0f, 10.0f));
    h.feed(TrackingSample(2, 1000.0f, 20.0f));
    // A period of 1 has passed once the clock has moved by 1000.
    clock.advance(1000);
    // This sample closes the period without entering the means: y is (10 + 20) / 2 = 15, untouched
    // by the 5.
    h.feed(TrackingSample(3, 5.0f, 5.0f));
    EXPECT_EQ(buffer[0], 3u);  // the current sample's stamp
    EXPECT_FLOAT_EQ(asFloat(buffer[1]), 1000.0f);
    EXPECT_FLOAT_EQ(asFloat(buffer[2]), 15.0f);
    EXPECT_TRUE(CollectionHarness::isSet(event));
    // A period without samples captures the current one.
    ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
    clock.advance(1000);
    h.feed(TrackingSample(9, 7.0f));
    EXPECT_EQ(buffer[4], 9u);
    EXPECT_FLOAT_EQ(asFloat(buffer[5]), 7.0f);
    EXPECT_TRUE(h.collection.isIdle());
}

TEST(CollectionModes, RateFilteredCaptureReplacesAnglesAndDistance) {
    CollectionHarness h;
    GDATCAP_TYPE buffer[4] = {};
    void* event = nullptr;
    const TCKDATAMASK mask{0x1 | 0x10, 0};  // stamp, laser distance
    ASSERT_EQ(h.collection.startCaptureByPeriod(TCK_CAPTURE_RATE_FILTERED, buffer, mask, 1, 3, event), TVN_OK);
    h.feed(TrackingSample(10));
    ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
    REALTIME_INFO a = TrackingSample(11), b = TrackingSample(12), c = TrackingSample(13);
    // The stored distance is 102, the centre of the three values, although the record is made at
    // the last sample, whose own distance is 104.
    a.laserDistance = 100.0f, b.laserDistance = 102.0f, c.laserDistance = 104.0f;
    // Stamp 13 lies the interval of 3 after the remembered stamp 10, so the single record is
    // written here.
    h.feed(a), h.feed(b), h.feed(c);
    EXPECT_EQ(buffer[0], 13u);
    EXPECT_FLOAT_EQ(asFloat(buffer[1]), 102.0f);
}

}  // namespace
