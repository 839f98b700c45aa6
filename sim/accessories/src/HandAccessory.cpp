/*
 * Simulates a hand-held accessory: each sample gathers motion, button, counters and commanded
 * values into one Reading, which the family's writeFields puts into the frame. Text commands and
 * the operation handlers change that state between samples. While the beam rests on a reference
 * reflector, reflector_ keeps the hand's own place, so the hand can go on moving unseen. lock_
 * guards the plain fields, and button and reference commands take their time from nowMs_, the time
 * of the last sample.
 */
#include "sim/accessories/HandAccessory.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "sim/TrackerSimulator.h"

namespace sim::accessories {

namespace {

constexpr double kPressMs = 100.0;  // each press and the gap of a double press

// Succeeds only for exactly n finite numbers with nothing after them; n = 0 asks for the end of
// the line. A failed call leaves the stream used up, so callers test the sub-command's name first
// and then fall through to the usage text.
bool Numbers(std::istringstream& in, std::vector<double>& v, size_t n) {
    v.resize(n);
    for (double& x : v)
        if (!(in >> x) || !std::isfinite(x)) return false;
    std::string extra;
    return !(in >> extra);
}

// From 0 ms to one hour; the limit also keeps the later cast to uint32_t in range.
bool Duration(double ms) { return ms >= 0.0 && ms <= 3600000.0; }

}  // namespace

HandAccessory::HandAccessory(const Family& family, int32_t id, const Vec3& stylusOffset)
    : family_(family), id_(id), motion_(family.facing, stylusOffset), scanMode_(family.idleScanMode) {}

// Expects lock_ to be held. A double press begun at 1000 ms reads pressed from 1000 to 1100,
// released to 1200 and pressed again to 1300; after that pressed_ counts, which the double command
// has set to false.
bool HandAccessory::pressedAt(double timeMs) const {
    if (doubleStartMs_ >= 0.0) {
        const double t = timeMs - doubleStartMs_;
        if ((t >= 0.0 && t < kPressMs) || (t >= 2 * kPressMs && t < 3 * kPressMs)) return true;
    }
    return pressed_;
}

void HandAccessory::fillSample(const TrackerTruth& truth, uint8_t* bytes) {
    auto& frame = *reinterpret_cast<TCKRTDATA*>(bytes);
    Reading r;
    r.timeMs = truth.timeMs;
    // A locked beam is not enough: it may be locked on a reference reflector instead of the hand.
    r.onBeam = truth.locked && references_.onHand();
    r.rotation = motion_.sampleRotation(r.timeMs, truth.azimuthDeg, truth.elevationDeg);
    r.scanMode = scanMode_.load();
    {
        std::lock_guard<std::mutex> g(lock_);
        nowMs_ = r.timeMs;
        r.pressed = pressedAt(r.timeMs);
        // Cleared once the 300 ms are over, so doubleClick stays true for the whole double press,
        // the gap between the presses included.
        if (doubleStartMs_ >= 0.0 && r.timeMs >= doubleStartMs_ + 3 * kPressMs) doubleStartMs_ = -1.0;
        r.doubleClick = doubleStartMs_ >= 0.0 && r.timeMs >= doubleStartMs_;
        // The counter follows from the time, not from the number of samples, and starts at 1. The
        // fmod keeps the value within what uint32_t can hold, as converting a larger double is
        // undefined. A stall repeats the last value; on "run" the counter jumps to where the time
        // puts it instead of resuming from there.
        const uint32_t running = uint32_t(std::fmod(std::floor(r.timeMs / kCounterPeriodMs), 4294967296.0)) + 1;
        if (!stalled_) stalledCounter_ = running;
        r.counter = stalledCounter_;
        r.stylus = stylus_;
        // Counts samples, and goes on while the other counter is stalled.
        r.frameCounter = ++frameCounter_;
        r.encoderStatus = encoderStatus_;
        r.reflector = reflector_;
    }
    writeFields(r, truth, frame);
}

// Returns whether the caller's reflector was changed. With the beam on the hand, motion_ steers
// that reflector and the result is remembered, so the hand's place is known when the beam leaves
// it.
bool HandAccessory::steerReflector(double timeMs, SphericalPoint& reflector) {
    if (references_.onHand()) {
        const bool moved = motion_.steer(timeMs, reflector);
        std::lock_guard<std::mutex> g(lock_);
        reflector_ = reflector;
        return moved;
    }
    // The beam is elsewhere: the accessory moves on its own, the beam's reflector is another.
    SphericalPoint hand;
    {
        std::lock_guard<std::mutex> g(lock_);
        hand = reflector_;
    }
    // The hand's last place goes in and its new one comes out, so a move or pivot runs to its end
    // with the beam elsewhere.
    motion_.steer(timeMs, hand);
    {
        std::lock_guard<std::mutex> g(lock_);
        reflector_ = hand;
    }
    reflector = references_.beam(timeMs, hand);
    return true;
}

// A command stores only values from 0 up, so a negative one means that none is set and the
// caller's value stays.
void HandAccessory::fillHeader(uint16_t& battery, uint16_t& signal) const {
    std::lock_guard<std::mutex> g(lock_);
    if (battery_ >= 0) battery = uint16_t(battery_);
    if (signal_ >= 0) signal = uint16_t(signal_);
}

void HandAccessory::fillState(SimState& s) const {
    const Angles a = motion_.attitude();
    s.probeAttitude = std::array<double, 3>{a.pitch, a.yaw, a.roll};
    // The state's reflector is the hand's only while the beam is on it; otherwise the tip must be
    // worked out from the remembered place.
    SphericalPoint hand = s.reflector;
    if (!references_.onHand()) {
        std::lock_guard<std::mutex> g(lock_);
        hand = reflector_;
    }
    const Vec3 tip = motion_.tip(hand);
    s.probeTip = std::array<double, 3>{tip[0], tip[1], tip[2]};
}

// Words "smr" and "target" lead to the reference reflectors; any other first word is taken as the
// accessory's. A known sub-command with bad arguments matches no branch and ends at the usage
// text.
std::string HandAccessory::command(const std::string& line, const SimState& now) {
    std::istringstream in(line);
    std::string word, sub;
    in >> word >> sub;
    if (word == "smr" || word == "target") return referenceCommand(in, word + " " + sub, now);
    std::vector<double> v;
    if (sub == "attitude" && Numbers(in, v, 3)) {
        motion_.setAttitude({v[0], v[1], v[2]});
        return "ok";
    }
    // Takes azimuth, elevation and distance, then pitch, yaw and roll, then the time: "probe move
    // 10 5 3000 0 0 0 1000" goes to 3 m in one second. A distance of 0 is refused, as it has no
    // direction.
    if (sub == "move" && Numbers(in, v, 7) && Duration(v[6]) && v[2] > 0.0) {
        SphericalPoint from = now.reflector;
        if (!references_.onHand()) {
            std::lock_guard<std::mutex> g(lock_);
            from = reflector_;
        }
        motion_.move(from, {v[0], v[1], v[2]}, {v[3], v[4], v[5]}, uint32_t(v[6]));
        return "ok";
    }
    if (sub == "pivot" && Numbers(in, v, 5) && Duration(v[4])) {
        motion_.pivot({v[0], v[1], v[2]}, v[3], uint32_t(v[4]));
        return "ok";
    }
    if (sub == "stylus-offset" && Numbers(in, v, 3)) {
        motion_.setStylusOffset({v[0], v[1], v[2]});
        return "ok";
    }
    if (sub == "noise" && Numbers(in, v, 2) && v[0] >= 0.0 && v[1] >= 0.0 && v[0] <= 10.0 && v[1] <= 100.0) {
        motion_.setNoise(v[0], v[1]);
        return "ok";
    }
    std::string arg;
    in >> arg;
    // Taken only here because the branches above work on motion_, which has its own lock, and one
    // of them takes lock_ itself.
    std::lock_guard<std::mutex> g(lock_);
    if (sub == "button" && (arg == "press" || arg == "release" || arg == "double")) {
        pressed_ = arg == "press";
        // The double press starts at the last sample's time. A press or release stores -1 and so
        // breaks off a double press still running.
        doubleStartMs_ = arg == "double" ? nowMs_ : -1.0;
        return "ok";
    }
    if (sub == "counter" && (arg == "stall" || arg == "run")) {
        stalled_ = arg == "stall";
        return "ok";
    }
    // Base 0 also reads hexadecimal and octal: "0x10" is 16 and "010" is 8. An empty word would
    // parse as 0 with end at its terminator, hence the separate test; a number too large for long
    // comes back as the largest long or the smallest and fails the range check.
    const auto bounded = [&arg](long max, long& out) {
        char* end = nullptr;
        out = std::strtol(arg.c_str(), &end, 0);
        return !arg.empty() && *end == '\0' && out >= 0 && out <= max;
    };
    long n = 0;
    if (sub == "stylus" && bounded(0xFFFF, n)) {
        stylus_ = uint16_t(n);
        return "ok";
    }
    if (sub == "encoder" && bounded(0xFF, n)) {
        encoderStatus_ = uint8_t(n);
        return "ok";
    }
    if (sub == "battery" && bounded(100, n)) {
        battery_ = int32_t(n);
        return "ok";
    }
    if (sub == "signal" && bounded(0xFFFF, n)) {
        signal_ = int32_t(n);
        return "ok";
    }
    return "error usage: probe attitude <p> <y> <r> | move <az> <el> <mm> <p> <y> <r> <ms> | pivot <x> <y> <z> "
           "<degrees> <ms> | button press|release|double | stylus <word> | stylus-offset <x> <y> <z> | battery "
           "<pct> | signal <n> | noise <deg> <mm> | counter stall|run | encoder <byte>";
}

std::string HandAccessory::referenceCommand(std::istringstream& in, const std::string& words, const SimState& now) {
    std::vector<double> v;
    if (words == "smr add" && Numbers(in, v, 3)) {
        const int n = references_.add({v[0], v[1], v[2]});
        return n < 0 ? "error at most " + std::to_string(ReferenceReflectors::kMost) + " SMRs" : "ok " + std::to_string(n);
    }
    if (words == "smr noise" && Numbers(in, v, 1) && v[0] >= 0.0 && v[0] <= 100.0) {
        references_.setNoise(v[0]);
        return "ok";
    }
    double nowMs = 0.0;
    {
        std::lock_guard<std::mutex> g(lock_);
        nowMs = nowMs_;
    }
    if (words == "target probe" && Numbers(in, v, 0))
        return references_.select(ReferenceReflectors::kHand, nowMs, now.reflector) ? "ok" : "error the beam is moving";
    // The number is read as a double, so the floor test turns away fractions such as 1.5 before
    // the cast would cut them to 1.
    if (words == "target smr" && Numbers(in, v, 1) && v[0] >= 0.0 && v[0] == std::floor(v[0]))
        return references_.select(int(v[0]), nowMs, now.reflector) ? "ok" : "error no such SMR or the beam is moving";
    return "error usage: smr add <x> <y> <z> | smr noise <mm> | target smr <n> | target probe";
}

void HandAccessory::Install(TrackerSimulator& simulator, const std::shared_ptr<HandAccessory>& accessory) {
    simulator.setAccessory(accessory);
    // The handlers hold weak pointers, so they do not keep the accessory alive; once it is gone
    // they answer 0.
    const std::weak_ptr<HandAccessory> weak = accessory;
    auto setMode = [weak](uint8_t mode) {
        return [weak, mode](tck3::PayloadReader&, tck3::PayloadWriter&) -> int32_t {
            const auto held = weak.lock();
            if (!held) return 0;
            // Mode 0 stands for the family's own idle mode, which need not be 0, so StopScan
            // returns to the value the constructor set.
            held->scanMode_.store(mode == 0 ? held->family_.idleScanMode : mode);
            return 1;
        };
    };
    simulator.setOperationHandler(tck3::Op::KVScanReady, setMode(kScanReady));
    simulator.setOperationHandler(tck3::Op::StartScan, setMode(kScanning));
    simulator.setOperationHandler(tck3::Op::StopScan, setMode(0));
    // One handler serves both fields through a pointer to member. It answers -1 when the argument
    // cannot be read, 0 when the accessory is gone and 1 once the value is stored.
    auto remember = [weak](int32_t HandAccessory::*field) {
        return [weak, field](tck3::PayloadReader& args, tck3::PayloadWriter&) -> int32_t {
            int32_t value = 0;
            if (!args.get(value)) return -1;
            const auto held = weak.lock();
            if (!held) return 0;
            std::lock_guard<std::mutex> g(held->lock_);
            (*held).*field = value;
            return 1;
        };
    };
    simulator.setOperationHandler(tck3::Op::ProbeLedCmd, remember(&HandAccessory::led_));
    simulator.setOperationHandler(tck3::Op::SetQL3Laser, remember(&HandAccessory::laser_));
    accessory->installOperations(simulator, weak);
}

}  // namespace sim::accessories
