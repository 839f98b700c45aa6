/*
 * Keeps a list of points that callers can count, read, append to and remove from by zero-based
 * index, each call under mainLock_.
 */
#include "tasks/TaskManager.h"

namespace TVNSVII {

int CTaskManager::getReferencePointCount() {
    Guard guard(mainLock_);
    return int(referencePoints_.size());
}

bool CTaskManager::getReferencePoint(int index, F_VECTOR3& point) {
    Guard guard(mainLock_);
    if (index < 0 || std::size_t(index) >= referencePoints_.size()) return false;
    point = referencePoints_[std::size_t(index)];
    return true;
}

void CTaskManager::addReferencePoint(const F_VECTOR3& point) {
    Guard guard(mainLock_);
    referencePoints_.push_back(point);
}

bool CTaskManager::removeReferencePoint(int index) {
    Guard guard(mainLock_);
    if (index < 0 || std::size_t(index) >= referencePoints_.size()) return false;
    // Later points move down by one, so indexes and counts taken earlier no longer hold.
    referencePoints_.erase(referencePoints_.begin() + index);
    return true;
}

}  // namespace TVNSVII
