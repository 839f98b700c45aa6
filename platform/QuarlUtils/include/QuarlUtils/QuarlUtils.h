#pragma once
// The scanner utility library's placement of a scan record: each point p (x, y, z) becomes
// R (M p) + t, with M a 4 x 4 matrix (row-major, p taken as (x, y, z, 1)) and [R | t] the
// record's pose or, when given, an estimated pose.
#include <cstdint>

#include "TVNSVII/TVNScanRecords.h"

namespace QuarlUtils {

// A pose estimated for one record (row-major rotation, translation).
struct QuarlParam {
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float translation[3] = {};
    bool valid = false;
};

// Which estimate the scan-line hand-out uses; 0 (the default): none, and no pre-step.
extern int EstimateMethod;

// Places the record's `count` points in place; the fourth float of each point is kept.
void transformPts(TVNSVII::QuarlData& record, const float matrix[16], const QuarlParam* estimate);

// The pose of the middle record from its neighbours (in the order prev, cur, next): the middle
// rotation, the translation interpolated linearly at the middle counter. `out.valid` is set
// when the counters increase.
void EstimateTransformParam(const float* const rotations[3], const float* const translations[3],
                            const uint32_t counters[3], QuarlParam& out);

}  // namespace QuarlUtils
