#pragma once
// The QL3 scanning probe (390): file "%d-Kelvane.prm", reports its yaw encoder, and carries the
// line scanner of ScannerHead.h.
//
// Scanning: KVScanReady sets scan mode 4; StartScan in mode 4 (or 5) is accepted and the mode
// turns 5 at the first sample with the TTL trigger on; StopScan ends it (the idle mode). In mode
// 5 with the TTL trigger on the probe fires a line trigger every 1/scan-rate s of simulator time:
// its trigger counter (frame u32 168) counts up, and the line flag (frame float 400) is 1 on odd
// counts (laser line 1) and 0 on even ones (line 2). 168 shows the tracker's probe triggers plus
// the line triggers fired so far, so it holds between scans; the tracker counts the same pulses
// (172), so that the two counts agree while the scan runs. Each trigger's scanner pose is kept (the last
// 4096) with the scene of that moment.
//
// Control channel, besides "probe ..." (HandAccessory.h): "scene ..." and "scanner ..."
// (ScannerTriggerLog.h).
#include <atomic>
#include <filesystem>
#include <string>

#include "sim/accessories/ScannerHead.h"
#include "sim/accessories/ScannerTriggerLog.h"
#include "sim/accessories/ScanningProbe.h"

namespace sim::accessories {

class Ql3Probe final : public ScanningProbe {
public:
    static constexpr uint32_t kDefaultScanRateHz = 100;

    explicit Ql3Probe(int32_t id, uint32_t scanRateHz = kDefaultScanRateHz);
    // The probe file's tables and its scanner mount ("Scale Factor2"). False with a reason.
    bool load(const std::filesystem::path& folder, std::string* error);
    std::string command(const std::string& line, const SimState& now) override;

protected:
    void writeFields(const Reading& reading, const TrackerTruth& truth, TCKRTDATA& frame) override;
    bool camerasTrigger() const override { return false; }
    void installOperations(TrackerSimulator& simulator, const std::weak_ptr<HandAccessory>& self) override;

private:
    const double periodMs_;
    scanner::Mount mount_;
    std::atomic<bool> startRequested_{false};
    // Sampling thread only.
    bool scanning_ = false;
    double lastMs_ = 0.0, sinceTriggerMs_ = 0.0;
    uint32_t lines_ = 0;  // line triggers fired so far
    ScannerTriggerLog log_;
};

}  // namespace sim::accessories
