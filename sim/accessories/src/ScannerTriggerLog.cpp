/*
 * Keeps recent line triggers in a ring and answers text queries about them. Each trigger holds its
 * poses and a copy of the scene, and its pixels are worked out only when a frame is asked for. One
 * mutex guards the ring, the scene and the noise level; replies are built from copies, so record
 * does not wait for them.
 */
#include "sim/accessories/ScannerTriggerLog.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

namespace sim::accessories {

namespace {

// Writes the nine rotation values, then the three of the translation, with commas between.
void AppendPose(std::string& reply, const char* name, const scanner::Pose& pose) {
    char text[64];
    reply += name;
    for (int i = 0; i < 12; ++i) {
        std::snprintf(text, sizeof text, i ? ",%.12g" : "%.12g", i < 9 ? pose.a[size_t(i)] : pose.b[size_t(i - 9)]);
        reply += text;
    }
}

}  // namespace

void ScannerTriggerLog::record(uint32_t counter, bool line1, const scanner::Pose& scannerPose,
                               const scanner::Pose& probePose) {
    std::lock_guard<std::mutex> g(lock_);
    // A new trigger overwrites the one whose counter has the same remainder, so the ring never
    // grows. The stored scene keeps later scene commands from altering this trigger's image.
    triggers_[counter % kHeld] = {counter, true, line1, scannerPose, probePose, scene_};
}

std::string ScannerTriggerLog::sceneCommand(const std::string& line) {
    std::lock_guard<std::mutex> g(lock_);
    return scene_.command(line);
}

// Accepts 0 to 2 pixels, both included; another value leaves the noise as it was.
bool ScannerTriggerLog::setNoise(double px) {
    if (px < 0.0 || px > 2.0) return false;
    std::lock_guard<std::mutex> g(lock_);
    noisePx_ = px;
    return true;
}

std::string ScannerTriggerLog::scannerCommand(const std::string& line) {
    static const char* const kUsage = "error usage: scanner frame <counter> | scanner truth <counter> | scanner noise <px>";
    std::istringstream in(line);
    std::string word, sub, extra;
    double value = -1.0;
    in >> word >> sub >> value;
    if (!in || (in >> extra) || !std::isfinite(value)) return kUsage;
    if (sub == "noise") return setNoise(value) ? "ok" : kUsage;
    // The counter is read as a double, which holds every 32-bit whole number exactly; fractions
    // and values outside that range are refused before the cast.
    if ((sub != "frame" && sub != "truth") || value < 0.0 || value > 4294967295.0 || value != std::floor(value))
        return kUsage;
    const uint32_t counter = uint32_t(value);
    Trigger t;
    double noise = 0.0;
    {
        std::lock_guard<std::mutex> g(lock_);
        t = triggers_[counter % kHeld];
        noise = noisePx_;
    }
    // The slot may be unfilled or hold another counter with the same remainder, so both are
    // checked.
    if (!t.held || t.counter != counter) return "error no trigger " + std::to_string(counter) + " held";
    std::string reply = std::string("ok line=") + (t.line1 ? "1" : "2");
    if (sub == "truth") {
        AppendPose(reply, " pose=", t.pose);
        AppendPose(reply, " head=", t.probe);
        return reply;
    }
    // The seed depends on the counter alone, so asking for the same frame again at the same noise
    // level gives the same pixels, while other counters get other seeds.
    std::mt19937 random(kNoiseSeed ^ (counter * 2654435761u));
    const std::vector<scanner::Pixel> pixels = scanner::PixelLine(t.scene, t.pose, t.line1, noise, random);
    reply += " points=" + std::to_string(pixels.size());
    char text[64];
    for (const scanner::Pixel& p : pixels) {
        std::snprintf(text, sizeof text, " %.5f,%.5f", p.u, p.v);
        reply += text;
    }
    return reply;
}

}  // namespace sim::accessories
