/*
 * Simulates the tracker head, its beam and a movable reflector in time steps. Operations check
 * whether they are allowed and set a mode, targets or start times; the motion itself happens in
 * step(), which moves the reflector, then the head, and then works out the lock and the mode that
 * follows from it. truth() and fillState() report the result of the last step. Targets are encoder
 * angles while az_ and el_ are head directions, and the encoder offset converts between them.
 */
#include "TrackerPhysics.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;
constexpr double kSpiralMaxDeg = 10.0;  // the spiral's radius: it starts again from its centre there
constexpr double kSpiralMaxTurnsPerS = 2.0;

struct Vec3 {
    double x, y, z;
};

double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Unit vector with x at azimuth 0 and z up. It also holds for elevations beyond 90 degrees, where
// the head points backwards over the zenith.
Vec3 Direction(double azDeg, double elDeg) {
    const double a = azDeg * kDegToRad, e = elDeg * kDegToRad;
    return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}

Vec3 Position(const SphericalPoint& p) {
    const Vec3 d = Direction(p.azimuthDeg, p.elevationDeg);
    return {d.x * p.distanceMm, d.y * p.distanceMm, d.z * p.distanceMm};
}

// Returns the target itself once it is within one step, so slewToward can compare for equality.
// From 10 to 12 with a step of 0.5 gives 10.5.
double Approach(double from, double to, double maxStep) {
    const double d = to - from;
    if (std::fabs(d) <= maxStep) return to;
    return from + (d > 0 ? maxStep : -maxStep);
}

}  // namespace

void TrackerPhysics::setEncoderReading(double elevationDeg, double azimuthDeg) {
    // A reading that is not finite keeps the previous offset; it would otherwise spoil all later
    // targets.
    if (!std::isfinite(elevationDeg) || !std::isfinite(azimuthDeg)) return;
    encoderOffsetEl_ = elevationDeg - el_;
    encoderOffsetAz_ = azimuthDeg - az_;
}

void TrackerPhysics::holdPosition() {
    targetAz_ = encoderAz();
    targetEl_ = encoderEl();
}

// config_ is a reference, so the configuration must outlive this object.
TrackerPhysics::TrackerPhysics(const SimConfig& config) : config_(config), reflector_(config.homeNest) {
    // The head rests pointing at its home nest.
    az_ = targetAz_ = config.homeNest.azimuthDeg;
    el_ = targetEl_ = config.homeNest.elevationDeg;
}

bool TrackerPhysics::withinLimits(double el, double az) const {
    const HeadLimits& l = config_.limits;
    return az >= l.azimuthMinDeg && az <= l.azimuthMaxDeg && el >= l.elevationMinDeg && el <= l.elevationMaxDeg;
}

// Tells whether the reflector lies in range and on the detector. The outputs are written only when
// the answer is true, as fractions of the detector radius.
bool TrackerPhysics::beamOnReflector(double* psdX, double* psdY) const {
    const double range = reflector_.distanceMm;
    if (beamBroken_ || !powered_ || range < config_.minRangeMm || range > config_.maxRangeMm) return false;
    const Vec3 r = Position(reflector_);
    const Vec3 axis = Direction(az_, el_);
    // The reflector is behind the head; the sideways offset alone could not tell it from one in
    // front.
    if (Dot(r, axis) <= 0.0) return false;
    const double a = az_ * kDegToRad, e = el_ * kDegToRad;
    // Together with the axis, right and up form a perpendicular frame, so the two dot products are
    // offsets in mm. At 5000 mm, being 0.01 degrees off gives about 0.87 mm.
    const Vec3 right{-std::sin(a), std::cos(a), 0.0};
    const Vec3 up{-std::sin(e) * std::cos(a), -std::sin(e) * std::sin(a), std::cos(e)};
    const double x = Dot(r, right), y = Dot(r, up);
    if (std::hypot(x, y) > config_.detectorRadiusMm) return false;
    *psdX = x / config_.detectorRadiusMm;
    *psdY = y / config_.detectorRadiusMm;
    return true;
}

// Moves both axes independently, each by at most the head speed times dtS: 100 degrees per second
// and 1 ms allow 0.1 degrees. Since the aim is clamped first, a head resting at its limit counts
// as arrived.
void TrackerPhysics::slewToward(double el, double az, double dtS) {
    const double maxStep = config_.headSpeedDegPerS * dtS;
    el = std::clamp(el, config_.limits.elevationMinDeg, config_.limits.elevationMaxDeg);
    az = std::clamp(az, config_.limits.azimuthMinDeg, config_.limits.azimuthMaxDeg);
    el_ = Approach(el_, el, maxStep);
    az_ = Approach(az_, az, maxStep);
    moving_ = el_ != el || az_ != az;
}

// The reflector's direction as the head reaches it in the face it is in: beyond the zenith the
// elevation is mirrored and the azimuth turned by half a turn, to the nearer side.
SphericalPoint TrackerPhysics::reflectorInHeadFace() const {
    SphericalPoint aim = reflector_;
    if (el_ <= 90.0) return aim;
    aim.elevationDeg = 180.0 - reflector_.elevationDeg;
    aim.azimuthDeg = reflector_.azimuthDeg + 180.0;
    // For a reflector at azimuth 30 and a head at -140, the turned azimuth is 210 or -150; -150 is
    // 10 degrees away rather than 350, so it is taken.
    if (std::fabs(aim.azimuthDeg - 360.0 - az_) < std::fabs(aim.azimuthDeg - az_)) aim.azimuthDeg -= 360.0;
    return aim;
}

void TrackerPhysics::stepReflector(double dtMs) {
    (void)dtMs;
    if (!reflectorMoving_) return;
    // Fraction of the move that is done: 500 ms into 2000 ms gives 0.25. A duration of 0 arrives
    // at the next step. Angles and distance are interpolated separately, so the path is not a
    // straight line in space.
    const double f = reflectorMoveMs_ <= 0 ? 1.0 : std::min(1.0, (timeMs_ - reflectorMoveStartMs_) / reflectorMoveMs_);
    reflector_.azimuthDeg = reflectorFrom_.azimuthDeg + f * (reflectorTo_.azimuthDeg - reflectorFrom_.azimuthDeg);
    reflector_.elevationDeg = reflectorFrom_.elevationDeg + f * (reflectorTo_.elevationDeg - reflectorFrom_.elevationDeg);
    reflector_.distanceMm = reflectorFrom_.distanceMm + f * (reflectorTo_.distanceMm - reflectorFrom_.distanceMm);
    if (f >= 1.0) {
        reflector_ = reflectorTo_;  // exactly there, whatever the rounding on the way
        reflectorMoving_ = false;
    }
}

// Time advances first, so the reflector, triggers, index search and spiral work with the end of
// the period. The lock comes after the motion, because it depends on where both head and reflector
// ended up.
void TrackerPhysics::step(double dtMs) {
    timeMs_ += dtMs;
    const double dtS = dtMs / 1000.0;
    stepReflector(dtMs);
    if (triggersLeft_ > 0 && timeMs_ >= nextTriggerMs_) {
        pulseTrigger();
        --triggersLeft_;
        // Counted on from the due time, not from now, so the series doesn't drift. With a 10 ms
        // period and 4 ms steps, the pulses fall at 12, 20 and 32 ms. One step gives at most one
        // pulse.
        nextTriggerMs_ += triggerPeriodMs_;
    }

    if (mode_ == OpMode::IndexSearch && timeMs_ - indexStartMs_ >= config_.indexSearchMs) {
        indexed_ = true;
        mode_ = OpMode::Position;
        // The head stays where it is after the search instead of slewing to an older target.
        holdPosition();
    }

    switch (mode_) {
    case OpMode::Position:
    case OpMode::Tune:
    case OpMode::Preload:
        if (velocityMode_) {
            // The target runs one step ahead of the encoders and is clamped, so a constant
            // velocity ends at the limit.
            targetEl_ = std::clamp(encoderEl() + velEl_ * dtS, config_.limits.elevationMinDeg, config_.limits.elevationMaxDeg);
            targetAz_ = std::clamp(encoderAz() + velAz_ * dtS, config_.limits.azimuthMinDeg, config_.limits.azimuthMaxDeg);
        }
        // Converts the encoder target to a head direction: with an offset of 0.1, a target of 30
        // aims the head at 29.9.
        slewToward(targetEl_ - encoderOffsetEl_, targetAz_ - encoderOffsetAz_, dtS);
        break;
    case OpMode::Track:
    case OpMode::TrackLost:
        // This is still the lock of the previous step. Without it the head stays put and waits for
        // the reflector to return to the beam.
        if (locked_) {
            const SphericalPoint aim = reflectorInHeadFace();
            slewToward(aim.elevationDeg, aim.azimuthDeg, dtS);
            // Keeps the target with the head, so leaving track causes no jump.
            holdPosition();
        } else {
            moving_ = false;
        }
        break;
    case OpMode::TargetSearch: {
        // Wraps when the radius would reach its maximum, after 20 turns at a pitch of 0.5 degrees.
        // At 1 turn per second, 3.25 s gives a radius of 1.625 degrees at a quarter turn, which is
        // straight up. The pitch is above zero here, as startTargetSearch refuses others.
        const double turns = std::fmod((timeMs_ - searchStartMs_) / 1000.0 * searchTurnsPerS_,
                                       kSpiralMaxDeg / searchPitchDeg_);
        const double radius = searchPitchDeg_ * turns;
        const double angle = 2.0 * 3.14159265358979323846 * turns;
        slewToward(searchEl_ + radius * std::sin(angle), searchAz_ + radius * std::cos(angle), dtS);
        break;
    }
    case OpMode::Idle:
    case OpMode::IndexSearch:
        moving_ = false;
        break;
    }

    double x = 0.0, y = 0.0;
    locked_ = beamOnReflector(&x, &y) && mode_ != OpMode::Idle && mode_ != OpMode::IndexSearch;
    psdX_ = locked_ ? x : 0.0;
    psdY_ = locked_ ? y : 0.0;
    // One change of mode per step at most. A track fault blocks the way back from TrackLost but
    // does not end a track that is still locked.
    if (mode_ == OpMode::Track && !locked_) mode_ = OpMode::TrackLost;
    else if (mode_ == OpMode::TrackLost && locked_ && !trackFault_) mode_ = OpMode::Track;
    else if (mode_ == OpMode::TargetSearch && locked_) mode_ = OpMode::Track;
    adm_.step(locked_, reflector_.distanceMm, dtMs);
}

TrackerTruth TrackerPhysics::truth() const {
    TrackerTruth t = config_.weather;
    // Goes through 64 bits because converting a double too large for 32 bits directly is
    // undefined. The millisecond count wraps after about 49.7 days.
    t.timeMs = static_cast<uint32_t>(static_cast<uint64_t>(timeMs_) & 0xFFFFFFFFu);
    t.mode = mode_;
    t.powered = powered_;
    t.azimuthDeg = az_;
    t.elevationDeg = el_;
    // Applied to the copy, so az_ and el_ remain the true direction that fillState reports.
    TwoFaceReading(config_.twoFace, reflector_.distanceMm, t.elevationDeg, t.azimuthDeg);
    t.locked = locked_;
    t.distanceMm = locked_ ? reflector_.distanceMm : 0.0;
    // Without a lock these three keep the values that came with config_.weather, so readers have
    // to look at locked first.
    if (locked_) {
        t.admDistanceMm = reflector_.distanceMm + config_.adm.offsetMm;
        t.interferometerMm = reflector_.distanceMm + adm_.countErrorMm();
        t.radialVelocityMmPerS = adm_.radialVelocityMmPerS();
    }
    t.psdX = psdX_;
    t.psdY = psdY_;
    t.ttl = ttl_;
    return t;
}

void TrackerPhysics::fillState(SimState& s) const {
    s.powered = powered_;
    s.indexed = indexed_;
    s.mode = static_cast<uint32_t>(mode_);
    s.azimuthDeg = az_;
    s.elevationDeg = el_;
    s.targetAzimuthDeg = targetAz_;
    s.targetElevationDeg = targetEl_;
    s.moving = moving_;
    s.locked = locked_;
    s.beamBroken = beamBroken_;
    s.timeMs = static_cast<uint32_t>(static_cast<uint64_t>(timeMs_) & 0xFFFFFFFFu);
    s.reflector = reflector_;
    s.distanceMm = locked_ ? reflector_.distanceMm : 0.0;
    s.opticalSwitchMode = opticalSwitch_;
    s.ttlMode = ttl_;
    s.triggerCounter = trackerTriggers_;
    s.cameraMode = camera_;
}

bool TrackerPhysics::powerOn() {
    // Repeating the call while powered keeps the index and the mode.
    if (!powered_) {
        powered_ = true;
        indexed_ = false;
        mode_ = OpMode::Idle;
    }
    return true;
}

bool TrackerPhysics::powerOff() {
    powered_ = false;
    indexed_ = false;
    mode_ = OpMode::Idle;
    moving_ = false;
    velocityMode_ = false;
    camera_ = 0;
    return true;
}

bool TrackerPhysics::startIndexSearch() {
    if (!powered_) return false;
    // Clearing this makes ready() false, which refuses moves until step() completes the search.
    indexed_ = false;
    mode_ = OpMode::IndexSearch;
    indexStartMs_ = timeMs_;
    return true;
}

bool TrackerPhysics::switchTo(OpMode mode) {
    // Idle needs power but no index, unlike the other modes.
    if (mode == OpMode::Idle) {
        if (!powered_) return false;
        mode_ = OpMode::Idle;
        return true;
    }
    if (!ready()) return false;
    velocityMode_ = false;
    holdPosition();
    // A track request without a lock is still accepted: it starts in TrackLost, and step() changes
    // to Track once the beam locks and no fault is set.
    mode_ = mode == OpMode::Track ? (locked_ && !trackFault_ ? OpMode::Track : OpMode::TrackLost) : mode;
    return true;
}

bool TrackerPhysics::setCameraMode(int32_t mode) {
    // Mode 0 is accepted without power, so the camera can be switched off at any time.
    if (mode != 0 && !powered_) return false;
    camera_ = mode;
    return true;
}

bool TrackerPhysics::moveAbsolute(double el, double az) {
    if (!ready() || mode_ != OpMode::Position || !std::isfinite(el) || !std::isfinite(az) || !withinLimits(el, az))
        return false;
    velocityMode_ = false;
    targetEl_ = el;
    targetAz_ = az;
    // Set here already, so a state read before the next step shows the move.
    moving_ = targetEl_ != encoderEl() || targetAz_ != encoderAz();
    return true;
}

bool TrackerPhysics::moveRelative(double elStep, double azStep) {
    if (!ready() || mode_ != OpMode::Position) return false;
    // Steps from the target, not from the current position, so quick repeats add up: two steps of
    // 1 from a target of 10 end at 12 even if the head is still on its way.
    return moveAbsolute(targetEl_ + elStep, targetAz_ + azStep);
}

bool TrackerPhysics::setVelocity(double el, double az) {
    if (!ready() || mode_ != OpMode::Position || !std::isfinite(el) || !std::isfinite(az)) return false;
    velEl_ = std::clamp(el, -config_.headSpeedDegPerS, config_.headSpeedDegPerS);
    velAz_ = std::clamp(az, -config_.headSpeedDegPerS, config_.headSpeedDegPerS);
    velocityMode_ = velEl_ != 0.0 || velAz_ != 0.0;
    // Zero velocity is the stop command: the head holds where it is now.
    if (!velocityMode_) holdPosition();
    return true;
}

bool TrackerPhysics::setAdmDistance(float mm) {
    if (!locked_ || !std::isfinite(mm) || !(mm > 0.0f)) return false;
    adm_.setDistance(mm, reflector_.distanceMm);
    if (mode_ == OpMode::Track) {
        holdPosition();
        // Ends the track but not the lock, so the head no longer follows the reflector while
        // distances are still measured.
        mode_ = OpMode::Position;
    }
    return true;
}

bool TrackerPhysics::startTargetSearch(float pitchRad, float turnsPerS) {
    if (!ready() || !(pitchRad > 0.0f) || !(turnsPerS > 0.0f) || !std::isfinite(pitchRad) || !std::isfinite(turnsPerS))
        return false;
    // 0.01 rad is about 0.573 degrees per turn. The cap leaves room for at least one full turn in
    // the spiral.
    searchPitchDeg_ = std::min(double(pitchRad) * kRadToDeg, kSpiralMaxDeg);
    searchTurnsPerS_ = std::min(double(turnsPerS), kSpiralMaxTurnsPerS);
    mode_ = OpMode::TargetSearch;
    searchStartMs_ = timeMs_;
    // The centre is the head direction, not the encoder angle, as step() passes it to slewToward
    // without an offset.
    searchAz_ = az_;
    searchEl_ = el_;
    velocityMode_ = false;
    return true;
}

void TrackerPhysics::placeReflector(const SphericalPoint& p) {
    // Cancels a running move, which would otherwise overwrite the position at the next step.
    reflectorMoving_ = false;
    reflector_ = p;
}

void TrackerPhysics::moveReflector(const SphericalPoint& to, uint32_t durationMs) {
    // Starts from wherever the reflector is now, so a new move can replace a running one midway.
    reflectorFrom_ = reflector_;
    reflectorTo_ = to;
    reflectorMoveStartMs_ = timeMs_;
    reflectorMoveMs_ = durationMs;
    reflectorMoving_ = true;
}

void TrackerPhysics::pulseTrigger() {
    // Pulses count only while the trigger input is on; a series from startTriggers uses up its
    // pulses either way. The 16-bit counter goes from 65535 back to 0.
    if (ttl_) ++trackerTriggers_;
}

void TrackerPhysics::startTriggers(uint32_t count, uint32_t periodMs) {
    // Replaces a series still running. The first pulse is due one period from now, not at once.
    triggersLeft_ = count;
    triggerPeriodMs_ = periodMs;
    nextTriggerMs_ = timeMs_ + periodMs;
}

}  // namespace sim
