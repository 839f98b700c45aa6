/*
 * Simulates a hand-held line scanner that fires laser lines at a fixed rate while a scan runs. The
 * start operation only leaves a request. writeFields, run for each reading, begins the scan once
 * the mode is ready, the TTL truth is on and the request stands. It then turns the time between
 * readings into line triggers and records each with its pose in log_, which the scene and scanner
 * commands query.
 */
#include "sim/accessories/Ql3Probe.h"

#include <sstream>

#include "PrmFileReader/ProbePrmReader.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "sim/TrackerSimulator.h"

namespace sim::accessories {

// A rate of 0 falls back to the default, so the division stays finite. A rate of 100 Hz gives a
// period of 10 ms.
Ql3Probe::Ql3Probe(int32_t id, uint32_t scanRateHz)
    : ScanningProbe({TVNSVII::TVN_PROBE_QL3, 8, ProbeMotion::Facing::Tracker, kScanStopped}, id, false, true),
      periodMs_(1000.0 / double(scanRateHz ? scanRateHz : kDefaultScanRateHz)) {}

// The base load keeps no scale factors from the probe file, so the file is read a second time here
// to get the scanner's mount.
bool Ql3Probe::load(const std::filesystem::path& folder, std::string* error) {
    if (!ScanningProbe::load(folder, error)) return false;
    ProbePrmReader reader;
    if (reader.LoadPrmFile(folder.string().c_str(), accessoryId(), false) != 0) {
        if (error) *error = "cannot read the probe file of " + std::to_string(accessoryId());
        return false;
    }
    mount_ = scanner::Mount::FromScaleFactors(reader.scaleFactors);
    return true;
}

// The handlers hold a weak pointer, so they do not keep the probe alive and answer 0 once it is
// gone. The static cast needs self to point to a Ql3Probe.
void Ql3Probe::installOperations(TrackerSimulator& simulator, const std::weak_ptr<HandAccessory>& self) {
    simulator.setOperationHandler(tck3::Op::StartScan, [self](tck3::PayloadReader&, tck3::PayloadWriter&) -> int32_t {
        const auto held = std::static_pointer_cast<Ql3Probe>(self.lock());
        if (!held) return 0;
        const uint8_t mode = held->scanMode();
        if (mode != kScanReady && mode != kScanning) return 0;
        held->startRequested_.store(true);
        return 1;
    });
    simulator.setOperationHandler(tck3::Op::StopScan, [self](tck3::PayloadReader&, tck3::PayloadWriter&) -> int32_t {
        const auto held = std::static_pointer_cast<Ql3Probe>(self.lock());
        if (!held) return 0;
        // writeFields tests the request besides the mode, so a reading that still carries the
        // scanning mode draws no more lines.
        held->startRequested_.store(false);
        held->setScanMode(0);
        return 1;
    });
}

void Ql3Probe::writeFields(const Reading& r, const TrackerTruth& truth, TCKRTDATA& frame) {
    ScanningProbe::writeFields(r, truth, frame);
    uint8_t mode = r.scanMode;
    // r.scanMode was taken with the reading, so the local mode is changed too and this same frame
    // already reports scanning.
    if (mode == kScanReady && truth.ttl && startRequested_.load()) {
        setScanMode(kScanning);
        mode = kScanning;
    }
    frame.probeScanState = mode;
    const bool lines = mode == kScanning && truth.ttl && startRequested_.load();
    // The clock restarts with each run of lines, so idle time yields none and the first line comes
    // a full period later.
    if (lines && !scanning_) {
        sinceTriggerMs_ = 0.0;
        lastMs_ = r.timeMs;
    }
    scanning_ = lines;
    if (lines) {
        sinceTriggerMs_ += r.timeMs - lastMs_;
        lastMs_ = r.timeMs;
    }
    // With a 10 ms period and 25 ms gathered, two lines fire and 5 ms carry over. Lines of one
    // reading share its pose.
    if (lines && sinceTriggerMs_ >= periodMs_) {
        const scanner::Pose pose =
            scanner::ScannerPose(mount_, r.rotation, TrackerPosition(r.reflector), kYawJointDeg);
        const scanner::Pose probe{r.rotation, TrackerPosition(r.reflector)};
        for (; sinceTriggerMs_ >= periodMs_; sinceTriggerMs_ -= periodMs_) {
            const uint32_t counter = frame.probeTriggerCounter + ++lines_;
            log_.record(counter, (counter & 1u) != 0, pose, probe);
        }
    }
    // The line triggers are TTL pulses: the probe's counter and the tracker's both count them.
    frame.probeTriggerCounter += lines_;
    frame.trackerTriggerCounter = uint16_t(frame.probeTriggerCounter);
    if (lines) frame.gyro[3].speed[2] = (frame.probeTriggerCounter & 1u) ? 1.0f : 0.0f;
}

std::string Ql3Probe::command(const std::string& line, const SimState& now) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "scene") return log_.sceneCommand(line);
    if (word == "scanner") return log_.scannerCommand(line);
    return HandAccessory::command(line, now);
}

}  // namespace sim::accessories
