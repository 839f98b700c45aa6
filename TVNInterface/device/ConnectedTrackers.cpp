/*
 * Keeps a process-wide set of tracker addresses behind one mutex; testing and inserting happen
 * under a single lock, so of two simultaneous reservations of one address at most one succeeds.
 */
#include "device/ConnectedTrackers.h"

#include <mutex>
#include <set>

namespace TVNSVII {
namespace {

std::mutex addressesMutex;
std::set<uint32_t>& Addresses() {
    static std::set<uint32_t> addresses;
    return addresses;
}

}  // namespace

TrackerReservation ReserveTrackerAddress(uint32_t address) {
    std::lock_guard<std::mutex> guard(addressesMutex);
    auto& addresses = Addresses();
    // Tested before the limit: with 100 addresses held, a held one answers AlreadyConnected, not
    // Full.
    if (addresses.count(address)) return TrackerReservation::AlreadyConnected;
    if (addresses.size() >= kMaxConnectedTrackers) return TrackerReservation::Full;
    addresses.insert(address);
    return TrackerReservation::Reserved;
}

void ReleaseTrackerAddress(uint32_t address) {
    std::lock_guard<std::mutex> guard(addressesMutex);
    Addresses().erase(address);
}

bool IsTrackerAddressReserved(uint32_t address) {
    std::lock_guard<std::mutex> guard(addressesMutex);
    return Addresses().count(address) != 0;
}

}  // namespace TVNSVII
