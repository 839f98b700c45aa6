#pragma once
// tracker-sim --accessory MODEL --accessory-id N --write-probe-files DIR: writes the nominal
// parameter files of that accessory into DIR (the library's parameter folder) and exits.
#include <string>
#include <vector>

namespace tracker_sim {

bool IsProbeFilesCommand(const std::vector<std::string>& args);
// 0 when written; otherwise 2 (bad command line) or 1 (a file could not be written), with the
// reason in `error`.
int WriteProbeFiles(const std::vector<std::string>& args, std::string* error);

}  // namespace tracker_sim
