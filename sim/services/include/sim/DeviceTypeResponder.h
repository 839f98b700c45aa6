#pragma once
// Answers the UDP device-type query on address:kDeviceTypePort.
//
// Request, 16 bytes (little-endian words): 0x80808080, 0x5085F09A, 0x0000025F, 0x81818181.
// Reply, 28 bytes: 0x80808080, 0x5085F09A, the device type (u32), 12 zero bytes, 0x81818181.
// Any other datagram is ignored: no reply, and the responder keeps serving.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace sim {

constexpr uint16_t kDeviceTypePort = 40975;
constexpr size_t kDeviceTypeQuerySize = 16;
constexpr size_t kDeviceTypeReplySize = 28;

std::array<uint8_t, kDeviceTypeQuerySize> DeviceTypeQuery();
bool IsDeviceTypeQuery(const uint8_t* data, size_t size);
std::array<uint8_t, kDeviceTypeReplySize> DeviceTypeReply(uint32_t deviceType);
// The device type of a valid reply (exact size and both markers), else nullopt.
std::optional<uint32_t> ParseDeviceTypeReply(const uint8_t* data, size_t size);

class DeviceTypeResponder {
public:
    DeviceTypeResponder() = default;
    ~DeviceTypeResponder();  // stops
    DeviceTypeResponder(const DeviceTypeResponder&) = delete;
    DeviceTypeResponder& operator=(const DeviceTypeResponder&) = delete;

    // Binds address:port (0 = any free port) and starts answering; false with a reason.
    bool start(const std::string& address, uint32_t deviceType, std::string* error,
               uint16_t port = kDeviceTypePort);
    void stop();  // idempotent; not concurrently with start()
    uint16_t port() const { return port_; }
    uint64_t answered() const { return answered_.load(); }
    uint64_t ignored() const { return ignored_.load(); }

private:
    void serve();

    int socket_ = -1;
    int wake_ = -1;  // eventfd that ends serve()
    uint16_t port_ = 0;
    uint32_t deviceType_ = 0;
    std::atomic<uint64_t> answered_{0}, ignored_{0};
    std::thread thread_;
};

}  // namespace sim
