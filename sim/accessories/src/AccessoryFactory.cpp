/*
 * Turns accessory options into an accessory attached to the simulator. The calibration file is put
 * in the folder first, the model's class is then built and loads from that folder, and an optional
 * attitude is set before HandAccessory::Install connects it. A failure in writing or loading
 * returns false before the simulator is touched. The file names and the switch that picks the
 * class cover the same models, so a new model needs an entry in both.
 */
#include "sim/accessories/AccessoryFactory.h"

#include <memory>
#include <system_error>

#include "PrmFileReader/NominalAccessoryFiles.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "sim/TrackerSimulator.h"
#include "sim/accessories/Kv3LineScanner.h"
#include "sim/accessories/Ql3Probe.h"
#include "sim/accessories/ScanningProbe.h"
#include "sim/accessories/StandInProbe.h"
#include "sim/accessories/TrackingSensor.h"

namespace sim::accessories {

namespace {

bool NexilFile(uint32_t model) { return model == TVNSVII::TVN_NEXIL || model == TVNSVII::TVN_PROBE_NX2; }

// A given probePrm takes the place of the generated file, whatever the model; without one, the
// file is written with nominal values by the writer that suits the model.
bool WriteFile(const AccessoryOptions& o, std::string* error) {
    const std::filesystem::path target = o.folder / CalibrationFileName(o.model, o.id);
    if (!o.probePrm.empty()) {
        std::error_code ec;
        // The given file may already be the target, and copying a file onto itself fails. If the
        // target is not there yet this test is false, and copy_file then sets ec afresh, so only
        // the copy decides the result.
        if (std::filesystem::equivalent(o.probePrm, target, ec)) return true;
        std::filesystem::copy_file(o.probePrm, target, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec && error) *error = "cannot copy " + o.probePrm.string() + " to " + target.string() + ": " + ec.message();
        return !ec;
    }
    if (o.model == TVNSVII::TVN_PROBE_QL3) return scanner::WriteProbeFile(o.folder, o.id, error);
    const int32_t code = o.model == TVNSVII::TVN_PNT ? prmfile::WriteNominalSensorFile(o.folder, o.id)
                                                     : prmfile::WriteNominalProbeFile(o.folder, o.id, NexilFile(o.model));
    if (code != 0 && error) *error = "cannot write " + target.string();
    return code == 0;
}

// The extra values follow the id in the constructor, as the scan rate does for Ql3Probe. A failed
// load gives null, with the reason left to load.
template <class Family, class... Extra>
std::shared_ptr<HandAccessory> Made(const AccessoryOptions& o, std::string* error, Extra... extra) {
    auto accessory = std::make_shared<Family>(o.id, extra...);
    if (!accessory->load(o.folder, error)) return nullptr;
    return accessory;
}

std::shared_ptr<HandAccessory> Make(const AccessoryOptions& o, std::string* error) {
    switch (o.model) {
    case TVNSVII::TVN_PROBE: return Made<OlderProbe>(o, error);
    case TVNSVII::TVN_PROBE_KV3: return Made<Kv3Probe>(o, error);
    case TVNSVII::TVN_NEXIL: return Made<NexilProbe>(o, error);
    case TVNSVII::TVN_PROBE_QL3: return Made<Ql3Probe>(o, error, o.scanRateHz);
    case TVNSVII::TVN_QUARL: return Made<Kv3LineScanner>(o, error);
    case TVNSVII::TVN_PROBE_NX2: return Made<Nx2Probe>(o, error);
    case TVNSVII::TVN_PNT: return Made<TrackingSensor>(o, error);
    default:
        if (error) *error = "no simulated accessory of model " + std::to_string(o.model);
        return nullptr;
    }
}

}  // namespace

// The id 1 is arbitrary: only whether the model has a file name counts.
bool IsSimulatedAccessory(uint32_t model) { return !CalibrationFileName(model, 1).empty(); }

uint32_t DefaultRateHz(uint32_t model) {
    return model == TVNSVII::TVN_PROBE_QL3 || model == TVNSVII::TVN_PROBE_NX2 ? ScanningProbe::kFrameRateHz : 1000;
}

std::string CalibrationFileName(uint32_t model, int32_t id) {
    switch (model) {
    case TVNSVII::TVN_PROBE: case TVNSVII::TVN_PROBE_KV3: case TVNSVII::TVN_PROBE_QL3: case TVNSVII::TVN_QUARL:
        return std::to_string(id) + "-Kelvane.prm";
    case TVNSVII::TVN_NEXIL: case TVNSVII::TVN_PROBE_NX2: return std::to_string(id) + "-Nexil.prm";
    case TVNSVII::TVN_PNT: return "Tg" + std::to_string(id) + ".prm";
    default: return {};
    }
}

bool InstallAccessory(TrackerSimulator& simulator, const AccessoryOptions& o, std::string* error) {
    if (!WriteFile(o, error)) return false;
    const std::shared_ptr<HandAccessory> accessory = Make(o, error);
    if (!accessory) return false;
    // Set before Install, so that the first sample the simulator takes already has this attitude.
    if (o.attitude) accessory->motion().setAttitude(*o.attitude);
    HandAccessory::Install(simulator, accessory);
    return true;
}

}  // namespace sim::accessories
