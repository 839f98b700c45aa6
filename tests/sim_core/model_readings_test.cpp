// The simulator's frames made with the tracker model's synthesis from a nominal parameter file.
#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <unistd.h>

#include "TVNTracker/RawSynthesis.h"
#include "sim/ModelRawReadings.h"
#include "sim/RawReadings.h"
#include "sim/TrackerSimulator.h"
#include "tck3/SixdTracker.h"

TEST(ModelRawReadings, FillsFramesFromTheParameterFile) {
    const auto folder = std::filesystem::temp_directory_path() / ("sim_model_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder, 15001), 0);
    std::string error;
    auto fill = sim::ModelRawReadings(folder / "15001.prm", sim::ModelFamilyFor(1, 15001), &error);
    ASSERT_TRUE(fill) << error;

    sim::TrackerTruth t;
    t.azimuthDeg = 30.0;
    t.elevationDeg = 10.0;
    t.locked = true;
    t.distanceMm = 2500.0;
    t.mode = sim::OpMode::Track;
    TCKRTDATA frame;
    fill(t, reinterpret_cast<uint8_t*>(&frame));
    EXPECT_NEAR(frame.rawAzimuth, 30.0, 1.0);  // nominal calibration: close to the truth
    EXPECT_NEAR(frame.rawElevation, 10.0, 1.0);
    EXPECT_GT(frame.photoSensor[0], 0.0f);

    EXPECT_FALSE(sim::ModelRawReadings(folder / "missing.prm", 0, &error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(folder);
}

TEST(ModelRawReadings, FamilyFollowsDeviceTypeAndSerial) {
    EXPECT_EQ(sim::ModelFamilyFor(1, 1500), 1);
    EXPECT_EQ(sim::ModelFamilyFor(1, 15001), 0);
    EXPECT_EQ(sim::ModelFamilyFor(20, 1500), 0);
    EXPECT_EQ(sim::ModelFamilyFor(70, 1), 1);
    EXPECT_EQ(sim::ModelFamilyFor(111, 1), 0);
    EXPECT_EQ(sim::ModelFamilyFor(55, 1), 1);
}

// A simulator with the model's readings on a nominal parameter file, and a kernel link to it
// that has finished the index search (position mode, the head at the home nest).
class ModelSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_);
        ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder_, 15002), 0);
        sim::SimConfig config;
        config.noiseSeed = 0;  // exact readings
        config.address = "127.0.0.62";
        config.controlChannel = false;
        config.serial = 15002;
        std::string error;
        config.rawReadings = sim::ModelRawReadings(folder_ / "15002.prm", 0, &error);
        ASSERT_TRUE(config.rawReadings) << error;
        simulator_ = std::make_unique<sim::TrackerSimulator>(config);
        ASSERT_TRUE(simulator_->start(&error)) << error;

        unsigned char ip[5] = {127, 0, 0, 62, 0};
        ASSERT_EQ(kernel_.OpenLink(ip), 1);
        ASSERT_EQ(kernel_.PowerOn(), 1);
        ASSERT_EQ(kernel_.StartRTDataTransmission(), 1);
        ASSERT_EQ(kernel_.StartIndexSearch(), 1);
        ASSERT_TRUE(waitFor([](const TCKRTDATA& s) { return s.operationMode == 1; }));
    }
    void TearDown() override {
        kernel_.Close_ComPort();
        if (simulator_) simulator_->stop();
        std::filesystem::remove_all(folder_);
    }

    // Reads frames into frame_ until one satisfies `pred`.
    template <class Pred>
    bool waitFor(Pred pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            while (kernel_.RetrieveRTData(&frame_))
                if (pred(frame_)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    const std::filesystem::path folder_ =
        std::filesystem::temp_directory_path() / ("sim_servo_" + std::to_string(::getpid()));
    std::unique_ptr<sim::TrackerSimulator> simulator_;
    S_SIXDTRACKER kernel_;
    TCKRTDATA frame_;
};

// With the model's readings the servo still brings the encoders to the commanded angles.
TEST_F(ModelSimulator, EncodersReachTheCommandedAngles) {
    const TVNSVII::F_VECTOR4 target{{12.0f, 40.0f, 0.0f, 0.0f}};
    ASSERT_EQ(kernel_.MoveAbsolute(&target), 1);
    EXPECT_TRUE(waitFor([](const TCKRTDATA& s) {
        return std::fabs(s.rawElevation - 12.0f) < 1e-3f && std::fabs(s.rawAzimuth - 40.0f) < 1e-3f;
    })) << frame_.rawElevation << " " << frame_.rawAzimuth;
}

// The model corrects the angles only while tracking; the encoders themselves never jump when the
// tracker leaves tracking, or a move relative to the last reading would miss its target.
TEST_F(ModelSimulator, EncodersHoldWhenTrackingEnds) {
    ASSERT_EQ(kernel_.SwitchToTrack(), 1);
    ASSERT_TRUE(waitFor([](const TCKRTDATA& s) { return s.operationMode == 2; }));
    ASSERT_EQ(kernel_.SwitchToPosition(), 1);
    TCKRTDATA tracking = frame_;  // the last tracking frame
    int positionFrames = 0;
    ASSERT_TRUE(waitFor([&](const TCKRTDATA& s) {
        if (s.operationMode == 2) {
            tracking = s;
            return false;
        }
        EXPECT_NEAR(s.rawElevation, tracking.rawElevation, 1e-5) << "position frame " << positionFrames;
        EXPECT_NEAR(s.rawAzimuth, tracking.rawAzimuth, 1e-5) << "position frame " << positionFrames;
        return ++positionFrames == 50;
    }));
}
