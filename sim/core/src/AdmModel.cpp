#include "sim/AdmModel.h"

namespace sim {

void AdmModel::step(bool locked, double beamMm, double dtMs) {
    if (!locked) {
        if (wasLocked_) countLost_ = true;  // the count stays at lastBeamMm_ + countErrorMm_
        wasLocked_ = false;
        radialMmPerS_ = 0.0;
        return;
    }
    if (!wasLocked_) {
        // Back on the beam: the reading resumes from where it stopped.
        if (everLocked_) countErrorMm_ += lastBeamMm_ - beamMm;
        radialMmPerS_ = 0.0;
    } else {
        radialMmPerS_ = dtMs > 0.0 ? (beamMm - lastBeamMm_) * 1000.0 / dtMs : 0.0;
    }
    wasLocked_ = everLocked_ = true;
    lastBeamMm_ = beamMm;
}

void AdmModel::setDistance(double distanceMm, double beamMm) {
    countErrorMm_ = distanceMm - beamMm;
    countLost_ = false;
}

}  // namespace sim
