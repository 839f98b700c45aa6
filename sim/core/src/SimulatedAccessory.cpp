/*
 * Plays an accessory attached to the simulated tracker, either a probe or a plain sensor, which
 * differ in the frame bytes they fill. The model number gives a state through a table, and that
 * state decides whether it counts as a probe. For a probe, Install also registers scan operations,
 * whose handlers store the scan mode that fillSample later writes into the frame.
 */
#include "sim/SimulatedAccessory.h"

#include <cstring>

#include "TVNSVII/TVNSVIITypes.h"
#include "sim/TrackerSimulator.h"
#include "tck3/TckRtData.h"

namespace sim {

namespace {

constexpr uint16_t kSensorMeasuring = 2;
constexpr uint8_t kButtonReleased = 0x01;

struct ModelState {
    uint32_t model;
    int32_t state;
};

constexpr ModelState kModels[] = {
    {TVNSVII::TVN_PROBE, 2},     {TVNSVII::TVN_PROBE_KV3, 3}, {TVNSVII::TVN_PNT, 4},
    {TVNSVII::TVN_NEXIL, 5},     {TVNSVII::TVN_PROBE_QL3, 8}, {TVNSVII::TVN_PROBE_NX2, 9},
};

}  // namespace

int32_t SimulatedAccessory::StateOfModel(uint32_t model) {
    for (const ModelState& m : kModels)
        if (m.model == model) return m.state;
    // An unlisted model gets -1, which also keeps it from counting as a probe.
    return -1;
}

SimulatedAccessory::SimulatedAccessory(uint32_t model, int32_t id) : model_(model), id_(id), state_(StateOfModel(model)) {}

// TVN_PNT has a positive state in the table, so it must be excluded by name.
bool SimulatedAccessory::isProbe() const { return model_ != TVNSVII::TVN_PNT && state_ > 0; }

void SimulatedAccessory::fillSample(const TrackerTruth&, uint8_t* frame) {
    if (isProbe()) {
        frame[offsetof(TCKRTDATA, kv3Status)] = kEncoderIndexFound;
        // Or-ed in, so the other button bits of the frame survive.
        frame[offsetof(TCKRTDATA, kv3ButtonByte)] |= kButtonReleased;
        frame[offsetof(TCKRTDATA, probeScanState)] = scanMode_.load();
    } else {
        const uint16_t status = kSensorMeasuring;
        // Copied bytewise because the target is a plain byte pointer plus an offset.
        std::memcpy(frame + offsetof(TCKRTDATA, accessoryStatus), &status, sizeof status);
    }
}

void SimulatedAccessory::Install(TrackerSimulator& simulator, const std::shared_ptr<SimulatedAccessory>& accessory) {
    simulator.setAccessory(accessory);
    if (!accessory->isProbe()) return;
    // The handlers hold a weak pointer, so they don't keep the accessory alive; once it is gone
    // they answer 0 instead of 1.
    const std::weak_ptr<SimulatedAccessory> weak = accessory;
    auto setMode = [weak](uint8_t mode) {
        return [weak, mode](tck3::PayloadReader&, tck3::PayloadWriter&) -> int32_t {
            const auto held = weak.lock();
            if (!held) return 0;
            held->scanMode_.store(mode);
            return 1;
        };
    };
    simulator.setOperationHandler(tck3::Op::KVScanReady, setMode(kScanReady));
    simulator.setOperationHandler(tck3::Op::StartScan, setMode(kScanning));
    simulator.setOperationHandler(tck3::Op::StopScan, setMode(kScanStopped));
}

}  // namespace sim
