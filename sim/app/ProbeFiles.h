#pragma once
// tracker-sim --accessory MODEL --accessory-id N --write-probe-files DIR: writes the nominal
// parameter files of that accessory into DIR (the library's parameter folder) and exits.
// tracker-sim --accessory 390 --accessory-id N --write-scanner-files DIR: the same for the
// simulated scanner head's files (sim/accessories/ScannerHead.h).
#include <string>
#include <vector>

namespace tracker_sim {

bool IsProbeFilesCommand(const std::vector<std::string>& args);
// 0 when written; otherwise 2 (bad command line) or 1 (a file could not be written), with the
// reason in `error`.
int WriteProbeFiles(const std::vector<std::string>& args, std::string* error);

}  // namespace tracker_sim
