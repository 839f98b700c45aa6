/*
 * Drives the simulator's control channel over TCP, one text line per command and at least one line
 * per reply. The setters format a line and pass it to ok, which goes through command and readLine;
 * state and operationLog call command themselves because they need the reply's content. Replies
 * carry no identifier and are matched to commands by order alone, so every line of a reply has to
 * be consumed before the next command. A failed send or read closes the connection, and connect
 * must then be called again.
 */
#include "sim/ControlClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <sstream>
#include <sstream>

#include "Sockets.h"

namespace sim {

ControlClient::~ControlClient() { close(); }

// The socket stays in a local until the connection stands, so a failure leaves the client
// disconnected. The timeout given here also bounds the wait for each later reply line.
bool ControlClient::connect(const std::string& address, uint16_t port, uint32_t timeoutMs) {
    close();
    timeoutMs_ = timeoutMs;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        lastError_ = "not an IPv4 address: " + address;
        return false;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = std::strerror(errno);
        return false;
    }
    const int flags = fcntl(fd, F_GETFL, 0);
    // Non-blocking only while connecting, so that poll can limit the wait to timeoutMs instead of
    // the system's own connect timeout.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // Stays in place when poll runs out of time, so that case is reported as a timeout.
        int err = ETIMEDOUT;
        if (::poll(&p, 1, static_cast<int>(timeoutMs)) > 0) {
            socklen_t len = sizeof err;
            // A socket also turns writable when the attempt has failed, so the pending error
            // decides: 0 means connected, ECONNREFUSED that nobody listens.
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        }
        rc = err == 0 ? 0 : -1;
        errno = err;
    }
    if (rc != 0) {
        // The text is taken before the socket is closed, since close may overwrite errno.
        lastError_ = std::string("connect: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, flags);
    SetSendTimeout(fd, timeoutMs);
    fd_ = fd;
    // Bytes left from an earlier connection would otherwise be read as the answer to the first
    // command.
    pending_.clear();
    return true;
}

void ControlClient::close() { CloseSocket(fd_); }

std::optional<std::string> ControlClient::readLine() {
    // One deadline covers the whole line, so a reply that trickles in cannot extend the wait with
    // each piece.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    char buf[4096];
    for (;;) {
        // The buffer is searched before the clock is checked, so a line that has already arrived
        // is returned even when time is up. Anything after the newline stays for the next call.
        const auto eol = pending_.find('\n');
        if (eol != std::string::npos) {
            std::string line = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            lastError_ = "no answer from the simulator";
            // Closing matters here: a late answer on a connection kept open would be taken for the
            // reply to the next command.
            close();
            return std::nullopt;
        }
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an interrupted wait goes back to the deadline check, which decides whether
        // to give up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            lastError_ = "the simulator closed the control channel";
            close();
            return std::nullopt;
        }
        pending_.append(buf, static_cast<size_t>(n));
    }
}

// The line must not contain a newline, as that would send two commands and leave the second reply
// waiting for a later caller.
std::optional<std::string> ControlClient::command(const std::string& line) {
    if (fd_ < 0) {
        lastError_ = "not connected";
        return std::nullopt;
    }
    const std::string out = line + "\n";
    if (!SendAll(fd_, out.data(), out.size())) {
        lastError_ = "cannot send to the simulator";
        close();
        return std::nullopt;
    }
    return readLine();
}

// Success is judged by the first two characters alone. Any other reply is kept whole in
// lastError_, while a lost connection leaves the reason command has set.
bool ControlClient::ok(const std::string& line) {
    const auto reply = command(line);
    if (!reply) return false;
    if (reply->rfind("ok", 0) == 0) return true;
    lastError_ = *reply;
    return false;
}

namespace {
std::string Point(const SphericalPoint& p) {
    std::ostringstream o;
    // The stream's default of six significant digits would turn 12345.678 mm into 12345.7.
    o.precision(12);
    o << p.azimuthDeg << ' ' << p.elevationDeg << ' ' << p.distanceMm;
    return o.str();
}
}  // namespace

bool ControlClient::placeReflector(const SphericalPoint& p) { return ok("reflector place " + Point(p)); }
bool ControlClient::moveReflector(const SphericalPoint& p, uint32_t ms) {
    return ok("reflector move " + Point(p) + " " + std::to_string(ms));
}
bool ControlClient::reflectorHome() { return ok("reflector home"); }
bool ControlClient::breakBeam() { return ok("beam break"); }
bool ControlClient::restoreBeam() { return ok("beam restore"); }
bool ControlClient::setTrackFault(bool on) { return ok(on ? "track fault" : "track clear"); }
bool ControlClient::refuse(const std::string& op, uint32_t times) { return ok("refuse " + op + " " + std::to_string(times)); }
bool ControlClient::stallLink() { return ok("link stall"); }
bool ControlClient::resumeLink() { return ok("link resume"); }
bool ControlClient::dropLink() { return ok("link drop"); }
bool ControlClient::pulseTrigger() { return ok("trigger"); }
bool ControlClient::startTriggers(uint32_t count, uint32_t periodMs) {
    return ok("trigger " + std::to_string(count) + " " + std::to_string(periodMs));
}
bool ControlClient::setNoiseSeed(uint32_t seed) { return ok("noise " + std::to_string(seed)); }

bool ControlClient::setLevel(double tiltArcsec, double tiltAzimuthDeg, double zeroOffsetArcsec) {
    std::ostringstream line;
    // Seventeen significant digits bring a double back exactly, so the simulator can work with the
    // very value the test passed in.
    line.precision(17);
    line << "level " << tiltArcsec << ' ' << tiltAzimuthDeg << ' ' << zeroOffsetArcsec;
    return ok(line.str());
}
bool ControlClient::setAdmOffset(double mm) {
    std::ostringstream line;
    line.precision(17);
    line << "adm offset " << mm;
    return ok(line.str());
}
bool ControlClient::setTwoFaceErrors(const TwoFaceErrors& e) {
    std::ostringstream line;
    line.precision(17);
    line << "twoface " << e.squarenessDeg << ' ' << e.tAxisOffsetMm << ' ' << e.zAxisOffsetMm << ' '
         << e.tBeamDeviationDeg << ' ' << e.zBeamDeviationDeg << ' ' << e.tvDistanceMm;
    return ok(line.str());
}
bool ControlClient::stopFtp() { return ok("ftp stop"); }

bool ControlClient::setWirelessBuffer(const std::vector<uint8_t>& bytes) {
    // An empty buffer has no hex digits to send, so it needs a command of its own.
    if (bytes.empty()) return ok("wireless clear");
    std::string line = "wireless ";
    char hex[3];
    for (const uint8_t b : bytes) {
        // Two digits per byte with the leading zero kept, so bytes 0a and ff give "wireless 0aff";
        // the third character of hex is the terminator.
        std::snprintf(hex, sizeof hex, "%02x", b);
        line += hex;
    }
    return ok(line);
}
bool ControlClient::clearLog() { return ok("log clear"); }

std::optional<SimState> ControlClient::state() {
    const auto reply = command("state");
    if (!reply || reply->rfind("ok ", 0) != 0) return std::nullopt;
    return ParseState(reply->substr(3));
}

// The first line carries the number of entries and each entry follows on its own line: "ok 3"
// means three more reads, each with its own timeout. If one fails, the entries read so far are
// dropped.
std::optional<std::vector<std::string>> ControlClient::operationLog() {
    const auto reply = command("log");
    if (!reply || reply->rfind("ok ", 0) != 0) return std::nullopt;
    size_t n = 0;
    try {
        // stoul throws when the count is not a number or is out of range; the catch turns that
        // into an empty result.
        n = std::stoul(reply->substr(3));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    lines.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto l = readLine();
        if (!l) return std::nullopt;
        lines.push_back(std::move(*l));
    }
    return lines;
}

}  // namespace sim
