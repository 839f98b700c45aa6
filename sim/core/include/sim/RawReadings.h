#pragma once
// Raw readings of the simulated tracker's frames.
//
// The layout is the tracker model's (TVNTracker/RawSynthesis.h): raw elevation and azimuth at
// bytes 12 and 16, the position sensor at 28..40, the level at 68, the ADM at 136..156, the
// interferometer minus the ADM reading at 64, the radial velocity at 60 and the status bits at
// 112. The nominal filler writes them for an ideal tracker (calibration zero,
// unit factors); a simulator that owns the tracker's parameter set installs the model's own
// synthesis instead (SimConfig::rawReadings), so the model turns the frames into the truth.
#include <cstdint>

#include "sim/SimState.h"
#include "TVNSVII/TckRtData.h"

namespace sim {

void FillNominalRawReadings(const TrackerTruth& truth, TCKRTDATA& frame);

// Status word bits at byte 112.
constexpr uint32_t kStatusPathClear = 0x1;
constexpr uint32_t kStatusHeadReady = 0x2;

}  // namespace sim
