#pragma once
// The accessory tracker-sim holds (--accessory MODEL --accessory-id N), one class per family:
//   330 OlderProbe, 331 Kv3Probe, 360 NexilProbe (StandInProbe.h), 390 Ql3Probe (Ql3Probe.h),
//   400 Nx2Probe (ScanningProbe.h), 340 TrackingSensor (TrackingSensor.h), 350 the line scanner
//   on a KV3 (Kv3LineScanner.h; it presents the KV3; --write-probe-files adds the scanner head's).
// At start its calibration file goes into the controller folder: "%d-Kelvane.prm" (330, 331,
// 390), "%d-Nexil.prm" (360, 400) or "Tg%d.prm" (340), the nominal one of the shared writer
// (PrmFileReader/NominalAccessoryFiles.h; for the QL3 with its scanner mount, ScannerHead.h) or a copy of a given file (--probe-prm FILE); the
// accessory's readings are made through that file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "sim/accessories/ProbeGeometry.h"

namespace sim {
class TrackerSimulator;
}

namespace sim::accessories {

struct AccessoryOptions {
    uint32_t model = 0;
    int32_t id = 0;
    std::filesystem::path folder;    // the controller folder
    std::filesystem::path probePrm;  // empty: the nominal file
    std::optional<Angles> attitude;  // empty: facing the beam
    uint32_t scanRateHz = 100;       // QL3: line triggers a second while it scans
};

// Whether tracker-sim simulates this model.
bool IsSimulatedAccessory(uint32_t model);
// The frame rate of a controller holding `model`: 100 for the QL3 and NX2 probes, whose
// attitude engine steps at 100 Hz; 1000 otherwise.
uint32_t DefaultRateHz(uint32_t model);
// The calibration file's name of `model` and `id` ("" for a model without one).
std::string CalibrationFileName(uint32_t model, int32_t id);

// Writes the file, builds the accessory and hands it to the simulator. False with a reason.
bool InstallAccessory(TrackerSimulator& simulator, const AccessoryOptions& options, std::string* error);

}  // namespace sim::accessories
