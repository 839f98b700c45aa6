/*
 * Exchanges text lines with a TCP peer: one request line goes out, one reply line comes back, and
 * failures are printed to stderr. The connection must be opened first, because the later exchanges
 * use the socket kept in fd_. Received bytes collect in pending_, which outlives a single call, so
 * text that arrives behind one reply's newline is kept for the next.
 */
#include "SimControl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

namespace demo {

SimControl::~SimControl() {
    if (fd_ >= 0) ::close(fd_);
}

bool SimControl::connect(const std::string& addressAndPort) {
    const std::size_t colon = addressAndPort.rfind(':');
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    const int port = colon == std::string::npos ? 0 : std::atoi(addressAndPort.c_str() + colon + 1);
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, addressAndPort.substr(0, colon).c_str(), &peer.sin_addr) != 1) {
        std::cerr << "tvn-demo: --sim-control is not <IPv4 address>:<port>: " << addressAndPort << std::endl;
        return false;
    }
    peer.sin_port = htons(uint16_t(port));
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        std::cerr << "tvn-demo: cannot reach the simulator's control channel at " << addressAndPort << std::endl;
        return false;
    }
    return true;
}

std::optional<std::string> SimControl::command(const std::string& line) {
    const std::string out = line + "\n";
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE that
    // would end the program.
    if (fd_ < 0 || ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) {
        std::cerr << "tvn-demo: the simulator's control channel is closed" << std::endl;
        return std::nullopt;
    }
    // One deadline covers the whole reply, however many pieces it comes in: if the first piece
    // takes 1000 ms, the next poll waits at most 2000 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    for (;;) {
        const std::size_t eol = pending_.find('\n');
        if (eol != std::string::npos) {
            std::string reply = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            return reply;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        char buffer[4096];
        const ssize_t n = left.count() > 0 && ::poll(&p, 1, int(left.count())) > 0 ? ::recv(fd_, buffer, sizeof buffer, 0) : -1;
        if (n <= 0) {
            std::cerr << "tvn-demo: no answer from the simulator to \"" << line << "\"" << std::endl;
            return std::nullopt;
        }
        pending_.append(buffer, std::size_t(n));
    }
}

bool SimControl::ok(const std::string& line) {
    const auto reply = command(line);
    if (!reply) return false;
    // rfind with position 0 tests only the start of the reply, so "ok 12" passes and "not ok" does
    // not.
    if (reply->rfind("ok", 0) == 0) return true;
    std::cerr << "tvn-demo: the simulator answered \"" << *reply << "\" to \"" << line << "\"" << std::endl;
    return false;
}

}  // namespace demo
