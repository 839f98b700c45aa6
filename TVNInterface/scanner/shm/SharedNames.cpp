/*
 * Builds the names of the shared objects from an environment prefix and a fixed base, and removes
 * all four of them by those names.
 */
#include "scanner/shm/SharedNames.h"

#include "scanner/shm/NamedSemaphore.h"
#include "scanner/shm/SharedQueue.h"

#include <cstdlib>
#include <cstring>

namespace sharedqueue {

namespace {
constexpr std::size_t kPrefixLimit = 64;

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}
}  // namespace

std::string SharedName(const char* base) {
    const char* prefix = std::getenv("QUARL_SHM_PREFIX");
    if (!prefix) prefix = "";
    const std::size_t length = std::strlen(prefix);
    // With 64 prefix characters "ScannerData" gives 75 in all, which still fits the 99 that
    // SharedQueue accepts.
    if (length > kPrefixLimit) return {};
    for (std::size_t i = 0; i < length; ++i)
        if (!IsNameCharacter(prefix[i])) return {};
    return std::string(prefix) + base;
}

void RemoveSharedObjects() {
    // A refused prefix gives an empty name and is skipped, so nothing is removed under the bare
    // base name.
    for (const char* segment : {kScannerSegment, kProbeSegment})
        if (const std::string name = SharedName(segment); !name.empty()) RemoveSegment(name);
    for (const char* event : {kScannerEvent, kProbeEvent})
        if (const std::string name = SharedName(event); !name.empty()) NamedSemaphore::remove(name);
}

}  // namespace sharedqueue
