#pragma once
// Plain records of the simulated tracker, shared by the simulator, its control channel and
// its clients.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/ControllerServiceState.h"

namespace sim {

constexpr uint16_t kControlPort = 40978;

// Operation modes as the controller reports them in frame word 8.
enum class OpMode : uint32_t {
    Idle = 0,        // powered off, not indexed, or idle on request
    Position = 1,
    Track = 2,
    TrackLost = 3,   // track requested, no reflector in the beam
    Tune = 4,
    Preload = 5,
    IndexSearch = 6, // encoder index search under way
    TargetSearch = 7,
};

// A direction and range seen from the tracker: degrees and millimetres.
struct SphericalPoint {
    double azimuthDeg = 0.0;
    double elevationDeg = 0.0;
    double distanceMm = 0.0;
};

// Elevation runs from the horizon (0) through the zenith (90) onto the back face (above 90).
// The elevation range reaches 55 degrees below the horizon in both faces (-55 and 235).
struct HeadLimits {
    double azimuthMinDeg = -270.0;
    double azimuthMaxDeg = 270.0;
    double elevationMinDeg = -60.0;
    double elevationMaxDeg = 240.0;
};

// What the simulated tracker really does in one sample: the truth the raw readings encode.
struct TrackerTruth {
    uint32_t index = 0;         // sample counter
    uint32_t timeMs = 0;        // controller time stamp
    OpMode mode = OpMode::Idle;
    bool powered = false;
    double azimuthDeg = 0.0;    // head direction
    double elevationDeg = 0.0;
    bool locked = false;        // the reflector returns the beam
    double distanceMm = 0.0;    // beam length to the reflector while locked, else 0
    double psdX = 0.0;          // offset of the reflector from the beam axis while locked,
    double psdY = 0.0;          // normalised by the detector radius (-1..1)
    // The distance meters while locked (AdmModel.h), else 0.
    double admDistanceMm = 0.0, interferometerMm = 0.0, radialVelocityMmPerS = 0.0;
    double levelXDeg = 0.0;     // tracker level sensors, in arcseconds (LevelModel.h)
    double levelYDeg = 0.0;
    float airTemperature = 20.0f, airPressure = 760.0f, humidity = 50.0f, materialTemperature = 20.0f;
    bool ttl = false;           // the TTL trigger output is on
};

// A snapshot for tests and the demo; one line "key=value ..." on the control channel.
struct SimState {
    bool powered = false;
    bool indexed = false;
    uint32_t mode = 0;
    double azimuthDeg = 0.0, elevationDeg = 0.0;
    double targetAzimuthDeg = 0.0, targetElevationDeg = 0.0;
    bool moving = false;
    bool locked = false;
    bool beamBroken = false;
    SphericalPoint reflector;
    double distanceMm = 0.0;
    uint32_t opticalSwitchMode = 1;
    bool ttlMode = false;
    uint32_t triggerCounter = 0;
    int32_t cameraMode = 0;
    bool linkStalled = false;
    uint32_t clients = 0;
    uint32_t transmitting = 0;  // clients with real-time transmission on
    uint64_t samples = 0;       // samples produced since start
    uint32_t rateHz = 0;
    uint32_t serial = 0;
    uint32_t timeMs = 0;        // the controller's time stamp of the last sample
    // With an accessory in the tracker's hand (absent without): the probe's pitch, yaw, roll
    // (degrees) and stylus tip (mm, tracker frame); the tracking sensor's head azimuth and
    // elevation (degrees).
    std::optional<std::array<double, 3>> probeAttitude, probeTip;
    std::optional<std::array<double, 2>> sensorHead;
    ControllerServiceState service;  // maintenance settings and served files
};

std::string FormatState(const SimState& s);
std::optional<SimState> ParseState(const std::string& line);

}  // namespace sim
