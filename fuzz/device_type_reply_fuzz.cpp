// The device-type reply parser: any datagram is a reply or ignored.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "IPConfiger/DeviceTypeQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t deviceType = 0;
    ipconfiger::ParseDeviceTypeReply(data, size, deviceType);
    ipconfiger::Ipv4Bytes bytes{};
    ipconfiger::ParseDottedQuad(std::string_view(reinterpret_cast<const char*>(data), size), bytes);
    return 0;
}
