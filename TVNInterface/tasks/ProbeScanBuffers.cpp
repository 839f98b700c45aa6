// The scan path's buffers: the point buffer and the scan-record ring, and the ring's exports.
#include <new>

#include "tasks/ProbeScanState.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {
constexpr int kAllocated = 1, kAllocationFailed = 0;
}

// Gives 1 only when the point buffer and the ring both exist; if either allocation fails, both are
// released, so no half-allocated pair stays behind.
int CTaskManager::allocScanBuffers() {
    ProbeScanState& s = *scanPath_;
    {
        Guard guard(mainLock_);
        // A complete pair is kept with its records; otherwise the ring is reset first, and a point
        // buffer already there is reused.
        if (s.pointBuffer && s.ring.allocated()) return kAllocated;
        s.ring.reset();
        try {
            if (!s.pointBuffer) s.pointBuffer = std::make_unique<float[][4]>(kScanLinePoints);
        } catch (const std::bad_alloc&) {
            // freeScanBuffers takes mainLock_ again while it is held here, so that lock has to be
            // recursive.
            freeScanBuffers();
            return kAllocationFailed;
        }
    }
    if (!s.ring.allocate()) {
        freeScanBuffers();
        return kAllocationFailed;
    }
    return kAllocated;
}

void CTaskManager::freeScanBuffers() {
    ProbeScanState& s = *scanPath_;
    {
        Guard guard(mainLock_);
        s.pointBuffer.reset();
    }
    s.ring.release();
}

void CTaskManager::resetScanRecords(bool lines) {
    scanPath_->ring.reset();
    if (lines) scanPath_->lines.clear();
}

bool CTaskManager::peekQuarlData(QuarlData& record) { return scanPath_->ring.peek(record); }
bool CTaskManager::popQuarlData(QuarlData* record) { return scanPath_->ring.pop(record); }
int32_t CTaskManager::GetNumberOfLines() { return scanPath_->ring.count(); }

// The caller fills the point buffer first. The KV3 path passes its sample index as counter, the
// other path passes none.
void CTaskManager::storeScanRecord(const float rotation[9], const float translation[3], uint32_t count,
                                   std::optional<uint32_t> counter) {
    ProbeScanState& s = *scanPath_;
    if (!s.pointBuffer) return;
    s.ring.store(rotation, translation, s.pointBuffer.get(), count, counter);
}

}  // namespace TVNSVII
