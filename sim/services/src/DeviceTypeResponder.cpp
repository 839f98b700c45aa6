/*
 * Answers one fixed UDP query with the controller's device type. start() binds the socket and
 * hands it to a thread running serve(), which sends the reply to each matching datagram and counts
 * the others as ignored. stop() wakes that thread through an eventfd, joins it and only then
 * closes the descriptors. The free functions build and check the two packets, so both ends of the
 * exchange can share one layout.
 */
#include "sim/DeviceTypeResponder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr uint32_t kStartMarker = 0x80808080u;
constexpr uint32_t kQueryId = 0x5085F09Au;
constexpr uint32_t kQueryCommand = 0x0000025Fu;
constexpr uint32_t kEndMarker = 0x81818181u;

// Writes the low byte first whatever the host's byte order: 0x0000025F becomes 5F 02 00 00.
void PutWord(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetWord(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

std::array<uint8_t, kDeviceTypeQuerySize> DeviceTypeQuery() {
    std::array<uint8_t, kDeviceTypeQuerySize> q{};
    PutWord(&q[0], kStartMarker);
    PutWord(&q[4], kQueryId);
    PutWord(&q[8], kQueryCommand);
    PutWord(&q[12], kEndMarker);
    return q;
}

bool IsDeviceTypeQuery(const uint8_t* data, size_t size) {
    // The size is compared first, so memcmp never reads past a short datagram.
    return size == kDeviceTypeQuerySize && std::memcmp(data, DeviceTypeQuery().data(), size) == 0;
}

std::array<uint8_t, kDeviceTypeReplySize> DeviceTypeReply(uint32_t deviceType) {
    // Zero-filled, so the bytes from 12 to 23, which no PutWord below sets, go out as zeros.
    std::array<uint8_t, kDeviceTypeReplySize> r{};
    PutWord(&r[0], kStartMarker);
    PutWord(&r[4], kQueryId);
    PutWord(&r[8], deviceType);
    PutWord(&r[24], kEndMarker);
    return r;
}

std::optional<uint32_t> ParseDeviceTypeReply(const uint8_t* data, size_t size) {
    // The size test comes first because the reads at offsets 8 and 24 rely on it. The word at
    // offset 4 is not compared.
    if (size != kDeviceTypeReplySize || GetWord(data) != kStartMarker || GetWord(data + 24) != kEndMarker)
        return std::nullopt;
    return GetWord(data + 8);
}

DeviceTypeResponder::~DeviceTypeResponder() { stop(); }

bool DeviceTypeResponder::start(const std::string& address, uint32_t deviceType, std::string* error,
                                uint16_t port) {
    if (thread_.joinable()) return Fail(error, "the device-type responder is already running");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        return Fail(error, "not an IPv4 address: " + address);

    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    // A failure of any of the three calls ends here. stop() copes with a half-built state because
    // it closes only descriptors that are not negative.
    if (socket_ < 0 || wake_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // Taken before stop(), whose close calls may overwrite errno.
        const std::string why = std::strerror(errno);
        stop();
        return Fail(error, "UDP " + address + ":" + std::to_string(port) + ": " + why);
    }
    // With port 0 the system picks the port, so the bound address is read back to learn the real
    // one.
    socklen_t len = sizeof local;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &len);
    port_ = ntohs(local.sin_port);
    deviceType_ = deviceType;
    // Started last: serve() reads the descriptors and deviceType_ without a lock, so they must be
    // set by now.
    thread_ = std::thread([this] { serve(); });
    return true;
}

void DeviceTypeResponder::stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        // Makes wake_ readable, which ends the endless poll in serve().
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    // Closed only after the join; otherwise the thread could poll a descriptor number that has
    // been reused.
    if (socket_ >= 0) ::close(socket_);
    if (wake_ >= 0) ::close(wake_);
    socket_ = wake_ = -1;
    port_ = 0;
}

void DeviceTypeResponder::serve() {
    const auto reply = DeviceTypeReply(deviceType_);
    for (;;) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the socket, so pending queries cannot delay a stop.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;

        uint8_t buffer[512];
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        // MSG_TRUNC: an oversized datagram reports its real size, so it cannot pass as a query.
        const ssize_t n = ::recvfrom(socket_, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&peer), &peerLen);
        // A readable socket may still have nothing to deliver; MSG_DONTWAIT then returns at once
        // instead of blocking where wake_ is not watched.
        if (n < 0) continue;
        if (!IsDeviceTypeQuery(buffer, static_cast<size_t>(n))) {
            ++ignored_;
            continue;
        }
        ++answered_;  // before the reply, so that a peer holding it sees the count
        ::sendto(socket_, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&peer), peerLen);
    }
}

}  // namespace sim
