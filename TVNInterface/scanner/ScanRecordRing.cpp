/*
 * Stores records in a circle of fixed slots, with a read and a write index that wrap at the slot
 * count. Equal indices mean empty, which is why one slot stays unused. Writing into a full ring
 * pushes the read index on, while the atomic count follows each change so that it can be read
 * without the lock.
 */
#include "scanner/ScanRecordRing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace TVNSVII {

// The slots live in zeroed allocator memory, which holds such records without construction.
static_assert(std::is_aggregate_v<QuarlData> && std::is_trivially_copyable_v<QuarlData>);

namespace {
using Guard = std::lock_guard<win32::CriticalSection>;
}

bool ScanRecordRing::allocate() {
    Guard guard(lock_);
    // A repeated call keeps the slots, the stored records and both indices.
    if (records_) return true;
    read_ = write_ = 0;
    count_.store(0);
    // Zeroed pages from the allocator, touched only where a record is not zero (its rotation), so
    // that the 77 MB cost memory only as records are written.
    auto* records = static_cast<QuarlData*>(std::calloc(kRecords, sizeof(QuarlData)));
    if (!records) return false;
    const QuarlData fresh;
    for (uint32_t i = 0; i < kRecords; ++i)
        std::memcpy(records[i].rotation, fresh.rotation, sizeof fresh.rotation);
    records_.reset(records);
    return true;
}

// The slots come from calloc, so they must go back through free and not delete[].
void ScanRecordRing::Free::operator()(QuarlData* records) const { std::free(records); }

void ScanRecordRing::release() {
    Guard guard(lock_);
    records_.reset();
    read_ = write_ = 0;
    count_.store(0);
}

bool ScanRecordRing::allocated() {
    Guard guard(lock_);
    return records_ != nullptr;
}

void ScanRecordRing::reset() {
    Guard guard(lock_);
    read_ = write_ = 0;
    count_.store(0);
}

bool ScanRecordRing::store(const float rotation[9], const float translation[3], const float (*points)[4],
                           uint32_t count, std::optional<uint32_t> counter) {
    Guard guard(lock_);
    // Null points are accepted only together with a count of 0.
    if (!records_ || !rotation || !translation || (count > 0 && !points)) return false;
    QuarlData& slot = records_[write_];
    slot.count = std::min(count, kScanLinePoints);
    std::memcpy(slot.rotation, rotation, sizeof slot.rotation);
    std::memcpy(slot.translation, translation, sizeof slot.translation);
    slot.counter = counter.value_or(0);
    // Points beyond the count keep what an earlier record left there, so readers must go by the
    // count.
    if (slot.count > 0) std::memcpy(slot.points, points, slot.count * sizeof slot.points[0]);
    write_ = (write_ + 1) % kRecords;
    // With read 0 and write 1599 the ring is full: write wraps to 0, read moves to 1 and the count
    // stays 1599.
    if (write_ == read_)
        read_ = (read_ + 1) % kRecords;  // the oldest goes; the count stays
    else
        count_.fetch_add(1);
    return true;
}

bool ScanRecordRing::peek(QuarlData& out) {
    Guard guard(lock_);
    if (!records_ || read_ == write_) return false;
    out = records_[read_];
    return true;
}

bool ScanRecordRing::pop(QuarlData* out) {
    Guard guard(lock_);
    if (!out || !records_ || read_ == write_) return false;
    const QuarlData& slot = records_[read_];
    out->count = std::min(slot.count, kScanLinePoints);
    out->counter = slot.counter;
    std::memcpy(out->rotation, slot.rotation, sizeof out->rotation);
    std::memcpy(out->translation, slot.translation, sizeof out->translation);
    if (out->count > 0) std::memcpy(out->points, slot.points, out->count * sizeof out->points[0]);
    // removeOldest takes the lock again while it is held here, so the lock must be one its owner
    // can re-enter.
    return removeOldest();
}

uint32_t ScanRecordRing::readIndex() {
    Guard guard(lock_);
    return read_;
}

// The lock ends with this call. A caller must hold it itself for as long as it uses the pointer,
// or store may overwrite the slot and release may free it.
QuarlData* ScanRecordRing::slot(uint32_t index) {
    Guard guard(lock_);
    return records_ && index < kRecords ? &records_[index] : nullptr;
}

bool ScanRecordRing::removeOldest() {
    Guard guard(lock_);
    if (!records_ || read_ == write_) return false;
    read_ = (read_ + 1) % kRecords;
    count_.fetch_sub(1);
    return true;
}

}  // namespace TVNSVII
