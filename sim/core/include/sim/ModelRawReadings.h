#pragma once
// Raw readings made by the tracker model's own synthesis (TVNTracker/RawSynthesis.h) from the
// tracker's parameter file, so that the library's model turns the simulator's frames back into
// the simulated truth. Install the result as SimConfig::rawReadings.
#include <cstdint>
#include <filesystem>
#include <string>

#include "TVNSVII/TVNEnums.h"
#include "sim/TrackerSimulator.h"

namespace sim {

// The model family the library will choose for this controller (as its connection does with
// the default interface): 1 for the families it reads with the SV model, else 0.
TVNSVII::TRACKER_FAMILY ModelFamilyFor(int32_t deviceType, uint32_t serial);

// A filler using the parameter file `prmFile` (the serial's ".prm"); empty, with the reason in
// `error`, when the file cannot be read.
RawReadingFiller ModelRawReadings(const std::filesystem::path& prmFile, int32_t family, std::string* error);

}  // namespace sim
