#pragma once
// The whole simulated tracker controller on one address: its files (ControllerFiles.h) served
// over FTP, the UDP device-type responder, and the tracker simulator (kernel link and control
// channel). start() brings them up together; stop() and the destructor end them all.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "TVNSVII/TVNSVIITypes.h"
#include "sim/DeviceTypeResponder.h"
#include "sim/FtpServerProcess.h"
#include "sim/TrackerSimulator.h"

namespace sim {

// The controller's FTP password unless the user sets another.
inline constexpr const char* kDefaultFtpPassword = "mudlark";

class SimulatedController {
public:
    struct Options {
        std::string address = "127.0.0.1";
        std::filesystem::path folder;     // the controller's files; created and filled on start
        uint16_t ftpPort = 21;            // 0 = any free port (tests)
        std::string ftpUser = "root";
        std::string ftpPassword = kDefaultFtpPassword;
        uint32_t rateHz = 1000;
        uint32_t serial = 12345;
        uint32_t deviceType = 1;
        uint16_t deviceTypePort = kDeviceTypePort;  // 0 = any free port
        // Seed of the measurement noise (SimConfig::noiseSeed); unset: the default, on.
        std::optional<uint32_t> noiseSeed;
        // The accessory in the tracker's hand (sim/accessories/AccessoryFactory.h).
        uint32_t accessoryModel = TVNSVII::TVN_NO_ACCESSORY;
        int32_t accessoryId = 0;
        std::filesystem::path probePrm;                        // empty: the nominal file
        std::optional<std::array<double, 3>> probeAttitude;  // pitch, yaw, roll; empty: facing the beam
        uint32_t scanRateHz = 100;                           // QL3 line triggers a second while scanning
        // The level sensor's tilt and zero offset (SimConfig::level); unset: level, no offset.
        std::optional<LevelModel> level;
        // What the ADM reads beyond the beam length (AdmModel.h); 0 by default.
        double admOffsetMm = 0.0;
        // What the back-face readings add to the truth (TwoFaceModel.h); none by default.
        TwoFaceErrors twoFace;
    };

    SimulatedController() = default;
    ~SimulatedController();  // stops
    SimulatedController(const SimulatedController&) = delete;
    SimulatedController& operator=(const SimulatedController&) = delete;

    // Writes the folder, then starts FTP, the UDP responder and the simulator. False with a
    // reason when any part fails; whatever had started is stopped again.
    bool start(const Options& options, std::string* error);
    void stop();  // idempotent
    bool running() const { return simulator_ != nullptr; }

    const Options& options() const { return options_; }
    uint16_t ftpPort() const { return ftp_.port(); }   // the bound ports, after start
    uint16_t deviceTypePort() const { return responder_.port(); }
    uint16_t linkPort() const;
    uint16_t controlPort() const;
    bool ftpRunning() const { return ftp_.running(); }

    // The simulator, for tests that drive the world directly; only while running.
    TrackerSimulator& simulator() { return *simulator_; }
    FtpServerProcess& ftp() { return ftp_; }

private:
    Options options_;
    FtpServerProcess ftp_;
    DeviceTypeResponder responder_;
    std::unique_ptr<TrackerSimulator> simulator_;
};

}  // namespace sim
