// The sampler against the simulated controller at 1 kHz: every sample reaches the callback,
// and the published coordinates are the simulated reflector's.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdlib.h>
#include <string>

#include "ModelSetup.h"
#include "SamplerHarness.h"
#include "SimFixture.h"
#include "TVNTracker/Tracker.h"
#include "sim/ControlClient.h"
#include "sim/ModelRawReadings.h"
#include "sim/TrackerSimulator.h"
#include "TVNTracker/RawSynthesis.h"
#include "tck3/SixdTracker.h"
#include "TestAddresses.h"

namespace {

using samplertest::CallbackRecorder;
using samplertest::PollUntil;
using TVNSVII::REALTIME_INFO;

constexpr double kDegToRad = 0.017453292519943295;
constexpr uint32_t kSerial = 4242;

struct Cartesian {
    double x, y, z;
};
// The tracker's placement of a point: azimuth 0 along +y, elevation from the horizon.
Cartesian Place(const sim::SphericalPoint& p) {
    const double h = (p.azimuthDeg + 90.0) * kDegToRad, v = p.elevationDeg * kDegToRad;
    return {p.distanceMm * std::cos(v) * std::cos(h), p.distanceMm * std::cos(v) * std::sin(h),
            p.distanceMm * std::sin(v)};
}
// The model's position tolerance, plus the rounding of the record's floats.
double PositionTolerance(double d) { return 5.0e-7 * d + 1.0e-4 + 2.0e-7 * d; }

double Gap(const REALTIME_INFO& r, const Cartesian& c) {
    return std::sqrt((r.x - c.x) * (r.x - c.x) + (r.y - c.y) * (r.y - c.y) + (r.z - c.z) * (r.z - c.z));
}

class SamplerAgainstSim : public ::testing::Test {
protected:
    // The whole simulated controller on `address`.
    void startController(const char* address) {
        sim::SimulatedController::Options o;
        o.address = address;
        o.ftpPort = 0;
        o.deviceTypePort = 0;
        o.rateHz = 1000;
        o.serial = kSerial;
        fixture_ = std::make_unique<simtest::SimFixture>(o);
        std::string error;
        ASSERT_TRUE(fixture_->start(&error)) << error;
        connect(address, fixture_->controller().controlPort(), fixture_->folder(), int32_t(o.deviceType));
    }

    // The simulated tracker alone, its raw readings made by the tracker model's synthesis from
    // the same parameter file the sampler's model loads, so that the published coordinates are
    // the simulated truth.
    void startModelSimulator(const char* address) {
        char folder[] = "/tmp/tvn-sampler-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder_, kSerial), 0);
        sim::SimConfig config;
        config.noiseSeed = 0;  // exact readings
        config.address = address;
        config.serial = kSerial;
        config.rateHz = 1000;
        std::string error;
        config.rawReadings = sim::ModelRawReadings(folder_ / (std::to_string(kSerial) + ".prm"),
                                                   sim::ModelFamilyFor(config.deviceType, kSerial), &error);
        ASSERT_TRUE(config.rawReadings) << error;
        simulator_ = std::make_unique<sim::TrackerSimulator>(config);
        ASSERT_TRUE(simulator_->start(&error)) << error;
        connect(address, simulator_->controlPort(), folder_, config.deviceType);
    }

    // Loads the model, connects the kernel, tracks the reflector at the home nest and starts
    // the sampler on the stream.
    void connect(const char* address, uint16_t controlPort, const std::filesystem::path& folder, int32_t deviceType) {
        ASSERT_TRUE(control_.connect(address, controlPort)) << control_.lastError();
        ASSERT_EQ(sampler_.createTrackerModel(sim::ModelFamilyFor(deviceType, kSerial)), 0);
        ASSERT_EQ(modeltest::LoadModel(*sampler_.getTrackerModel(), folder, kSerial), 0);
        unsigned ip4[4] = {};
        ASSERT_EQ(std::sscanf(address, "%u.%u.%u.%u", &ip4[0], &ip4[1], &ip4[2], &ip4[3]), 4);
        const unsigned char ip[4] = {uint8_t(ip4[0]), uint8_t(ip4[1]), uint8_t(ip4[2]), uint8_t(ip4[3])};
        ASSERT_EQ(kernel_.OpenLink(ip), 1);
        ASSERT_EQ(kernel_.PowerOn(), 1);
        ASSERT_EQ(kernel_.StartIndexSearch(), 1);
        ASSERT_TRUE(PollUntil([&] {
            auto s = control_.state();
            return s && s->indexed;
        }));
        ASSERT_EQ(kernel_.SwitchToTrack(), 1);
        event_ = win32::CreateNamedEvent(L"Event" + std::to_wstring(kSerial), true, false);
        ASSERT_EQ(sampler_.Initialize(event_, &kernel_, &led_, &collection_, &probeLed_, &triggers_, nullptr,
                                      &CallbackRecorder::Callback),
                  0);
        ASSERT_EQ(kernel_.StartRTDataTransmission(), 1);
    }

    void TearDown() override {
        sampler_.stopThreads();
        kernel_.StopRTDataTransmission();
        kernel_.Close_ComPort();
        if (simulator_) simulator_->stop();
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // Waits for a record after the first `from` ones for which `done` holds.
    bool waitForRecord(size_t from, const std::function<bool(const REALTIME_INFO&)>& done, REALTIME_INFO& out) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (size_t seen = from; std::chrono::steady_clock::now() < end;) {
            if (!recorder_.waitFor(seen + 1, 1000)) continue;
            for (const REALTIME_INFO& r : recorder_.recordsFrom(seen)) {
                ++seen;
                if (done(r)) {
                    out = r;
                    return true;
                }
            }
        }
        return false;
    }

    CallbackRecorder recorder_;
    std::unique_ptr<simtest::SimFixture> fixture_;
    std::unique_ptr<sim::TrackerSimulator> simulator_;
    std::filesystem::path folder_;
    sim::ControlClient control_;
    S_SIXDTRACKER kernel_;
    win32::EventHandle event_;
    TVNSVII::LedStateHolder led_{&kernel_};
    TVNSVII::ProbeLedStateHolder probeLed_{&kernel_};
    TVNSVII::CDataCollection collection_;
    TVNSVII::ScannerTriggerQueue triggers_{64};
    TVNSVII::CDataSampler sampler_;
};

TEST_F(SamplerAgainstSim, EverySampleReachesTheCallbackOnceInOrder) {
    startController(tvntest::addresses::kSamplerSim.text);
    constexpr size_t kSamples = 10000;  // 10 s at 1 kHz
    ASSERT_TRUE(recorder_.waitFor(kSamples, 60000));
    sampler_.stopThreads();
    const auto records = recorder_.records();
    size_t gaps = 0;
    for (size_t i = 1; i < records.size(); ++i) {
        ASSERT_GT(records[i].timeStamp, records[i - 1].timeStamp) << i;
        gaps += records[i].timeStamp - records[i - 1].timeStamp != 1;  // one stamp per millisecond
    }
    EXPECT_EQ(gaps, 0u);
    EXPECT_EQ(kernel_.DroppedSamples(), 0u);
    EXPECT_TRUE(recorder_.allContextsNull());
}

TEST_F(SamplerAgainstSim, PublishesTheReflectorAndFollowsItWhenMovedOrLost) {
    startModelSimulator(tvntest::addresses::kSamplerSimSecond.text);
    const sim::SphericalPoint home{-30.0, -8.0, 158.75};
    REALTIME_INFO rt;
    ASSERT_TRUE(waitForRecord(0, [](const REALTIME_INFO& r) { return r.operationMode == 2 && !r.laserDistanceError; }, rt));
    ASSERT_EQ(sampler_.getRTData(rt), 0);
    EXPECT_LT(Gap(rt, Place(home)), PositionTolerance(home.distanceMm));

    // Moved: the head follows and the records carry the new place.
    const sim::SphericalPoint moved{-20.0, -4.0, 2500.0};
    ASSERT_TRUE(control_.moveReflector(moved, 200)) << control_.lastError();
    const Cartesian target = Place(moved);
    ASSERT_TRUE(waitForRecord(recorder_.size(), [&](const REALTIME_INFO& r) {
        return r.operationMode == 2 && Gap(r, target) < PositionTolerance(moved.distanceMm);
    }, rt));
    REALTIME_INFO latest;
    ASSERT_EQ(sampler_.getRTData(latest), 0);
    EXPECT_LT(Gap(latest, target), PositionTolerance(moved.distanceMm));

    // Lost: the next samples say so in the mode word and the status bytes.
    ASSERT_TRUE(control_.breakBeam()) << control_.lastError();
    ASSERT_TRUE(waitForRecord(recorder_.size(), [](const REALTIME_INFO& r) {
        return r.operationMode == 3 && r.laserPathError != 0 && r.laserDistanceError != 0;
    }, rt));
    ASSERT_TRUE(control_.restoreBeam()) << control_.lastError();
    ASSERT_TRUE(waitForRecord(recorder_.size(), [&](const REALTIME_INFO& r) {
        // Locked again; the distance error stays latched until an ADM reset.
        return r.operationMode == 2 && !r.laserPathError && Gap(r, target) < PositionTolerance(moved.distanceMm);
    }, rt));
}

}  // namespace
