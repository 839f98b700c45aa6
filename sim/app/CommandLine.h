#pragma once
// The command line of tracker-sim.
#include <optional>
#include <string>
#include <vector>

#include "sim/SimulatedController.h"

namespace tracker_sim {

extern const char* const kUsage;

// The controller options, or nullopt with the reason in `error` (unknown or repeated option,
// missing or malformed value, missing --address or --folder). `note`: a line for the log
// about a choice made for the user (the frame rate of a scanning probe), or empty.
std::optional<sim::SimulatedController::Options> ParseCommandLine(const std::vector<std::string>& args,
                                                                  std::string* error, std::string* note = nullptr);

}  // namespace tracker_sim
