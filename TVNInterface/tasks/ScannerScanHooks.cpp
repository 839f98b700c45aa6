// The scanner scans' consumers and the scanner application's scan commands, as the task
// manager drives them. The merge pipeline and the probe-scan thread are not part of this build
// yet: their start answers TVN_ERR_NOT_SUPPORTED, so that a scan fails instead of running
// without them.
#include "TVNSVII/TVNErrorCodes.h"
#include "scanner/Quarl3Client.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

void CTaskManager::startMergePipeline() {}
void CTaskManager::stopMergePipeline() {}
int32_t CTaskManager::mergeResultCount() { return 0; }
int32_t CTaskManager::startProbeScanThread() { return TVN_ERR_NOT_SUPPORTED; }
void CTaskManager::stopProbeScanThread() {}
bool CTaskManager::probeScanThreadExists() { return false; }
void CTaskManager::handScannerTransform(const double*, const double*) {}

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
