// The application's take of placed scan lines: the hand-out run on the scan-record ring with
// the probe, the calibration matrices and the filter settings of the moment.
#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNEnums.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

bool CTaskManager::getNextScanLine(float (*points)[4], uint32_t& count, float direction[4]) {
    if (!points || !direction) return false;
    ScanLineHandout::Inputs in;
    {
        Guard guard(mainLock_);
        in.ql3 = accessoryModel_ == TVN_PROBE_QL3;
        std::copy(quarlCalibMatrix_, quarlCalibMatrix_ + 16, in.scannerToProbe);
        std::copy(quarlMMatrix_, quarlMMatrix_ + 16, in.mMatrix);
        if (probeMaths_ && probeMaths_->getProbePRM()) in.scannerOffset = probeMaths_->getProbePRM()->scanLineValue;
        in.filters = scannerFilters_;
    }
    Guard guard(scanRingLock_);
    return withScanRecordRing(
        [&](ScanRecordSource& ring) { return handout_->getNextScanLine(ring, in, points, count, direction); });
}

}  // namespace TVNSVII
