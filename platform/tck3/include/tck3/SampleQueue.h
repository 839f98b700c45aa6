#pragma once
// The kernel's queue of received real-time frames, oldest first. Bounded: when the reader
// outruns the sampler by more than the capacity, the oldest frame is dropped (and counted),
// so that the sampler always catches up with the freshest data.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "tck3/LinkProtocol.h"

namespace tck3 {

class SampleQueue {
public:
    static constexpr size_t kDefaultCapacity = 8192;  // 0.4 s at 20 kHz

    explicit SampleQueue(size_t capacity = kDefaultCapacity);
    // Adds a frame; false when the oldest had to be dropped to make room.
    bool push(const uint8_t* frame);
    // Copies and removes the oldest frame; false when none waits.
    bool pop(uint8_t* frame);
    size_t size() const;
    uint64_t dropped() const;
    void clear();
    // Frames are numbered from 1 in arrival order: the number of the latest pushed, and of the
    // latest popped (0 before any).
    uint64_t lastPushed() const;
    uint64_t lastPopped() const;

private:
    using Slot = std::array<uint8_t, kRtFrameSize>;
    mutable std::mutex m_;
    std::vector<Slot> slots_;
    size_t head_ = 0;   // oldest
    size_t count_ = 0;
    uint64_t dropped_ = 0;
    uint64_t pushed_ = 0;   // frames ever pushed
    uint64_t removed_ = 0;  // of those, popped, dropped or cleared: the queue holds the next ones
    uint64_t lastPopped_ = 0;
};

}  // namespace tck3
