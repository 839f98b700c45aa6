/*
 * Plays out the tracker's beam as its reflector is carried between the hand and fixed nests.
 * select starts a move from the present beam, and beam, asked with the time, gives a broken beam,
 * a straight carry and then rest on the target. Only beam ends a move, so until it is called late
 * enough, select refuses and onHand is false. One mutex guards the shared state.
 */
#include "sim/accessories/ReferenceReflectors.h"

#include <cmath>

namespace sim::accessories {

// The index returned is the target to pass to select; -1 means the list is full.
int ReferenceReflectors::add(const Vec3& at) {
    std::lock_guard<std::mutex> g(lock_);
    if (nests_.size() >= kMost) return -1;
    nests_.push_back(at);
    return int(nests_.size()) - 1;
}

void ReferenceReflectors::setNoise(double mm) {
    std::lock_guard<std::mutex> g(lock_);
    noiseMm_ = mm;
    // Seeding again and dropping the distribution's saved value makes the noise sequence repeat
    // from its start.
    random_.seed(kNoiseSeed);
    gauss_.reset();
}

bool ReferenceReflectors::select(int target, double nowMs, const SphericalPoint& beam) {
    std::lock_guard<std::mutex> g(lock_);
    if (moving_ || target < kHand || target >= int(nests_.size())) return false;
    // Only a move from the hand to a nest breaks the beam first. This needs the old target_, so it
    // comes before the assignment.
    carryStartMs_ = nowMs + (target_ == kHand && target != kHand ? kBreakMs : 0.0);
    target_ = target;
    moving_ = true;
    from_ = TrackerPosition(beam);
    lastAzimuthDeg_ = beam.azimuthDeg;
    return true;
}

bool ReferenceReflectors::onHand() {
    std::lock_guard<std::mutex> g(lock_);
    return target_ == kHand && !moving_;
}

// The caller holds the lock. Noise is drawn anew on each call, and for nests only.
Vec3 ReferenceReflectors::placeOf(int target, const Vec3& hand) {
    if (target == kHand) return hand;
    Vec3 at = nests_[size_t(target)];
    if (noiseMm_ > 0.0)
        for (double& v : at) v += gauss_(random_) * noiseMm_;
    return at;
}

SphericalPoint ReferenceReflectors::beam(double timeMs, const SphericalPoint& hand) {
    std::lock_guard<std::mutex> g(lock_);
    const Vec3 handAt = TrackerPosition(hand);
    Vec3 at;
    if (moving_ && timeMs < carryStartMs_) {
        // Out of the tracker's range: the beam is broken.
        SphericalPoint away = SphericalOf(from_);
        away.azimuthDeg = lastAzimuthDeg_;
        away.distanceMm = 0.0;
        return away;
    }
    if (moving_ && timeMs < carryStartMs_ + kCarryMs) {
        // The hand's place is taken anew on each call, so a carry to it ends where the hand is
        // then.
        const Vec3 to = target_ == kHand ? handAt : nests_[size_t(target_)];
        const double f = (timeMs - carryStartMs_) / kCarryMs;
        for (int i = 0; i < 3; ++i) at[i] = from_[i] + f * (to[i] - from_[i]);
    } else {
        moving_ = false;
        at = placeOf(target_, handAt);
    }
    // The azimuth within half a turn of the last, so that the head turns the short way.
    SphericalPoint s = SphericalOf(at);
    // With the last azimuth at 350 and a new one of -5, the difference of 355 rounds to one turn
    // and gives 355.
    s.azimuthDeg += 360.0 * std::round((lastAzimuthDeg_ - s.azimuthDeg) / 360.0);
    lastAzimuthDeg_ = s.azimuthDeg;
    return s;
}

}  // namespace sim::accessories
