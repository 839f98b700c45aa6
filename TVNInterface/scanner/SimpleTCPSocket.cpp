/*
 * Wraps one blocking IPv4 TCP connection whose descriptor is held in an atomic, -1 when there is
 * none. Connect drops an earlier connection before it makes a new one. Send loops until all bytes
 * are handed over, while Receive returns what a single read yields. ShutDown ends the traffic,
 * which wakes a blocked reader, but leaves the descriptor to Close or the destructor.
 */
#include "scanner/SimpleTCPSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void PrintFailure(const char* what, int error) { std::fprintf(stderr, "%s: %s\n", what, std::strerror(error)); }

// 2500 ms become 2 s and 500000 us. For the socket timeouts, zero means waiting without limit.
timeval ToTimeval(int32_t ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

}  // namespace

SimpleTCPSocket::~SimpleTCPSocket() {
    // A failed shutdown must not keep the descriptor beyond the object.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

int32_t SimpleTCPSocket::Send(const void* buffer, const int32_t* length) {
    const int fd = fd_.load();
    if (fd < 0 || !buffer || !length || *length < 0) return -1;
    const char* data = static_cast<const char*>(buffer);
    int32_t sent = 0;
    while (sent < *length) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(fd, data + sent, size_t(*length - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Part of the data may already have been sent by then.
            return -1;
        }
        sent += int32_t(n);
    }
    return sent;
}

int32_t SimpleTCPSocket::Receive(void* buffer, const int32_t* length, int32_t flags) {
    const int fd = fd_.load();
    if (fd < 0 || !buffer || !length || *length < 0) return -1;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size_t(*length), flags);
        if (n < 0 && errno == EINTR) continue;
        // For a non-zero length, 0 means that the peer has closed its side; a timeout gives -1.
        return n < 0 ? -1 : int32_t(n);
    }
}

void SimpleTCPSocket::ShutDown() {
    const int fd = fd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

bool SimpleTCPSocket::Close() {
    int fd = fd_.load();
    if (fd < 0) return true;
    // ENOTCONN is no obstacle: a socket whose connect failed must still be closed.
    if (::shutdown(fd, SHUT_RDWR) != 0 && errno != ENOTCONN) return false;
    // Only the caller that swaps in -1 closes; a second close could hit a reused descriptor
    // number.
    if (!fd_.compare_exchange_strong(fd, -1)) return true;  // closed by another caller
    return ::close(fd) == 0;
}

bool SimpleTCPClientSocket::Connect(const char* host, int32_t port, int32_t receiveTimeoutMs) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = host ? ::getaddrinfo(host, nullptr, &hints, &found) : EAI_NONAME;
    if (lookup != 0 || !found) {
        std::fprintf(stderr, "getaddrinfo: %s\n", ::gai_strerror(lookup));
        if (found) ::freeaddrinfo(found);
        return false;
    }
    sockaddr_in address{};
    // The AF_INET hint makes the result a sockaddr_in, copied before the list is freed.
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    address.sin_port = htons(uint16_t(port));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        PrintFailure("socket", errno);
        return false;
    }
    // Stored before the options are set, so that Close can release it on failure.
    fd_.store(fd);
    const timeval receive = ToTimeval(receiveTimeoutMs), send = ToTimeval(kSendTimeoutMs);
    const int noDelay = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) != 0) {
        PrintFailure("setsockopt", errno);
        Close();
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        PrintFailure("connect", errno);
        Close();
        return false;
    }
    return true;
}
