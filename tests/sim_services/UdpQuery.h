#pragma once
// A client's side of the UDP device-type query, for the tests.
#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

class UdpPeer {
public:
    UdpPeer();
    ~UdpPeer();
    bool send(const std::string& address, uint16_t port, const std::vector<uint8_t>& datagram);
    // The next datagram, or an empty vector when none arrives within timeoutMs.
    std::vector<uint8_t> receive(int timeoutMs);

private:
    int fd_ = -1;
};

}  // namespace simtest
