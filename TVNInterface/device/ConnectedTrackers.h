#pragma once
// The tracker addresses that the facades of this process are connected to. An address is held
// by one facade at a time, from the start of its initialisation until its teardown, so two
// facades never drive one tracker. Thread-safe.
#include <cstddef>
#include <cstdint>

namespace TVNSVII {

inline constexpr std::size_t kMaxConnectedTrackers = 100;

enum class TrackerReservation { Reserved, AlreadyConnected, Full };

// address: IPv4 in network byte order.
TrackerReservation ReserveTrackerAddress(uint32_t address);
void ReleaseTrackerAddress(uint32_t address);
bool IsTrackerAddressReserved(uint32_t address);

}  // namespace TVNSVII
