/*
 * Adds line scanning to the Kv3Probe frame: while scanning, each new non-zero trigger count
 * records one line in log_ with the poses of head and probe. The scene and scanner commands go to
 * the same log, the rest to Kv3Probe.
 */
#include "sim/accessories/Kv3LineScanner.h"

#include <sstream>

namespace sim::accessories {

void Kv3LineScanner::writeFields(const Reading& r, const TrackerTruth& truth, TCKRTDATA& frame) {
    // Must run first, since it fills in the trigger counter read below.
    Kv3Probe::writeFields(r, truth, frame);
    const uint16_t counter = frame.probeTriggerCounter;
    const bool line1 = (counter & 1u) != 0;
    if (r.scanMode == kScanning && counter != 0 && counter != lastTrigger_) {
        const scanner::Pose probe{r.rotation, TrackerPosition(r.reflector)};
        // The head's pose is the probe's after the fixed scanner-to-head one: rotation R * Rs,
        // place R * ts + b.
        scanner::Pose head{Multiply(r.rotation, scanner::ScannerToHeadRotation()), {}};
        const Vec3 s = Apply(r.rotation, scanner::ScannerToHeadTranslation());
        for (int i = 0; i < 3; ++i) head.b[size_t(i)] = s[size_t(i)] + probe.b[size_t(i)];
        log_.record(counter, line1, head, probe);
    }
    // Zeroed outside a scan, so the next scan's first trigger counts as new even at an unchanged
    // count.
    lastTrigger_ = r.scanMode == kScanning ? counter : 0;
    if (r.scanMode == kScanning) frame.gyro[3].speed[2] = line1 ? 1.0f : 0.0f;
}

std::string Kv3LineScanner::command(const std::string& line, const SimState& now) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "scene") return log_.sceneCommand(line);
    if (word == "scanner") return log_.scannerCommand(line);
    return Kv3Probe::command(line, now);
}

}  // namespace sim::accessories
