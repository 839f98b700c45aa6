#pragma once
// The simulated tracker's mechanics and optics: power, index search, modes, a head that slews
// at finite speed within its limits, a reflector in the world that the beam locks on and
// follows, and the trigger input. Not thread-safe: the simulator serialises access.
#include <cstdint>

#include "sim/AdmModel.h"
#include "sim/TwoFaceModel.h"
#include "sim/SimState.h"
#include "sim/TrackerSimulator.h"

namespace sim {

class TrackerPhysics {
public:
    explicit TrackerPhysics(const SimConfig& config);

    // Advances the world by one sample period.
    void step(double dtMs);
    // The raw encoder angles the last frame reported for the current head direction. Move
    // targets are encoder angles (what the library commands and compares): the servo aims the
    // head so that the encoders read the target, whatever the calibration between them.
    void setEncoderReading(double elevationDeg, double azimuthDeg);
    // The readings of this sample: the head angles as its face reads them (TwoFaceModel.h).
    TrackerTruth truth() const;
    void fillState(SimState& s) const;

    // Kernel operations: true when accepted.
    bool powerOn();
    bool powerOff();
    bool startIndexSearch();
    bool switchTo(OpMode mode);  // Idle, Position, Track, Tune, Preload
    bool setCameraMode(int32_t mode);
    bool moveAbsolute(double elevationDeg, double azimuthDeg);
    bool moveRelative(double elevationStep, double azimuthStep);
    bool setVelocity(double elevationDegPerS, double azimuthDegPerS);
    // Accepted while locked; the tracker then settles out of track (position mode, the head
    // held) until the next track request.
    bool setAdmDistance(float mm);
    // A spiral about the current direction: its radius grows by `pitchRad` per turn at
    // `turnsPerS` turns a second, up to 10 degrees, then it starts again from the centre. A
    // reflector that comes into the beam is locked (track); else the search goes on (mode 7).
    bool startTargetSearch(float pitchRad, float turnsPerS);
    void setOpticalSwitch(uint32_t mode) { opticalSwitch_ = mode; }
    void setTtl(bool on) { ttl_ = on; }
    bool ttl() const { return ttl_; }
    void probeTrigger() { ++probeTriggers_; }
    void setDiagnostic(bool on) { diagnostic_ = on; }
    bool diagnostic() const { return diagnostic_; }

    // World.
    void placeReflector(const SphericalPoint& p);
    void moveReflector(const SphericalPoint& to, uint32_t durationMs);
    void setBeamBroken(bool broken) { beamBroken_ = broken; }
    // A fault that keeps the tracker out of track: a track request leaves it in mode 3.
    void setTrackFault(bool on) { trackFault_ = on; }
    void pulseTrigger();
    // `count` pulses on the trigger input, one every `periodMs` from now (0 pulses: stops).
    void startTriggers(uint32_t count, uint32_t periodMs);

    bool servoPowerOff() const { return !powered_; }
    uint32_t mode() const { return static_cast<uint32_t>(mode_); }
    uint16_t trackerTriggers() const { return trackerTriggers_; }
    uint32_t probeTriggers() const { return probeTriggers_; }
    double timeMs() const { return timeMs_; }

private:
    bool ready() const { return powered_ && indexed_; }
    bool withinLimits(double el, double az) const;
    bool beamOnReflector(double* psdX, double* psdY) const;
    void slewToward(double el, double az, double dtS);
    void holdPosition();  // target := where the encoders are
    double encoderEl() const { return el_ + encoderOffsetEl_; }
    double encoderAz() const { return az_ + encoderOffsetAz_; }
    void stepReflector(double dtMs);
    SphericalPoint reflectorInHeadFace() const;

    const SimConfig& config_;
    double timeMs_ = 0.0;
    bool powered_ = false;
    bool indexed_ = false;
    OpMode mode_ = OpMode::Idle;
    double indexStartMs_ = 0.0;
    double az_ = 0.0, el_ = 0.0;
    double targetAz_ = 0.0, targetEl_ = 0.0;  // encoder angles
    double encoderOffsetAz_ = 0.0, encoderOffsetEl_ = 0.0;  // encoder minus head direction
    double velAz_ = 0.0, velEl_ = 0.0;
    bool velocityMode_ = false;
    bool moving_ = false;
    // spiral target search
    double searchStartMs_ = 0.0, searchAz_ = 0.0, searchEl_ = 0.0;
    double searchPitchDeg_ = 0.5, searchTurnsPerS_ = 1.0;
    // reflector
    SphericalPoint reflector_;
    SphericalPoint reflectorFrom_, reflectorTo_;
    double reflectorMoveStartMs_ = 0.0, reflectorMoveMs_ = 0.0;
    bool reflectorMoving_ = false;
    bool beamBroken_ = false;
    bool trackFault_ = false;
    bool locked_ = false;
    double psdX_ = 0.0, psdY_ = 0.0;
    AdmModel adm_;
    // settings and counters
    uint32_t opticalSwitch_ = 1;
    int32_t camera_ = 0;
    bool ttl_ = false;
    bool diagnostic_ = false;
    uint16_t trackerTriggers_ = 0;
    uint32_t probeTriggers_ = 0;
    uint32_t triggersLeft_ = 0;
    double triggerPeriodMs_ = 0.0, nextTriggerMs_ = 0.0;
};

}  // namespace sim
