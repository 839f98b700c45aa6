/*
 * Keeps the pose of a hand-held body over time: move and pivot start a timed path, steer places
 * the reflector along it and sampleRotation gives the attitude. Both work from the path's start
 * and the elapsed fraction, so no error builds up from step to step. Only steer advances nowMs_
 * and ends a path, and only sampleRotation updates the beam angles. Public methods take lock_,
 * while fraction and rotationAt expect it to be held.
 */
#include "sim/accessories/ProbeMotion.h"

#include <algorithm>
#include <cmath>

namespace sim::accessories {

namespace {

// The pose whose x axis runs along the beam (away from the tracker), z as near up as it goes.
Rotation FacingTracker(double azimuthDeg, double elevationDeg) {
    const Vec3 x = BeamDirection(azimuthDeg, elevationDeg);
    Vec3 z{-x[2] * x[0], -x[2] * x[1], 1.0 - x[2] * x[2]};  // up less its part along x
    const double n = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    // A beam straight up or down leaves no upward part for z, so the identity is used instead of
    // dividing by almost 0.
    if (n < 1e-9) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (double& v : z) v /= n;
    // y = z cross x makes the axes right-handed; they become the columns of the result.
    const Vec3 y{z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    return {x[0], y[0], z[0], x[1], y[1], z[1], x[2], y[2], z[2]};
}

Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// The azimuth of `p` placed within 180 degrees of `near`, so that the head turns the short way.
SphericalPoint Near(const Vec3& p, double near) {
    SphericalPoint s = SphericalOf(p);
    // With near = 350 and an azimuth of -5, round(355 / 360) is 1 and the result is 355.
    s.azimuthDeg += 360.0 * std::round((near - s.azimuthDeg) / 360.0);
    return s;
}

}  // namespace

ProbeMotion::ProbeMotion(Facing facing, const Vec3& stylusOffset) : facing_(facing), offset_(stylusOffset) {}

double ProbeMotion::fraction(double timeMs) const {
    // A path of zero length is complete at once, which also avoids a division by 0; times before
    // the start count as 0.
    return durationMs_ <= 0.0 ? 1.0 : std::clamp((timeMs - startMs_) / durationMs_, 0.0, 1.0);
}

Rotation ProbeMotion::rotationAt(double timeMs, bool endPath) {
    const double f = fraction(timeMs);
    Rotation r;
    switch (path_) {
    case Path::Move: {
        // Each angle runs linearly on its own: halfway from yaw 10 to yaw 30 is yaw 20.
        const auto mix = [f](double a, double b) { return a + f * (b - a); };
        r = RotationFromAngles({mix(fromAngles_.pitch, toAngles_.pitch), mix(fromAngles_.yaw, toAngles_.yaw),
                                mix(fromAngles_.roll, toAngles_.roll)});
        break;
    }
    // The turn multiplies from the left, so it is about the tracker's vertical and not the body's
    // own axis.
    case Path::Pivot: r = Multiply(TurnAboutVertical(pivotDegrees_ * f), pivotStart_); break;
    case Path::None:
        // Once an attitude is set, or a path has ended, it wins over facing the tracker.
        if (attitudeSet_) return fixed_;
        return facing_ == Facing::Tracker ? FacingTracker(beamAz_, beamEl_) : fixed_;
    }
    // Only the step that places the reflector ends a path, so that it puts it at the end.
    if (f >= 1.0 && endPath) {
        path_ = Path::None;
        fixed_ = r;
        attitudeSet_ = true;
    }
    return r;
}

void ProbeMotion::setAttitude(const Angles& a) {
    std::lock_guard<std::mutex> g(lock_);
    path_ = Path::None;
    fixed_ = RotationFromAngles(a);
    attitudeSet_ = true;
}

void ProbeMotion::move(const SphericalPoint& reflectorNow, const SphericalPoint& to, const Angles& a, uint32_t ms) {
    std::lock_guard<std::mutex> g(lock_);
    // Read before the path's fields are overwritten: a move given in the middle of another path
    // starts from the attitude reached so far, without a jump.
    fromAngles_ = AnglesFromRotation(rotationAt(nowMs_));
    toAngles_ = a;
    fromPos_ = TrackerPosition(reflectorNow);
    toPos_ = TrackerPosition(to);
    startMs_ = nowMs_;
    durationMs_ = ms;
    path_ = Path::Move;
}

void ProbeMotion::pivot(const Vec3& tip, double degrees, uint32_t ms) {
    std::lock_guard<std::mutex> g(lock_);
    // As in move, the current attitude must be taken while the old path is still in place.
    pivotStart_ = rotationAt(nowMs_);
    pivotTip_ = tip;
    pivotDegrees_ = degrees;
    startMs_ = nowMs_;
    durationMs_ = ms;
    path_ = Path::Pivot;
}

void ProbeMotion::setStylusOffset(const Vec3& offset) {
    std::lock_guard<std::mutex> g(lock_);
    offset_ = offset;
}

void ProbeMotion::setNoise(double deg, double mm) {
    std::lock_guard<std::mutex> g(lock_);
    noiseDeg_ = deg;
    noiseMm_ = mm;
    // Reseeding, and dropping the value the distribution may hold back, makes each noise command
    // start the same random sequence.
    random_.seed(kNoiseSeed);
    gauss_.reset();
}

Angles ProbeMotion::attitude() {
    std::lock_guard<std::mutex> g(lock_);
    return AnglesFromRotation(rotationAt(nowMs_));
}

Vec3 ProbeMotion::tip(const SphericalPoint& reflector) {
    std::lock_guard<std::mutex> g(lock_);
    const Rotation r = rotationAt(nowMs_);
    // The truth is the reflector without the hand's shake.
    return Add(Sub(TrackerPosition(reflector), jitter_), Apply(r, offset_));
}

bool ProbeMotion::steer(double timeMs, SphericalPoint& reflector) {
    std::lock_guard<std::mutex> g(lock_);
    nowMs_ = timeMs;
    const Path path = path_;
    // With no path and no shake there is nothing to change. The jitter_ test allows one more step
    // after the noise is set to 0, which takes the last shake off the reflector.
    if (path == Path::None && noiseMm_ <= 0.0 && jitter_ == Vec3{}) return false;
    // The last shake comes off before a new one is added; otherwise the shakes would sum up and
    // the reflector would drift.
    Vec3 at = Sub(TrackerPosition(reflector), jitter_);
    if (path == Path::Move) {
        const double f = fraction(timeMs);
        for (int i = 0; i < 3; ++i) at[i] = fromPos_[i] + f * (toPos_[i] - fromPos_[i]);
    } else if (path == Path::Pivot) {
        // The reflector is the tip less the turned stylus offset, so the tip stays at pivotTip_
        // while the body turns.
        at = Sub(pivotTip_, Apply(rotationAt(timeMs), offset_));
    }
    jitter_ = {};
    if (noiseMm_ > 0.0)
        for (double& v : jitter_) v = gauss_(random_) * noiseMm_;
    reflector = Near(Add(at, jitter_), reflector.azimuthDeg);
    rotationAt(timeMs, true);  // ends a finished path
    return true;
}

Rotation ProbeMotion::sampleRotation(double timeMs, double azimuthDeg, double elevationDeg) {
    std::lock_guard<std::mutex> g(lock_);
    // Stored before rotationAt, which needs them when the body faces the tracker; attitude() and
    // tip() reuse them until the next sample.
    beamAz_ = azimuthDeg;
    beamEl_ = elevationDeg;
    const Rotation r = rotationAt(timeMs);
    if (noiseDeg_ <= 0.0) return r;
    // The noise goes on a copy of the angles, so it does not build up and attitude() still gives
    // the undisturbed pose.
    Angles a = AnglesFromRotation(r);
    a.pitch += gauss_(random_) * noiseDeg_;
    a.yaw += gauss_(random_) * noiseDeg_;
    a.roll += gauss_(random_) * noiseDeg_;
    return RotationFromAngles(a);
}

}  // namespace sim::accessories
