#include "sim/accessories/Ql3Probe.h"

#include <cstdio>
#include <sstream>

#include "PrmFileReader/ProbePrmReader.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "sim/TrackerSimulator.h"

namespace sim::accessories {

Ql3Probe::Ql3Probe(int32_t id, uint32_t scanRateHz)
    : ScanningProbe({TVNSVII::TVN_PROBE_QL3, 8, ProbeMotion::Facing::Tracker, kScanStopped}, id, false, true),
      periodMs_(1000.0 / double(scanRateHz ? scanRateHz : kDefaultScanRateHz)) {}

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
        held->startRequested_.store(false);
        held->setScanMode(0);
        return 1;
    });
}

void Ql3Probe::writeFields(const Reading& r, const TrackerTruth& truth, TCKRTDATA& frame) {
    ScanningProbe::writeFields(r, truth, frame);
    uint8_t mode = r.scanMode;
    if (mode == kScanReady && truth.ttl && startRequested_.load()) {
        setScanMode(kScanning);
        mode = kScanning;
    }
    frame.probeScanState = mode;
    const bool lines = mode == kScanning && truth.ttl && startRequested_.load();
    if (lines && !scanning_) {
        sinceTriggerMs_ = 0.0;
        lastMs_ = r.timeMs;
    }
    scanning_ = lines;
    if (lines) {
        sinceTriggerMs_ += r.timeMs - lastMs_;
        lastMs_ = r.timeMs;
    }
    if (lines && sinceTriggerMs_ >= periodMs_) {
        const scanner::Pose pose =
            scanner::ScannerPose(mount_, r.rotation, TrackerPosition(r.reflector), kYawJointDeg);
        std::lock_guard<std::mutex> g(lock_);
        for (; sinceTriggerMs_ >= periodMs_; sinceTriggerMs_ -= periodMs_) {
            const uint32_t counter = frame.probeTriggerCounter + ++lines_;
            triggers_[counter % kHeldTriggers] = {counter, true, (counter & 1u) != 0, pose, scene_};
        }
    }
    // The line triggers are TTL pulses: the probe's counter and the tracker's both count them.
    frame.probeTriggerCounter += lines_;
    frame.trackerTriggerCounter = uint16_t(frame.probeTriggerCounter);
    if (lines) frame.gyro[3].speed[2] = (frame.probeTriggerCounter & 1u) ? 1.0f : 0.0f;
}

bool Ql3Probe::trigger(uint32_t counter, Trigger& out) const {
    std::lock_guard<std::mutex> g(lock_);
    const Trigger& t = triggers_[counter % kHeldTriggers];
    if (!t.held || t.counter != counter) return false;
    out = t;
    return true;
}

std::string Ql3Probe::command(const std::string& line, const SimState& now) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "scene") {
        std::lock_guard<std::mutex> g(lock_);
        return scene_.command(line);
    }
    if (word == "scanner") return scannerCommand(line);
    return HandAccessory::command(line, now);
}

std::string Ql3Probe::scannerCommand(const std::string& line) {
    static const char* const kUsage = "error usage: scanner frame <counter> | scanner truth <counter> | scanner noise <px>";
    std::istringstream in(line);
    std::string word, sub, extra;
    double value = -1.0;
    in >> word >> sub >> value;
    if (!in || (in >> extra) || !std::isfinite(value)) return kUsage;
    if (sub == "noise") {
        if (value < 0.0 || value > 2.0) return kUsage;
        std::lock_guard<std::mutex> g(lock_);
        noisePx_ = value;
        return "ok";
    }
    if ((sub != "frame" && sub != "truth") || value < 0.0 || value > 4294967295.0 || value != std::floor(value))
        return kUsage;
    const uint32_t counter = uint32_t(value);
    Trigger t;
    if (!trigger(counter, t)) return "error no trigger " + std::to_string(counter) + " held";
    std::string reply = std::string("ok line=") + (t.line1 ? "1" : "2");
    char text[64];
    if (sub == "truth") {
        reply += " pose=";
        for (int i = 0; i < 12; ++i) {
            std::snprintf(text, sizeof text, i ? ",%.12g" : "%.12g", i < 9 ? t.pose.a[size_t(i)] : t.pose.b[size_t(i - 9)]);
            reply += text;
        }
        return reply;
    }
    double noise = 0.0;
    {
        std::lock_guard<std::mutex> g(lock_);
        noise = noisePx_;
    }
    std::mt19937 random(kNoiseSeed ^ (counter * 2654435761u));
    const std::vector<scanner::Pixel> pixels = scanner::PixelLine(t.scene, t.pose, t.line1, noise, random);
    reply += " points=" + std::to_string(pixels.size());
    reply.reserve(reply.size() + pixels.size() * 20);
    for (const scanner::Pixel& p : pixels) {
        std::snprintf(text, sizeof text, " %.5f,%.5f", p.u, p.v);
        reply += text;
    }
    return reply;
}

}  // namespace sim::accessories
