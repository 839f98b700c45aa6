#pragma once
// The line scanner on a KV3 probe (--accessory 350). The tracker sees the KV3 (state 3, model
// 331): the application selects the scanner with setModel(350). Its files are the KV3's
// "%d-Kelvane.prm" and the scanner head's map, camera and "%d-Quarl.txt" (ScannerHead.h).
//
// The scanner head of ScannerHead.h sits on the probe by its scanner-to-probe transform
// (ScannerToHeadRotation/Translation): scanner pose a = R S, b = R s + reflector, with (R,
// reflector) the probe's pose and (S, s) that transform. While the KV3 scans (scan mode 5),
// each of its triggers (frame word 168) is a line trigger: odd counters laser line 1, even
// ones line 2 (frame float 400 is 1 on line 1, else 0). Control: "scene ...", "scanner ..."
// (ScannerTriggerLog.h) and the KV3's "probe ...".
#include <string>

#include "sim/accessories/ScannerTriggerLog.h"
#include "sim/accessories/StandInProbe.h"

namespace sim::accessories {

class Kv3LineScanner final : public Kv3Probe {
public:
    using Kv3Probe::Kv3Probe;
    std::string command(const std::string& line, const SimState& now) override;

protected:
    void writeFields(const Reading& reading, const TrackerTruth& truth, TCKRTDATA& frame) override;

private:
    ScannerTriggerLog log_;
    uint16_t lastTrigger_ = 0;  // sampling thread only
};

}  // namespace sim::accessories
