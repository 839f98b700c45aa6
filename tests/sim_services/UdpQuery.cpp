/*
 * Trades single IPv4 datagrams with a service over one socket that lives as long as the object;
 * the socket is never bound explicitly, so the first send gives it the local port that answers
 * come back to.
 */
#include "UdpQuery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simtest {

UdpPeer::UdpPeer() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
UdpPeer::~UdpPeer() {
    if (fd_ >= 0) ::close(fd_);
}

bool UdpPeer::send(const std::string& address, uint16_t port, const std::vector<uint8_t>& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    return ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(datagram.size());
}

std::vector<uint8_t> UdpPeer::receive(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout (0) and a poll error (-1) both end here, so recv runs only once something is
    // pending.
    if (::poll(&p, 1, timeoutMs) != 1) return {};
    std::vector<uint8_t> buffer(2048);
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buffer;
}

}  // namespace simtest
