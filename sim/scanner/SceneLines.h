#pragma once
// The simulated tracker's scanner lines for the simulated scanner application: with
// QUARL_SIM_CONTROL=<address>:<port> (the tracker-sim's control channel) each frame carries the
// pixels that "scanner frame <trigger counter>" answers, the laser line of that trigger meeting
// the simulator's scene (sim/accessories/Ql3Probe.h), instead of the application's own line.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {
class ControlClient;
}

namespace scannersim {

class SceneLines {
public:
    using Pixels = std::vector<std::pair<float, float>>;
    static constexpr uint32_t kAnswerTimeoutMs = 2000;

    // From QUARL_SIM_CONTROL; nullptr when it is not set. A malformed value is an error.
    static std::unique_ptr<SceneLines> FromEnvironment(std::string& error);
    SceneLines(std::string address, uint16_t port);
    ~SceneLines();

    // The pixels of that trigger's line, or nothing with the reason (the channel is connected
    // again at the next call after a failure).
    std::optional<Pixels> frame(uint32_t triggerCounter, std::string& error);

private:
    const std::string address_;
    const uint16_t port_;
    std::unique_ptr<sim::ControlClient> control_;
};

}  // namespace scannersim
