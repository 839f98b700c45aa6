// The scanner scans' consumers and the scanner application's scan commands, as the task
// manager drives them. The probe-scan thread is not part of this build yet: its start answers
// TVN_ERR_NOT_SUPPORTED, so that a scan fails instead of running without it.
#include "TVNSVII/TVNErrorCodes.h"
#include "scanner/MergePipeline.h"
#include "scanner/Quarl3Client.h"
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
int32_t CTaskManager::startProbeScanThread() { return TVN_ERR_NOT_SUPPORTED; }
void CTaskManager::stopProbeScanThread() {}
bool CTaskManager::probeScanThreadExists() { return false; }
void CTaskManager::handScannerTransform(const double* rotation, const double* translation) {
    if (MergePipeline* pipeline = mergePipeline()) pipeline->setScannerTransform(rotation, translation);
}

bool CTaskManager::sendScannerReadyQuery() {
    return scannerLink_ && scannerLink_->SendCommand(CQuarl3Client::kReadyQuery);
}
bool CTaskManager::receiveScannerReply(int32_t& reply) { return scannerLink_ && scannerLink_->ReceiveReply(reply); }
bool CTaskManager::startScannerScan() { return scannerLink_ && scannerLink_->StartScan(); }
bool CTaskManager::stopScannerScan() { return scannerLink_ && scannerLink_->StopScan(); }

// No client of an older line scanner is ever attached.
bool CTaskManager::quarlClientLinkUp() { return false; }

// The scan-record ring is not part of this build yet: no line ever waits.
bool CTaskManager::withScanRecordRing(const std::function<bool(ScanRecordSource&)>&) { return false; }

}  // namespace TVNSVII
