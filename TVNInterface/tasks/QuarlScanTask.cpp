// Task 31 with a KV3 probe: the scan with an older line scanner served by its own client. No
// such client is ever attached, so the scan ends at its first step as when the client reports
// its link down: the kernel scan stopped, the external TTL trigger off, the task failed.
#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

bool CTaskManager::TrackerQuarlScan(bool*, int* result) {
    if (!kernel_) {
        *result = TVN_ERR_PARAMETER_INVALID;
        return false;
    }
    const bool linkUp = quarlClientLinkUp();
    if (probeCounterStalled() || !linkUp) {
        setMeasureStep(0);
        kernel_->StopScan();
        releaseExternalTtl();
        if (!linkUp) *result = TVN_ERR_SCANNER_LINK_DOWN;
    } else {
        *result = TVN_ERR_NOT_SUPPORTED;  // the steps of a client's scan need a client
    }
    if (probeScanThreadExists()) tearDownScanConsumers();
    setMeasureStep(0);
    if (probeMaths_) probeMaths_->setScannerInUse(false);
    StopScan();
    return false;
}

}  // namespace TVNSVII
