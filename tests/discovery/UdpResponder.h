/*
 * Plays the device's side of a UDP exchange: the constructor binds a socket and starts a thread
 * that receives requests, checks each against the one expected byte pattern and sends the scripted
 * replies in order. The test thread reads the results through atomics while the exchange runs. A
 * failed bind starts no thread, so ok() should be checked before port() is used. Destruction stops
 * and joins the thread.
 */
#pragma once
// A scripted device-type responder for tests: binds address:port, counts the requests that
// arrive and answers the n-th one with the n-th scripted reply (from its own socket or from a
// second socket bound elsewhere); requests beyond the script go unanswered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testudp {

// Writes each word lowest byte first whatever the host's byte order: 0x0000025F becomes 5F 02 00
// 00.
inline std::vector<uint8_t> Le32s(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return bytes;
}

// A well-formed 28-byte reply carrying the device type.
inline std::vector<uint8_t> ValidReply(uint32_t deviceType) {
    return Le32s({0x80808080, 0, deviceType, 0, 0, 0, 0x81818181});
}

inline const std::vector<uint8_t>& ExpectedRequest() {
    static const auto request = Le32s({0x80808080, 0x5085F09A, 0x0000025F, 0x81818181});
    return request;
}

// Returns a descriptor that the caller must close, or -1 with nothing left open.
inline int BoundSocket(const std::string& address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Needed after binding to port 0, when only the system knows the port it chose. The result is in
// host byte order.
inline uint16_t PortOf(int fd) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
}

class UdpResponder {
public:
    struct Reply {
        // Not explicit, so a script can list plain byte vectors for replies from the listening
        // socket.
        Reply(std::vector<uint8_t> data, std::string from = {}, bool otherPort = false)
            : bytes(std::move(data)), fromAddress(std::move(from)), fromOtherPort(otherPort) {}
        std::vector<uint8_t> bytes;
        std::string fromAddress;  // empty: from the listening socket itself
        bool fromOtherPort = false;  // from a second socket on the same address
    };

    // port 0 picks a free one.
    UdpResponder(const std::string& address, uint16_t port, std::vector<Reply> script)
        : address_(address), script_(std::move(script)) {
        // The socket is bound before the constructor returns, so a request sent right afterwards
        // waits in its queue even if the thread is not running yet.
        fd_ = BoundSocket(address, port);
        if (fd_ < 0) return;
        port_ = PortOf(fd_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~UdpResponder() {
        // The thread must be joined before the socket is closed, since it may still be polling or
        // answering on it.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    uint16_t port() const { return port_; }
    int requests() const { return requests_.load(); }
    // Also true when no request has arrived, so it says little without requests().
    bool allRequestsWellFormed() const { return wellFormed_.load(); }

private:
    void Serve() {
        while (!stop_) {
            pollfd waiter{fd_, POLLIN, 0};
            // The 20 ms limit lets the loop notice `stop_` even when nothing arrives.
            if (::poll(&waiter, 1, 20) <= 0) continue;
            uint8_t buffer[128];
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &size);
            if (n < 0) continue;
            const auto& expected = ExpectedRequest();
            if (static_cast<size_t>(n) != expected.size() || std::memcmp(buffer, expected.data(), n) != 0)
                wellFormed_ = false;
            // Counted after the check, so a test that sees the count also sees the verdict on that
            // request. A malformed request counts too and uses up its reply.
            const int index = requests_++;
            if (index >= static_cast<int>(script_.size())) continue;
            const Reply& reply = script_[index];
            int sender = fd_;
            // A given address takes precedence over `fromOtherPort`; port 0 gives the temporary
            // socket a free port.
            if (!reply.fromAddress.empty()) sender = BoundSocket(reply.fromAddress, 0);
            else if (reply.fromOtherPort) sender = BoundSocket(address_, 0);
            ::sendto(sender, reply.bytes.data(), reply.bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), size);
            if (sender != fd_ && sender >= 0) ::close(sender);
        }
    }

    std::string address_;
    std::vector<Reply> script_;
    int fd_ = -1;
    uint16_t port_ = 0;
    // Started in the constructor's body, when the members declared below it are initialised as
    // well.
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<bool> wellFormed_{true};
};

}  // namespace testudp
