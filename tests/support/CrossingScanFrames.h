#pragma once
// Merged scanner frames whose two laser lines cross, for the roll correction. The probe is 2 m
// out along the tracker's y axis (azimuth 0, elevation 0: the beam is y) and moves 1 mm along x
// per frame. Its two sheets draw lines at right angles in the probe's plane z = -150 mm, crossing
// 200 mm beside the probe; the yaw joint turns about the probe's z, so at yaw 0 the scanner head
// is the probe. `roll` is an error of the probe orientation about the beam, in degrees.
#include <cmath>
#include <memory>

#include "scanner/MergePipeline.h"

namespace tvntest {

inline MergeGeometry YawAboutZ() {
    MergeGeometry g;
    g.yawAxis[2] = 1.0;
    return g;
}

inline std::unique_ptr<MergedFrame> CrossingFrame(bool line1, int i, float roll, const MergeGeometry& g, int points,
                                                  float spacingMm) {
    auto f = std::make_unique<MergedFrame>();
    f->line1 = line1 ? 1 : 0;
    f->sampleIndex = uint32_t(i);
    f->probePose.translation[0] = double(i);
    f->probePose.translation[1] = 2000.0;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    MergePipeline::rotateAboutBeam(identity, f->probePose.rotation, -roll, 0.0f, 0.0f);
    const float s = spacingMm / std::sqrt(2.0f), half = 0.5f * float(points) * s;
    const float from[3] = {200.0f - half, 200.0f - (line1 ? half : -half), -150.0f};
    const float step[3] = {s, line1 ? s : -s, 0.0f};
    f->scannerLine.count = uint32_t(points);
    for (int p = 0; p < points; ++p)
        for (int k = 0; k < 3; ++k) f->scannerLine.points[p][k] = from[k] + float(p) * step[k];
    f->frame.count = points;
    MergePipeline::reposeFrame(*f, 0.0f, g);
    return f;
}

}  // namespace tvntest
