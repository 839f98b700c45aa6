// Starters, triggers, stops and getters from an application thread while the sampling thread
// feeds samples: nothing is lost, torn or raced (run under the thread sanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CollectionHarness.h"

using namespace TVNSVII;
using tvntest::CollectionHarness;
using tvntest::TrackingSample;

namespace {

// Runs the control calls of a collection on the test thread while a second thread feeds samples
// without pause. Each of 200 rounds starts one of six modes, triggers it, reads through the
// getters, pauses, resumes, and then stops or resets. The calls share one collection, so a missing
// lock shows up as a race. A final sigma measurement proves that the collection still works
// afterwards.
TEST(CollectionThreads, ControlRacesTheSamplingThread) {
    CollectionHarness h;
    std::atomic<bool> stop{false};
    std::thread sampling([&] {
        uint32_t stamp = 0;
        while (!stop.load()) {
            ++stamp;
            // The x values cycle through 1000.00 to 1000.06 in steps of 0.01, so their mean is
            // 1000.03, the value checked at the end.
            h.feed(TrackingSample(stamp, 1000.0f + static_cast<float>(stamp % 7) * 0.01f));
        }
    });
    GDATCAP_TYPE buffer[50 * 4];
    const TCKDATAMASK mask{0x1 | 0x2000 | 0x4000 | 0x8000, 0};
    for (int round = 0; round < 200; ++round) {
        void* event = nullptr;
        D_VECTOR3 pos;
        bool done, valid;
        double a, b, c;
        D_VECTOR4 p;
        FIFO_INFO info;
        // Return codes are ignored, as the interleaving is the point. The two capture starters run
        // in rounds that follow a reset, so no earlier mode blocks them.
        switch (round % 6) {
        case 0: h.collection.startSigmaMeasure(20, event, 1); break;
        case 1: h.collection.startCapture(TCK_CAPTURE_TIME_INTERVAL, buffer, mask, 0, 0, 50, 1, 0, event); break;
        case 2: h.collection.startRateFilterMeasure(3); break;
        case 3: h.collection.startNestReading(10, event, 1); break;
        case 4: h.collection.startDynaDisMeasure(0.0f); break;
        case 5: h.collection.startCaptureByPeriod(TCK_CAPTURE_RATE_FILTERED, buffer, mask, 50, 2, event); break;
        }
        h.collection.triggerCollection();
        h.collection.getSigmaMeasurement(pos, done, valid, a, b, c);
        h.collection.getNestReadingResult(pos, done, valid, a, b, c);
        h.collection.popMeasurement(p);
        h.collection.getFIFOInformation(info);
        h.collection.pauseMeasure();
        h.collection.resumeMeasure();
        if (round % 2) h.collection.stopDataCollection();
        else h.collection.resetCollection();
    }
    // A sigma measurement still completes while the sampling thread runs.
    void* event = nullptr;
    ASSERT_EQ(h.collection.startSigmaMeasure(20, event, 1), TVN_OK);
    ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
    EXPECT_EQ(static_cast<win32::Event*>(event)->Wait(10000), win32::WAIT_OBJECT_0);
    stop = true;
    // The feeding thread uses the harness, so it must have ended before the harness leaves scope.
    sampling.join();
    D_VECTOR3 pos;
    bool done, valid;
    double a, b, c;
    EXPECT_EQ(h.collection.getSigmaMeasurement(pos, done, valid, a, b, c), TVN_OK);
    EXPECT_NEAR(pos.x, 1000.03, 0.05);
}

}  // namespace
