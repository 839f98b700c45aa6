#pragma once
// The simulated tracker's control channel, for the scan step of the demo: there the probe is in
// the simulator's hand, so the demo moves it, holds its button and sets the surface it scans.
// One text line out, one reply line back.
#include <cstdint>
#include <optional>
#include <string>

namespace demo {

class SimControl {
public:
    static constexpr int kReplyTimeoutMs = 3000;

    SimControl() = default;
    ~SimControl();
    SimControl(const SimControl&) = delete;
    SimControl& operator=(const SimControl&) = delete;

    // "<IPv4 address>:<port>"; false after printing the reason.
    bool connect(const std::string& addressAndPort);
    // The reply line, or nothing after printing the reason.
    std::optional<std::string> command(const std::string& line);
    // A command that must answer "ok"; false after printing the reply.
    bool ok(const std::string& line);

private:
    int fd_ = -1;
    std::string pending_;
};

}  // namespace demo
