// The scan path's buffers: the probe working buffers of the calibration procedures (two of them
// page regions from the system's page allocator), the point buffer and the scan-record ring,
// and the ring's exports.
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "KVInterface/TvnKV.h"
#include "tasks/ProbeScanState.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {
constexpr int kAllocated = 1, kAllocationFailed = 0;
}

int CTaskManager::allocProbeBuffers() {
    Guard guard(mainLock_);
    ProbeScanState& s = *scanPath_;
    bool complete = s.regions[0] && s.regions[1];
    for (const auto& buffer : s.small) complete = complete && buffer;
    if (complete) return kAllocated;
    try {
        for (auto& buffer : s.small)
            if (!buffer) buffer = std::make_unique<uint8_t[]>(ProbeScanState::kSmallBufferBytes);
        if (!(probeMaths_ && probeMaths_->IsKV3()))
            for (auto& buffer : s.large)
                if (!buffer) buffer = std::make_unique<double[]>(ProbeScanState::kLargeBufferDoubles);
        const long page = ::sysconf(_SC_PAGESIZE);
        if (page <= 0) {
            freeProbeBuffers();
            return kAllocationFailed;
        }
        const auto pageBytes = static_cast<std::size_t>(page);
        const std::size_t bytes = pageBytes * (ProbeScanState::kRegionMinimumBytes / pageBytes + 1);
        for (void*& region : s.regions) {
            if (region) continue;
            void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) {
                freeProbeBuffers();
                return kAllocationFailed;
            }
            region = mapped;
            s.regionBytes = bytes;
        }
    } catch (const std::bad_alloc&) {
        freeProbeBuffers();
        return kAllocationFailed;
    }
    return kAllocated;
}

void CTaskManager::freeProbeBuffers() {
    Guard guard(mainLock_);
    ProbeScanState& s = *scanPath_;
    for (auto& buffer : s.small) buffer.reset();
    for (auto& buffer : s.large) buffer.reset();
    for (void*& region : s.regions) {
        if (region) ::munmap(region, s.regionBytes);
        region = nullptr;
    }
}

int CTaskManager::allocScanBuffers() {
    ProbeScanState& s = *scanPath_;
    {
        Guard guard(mainLock_);
        if (s.pointBuffer && s.ring.allocated()) return kAllocated;
        s.ring.reset();
        try {
            if (!s.pointBuffer) s.pointBuffer = std::make_unique<float[][4]>(kScanLinePoints);
        } catch (const std::bad_alloc&) {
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

void CTaskManager::storeScanRecord(const float rotation[9], const float translation[3], uint32_t count,
                                   std::optional<uint32_t> counter) {
    ProbeScanState& s = *scanPath_;
    if (!s.pointBuffer) return;
    s.ring.store(rotation, translation, s.pointBuffer.get(), count, counter);
}

}  // namespace TVNSVII
