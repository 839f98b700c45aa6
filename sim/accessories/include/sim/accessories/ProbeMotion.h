#pragma once
// The 6-DOF truth of a hand-held accessory: its rotation R (probe to tracker frame,
// ProbeGeometry.h) and its reference point, the reflector, which the simulator's world holds.
// Commands come from the control channel, samples from the sampling thread: every member is
// thread-safe.
//
// Until an attitude is given the accessory faces the beam: for the probes whose maths read
// their camera as the attitude itself (the older probes, KV3, Nexil, the tracking sensor)
// that is R = identity, the attitude whose camera sees the beam in the image centre; for the
// scanning probes (QL3, NX2) it is the pose whose x axis runs along the beam (the camera looks
// back at the tracker along -x, 2-D angles 0, 0) with the z axis up, following the beam.
//
// Paths: a move runs the reflector on a straight line (tracker frame) to its end and the
// attitude angles linearly to theirs; a pivot holds the tip at a point and turns the probe
// about the vertical through it. Noise (off by default, seeded) shakes the attitude that
// the readings show by `deg` and the reflector by `mm` (sigma, per sample); the truth in the
// state reply stays the noise-free pose.
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>

#include "sim/SimState.h"
#include "sim/accessories/ProbeGeometry.h"

namespace sim::accessories {

class ProbeMotion {
public:
    enum class Facing { CameraCentre, Tracker };
    static constexpr uint32_t kNoiseSeed = 1;

    ProbeMotion(Facing facing, const Vec3& stylusOffset);

    // Control thread.
    void setAttitude(const Angles& a);
    void move(const SphericalPoint& reflectorNow, const SphericalPoint& to, const Angles& a, uint32_t ms);
    void pivot(const Vec3& tip, double degrees, uint32_t ms);
    void setStylusOffset(const Vec3& offset);
    void setNoise(double deg, double mm);
    // The truth now: angles and the tip for a reflector at `reflector` (a finished path ends).
    Angles attitude();
    Vec3 tip(const SphericalPoint& reflector);

    // Sampling thread. Before the step: moves the reflector along a path (or shakes it).
    bool steer(double timeMs, SphericalPoint& reflector);
    // The rotation the readings of the sample at `timeMs` show, the beam along the head's
    // azimuth and elevation (noise included).
    Rotation sampleRotation(double timeMs, double azimuthDeg, double elevationDeg);

private:
    enum class Path { None, Move, Pivot };
    Rotation rotationAt(double timeMs, bool endPath = false);  // with the lock held
    double fraction(double timeMs) const;

    mutable std::mutex lock_;
    const Facing facing_;
    Vec3 offset_;
    double nowMs_ = 0.0;
    double beamAz_ = 0.0, beamEl_ = 0.0;
    bool attitudeSet_ = false;
    Rotation fixed_{1, 0, 0, 0, 1, 0, 0, 0, 1};
    Path path_ = Path::None;
    double startMs_ = 0.0, durationMs_ = 0.0;
    Angles fromAngles_, toAngles_;
    Vec3 fromPos_{}, toPos_{}, pivotTip_{};
    Rotation pivotStart_{};
    double pivotDegrees_ = 0.0;
    double noiseDeg_ = 0.0, noiseMm_ = 0.0;
    Vec3 jitter_{};
    std::mt19937 random_{kNoiseSeed};
    std::normal_distribution<double> gauss_{0.0, 1.0};
};

}  // namespace sim::accessories
