// The scanner scans' consumers and the scanner application's scan commands, as the task
// manager drives them, and the scan-record ring as the scan-line hand-out looks over it.
#include <chrono>
#include <mutex>
#include <thread>

#include "scanner/MergePipeline.h"
#include "scanner/Quarl3Client.h"
#include "tasks/ProbeScanState.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

// The pipeline exists once the scanner link has started; before, a scan has nothing to merge.
void CTaskManager::startMergePipeline() {
    if (MergePipeline* pipeline = mergePipeline()) pipeline->start();
}
void CTaskManager::stopMergePipeline() {
    if (MergePipeline* pipeline = mergePipeline()) pipeline->stop();
}
int32_t CTaskManager::mergeResultCount() {
    const MergePipeline* pipeline = mergePipeline();
    return pipeline ? pipeline->getResultCount() : 0;
}
void CTaskManager::handScannerTransform(const double* rotation, const double* translation) {
    if (MergePipeline* pipeline = mergePipeline()) pipeline->setScannerTransform(rotation, translation);
}

namespace {
// The watchdog restarts the link under the link lock: a command meanwhile fails, as on a link
// that is down, rather than use the client while it reconnects. Tried in 1 ms steps for at most
// 100 ms (a plain lock: the thread checker does not follow a timed mutex's clock lock).
std::unique_lock<std::recursive_mutex> LockLink(std::recursive_mutex& mutex) {
    std::unique_lock<std::recursive_mutex> lock(mutex, std::try_to_lock);
    for (int tries = 0; tries < 100 && !lock.owns_lock(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.try_lock();
    }
    return lock;
}
}  // namespace

bool CTaskManager::sendScannerReadyQuery() {
    const auto link = LockLink(quarlLinkMutex_);
    return link.owns_lock() && scannerLink_ && scannerLink_->SendCommand(CQuarl3Client::kReadyQuery);
}
bool CTaskManager::receiveScannerReply(int32_t& reply) {
    const auto link = LockLink(quarlLinkMutex_);
    return link.owns_lock() && scannerLink_ && scannerLink_->ReceiveReply(reply);
}
bool CTaskManager::startScannerScan() {
    const auto link = LockLink(quarlLinkMutex_);
    return link.owns_lock() && scannerLink_ && scannerLink_->StartScan();
}
bool CTaskManager::stopScannerScan() {
    const auto link = LockLink(quarlLinkMutex_);
    return link.owns_lock() && scannerLink_ && scannerLink_->StopScan();
}

namespace {
// The hand-out's view of the ring; the caller holds the ring lock throughout.
class RingRecords : public ScanRecordSource {
public:
    explicit RingRecords(ScanRecordRing& ring) : ring_(ring) {}
    int32_t waiting() override { return ring_.count(); }
    uint32_t readIndex() override { return ring_.readIndex(); }
    QuarlData& slot(uint32_t index) override { return *ring_.slot(index); }
    void removeOldest() override { ring_.removeOldest(); }

private:
    ScanRecordRing& ring_;
};
static_assert(ScanRecordSource::kSlots == ScanRecordRing::kRecords);
}  // namespace

bool CTaskManager::withScanRecordRing(const std::function<bool(ScanRecordSource&)>& use) {
    ScanRecordRing& ring = scanPath_->ring;
    if (!ring.allocated()) return false;
    RingRecords records(ring);
    return use(records);
}

}  // namespace TVNSVII
