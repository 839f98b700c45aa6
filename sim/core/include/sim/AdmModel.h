#pragma once
// The simulated tracker's distance meters: an absolute distance meter (ADM) and an
// interferometer that counts the beam length relative to where it was set.
//
// ADM reading   = beam length + offsetMm (+ its own noise, sigma noiseMm, per sample)
// Interferometer = beam length + count error. The count error is 0 at start (as if set on the
//   beam). While the beam is broken the interferometer cannot count: it keeps the reading it had
//   when the beam went and resumes from there when the beam returns, so a reflector that moved
//   meanwhile reads wrong until SetADMDistance sets the count from the distance it is given.
// Radial velocity = the rate of the beam length while locked (mm/s), 0 otherwise.
//
// In the frame (RawSynthesis.h): float 148 carries the ADM reading, float 64 the interferometer
// minus the ADM reading, float 60 the radial velocity.
#include <cstdint>

namespace sim {

struct AdmSettings {
    double offsetMm = 0.0;
    double noiseMm = 0.005;
};

class AdmModel {
public:
    // One sample: whether the beam is returned and its length then.
    void step(bool locked, double beamMm, double dtMs);
    // SetADMDistance with the beam locked at `beamMm`: the count restarts from `distanceMm`.
    void setDistance(double distanceMm, double beamMm);

    bool countLost() const { return countLost_; }
    double countErrorMm() const { return countErrorMm_; }
    double radialVelocityMmPerS() const { return radialMmPerS_; }

private:
    bool wasLocked_ = false;
    bool everLocked_ = false;
    bool countLost_ = false;
    double lastBeamMm_ = 0.0;
    double countErrorMm_ = 0.0;
    double radialMmPerS_ = 0.0;
};

}  // namespace sim
