#pragma once
// The line triggers of a simulated line scanner: each trigger's scanner pose (and the pose of
// the probe that carries it) with the scene of that moment, the last kHeld kept, and the
// control commands that read them back:
//   scene ...                 ScanScene.h
//   scanner frame <counter>   -> "ok line=<1|2> points=<n> u,v u,v ...": the pixels where that
//                                trigger's laser line met its scene, with seeded noise (the same
//                                counter always gets the same noise)
//   scanner truth <counter>   -> "ok line=<1|2> pose=a00,...,a22,b0,b1,b2 head=r00,...,r22,t0,t1,t2":
//                                the scanner's pose then (p -> a p + b, scanner into tracker
//                                coordinates) and the carrying probe's (probe into tracker)
//   scanner noise <px>        the noise sigma across the line, 0..2 px (default 0.02)
// Thread-safe: the sampling thread records, the control thread reads.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "sim/accessories/ScanScene.h"
#include "sim/accessories/ScannerHead.h"

namespace sim::accessories {

class ScannerTriggerLog {
public:
    static constexpr std::size_t kHeld = 4096;
    static constexpr uint32_t kNoiseSeed = 1;

    void record(uint32_t counter, bool line1, const scanner::Pose& scannerPose, const scanner::Pose& probePose);
    std::string sceneCommand(const std::string& line);
    std::string scannerCommand(const std::string& line);

private:
    struct Trigger {
        uint32_t counter = 0;
        bool held = false, line1 = false;
        scanner::Pose pose, probe;
        ScanScene scene;
    };

    mutable std::mutex lock_;
    ScanScene scene_;
    double noisePx_ = scanner::kDefaultNoisePx;
    std::array<Trigger, kHeld> triggers_{};
    bool setNoise(double px);
};

}  // namespace sim::accessories
