/*
 * Wraps the POSIX calls for an IPv4 TCP server: listen, accept with a time limit, send completely
 * and close. Descriptors are plain ints owned by the caller, with -1 for none. ListenTcp with port
 * 0 lets the system choose, and BoundPort then tells which port it took.
 */
#include "Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

int ListenTcp(const std::string& address, uint16_t port, std::string* error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Takes dotted numbers and does no name lookup, so "localhost" is refused.
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        if (error) *error = "not an IPv4 address: " + address;
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int one = 1;
    // Lets a restarted simulator bind again while old connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        // The message is built before the close, which could overwrite errno.
        if (error) *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t BoundPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

int AcceptWithin(int listenFd, int timeoutMs) {
    pollfd p{listenFd, POLLIN, 0};
    // Zero is a time-out and a negative result an error, such as a signal; the caller sees -1 for
    // both.
    if (::poll(&p, 1, timeoutMs) <= 0) return -1;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        int one = 1;
        // Small writes go out at once instead of waiting to be merged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

bool SendAll(int fd, const char* data, size_t n) {
    size_t off = 0;
    while (off < n) {
        // May take just part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
        // an error instead of a SIGPIPE. After a failure, some of the bytes may already have been
        // sent.
        const ssize_t k = ::send(fd, data + off, n - off, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        off += static_cast<size_t>(k);
    }
    return true;
}

void SetSendTimeout(int fd, uint32_t ms) {
    // 1500 ms becomes 1 s and 500000 us. Zero means no time-out at all.
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void CloseSocket(int& fd) {
    if (fd >= 0) ::close(fd);
    // Reset through the reference, so a second call does nothing.
    fd = -1;
}

}  // namespace sim
