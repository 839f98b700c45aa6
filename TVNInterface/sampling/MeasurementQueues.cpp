/*
 * Two bounded lists pass measurement results from a producing thread to a consuming one. After
 * construction each method takes the same lock, so an operation on one list does not overlap one
 * on the other.
 */
#include "sampling/MeasurementQueues.h"

#include <mutex>

CMeasurementQueues::CMeasurementQueues() {
    // Guarded by lock_ as a whole.
    points_.setLocking(false);
    pntPoints_.setLocking(false);
    points_.resize(kMaxRecords);
    pntPoints_.resize(kMaxRecords);
}

bool CMeasurementQueues::pushPoint(double x, double y, double z, double stamp) {
    std::lock_guard<win32::CriticalSection> guard(lock_);
    return points_.push(TVNSVII::D_VECTOR4{{x, y, z, stamp}});
}

bool CMeasurementQueues::popPoint(TVNSVII::D_VECTOR4& out) {
    std::lock_guard<win32::CriticalSection> guard(lock_);
    return points_.pop(out);
}

bool CMeasurementQueues::pushPntPoint(const TVNSVII::D_VECTOR8& record) {
    std::lock_guard<win32::CriticalSection> guard(lock_);
    return pntPoints_.push(record);
}

bool CMeasurementQueues::popPntPoint(TVNSVII::D_VECTOR8& out) {
    std::lock_guard<win32::CriticalSection> guard(lock_);
    return pntPoints_.pop(out);
}

int32_t CMeasurementQueues::getCount() {
    std::lock_guard<win32::CriticalSection> guard(lock_);
    // Both sizes are read under one lock, so the sum is consistent, but it may be out of date once
    // the caller acts on it.
    return points_.size() + pntPoints_.size();
}

void CMeasurementQueues::clear() {
    std::lock_guard<win32::CriticalSection> guard(lock_);
    points_.clear();
    pntPoints_.clear();
}
