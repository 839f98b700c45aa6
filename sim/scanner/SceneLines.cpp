/*
 * Fetches one trigger's pixels as a text request and reply over a control connection opened on
 * first use. FromEnvironment checks the address up front; frame then connects if needed, sends the
 * command and parses the answer, handing back a reason when a step fails.
 */
#include "SceneLines.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim/ControlClient.h"

namespace scannersim {

std::unique_ptr<SceneLines> SceneLines::FromEnvironment(std::string& error) {
    const char* value = std::getenv("QUARL_SIM_CONTROL");
    // Null with the error untouched means not configured; null with an error means malformed, so
    // the caller must look at both.
    if (!value || !*value) return nullptr;
    const std::string text = value;
    const std::size_t colon = text.rfind(':');
    in_addr parsed{};
    uint16_t port = 0;
    const char* digits = colon == std::string::npos ? nullptr : text.c_str() + colon + 1;
    const auto [end, ec] = digits ? std::from_chars(digits, text.c_str() + text.size(), port) : std::from_chars_result{};
    if (!digits || ec != std::errc() || *end != '\0' || port == 0 ||
        ::inet_pton(AF_INET, text.substr(0, colon).c_str(), &parsed) != 1) {
        error = "QUARL_SIM_CONTROL is not <IPv4 address>:<port>: " + text;
        return nullptr;
    }
    return std::make_unique<SceneLines>(text.substr(0, colon), port);
}

SceneLines::SceneLines(std::string address, uint16_t port)
    : address_(std::move(address)), port_(port), control_(std::make_unique<sim::ControlClient>()) {}

// Defined here because the header only declares ControlClient, and deleting it needs the full
// type.
SceneLines::~SceneLines() = default;

std::optional<SceneLines::Pixels> SceneLines::frame(uint32_t triggerCounter, std::string& error) {
    if (!control_->connected() && !control_->connect(address_, port_, kAnswerTimeoutMs)) {
        error = "cannot reach the simulator's control channel: " + control_->lastError();
        return std::nullopt;
    }
    const auto reply = control_->command("scanner frame " + std::to_string(triggerCounter));
    if (!reply) {
        error = control_->lastError();
        return std::nullopt;
    }
    std::istringstream in(*reply);
    // The first three words are not pixels: "ok 1 2 10.5,20 11,21" gives two pairs. An ok reply
    // without pairs is an empty line, not a failure.
    std::string ok, line, count, pair;
    in >> ok >> line >> count;
    if (ok != "ok") {
        error = *reply;
        return std::nullopt;
    }
    Pixels pixels;
    while (in >> pair) {
        float u = 0, v = 0;
        if (std::sscanf(pair.c_str(), "%f,%f", &u, &v) != 2) {
            error = "a pixel that is no u,v: " + pair;
            return std::nullopt;
        }
        pixels.emplace_back(u, v);
    }
    return pixels;
}

}  // namespace scannersim
