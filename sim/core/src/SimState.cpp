/*
 * Converts the simulator's state to one line of key=value tokens and back. FormatState writes the
 * fixed fields, then the optional lists and the service state; ParseState collects the tokens in a
 * map and looks them up by key, so their order doesn't matter. The two functions share the key
 * names, so a key renamed in one must be renamed in the other.
 */
#include "sim/SimState.h"

#include <map>
#include <sstream>

namespace sim {

std::string FormatState(const SimState& s) {
    std::ostringstream o;
    // Ten significant digits for floating-point values: 123.45678912 is written as 123.4567891.
    // Integers are not affected.
    o.precision(10);
    o << "powered=" << s.powered << " indexed=" << s.indexed << " mode=" << s.mode
      << " az=" << s.azimuthDeg << " el=" << s.elevationDeg << " target_az=" << s.targetAzimuthDeg
      << " target_el=" << s.targetElevationDeg << " moving=" << s.moving << " locked=" << s.locked
      << " beam_broken=" << s.beamBroken << " reflector_az=" << s.reflector.azimuthDeg
      << " reflector_el=" << s.reflector.elevationDeg << " reflector_mm=" << s.reflector.distanceMm
      << " distance_mm=" << s.distanceMm << " optical_switch=" << s.opticalSwitchMode << " ttl=" << s.ttlMode
      << " trigger_counter=" << s.triggerCounter << " camera=" << s.cameraMode << " stalled=" << s.linkStalled
      << " clients=" << s.clients << " transmitting=" << s.transmitting << " samples=" << s.samples
      << " rate=" << s.rateHz << " serial=" << s.serial << " time_ms=" << s.timeMs;
    // The values are joined by commas without spaces, since ParseState splits the line at
    // whitespace.
    auto list = [&o](const char* key, const auto& values) {
        o << ' ' << key << '=';
        for (size_t i = 0; i < values.size(); ++i) o << (i ? "," : "") << values[i];
    };
    // An empty optional writes no key at all, which ParseState reads back as an unset one.
    if (s.probeAttitude) list("probe_attitude", *s.probeAttitude);
    if (s.probeTip) list("probe_tip", *s.probeTip);
    if (s.sensorHead) list("sensor_head", *s.sensorHead);
    FormatServiceState(o, s.service);
    return o.str();
}

std::optional<SimState> ParseState(const std::string& line) {
    std::map<std::string, std::string> kv;
    std::istringstream in(line);
    std::string token;
    while (in >> token) {
        // Splits at the first '='. Tokens without one are skipped, and of a repeated key the last
        // value wins.
        const auto eq = token.find('=');
        if (eq != std::string::npos) kv[token.substr(0, eq)] = token.substr(eq + 1);
    }
    SimState s;
    try {
        // A missing key makes at() throw and text that is no number makes stod throw; the catch
        // below turns both into nullopt. The fixed fields are therefore mandatory.
        auto num = [&](const char* key) { return std::stod(kv.at(key)); };
        s.powered = num("powered") != 0;
        s.indexed = num("indexed") != 0;
        s.mode = static_cast<uint32_t>(num("mode"));
        s.azimuthDeg = num("az");
        s.elevationDeg = num("el");
        s.targetAzimuthDeg = num("target_az");
        s.targetElevationDeg = num("target_el");
        s.moving = num("moving") != 0;
        s.locked = num("locked") != 0;
        s.beamBroken = num("beam_broken") != 0;
        s.reflector = {num("reflector_az"), num("reflector_el"), num("reflector_mm")};
        s.distanceMm = num("distance_mm");
        s.opticalSwitchMode = static_cast<uint32_t>(num("optical_switch"));
        s.ttlMode = num("ttl") != 0;
        s.triggerCounter = static_cast<uint32_t>(num("trigger_counter"));
        s.cameraMode = static_cast<int32_t>(num("camera"));
        s.linkStalled = num("stalled") != 0;
        s.clients = static_cast<uint32_t>(num("clients"));
        s.transmitting = static_cast<uint32_t>(num("transmitting"));
        s.samples = static_cast<uint64_t>(num("samples"));
        s.rateHz = static_cast<uint32_t>(num("rate"));
        s.serial = static_cast<uint32_t>(num("serial"));
        s.timeMs = static_cast<uint32_t>(num("time_ms"));
        auto list = [&kv](const char* key, auto& out) {
            const auto it = kv.find(key);
            // A missing list is no error, unlike a missing fixed field.
            if (it == kv.end()) return;
            std::istringstream values(it->second);
            std::decay_t<decltype(*out)> v{};
            char comma = 0;
            // Reads as many values as the array holds, with a separator before all but the first.
            // For three elements "1,2" fails at the third and rejects the whole line.
            for (size_t i = 0; i < v.size(); ++i)
                if ((i && !(values >> comma)) || !(values >> v[i])) throw std::invalid_argument(key);
            // Assigned once the list is complete, so the optional never holds a half-read array.
            out = v;
        };
        list("probe_attitude", s.probeAttitude);
        list("probe_tip", s.probeTip);
        list("sensor_head", s.sensorHead);
        if (!ParseServiceState(kv, s.service)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return s;
}

}  // namespace sim
