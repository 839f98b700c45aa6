#pragma once
// The simulated tracker controller: serves the kernel link (tck3/LinkProtocol.h) on
// address:linkPort and the control channel (ControlClient.h) on address:controlPort, and
// simulates the head, the modes, a reflector in the world, distances, sensors and triggers.
//
// Kernel operations with behaviour of their own: TckTgtSearch(pitch, rate) runs a spiral about
// the head's direction whose radius grows by `pitch` radians per turn at `rate` turns a second
// (up to 10 degrees, then again from the centre), locking a reflector that comes into the beam
// and searching on (mode 7) otherwise; SetADMDistance, accepted while locked, sets the
// interferometer's count from its distance (AdmModel.h) and leaves track for position mode until
// the next track request.
//
// Every public member is thread-safe. Several kernel clients may be connected; each gets its
// own replies, and samples once it has started transmission.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimState.h"
#include "sim/LevelModel.h"
#include "sim/AdmModel.h"
#include "sim/TwoFaceModel.h"
#include "tck3/LinkProtocol.h"

namespace sim {

class Accessory;

// Handles one kernel operation in place of the built-in behaviour: reads the request's
// arguments and writes the reply's outputs; answers the result (1 accepted, 0 refused) or
// a negative value for arguments it cannot use (the client then gets an error frame).
using OperationHandler = std::function<int32_t(tck3::PayloadReader& args, tck3::PayloadWriter& outputs)>;

// Fills the raw readings of one 440-byte frame from the truth of the sample.
using RawReadingFiller = std::function<void(const TrackerTruth& truth, uint8_t* frame)>;

struct SimConfig {
    std::string address = "127.0.0.1";
    uint32_t rateHz = 1000;                // samples per second, 1..50000
    uint32_t serial = 12345;
    int32_t deviceType = 1;
    uint16_t linkPort = tck3::kLinkPort;   // 0: any free port (benchmarks)
    uint16_t controlPort = kControlPort;   // 0: any free port; the control channel is optional
    bool controlChannel = true;

    // Where the reflector rests by default and the head points at start: the first home position
    // of the nominal tracker parameters.
    SphericalPoint homeNest{-30.0, -8.0, 158.75};
    HeadLimits limits;
    double headSpeedDegPerS = 180.0;       // slew speed of each axis
    double detectorRadiusMm = 6.0;         // off-axis offset at which the beam is still returned
    double minRangeMm = 100.0, maxRangeMm = 80000.0;
    uint32_t indexSearchMs = 300;          // duration of the encoder index search
    uint32_t firstFirmwareVersion = 7, secondFirmwareVersion = 12;
    uint16_t battery = 100, signal = 90;
    // The tracker's own weather sensors and level (only those fields are used); not the
    // library's defaults (20.0, 760.0), so that a measured environment can be told apart.
    TrackerTruth weather = [] {
        TrackerTruth t;
        t.airTemperature = 21.3f;
        t.airPressure = 755.2f;
        t.humidity = 45.0f;
        t.materialTemperature = 21.0f;
        return t;
    }();

    // Seeded Gaussian noise on the readings of every sample while the beam is locked: on the
    // head's azimuth and elevation (sigma angleNoiseDeg, about 1 arc second) and on the beam
    // length that the laser and ADM distances read (sigma distanceNoiseMm). The same seed
    // gives the same noise; 0 switches it off (tests that need exact values).
    static constexpr uint32_t kDefaultNoiseSeed = 1;
    uint32_t noiseSeed = kDefaultNoiseSeed;
    double angleNoiseDeg = 0.0003;
    double distanceNoiseMm = 0.005;
    // The level sensor: tilt, zero offset and noise (LevelModel.h); level by default.
    LevelModel level;
    // The ADM's offset and noise (AdmModel.h): no offset by default.
    AdmSettings adm;
    // What the back-face readings add to the truth (TwoFaceModel.h): none by default.
    TwoFaceErrors twoFace;

    RawReadingFiller rawReadings;          // empty: the default filler (RawReadings.h)
    std::function<void()> onStopFtp;       // "ftp stop" on the control channel
    // The files the controller serves, for `state` (none when empty).
    std::function<std::map<std::string, ServedFile>()> servedFiles;
    // Called on the sampling thread just before a sample is handed to the clients (benchmarks).
    std::function<void(uint32_t index)> onSampleProduced;
};

class TrackerSimulator {
public:
    explicit TrackerSimulator(SimConfig config);
    ~TrackerSimulator();  // stops
    TrackerSimulator(const TrackerSimulator&) = delete;
    TrackerSimulator& operator=(const TrackerSimulator&) = delete;

    // Binds the ports and starts the threads; false with a reason when a port cannot be bound.
    bool start(std::string* error);
    // Closes every connection and joins the threads. Idempotent.
    void stop();
    bool running() const;

    uint16_t linkPort() const;     // the bound ports (meaningful after start)
    uint16_t controlPort() const;
    const SimConfig& config() const { return config_; }

    // World and faults (the control channel calls these too).
    void placeReflector(const SphericalPoint& where);
    void moveReflector(const SphericalPoint& to, uint32_t durationMs);  // straight, in spherical steps
    void reflectorToHome();
    void setBeamBroken(bool broken);
    void setTrackFault(bool on);        // the tracker does not return to track while on
    void refuseOperation(tck3::Op op, uint32_t times);  // answer 0 to its next `times` requests
    void setLinkStalled(bool stalled);  // stop sending anything (replies, samples, heartbeats)
    void dropLinks();                   // close every kernel connection now
    void sendGarbage(size_t bytes);     // a burst of bytes that are no frame on every connection
    void pulseTrigger();                // one external trigger pulse on the tracker's input
    // `count` pulses, one every `periodMs` (they count while the TTL trigger is on).
    void startTriggers(uint32_t count, uint32_t periodMs);
    void setNoiseSeed(uint32_t seed);   // restarts the noise from `seed`; 0 = off
    void setLevel(const LevelModel& level);  // tilt and zero offset (its noise sigma stays)
    void setAdmOffset(double mm);       // what the ADM reads beyond the beam length
    void setTwoFaceErrors(const TwoFaceErrors& errors);
    void stopFtp();                     // runs config.onStopFtp
    // What RetriveXbeeBuffer hands out (ControllerServiceModel.h); false when too long.
    bool setWirelessBuffer(const std::vector<uint8_t>& bytes);

    SimState state() const;
    std::vector<std::string> operationLog() const;  // "<op name> <result>" per request; the QL3 LED and laser settings add their value
    void clearOperationLog();

    // Extension points for accessories and controller-side captures. The built-in capture
    // manager (CaptureManager.h) serves the Sim* operations through operation handlers.
    void setAccessory(std::shared_ptr<Accessory> accessory);
    void setOperationHandler(tck3::Op op, OperationHandler handler);
    // A control-channel line for the accessory in the tracker's hand (Accessory::command).
    std::string accessoryCommand(const std::string& line);

    class Impl;

private:
    SimConfig config_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
