#pragma once
// The ring of compensated scan records of one task manager: 1600 `QuarlData` slots in one
// allocation, made once. The probe-scan thread is its only writer; the application reads it
// through the exports. A full ring drops its oldest record, so it holds 1599 at most. Every
// operation is under the ring's own lock except `count`, which is atomic.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "TVNSVII/TVNScanRecords.h"
#include "win32/sync.h"

namespace TVNSVII {

class ScanRecordRing {
public:
    static constexpr uint32_t kRecords = 1600;

    // `lock` guards the ring: the task manager's ring lock, which its hand-out of scan lines
    // also holds while it looks over the oldest records.
    explicit ScanRecordRing(win32::CriticalSection& lock) : lock_(lock) {}
    ScanRecordRing(const ScanRecordRing&) = delete;
    ScanRecordRing& operator=(const ScanRecordRing&) = delete;

    // Makes the slots (identity rotation, zero translation and points, count and counter 0) when
    // missing; false when the allocation failed (the ring then holds none).
    bool allocate();
    void release();
    bool allocated();
    // Empty again; the slots keep their contents.
    void reset();

    // One record into the slot at the write index: the count limited to kScanLinePoints, that
    // many points, the pose, and the counter (0 when none is given). False without slots.
    bool store(const float rotation[9], const float translation[3], const float (*points)[4], uint32_t count,
               std::optional<uint32_t> counter);
    // A copy of the oldest record, left in the ring; false when empty.
    bool peek(QuarlData& out);
    // Takes the oldest record (count limited, that many points copied); false when empty or null.
    bool pop(QuarlData* out);
    int32_t count() const { return count_.load(); }
    // The slot of the oldest record, a slot by index (null without slots or past the ring), and
    // the removal of the oldest record (false when empty): for a reader that looks ahead.
    uint32_t readIndex();
    QuarlData* slot(uint32_t index);
    bool removeOldest();

private:
    win32::CriticalSection& lock_;
    struct Free {
        void operator()(QuarlData* records) const;
    };
    std::unique_ptr<QuarlData[], Free> records_;
    uint32_t read_ = 0, write_ = 0;
    std::atomic<int32_t> count_{0};
};

}  // namespace TVNSVII
