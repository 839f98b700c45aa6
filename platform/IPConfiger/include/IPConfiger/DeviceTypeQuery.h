#pragma once
// The UDP device-type query of a tracker controller, and strict dotted-quad addresses.
//
// Request: one 16-byte datagram of four little-endian words 0x80808080, 0x5085F09A,
// 0x0000025F, 0x81818181 to UDP port 40975. Reply: exactly 28 bytes, 0x80808080 at offset 0,
// the device type at offset 8 and 0x81818181 at offset 24 (little-endian); any other datagram
// is ignored. The socket is connected to the queried address and port, so datagrams from any
// other sender never reach it.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ipconfiger {

using Ipv4Bytes = std::array<uint8_t, 4>;

inline constexpr uint16_t kDeviceTypePort = 40975;

// Four decimal numbers 0 to 255 separated by single dots, nothing else: no signs, spaces,
// empty parts or leading zeros (which other parsers read as octal). False leaves bytes alone.
bool ParseDottedQuad(std::string_view text, Ipv4Bytes& bytes);

struct DeviceTypeQueryOptions {
    uint16_t port = kDeviceTypePort;
    int attempts = 6;        // requests sent at most
    int replyWaitMs = 1000;  // wait for a reply after each request
    const std::atomic<bool>* stop = nullptr;  // when set, ends the query early (NoReply)
};

enum class DeviceTypeQueryOutcome {
    Answered,     // a valid reply arrived; deviceType holds its code
    NoReply,      // every attempt timed out, was refused or got an invalid datagram
    SocketError,  // no UDP socket could be opened
};

// A reply datagram: true, with its device type, only for the 28-byte form above.
bool ParseDeviceTypeReply(const uint8_t* data, size_t size, uint32_t& deviceType);

// Blocks for at most attempts x replyWaitMs (a stop request is seen within 50 ms). deviceType is written only on Answered.
DeviceTypeQueryOutcome QueryDeviceType(const Ipv4Bytes& address, uint32_t& deviceType,
                                       const DeviceTypeQueryOptions& options = {});

}  // namespace ipconfiger
