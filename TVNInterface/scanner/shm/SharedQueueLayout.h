#pragma once
// The single-producer single-consumer queue that the library and the scanner application share
// in a named segment ("ScannerData": scan lines, "ProbeData": probe points). Both sides build
// from this header, so the object is laid out the same for both: the write index at 0, the read
// index on the next cache line at 64, 2001 slots from 68. Empty when the indexes are equal, full
// when the slot after the write index is the read index (2000 elements at most).
//
// Each side keeps its own index privately and only publishes it (release, after the slot is
// complete); the peer's index is read with acquire and refused when it is out of range, so a
// broken peer can never make a copy leave the slots.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "TVNSVII/TVNScanRecords.h"
#include "TVNSVII/TVNVectors.h"

namespace sharedqueue {

constexpr uint32_t kSlots = 2001;
constexpr const char* kObjectName = "queue";
// Segment names, sizes and events; each name is taken after the QUARL_SHM_PREFIX prefix.
constexpr const char* kScannerSegment = "ScannerData";
constexpr const char* kProbeSegment = "ProbeData";
constexpr const char* kScannerEvent = "ScannerEvent";
constexpr const char* kProbeEvent = "ProbeEvent";
constexpr std::size_t kScannerSegmentBytes = 192096000;
constexpr std::size_t kProbeSegmentBytes = 48000;

template <typename T>
struct SpscQueue {
    std::atomic<uint32_t> writeIndex{0};
    uint8_t pad[60] = {};
    std::atomic<uint32_t> readIndex{0};
    T slots[kSlots];
};

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == 4);
static_assert(offsetof(SpscQueue<TVNSVII::ScanLine>, readIndex) == 64);
static_assert(offsetof(SpscQueue<TVNSVII::ScanLine>, slots) == 68);
static_assert(sizeof(SpscQueue<TVNSVII::ScanLine>) == 96096092);
static_assert(offsetof(SpscQueue<TVNSVII::F_VECTOR3>, slots) == 68);
static_assert(sizeof(SpscQueue<TVNSVII::F_VECTOR3>) == 24080);

enum class PushResult { Written, Full, BadPeerIndex, NoQueue };

// Producer: `own` is the producer's private write index (< kSlots).
template <typename T>
PushResult Push(SpscQueue<T>& q, uint32_t& own, const T& element) {
    const uint32_t read = q.readIndex.load(std::memory_order_acquire);
    if (read >= kSlots || own >= kSlots) return PushResult::BadPeerIndex;
    const uint32_t next = (own + 1) % kSlots;
    if (next == read) return PushResult::Full;
    q.slots[own] = element;
    own = next;
    q.writeIndex.store(next, std::memory_order_release);
    return PushResult::Written;
}

enum class PopResult { Taken, Empty, BadPeerIndex, NoQueue };

// Consumer: `own` is the consumer's private read index (< kSlots).
template <typename T>
PopResult Pop(SpscQueue<T>& q, uint32_t& own, T& out) {
    const uint32_t write = q.writeIndex.load(std::memory_order_acquire);
    if (write >= kSlots || own >= kSlots) return PopResult::BadPeerIndex;
    if (write == own) return PopResult::Empty;
    out = q.slots[own];
    own = (own + 1) % kSlots;
    q.readIndex.store(own, std::memory_order_release);
    return PopResult::Taken;
}

}  // namespace sharedqueue
