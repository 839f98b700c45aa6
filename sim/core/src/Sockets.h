#pragma once
// Small POSIX socket helpers of the simulator.
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// A listening TCP socket on address:port (port 0: any free port); -1 with a reason on failure.
int ListenTcp(const std::string& address, uint16_t port, std::string* error);
uint16_t BoundPort(int fd);
// Accepts within timeoutMs; -1 when none arrived.
int AcceptWithin(int listenFd, int timeoutMs);
// Sends everything; false when the peer is gone or a send stayed blocked past the socket's
// send time-out.
bool SendAll(int fd, const char* data, size_t n);
void SetSendTimeout(int fd, uint32_t ms);
void CloseSocket(int& fd);

}  // namespace sim
