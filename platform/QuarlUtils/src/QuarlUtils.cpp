/*
 * Places scan points with a matrix followed by a pose, and derives a middle record's pose from its
 * two neighbours. An estimate whose valid flag is unset is ignored in favour of the record's own
 * pose, so a failed estimate can be passed on as it is.
 */
#include "QuarlUtils/QuarlUtils.h"

#include <algorithm>

namespace QuarlUtils {

int EstimateMethod = 0;

void transformPts(TVNSVII::QuarlData& record, const float matrix[16], const QuarlParam* estimate) {
    const float* r = estimate && estimate->valid ? estimate->rotation : record.rotation;
    const float* t = estimate && estimate->valid ? estimate->translation : record.translation;
    const uint32_t count = std::min(record.count, TVNSVII::kScanLinePoints);
    for (uint32_t i = 0; i < count; ++i) {
        float* p = record.points[i];
        // Holds all three mapped coordinates before p is overwritten, since each output row needs
        // the old x, y and z.
        double m[3];
        for (int row = 0; row < 3; ++row)
            m[row] = matrix[4 * row] * double(p[0]) + matrix[4 * row + 1] * double(p[1]) +
                     matrix[4 * row + 2] * double(p[2]) + matrix[4 * row + 3];
        for (int row = 0; row < 3; ++row)
            p[row] = float(r[3 * row] * m[0] + r[3 * row + 1] * m[1] + r[3 * row + 2] * m[2] + t[row]);
    }
}

void EstimateTransformParam(const float* const rotations[3], const float* const translations[3],
                            const uint32_t counters[3], QuarlParam& out) {
    // Strictly rising counters keep the unsigned differences below from wrapping and the divisor
    // above zero.
    out.valid = counters[0] < counters[1] && counters[1] < counters[2];
    if (!out.valid) return;
    std::copy(rotations[1], rotations[1] + 9, out.rotation);
    // Counters 10, 13 and 20 give f = 0.3, three tenths of the way from the first translation to
    // the last.
    const double f = double(counters[1] - counters[0]) / double(counters[2] - counters[0]);
    for (int i = 0; i < 3; ++i)
        out.translation[i] = float(translations[0][i] + f * (double(translations[2][i]) - translations[0][i]));
}

}  // namespace QuarlUtils
