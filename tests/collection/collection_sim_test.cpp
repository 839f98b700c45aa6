// Measurements and captures of the facade and the controller object against the simulated
// tracker, tracking the reflector in its nest.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "FacadeSupport.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "tck3/SixdTracker.h"
#include "win32/sync.h"

namespace {

using namespace TVNSVII;
using tck3::Op;

// Reads a captured word as the float whose bits it holds; converting the integer would give a
// different number.
float AsFloat(GDATCAP_TYPE w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// Fixture of the tests below: a connected facade, a homed tracker and helpers to get there. Each
// test passes its own loopback address, which keeps their simulators apart.
class CollectionAgainstSim : public facadetest::ConnectedFacade {
protected:
    void Start(const std::string& address) {
        address_ = address;
        StartHomed(address);
    }
    void Position() {
        const auto record = RunTask(19, [&] { return device_.SwitchToPosition(); });
        // A fatal assertion in a helper leaves only the helper; the calling test is marked as
        // failed but goes on.
        ASSERT_EQ(record.success, 1) << record.result;
    }
    std::string address_;
};

TEST_F(CollectionAgainstSim, SigmaMeasuresTheNestWithinTheNoise) {
    Start("127.0.12.1");
    const REALTIME_INFO truth = Latest();  // noise off so far: the exact nest
    const sim::SimConfig& config = sim_->simulator().config();
    // Must come after the exact position was read, because samples from here on carry noise. The
    // fixed seed keeps that noise repeatable.
    sim_->simulator().setNoiseSeed(7);

    void* event = nullptr;
    ASSERT_EQ(device_.startSigmaMeasure(1000, event, 1, false), TVN_OK);
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(device_.TrackerCommandTrigger(), TVN_OK);
    // The event handed out as a void pointer is a win32::Event. Waiting on it keeps the read below
    // from coming before the count is complete.
    ASSERT_EQ(static_cast<win32::Event*>(event)->Wait(3000), win32::WAIT_OBJECT_0);

    D_VECTOR3 mean;
    bool done = false, valid = false;
    double meanDev = 0, maxDev = 0, rmsDev = 0;
    ASSERT_EQ(device_.getSigmaMeasurement(mean, done, valid, meanDev, maxDev, rmsDev), TVN_OK);
    // The spread of one point: the distance noise along the beam, the angle noise across it.
    const double across = truth.laserDistance * config.angleNoiseDeg * M_PI / 180.0;
    // An angle error in radians times the distance is a sideways shift. There are two such
    // directions, azimuth and elevation, hence the factor 2 beside the one distance term.
    const double sigma = std::sqrt(config.distanceNoiseMm * config.distanceNoiseMm + 2 * across * across);
    // The mean of 1000 samples scatters by sigma / sqrt(1000), about 3 percent of sigma. Three
    // times that leaves room for ordinary scatter.
    const double bound = 3.0 * sigma / std::sqrt(1000.0) + 1e-4;  // and the float rounding
    EXPECT_NEAR(mean.x, truth.x, bound);
    EXPECT_NEAR(mean.y, truth.y, bound);
    EXPECT_NEAR(mean.z, truth.z, bound);
    EXPECT_NEAR(rmsDev, sigma, 0.1 * sigma);
    // The largest deviation can never be smaller than the root mean square of them all.
    EXPECT_GE(maxDev, rmsDev);

    // The first read took the result, so this one finds none and must clear the outputs.
    EXPECT_EQ(device_.getSigmaMeasurement(mean, done, valid, meanDev, maxDev, rmsDev),
              TVN_ERR_SINGLE_POINT_NOT_FINISHED);
    EXPECT_EQ(mean.x, 0.0);
    EXPECT_EQ(rmsDev, 0.0);

    // A beam break during the count: done, not valid.
    ASSERT_EQ(device_.startSigmaMeasure(1000, event, 1, false), TVN_OK);
    ASSERT_EQ(device_.TrackerCommandTrigger(), TVN_OK);
    sim_->simulator().setBeamBroken(true);
    ASSERT_EQ(static_cast<win32::Event*>(event)->Wait(3000), win32::WAIT_OBJECT_0);
    EXPECT_EQ(device_.getSigmaMeasurement(mean, done, valid, meanDev, maxDev, rmsDev), TVN_ERR_SINGLE_POINT_NO_DATA);
    // The beam is restored so that the simulator is not left in the broken state.
    sim_->simulator().setBeamBroken(false);
}

TEST_F(CollectionAgainstSim, CapturesFillTheBufferByIntervalAndByTrigger) {
    Start("127.0.12.2");
    const TCKDATAMASK mask{0x1 | 0x2000 | 0x4000 | 0x8000, 0};
    // Twenty records of four words, exactly the 80 allocated.
    std::vector<GDATCAP_TYPE> buffer(80, 0);
    void* event = nullptr;
    ASSERT_EQ(device_.TrackerCapturingOperation(TCK_CAPTURE_TIME_INTERVAL, buffer.data(), mask, 0.0f, 0.0f, 20u, 5u,
                                                0, event),
              TVN_OK);
    ASSERT_EQ(device_.TrackerCommandTrigger(), TVN_OK);
    // Starts as something other than idle, so the poll cannot succeed on the initial value.
    TCK_CAPTUREMODE mode = TCK_CAPTURE_TIME_INTERVAL;
    // Going idle marks the end of the capture. The buffer belongs to the running capture until
    // then and is read only afterwards.
    ASSERT_TRUE(tvntest::PollUntil([&] { return device_.getDataCaptureMode(mode) == 0 && mode == TCK_CAPTURE_IDLE; }));
    FIFO_INFO info;
    ASSERT_EQ(device_.TrackerFIFOinformation(info), TVN_OK);
    EXPECT_EQ(info.collected, 20u);
    const REALTIME_INFO rt = Latest();
    for (size_t i = 0; i < 20; ++i) {
        if (i > 0) {
            // At least 5 and not exactly 5, since a capture falls on the first sample that has
            // moved by the interval.
            EXPECT_GE(buffer[4 * i] - buffer[4 * (i - 1)], 5u) << i;
        }
        // The reflector rests in the nest, so every record can be compared with the latest sample.
        EXPECT_NEAR(AsFloat(buffer[4 * i + 1]), rt.x, 0.01) << i;
        EXPECT_NEAR(AsFloat(buffer[4 * i + 3]), rt.z, 0.01) << i;
    }

    // One sample per pulse of the trigger input while the TTL trigger is on.
    S_SIXDTRACKER ttl;
    // The same address as in Start: a second link to the same simulated tracker, used only to
    // switch its trigger input.
    const unsigned char ip[4] = {127, 0, 12, 2};
    ASSERT_EQ(ttl.OpenLink(ip), 1);
    ASSERT_EQ(ttl.StartTTLTrigger(1), 1);
    // Cleared so that the stamps of the first capture cannot satisfy the checks below.
    std::fill(buffer.begin(), buffer.end(), 0);
    ASSERT_EQ(device_.TrackerCapturingOperation(TCK_CAPTURE_EVENT, buffer.data(), mask, 0.0f, 0.0f, 3u, 0u, 0, event),
              TVN_OK);
    // The pulses begin only after the event capture has been started, otherwise the first ones
    // could be missed. Their spacing of 100 is checked with a margin of 10.
    sim_->simulator().startTriggers(3, 100);
    ASSERT_TRUE(tvntest::PollUntil([&] { return device_.getDataCaptureMode(mode) == 0 && mode == TCK_CAPTURE_IDLE; }));
    EXPECT_GE(buffer[4] - buffer[0], 90u);
    EXPECT_GE(buffer[8] - buffer[4], 90u);
    ttl.EndSession();
    ttl.Close_ComPort();
}

TEST_F(CollectionAgainstSim, ControllerCaptureGivesTheIntervalCaptureWords) {
    Start("127.0.12.3");
    Position();
    CDevController controller(&device_);
    const TCKDATAMASK mask{0x1 | 0x2 | 0x4 | 0x8 | 0x10, 0};  // stamp, mode, elevation, azimuth, distance
    // Ten records of the five masked fields, 50 words for each source.
    std::vector<GDATCAP_TYPE> controllerWords(50, 0), libraryWords(50, 0);
    void* event = nullptr;

    // Each refused kernel step has its code.
    const std::pair<Op, int> steps[] = {
        {Op::SimInit, TVN_ERR_COLLECTION_INIT_FAILED},
        {Op::SimCreateTask, TVN_ERR_COLLECTION_SETUP_FAILED},
        {Op::SimSelectTrigEvent, TVN_ERR_COLLECTION_MODE_FAILED},
        {Op::SimSelectStoreChannel, TVN_ERR_COLLECTION_CHANNEL_FAILED},
        {Op::SimSetNumDataRecordTobeLatched, TVN_ERR_DATA_SIZE_OUT_OF_RANGE},
        {Op::SimStartTask, TVN_ERR_COLLECTION_START_RETRY},
    };
    for (const auto& [op, code] : steps) {
        // The refusal holds for one call, so the next pass meets only its own refused step. All
        // passes use the same controller object, so a failed start must leave it able to start
        // again.
        sim_->simulator().refuseOperation(op, 1);
        EXPECT_EQ(controller.TrackerCapturingOperation(TCK_CAPTURE_CONTROLLER, mask, controllerWords.data(), 10u, 100u,
                                                       event),
                  code)
            << tck3::OpName(op);
    }

    // The controller latches 10 records at 100 per second; the trigger, with a controller
    // action set, fetches them once stored.
    ASSERT_EQ(controller.SetControllerAction(0.0f, 10 * 5 * 4, 1), TVN_OK);
    // The action set above asks for 200 bytes: 10 records of 5 words of 4 bytes, the whole
    // capture.
    ASSERT_EQ(controller.TrackerCapturingOperation(TCK_CAPTURE_CONTROLLER, mask, controllerWords.data(), 10u, 100u,
                                                   event),
              TVN_OK);
    FIFO_INFO info;
    // All ten records must be stored before the trigger and the stop, because a task that still
    // latches refuses the stop.
    ASSERT_TRUE(tvntest::PollUntil([&] { return controller.TrackerFIFOinformation(info) == 0 && info.collected == 10; }));
    ASSERT_EQ(device_.TrackerCommandTrigger(), TVN_OK);
    ASSERT_EQ(controller.TrackerStopDataCollection(), TVN_OK);
    // Clears the action, so that the trigger of the library's capture below does not act for the
    // controller.
    ASSERT_EQ(controller.SetControllerAction(0.0f, 0, 0), TVN_OK);

    // The library's own interval capture of the same fields gives the same words; the
    // controller latches the raw beam length, the library adds the model's distance calibration.
    ASSERT_EQ(device_.TrackerCapturingOperation(TCK_CAPTURE_TIME_INTERVAL, libraryWords.data(), mask, 0.0f, 0.0f,
                                                10u, 10u, 0, event),
              TVN_OK);
    ASSERT_EQ(device_.TrackerCommandTrigger(), TVN_OK);
    TCK_CAPTUREMODE mode = TCK_CAPTURE_TIME_INTERVAL;
    ASSERT_TRUE(tvntest::PollUntil([&] { return device_.getDataCaptureMode(mode) == 0 && mode == TCK_CAPTURE_IDLE; }));
    for (size_t i = 0; i < 10; ++i) {
        const size_t w = 5 * i;
        if (i > 0) {
            // Stamps count milliseconds, so 100 records per second lie 1000 / 100 = 10 apart. The
            // controller keeps this exactly, which is why equality is tested here.
            EXPECT_EQ(controllerWords[w] - controllerWords[w - 5], 10u) << i;  // 100 per second
        }
        EXPECT_EQ(controllerWords[w + 1], libraryWords[w + 1]) << i;  // operating mode
        // Words 2 to 4 are elevation, azimuth and distance. Only the distance, k == 4, gets the
        // wide tolerance of 0.2, for the calibration the library adds.
        for (size_t k = 2; k < 5; ++k)
            EXPECT_NEAR(AsFloat(controllerWords[w + k]), AsFloat(libraryWords[w + k]), k == 4 ? 0.2 : 1e-3)
                << i << " word " << k;
    }

    // A stop while the controller still latches is refused.
    ASSERT_EQ(controller.TrackerCapturingOperation(TCK_CAPTURE_CONTROLLER, mask, controllerWords.data(), 1000u, 1u,
                                                   event),
              TVN_OK);
    // 1000 records at one per second take over a quarter of an hour, so the stop is certain to
    // come while the task is latching.
    EXPECT_EQ(controller.TrackerStopDataCollection(), TVN_ERR_COLLECTION_ABORT_FAILED);
}

TEST_F(CollectionAgainstSim, DynamicDistanceAndRateFilterPoints) {
    Start("127.0.12.4");
    D_VECTOR8 pnt;
    // No such measurement has been started, so the call has to report an error and not a point.
    EXPECT_EQ(device_.getPNTDynamicMeasurement(pnt), TVN_ERR_PLACE_SMR_AT_SCANNER_CALIBRATION);

    const sim::SphericalPoint nest = sim_->simulator().config().homeNest;
    ASSERT_EQ(device_.startDynaDisMeasure(1.0f, false), TVN_OK);
    // Only the distance changes, by 100 mm, so the reflector travels straight along the beam.
    sim_->simulator().moveReflector({nest.azimuthDeg, nest.elevationDeg, nest.distanceMm + 100.0}, 2000);
    std::vector<D_VECTOR4> points;
    // The points are drained while the reflector moves. The poll ends only when the simulator has
    // arrived and its samples have reached the facade too, as the two are not in step.
    ASSERT_TRUE(tvntest::PollUntil([&] {
        D_VECTOR4 p;
        while (device_.getMeasurement(p)) points.push_back(p);
        return sim_->simulator().state().reflector.distanceMm >= nest.distanceMm + 100.0 - 1e-9 &&
               Latest().laserDistance >= nest.distanceMm + 99.9;
    }));
    D_VECTOR4 p;
    while (device_.getMeasurement(p)) points.push_back(p);
    // Steps of more than 1 mm over 100 mm allow roughly 100 points at most. Half of that is
    // demanded, because samples overshoot the step by varying amounts.
    ASSERT_GE(points.size(), 50u);
    // Refused arguments leave the running measurement alone.
    void* event = nullptr;
    EXPECT_EQ(device_.startSigmaMeasure(0, event, 1, false), TVN_ERR_COLLECTION_PARAMETER_473);
    EXPECT_EQ(device_.startSigmaMeasure(10, event, 6, false), TVN_ERR_NEST_READING_40);
    EXPECT_EQ(device_.startRateFilterMeasure(5001, false), TVN_ERR_COLLECTION_PARAMETER_473);
    TCK_CAPTUREMODE mode = TCK_CAPTURE_IDLE;
    // The mode is still the dynamic distance one, so the arguments are checked before the running
    // measurement is given up.
    ASSERT_EQ(device_.getDataCaptureMode(mode), TVN_OK);
    EXPECT_EQ(mode, TCK_MEASURE_DYNAMIC_DISTANCE);
    // The rate-filtered capture of the controller object takes only its own mask.
    CDevController controller(&device_);
    GDATCAP_TYPE words[8];
    // A mask with the stamp alone is refused with the mask's own code.
    EXPECT_EQ(controller.TrackerCapturingOperation(TCK_CAPTURE_RATE_FILTERED, words, TCKDATAMASK{0x1, 0}, 2u, 5u, event),
              TVN_ERR_CAPTURE_MASK);
    for (size_t i = 1; i < points.size(); ++i) {
        const double dx = points[i].v[0] - points[i - 1].v[0], dy = points[i].v[1] - points[i - 1].v[1],
                     dz = points[i].v[2] - points[i - 1].v[2];
        // Each point is measured from the one captured before it, so neighbours are always more
        // than the step apart in a straight line.
        EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0) << i;
    }

    // Started straight over the distance measurement, without a stop in between.
    ASSERT_EQ(device_.startRateFilterMeasure(10, false), TVN_OK);
    ASSERT_EQ(device_.TrackerCommandTrigger(), TVN_OK);
    std::vector<D_VECTOR4> means;
    ASSERT_TRUE(tvntest::PollUntil([&] {
        D_VECTOR4 m;
        while (device_.getRateFilterMeasurement(m)) means.push_back(m);
        // Five means give four pairs to compare for spacing.
        return means.size() >= 5;
    }));
    const REALTIME_INFO rt = Latest();
    for (size_t i = 1; i < means.size(); ++i) {
        // The fourth component is the stamp that closed the interval, so neighbouring means lie at
        // least 10 apart.
        EXPECT_GE(means[i].v[3] - means[i - 1].v[3], 10.0) << i;
        // The reflector has come to rest at the far end, so the means must agree with the latest
        // sample.
        EXPECT_NEAR(means[i].v[0], rt.x, 0.01) << i;
    }
    EXPECT_EQ(device_.stopMeasure(), TVN_OK);
}

}  // namespace
