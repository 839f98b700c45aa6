/*
 * Keeps one pose as a rotation, a translation and two stamps, and applies it to points. A new pose
 * starts as the identity with zero translation, so transformPoint leaves a point where it is until
 * a rotation or translation is set. Getters copy values out and setters copy them in, so no caller
 * holds a pointer into the pose. Copying and assignment both go through copyPoseFrom.
 */
#include "sampling/KVMeasurement.h"

#include <algorithm>
#include <mutex>

namespace {
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

CKVMeasurement::CKVMeasurement() {
    std::copy(kIdentity, kIdentity + 9, rotation_);
    std::fill(translation_, translation_ + 3, 0.0);
}

// The base is built afresh and lock_ is left to its own default construction; only the pose data
// comes from the other object.
CKVMeasurement::CKVMeasurement(const CKVMeasurement& other) : measurement() { copyPoseFrom(other); }

CKVMeasurement& CKVMeasurement::operator=(const CKVMeasurement& other) {
    if (this != &other) copyPoseFrom(other);
    return *this;
}

void CKVMeasurement::copyPoseFrom(const CKVMeasurement& other) {
    std::copy(other.rotation_, other.rotation_ + 9, rotation_);
    std::copy(other.translation_, other.translation_ + 3, translation_);
    sampleIndex_ = other.sampleIndex_;
    // The stamp travels through a local so that the source's lock is released before this object's
    // lock is taken.
    int32_t stamp = 0;
    other.getTimeStamp(stamp);
    setTimeStamp(stamp);  // one lock at a time: never both poses' locks together
}

bool CKVMeasurement::getRotation(float out[9]) const {
    std::copy(rotation_, rotation_ + 9, out);
    return true;
}

bool CKVMeasurement::getRotation(double out[9]) const {
    std::copy(rotation_, rotation_ + 9, out);
    return true;
}

bool CKVMeasurement::setRotation(const double in[9]) {
    std::copy(in, in + 9, rotation_);
    return true;
}

bool CKVMeasurement::getTranslation(float out[3]) const {
    std::copy(translation_, translation_ + 3, out);
    return true;
}

bool CKVMeasurement::getTranslation(double out[3]) const {
    std::copy(translation_, translation_ + 3, out);
    return true;
}

bool CKVMeasurement::setTranslation(const double in[3]) {
    std::copy(in, in + 3, translation_);
    return true;
}

bool CKVMeasurement::isValid() const { return true; }

bool CKVMeasurement::transformPoint(double p[3]) const {
    // The input is saved first because p is overwritten row by row while later rows still need the
    // old values.
    const double x = p[0], y = p[1], z = p[2];
    for (int r = 0; r < 3; ++r)
        p[r] = rotation_[3 * r] * x + rotation_[3 * r + 1] * y + rotation_[3 * r + 2] * z +
               translation_[r];
    return true;
}

bool CKVMeasurement::rotateInverse(double p[3]) const {
    const double x = p[0], y = p[1], z = p[2];
    // Walks the columns of the row-major matrix, which multiplies by the transpose. For a pure
    // rotation that is the inverse. The translation stays out, so this suits directions and
    // differences.
    for (int c = 0; c < 3; ++c)
        p[c] = rotation_[c] * x + rotation_[3 + c] * y + rotation_[6 + c] * z;
    return true;
}

bool CKVMeasurement::getSampleIndex(int32_t& index) const {
    index = sampleIndex_;
    return true;
}

bool CKVMeasurement::setSampleIndex(int32_t index) {
    sampleIndex_ = index;
    return true;
}

bool CKVMeasurement::setTimeStamp(int32_t stamp) {
    std::lock_guard<win32::CriticalSection> guard(lock_);
    timeStamp_ = stamp;
    return true;
}

bool CKVMeasurement::getTimeStamp(int32_t& stamp) const {
    std::lock_guard<win32::CriticalSection> guard(lock_);
    stamp = timeStamp_;
    return true;
}
