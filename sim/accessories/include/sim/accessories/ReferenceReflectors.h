#pragma once
// Plain reflectors (SMRs) resting in nests beside the accessory in the tracker's hand, and which
// target the tracker's beam is on. Moving the beam to another target goes as an operator does
// it: the new target catches the beam in front of the old one and carries it to its place
// (kCarryMs, straight, the tracker following). Taken off the accessory the beam breaks first
// (kBreakMs, the reflector out of range) and returns where it broke: that is what tells the
// tracker the beam has left the accessory. While the beam is anywhere but on the accessory's
// reflector the accessory sees no beam. An SMR resting
// in its nest shakes by a seeded noise (sigma per axis and sample, 0 off). Positions are in the
// library's tracker frame (ProbeGeometry.h). Thread-safe.
#include <mutex>
#include <random>
#include <vector>

#include "sim/SimState.h"
#include "sim/accessories/ProbeGeometry.h"

namespace sim::accessories {

class ReferenceReflectors {
public:
    static constexpr int kHand = -1;  // the target number of the hand's reflector
    static constexpr size_t kMost = 16;
    static constexpr double kBreakMs = 50.0, kCarryMs = 500.0;
    static constexpr uint32_t kNoiseSeed = 1;

    // Control thread. `add` answers the new reflector's number, or -1 when there are kMost.
    int add(const Vec3& at);
    void setNoise(double mm);
    // Starts moving the beam, now at `beam` (the simulator's time `nowMs`), to `target`: false
    // for an unknown one or while a move is under way.
    bool select(int target, double nowMs, const SphericalPoint& beam);

    // Whether the beam is simply on the hand's reflector: a move back to it ends with the sample
    // that puts the beam there.
    bool onHand();
    // Where the beam's reflector is at `timeMs` with the hand's reflector at `hand`.
    SphericalPoint beam(double timeMs, const SphericalPoint& hand);

private:
    Vec3 placeOf(int target, const Vec3& hand);  // with the lock held

    std::mutex lock_;
    std::vector<Vec3> nests_;
    int target_ = kHand;
    bool moving_ = false;
    double carryStartMs_ = 0.0;  // after the break, if any
    Vec3 from_{};
    double lastAzimuthDeg_ = 0.0;
    double noiseMm_ = 0.0;
    std::mt19937 random_{kNoiseSeed};
    std::normal_distribution<double> gauss_{0.0, 1.0};
};

}  // namespace sim::accessories
