// The facade's retrieval of placed scan lines from the task manager's scan-record ring.
#include <algorithm>

#include "TVNSVII/TVNSVIIDevice.h"
#include "TVNSVII/TVNScanRecords.h"
#include "device/Logger.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

int CTVNSVIIDevice::GetNumberOfLines() try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // Zero also stands for a missing task manager, so callers cannot tell that from an empty ring.
    return taskManager ? taskManager->GetNumberOfLines() : 0;
} catch (...) {
    unexpectedFailure();
    return 0;
}

bool CTVNSVIIDevice::getNextScanLine(ScanLine* line) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager || !line) return false;
    // The task manager takes the direction as one array of four, while ScanLine keeps the fourth
    // value apart. The caller's values are passed in as well.
    float direction[4] = {line->direction[0], line->direction[1], line->direction[2], line->directionW};
    if (!taskManager->getNextScanLine(line->points, line->count, direction)) return false;
    // Reached only on success, so a failed call leaves the line's direction unchanged.
    std::copy(direction, direction + 3, line->direction);
    line->directionW = direction[3];
    return true;
} catch (...) {
    unexpectedFailure();
    return false;
}

}  // namespace TVNSVII
