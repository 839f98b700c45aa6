// Task procedures that are not available yet. Each fails at its first step with
// kProcedureNotAvailable, so that the task ends with a failure record (or a failed connect)
// and never with success. Each is replaced here by its real procedure as it is built.
#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {
bool notAvailable(int* result) {
    *result = CTaskManager::kProcedureNotAvailable;
    return false;
}
}  // namespace

bool CTaskManager::TrackerQuarlScan(bool*, int* result) { return notAvailable(result); }
bool CTaskManager::TrackerQL3Scan(bool*, int* result) { return notAvailable(result); }

}  // namespace TVNSVII
