#pragma once
// A bare accessory for tests of the kernel link: a hand-held probe or a tracking sensor, told
// apart by its accessory model, with its answers and status bytes but no pose. tracker-sim
// holds the accessory families of sim/accessories (AccessoryFactory.h) instead.
//
//   model  accessory                       accessory state
//   330    hand-held probe                 2
//   331    its third generation            3
//   340    tracking sensor                 4
//   360    Nexil probe                     5
//   390    scanning probe                  8
//   400    NX2 probe                       9
// (320, no accessory, is no accessory at all: state 0 without one. 350, a line scanner on a
// probe, is not simulated.)
//
// A probe keeps a scan mode that KVScanReady, StartScan and StopScan set (4 ready, 5 scanning,
// 1 stopped; 1 at start) and reports it in frame byte 205, its encoder status 0x11 (index
// found on both encoders) in frame byte 200, and its button released (bit 0 of byte 204 set).
// A tracking sensor reports "measuring" (2) in the accessory status word (frame 116).
#include <atomic>
#include <cstdint>
#include <memory>

#include "sim/Accessory.h"

namespace sim {

class TrackerSimulator;

class SimulatedAccessory final : public Accessory {
public:
    static constexpr uint8_t kScanReady = 4, kScanning = 5, kScanStopped = 1;
    static constexpr uint8_t kEncoderIndexFound = 0x11;

    // The state of a model that tracker-sim can simulate, or -1 for any other model.
    static int32_t StateOfModel(uint32_t model);

    SimulatedAccessory(uint32_t model, int32_t id);

    int32_t accessoryState() const override { return state_; }
    uint32_t accessoryModel() const override { return model_; }
    int32_t accessoryId() const override { return id_; }
    void fillSample(const TrackerTruth& truth, uint8_t* frame) override;

    bool isProbe() const;
    uint8_t scanMode() const { return scanMode_.load(); }

    // Hands the accessory to the simulator together with the operations it answers.
    static void Install(TrackerSimulator& simulator, const std::shared_ptr<SimulatedAccessory>& accessory);

private:
    uint32_t model_;
    int32_t id_;
    int32_t state_;
    std::atomic<uint8_t> scanMode_{kScanStopped};
};

}  // namespace sim
