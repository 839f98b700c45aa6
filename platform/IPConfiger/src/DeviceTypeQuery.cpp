/*
 * Asks one IPv4 address for its device type over UDP: a 16-byte request goes out, and a 28-byte
 * reply framed by start and end markers is accepted. QueryDeviceType repeats send, wait and parse
 * until a reply fits, the attempts run out or a stop is requested. The caller's deviceType is
 * written only on success.
 */
#include "IPConfiger/DeviceTypeQuery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace ipconfiger {
namespace {

constexpr uint32_t kStartMarker = 0x80808080;
constexpr uint32_t kQueryId = 0x5085F09A;
constexpr uint32_t kQueryCommand = 0x0000025F;
constexpr uint32_t kEndMarker = 0x81818181;
constexpr size_t kReplySize = 28;

// Shifting byte by byte fixes the wire order whatever the host's: 0x25F goes out as 5F 02 00 00.
void PutLe32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

bool StopRequested(const DeviceTypeQueryOptions& options) {
    return options.stop && options.stop->load();
}

// Waits until the socket is readable, the wait is over or a stop is requested.
bool WaitReadable(int fd, const DeviceTypeQueryOptions& options) {
    constexpr int kSliceMs = 50;
    // A fixed deadline keeps slices and interrupted polls from lengthening the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.replyWaitMs);
    while (!StopRequested(options)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd waiter{fd, POLLIN, 0};
        // With a stop flag, poll sleeps at most 50 ms, so a stop is noticed about that soon;
        // without one it sleeps for all the time left.
        const int ready = ::poll(&waiter, 1, static_cast<int>(options.stop ? std::min<long long>(left, kSliceMs) : left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
    return false;
}

class UdpSocket {
public:
    UdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~UdpSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool ParseDeviceTypeReply(const uint8_t* data, size_t size, uint32_t& deviceType) {
    if (!data || size != kReplySize) return false;
    if (GetLe32(data) != kStartMarker || GetLe32(data + 24) != kEndMarker) return false;
    deviceType = GetLe32(data + 8);
    return true;
}

DeviceTypeQueryOutcome QueryDeviceType(const Ipv4Bytes& address, uint32_t& deviceType,
                                       const DeviceTypeQueryOptions& options) {
    UdpSocket socket;
    if (socket.fd() < 0) return DeviceTypeQueryOutcome::SocketError;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(options.port);
    std::memcpy(&peer.sin_addr.s_addr, address.data(), 4);  // text order is network order
    // Connected: the kernel delivers only datagrams from the queried address and port.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        return DeviceTypeQueryOutcome::SocketError;

    uint8_t request[16];
    PutLe32(request, kStartMarker);
    PutLe32(request + 4, kQueryId);
    PutLe32(request + 8, kQueryCommand);
    PutLe32(request + 12, kEndMarker);

    for (int attempt = 0; attempt < options.attempts && !StopRequested(options); ++attempt) {
        if (::send(socket.fd(), request, sizeof request, 0) != static_cast<ssize_t>(sizeof request))
            continue;  // e.g. a refusal reported for the previous datagram
        if (!WaitReadable(socket.fd(), options)) continue;
        // Larger than a valid reply, so an oversized datagram shows its excess: 40 bytes arrive as
        // 40 and are rejected, not cut to a plausible 28.
        uint8_t reply[64];
        // Poll can report a datagram that the kernel then drops; a blocking recv would hang past
        // the deadline.
        const ssize_t received = ::recv(socket.fd(), reply, sizeof reply, MSG_DONTWAIT);
        if (received < 0 || !ParseDeviceTypeReply(reply, static_cast<size_t>(received), deviceType)) continue;
        return DeviceTypeQueryOutcome::Answered;
    }
    // A stopped query ends here too, so callers must check their own flag to tell it from silence.
    return DeviceTypeQueryOutcome::NoReply;
}

}  // namespace ipconfiger
