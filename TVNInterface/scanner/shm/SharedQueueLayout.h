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
#include <type_traits>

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

// A slot is an element's bytes, left as the segment had them (zero when new) rather than
// written at construction: the 96 MB of lines are only touched as they are used.
template <typename T>
union Slot {
    Slot() {}
    T value;
};

template <typename T>
struct SpscQueue {
    // Provided, so that a value-initialising construction in the segment does not zero the
    // slots first.
    SpscQueue() {}
    std::atomic<uint32_t> writeIndex{0};
    uint8_t pad[60] = {};
    std::atomic<uint32_t> readIndex{0};
    Slot<T> slots[kSlots];
};

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == 4);
static_assert(std::is_trivially_copyable_v<TVNSVII::ScanLine> && std::is_trivially_copyable_v<TVNSVII::F_VECTOR3>);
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
    q.slots[own].value = element;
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
    out = q.slots[own].value;
    own = (own + 1) % kSlots;
    q.readIndex.store(own, std::memory_order_release);
    return PopResult::Taken;
}

// The journal's fingerprint of a line: FNV-1a over its count, its points up to the count, its
// direction words and its line number. The library's tests compute it over the callback's line.
inline uint32_t LineChecksum(const TVNSVII::ScanLine& line) {
    uint32_t hash = 2166136261u;
    const auto mix = [&hash](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    };
    const uint32_t count = line.count < TVNSVII::kScanLinePoints ? line.count : TVNSVII::kScanLinePoints;
    mix(&line.count, sizeof line.count);
    mix(line.points, count * sizeof line.points[0]);
    mix(line.direction, sizeof line.direction);
    mix(&line.directionW, sizeof line.directionW);
    mix(&line.lineNumber, sizeof line.lineNumber);
    return hash;
}

}  // namespace sharedqueue
