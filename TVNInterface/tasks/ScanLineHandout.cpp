/*
 * Takes scan-line records from a ring one at a time, places them, and hands out those that lie far
 * enough from the last one handed out. startScan sets the thresholds and the reference line first;
 * getNextScanLine then treats the oldest record and returns false both when too few wait and when
 * it discarded one. Unless in.ql3 is set, it goes through preprocessScanLine, which derives a
 * direction from marker points, compares it with recent ones and may ask for a drop. Directions,
 * fit windows, the previous record and the centroids carry over from call to call.
 */
#include "tasks/ScanLineHandout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "GeometryLib/LeastSqFit.h"
#include "QuarlUtils/QuarlUtils.h"
#include "RondelCalibration/JRotation.h"
#include "tasks/QuadraticFit.h"

#include <newmat.h>

namespace TVNSVII {

namespace {
using GeometryLib::Point3D;
using SVII_RondelCalibration::JRotation;
using SVII_RondelCalibration::JVector;

constexpr float kMarker = -1.0f;
constexpr double kDegreesPerRadian = 57.29578;
constexpr double kTurnTolerance = 1e-5;
constexpr uint32_t kEstimateGap = 5;

uint32_t wrap(uint32_t index) { return index % ScanRecordSource::kSlots; }

// The highest (last) or lowest (first) index >= 1 holding a marker point; -1 without one.
int32_t findMarker(const QuarlData& r, bool last) {
    // A count above the array size is cut, and index 0 is skipped in both searches, so a found
    // marker is at least 1.
    const int32_t count = int32_t(std::min(r.count, kScanLinePoints));
    if (last) {
        for (int32_t i = count - 1; i >= 1; --i)
            if (r.points[i][3] == kMarker) return i;
    } else {
        for (int32_t i = 1; i < count; ++i)
            if (r.points[i][3] == kMarker) return i;
    }
    return -1;
}

// A small record with `from`'s pose and the given points, placed with `matrix`.
std::unique_ptr<QuarlData> placed(const QuarlData& from, std::initializer_list<std::array<float, 4>> points,
                                  const float matrix[16]) {
    auto aux = std::make_unique<QuarlData>();
    std::copy(from.rotation, from.rotation + 9, aux->rotation);
    std::copy(from.translation, from.translation + 3, aux->translation);
    for (const auto& p : points) std::copy(p.begin(), p.end(), aux->points[aux->count++]);
    QuarlUtils::transformPts(*aux, matrix, nullptr);
    return aux;
}

std::array<float, 4> pointOf(const QuarlData& r, uint32_t i) {
    return {r.points[i][0], r.points[i][1], r.points[i][2], r.points[i][3]};
}

Point3D turned(const JRotation& q, const float* p) {
    const JVector v = q.RotateVector(JVector(p[0], p[1], p[2]));
    return Point3D(v.x, v.y, v.z);
}

// Zero when q turns n exactly onto +z.
double missOfZ(const JRotation& q, const Point3D& n) {
    const JVector v = q.RotateVector(JVector(n.x, n.y, n.z));
    return (v - JVector(0, 0, 1)).GetLength();
}
}  // namespace

void ScanLineHandout::startScan(uint32_t readIndex, uint32_t lineDensity) {
    firstLine_ = true;
    reference_ = wrap(readIndex);
    // A density of 0 counts as 1, so it cannot make the threshold zero.
    projectionThreshold_ = float(std::max(lineDensity, 1u)) * kSpacingPerDensity;
    distanceThreshold_ = 2.0f * projectionThreshold_;
    planeNormal_ = planePoint_ = Point3D();
    planeFitted_ = false;
    windowA_.clear();
    windowB_.clear();
    for (auto& d : directions_) std::fill(d, d + 4, 0.0f);
    directionChecked_ = false;
}

void ScanLineHandout::setDirections(const float beforePrevious[4], const float previous[4], const float current[4]) {
    std::copy(beforePrevious, beforePrevious + 4, directions_[0]);
    std::copy(previous, previous + 4, directions_[1]);
    std::copy(current, current + 4, directions_[2]);
}

bool ScanLineHandout::detectDirectionJump(float angleThreshold, bool& jump) {
    jump = false;
    if (angleThreshold == 0.0f) return false;
    auto length = [](const float* d) { return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]); };
    // Three nonzero directions are needed; right after startScan they are zero, and no jump is
    // reported.
    if (!directionChecked_ || length(directions_[0]) == 0.0f || length(directions_[1]) == 0.0f ||
        length(directions_[2]) == 0.0f)
        return true;
    const float* cur = directions_[2];
    const float* prev = directions_[1];
    // Rounding can push the product of unit vectors just past 1, where acos gives NaN, hence the
    // clamp below.
    const double dot = double(cur[0]) * prev[0] + double(cur[1]) * prev[1] + double(cur[2]) * prev[2];
    const double g = std::acos(std::clamp(dot, -1.0, 1.0)) * kDegreesPerRadian;
    if (!std::isfinite(g)) return true;  // never into the history, where it would spoil the sort
    // Until the history is full, angles are gathered and not judged.
    if (int(history_.size()) < kHistory) {
        history_.push_back(float(g));
        return true;
    }
    history_.pop_front();
    history_.push_back(float(g));
    std::vector<float> sorted(history_.begin(), history_.end());
    std::sort(sorted.begin(), sorted.end());
    const double m = sorted[kHistoryRank];
    const double t = angleThreshold;
    // With a threshold of 2 degrees and m = 1, an angle of 2.5 is a jump; with m = 2 it is not, as
    // it stays under 3. Above 6 it is a jump in any case, and m above 6 makes any angle one.
    jump = (g > t && g > 1.5 * m) || m > 3.0 * t || g > 3.0 * t;
    return true;
}

bool ScanLineHandout::preprocessScanLine(ScanRecordSource& ring, const Inputs& in, float direction[4], bool& drop,
                                         float point[4]) {
    // Later slots are read for the look-ahead, so nothing is touched until enough records wait.
    if (ring.waiting() < kMinRecords) return false;
    directionChecked_ = true;
    const uint32_t read = ring.readIndex();
    QuarlData& cur = ring.slot(read);
    if (QuarlUtils::EstimateMethod != 0) {
        // Shifted first, so that the newest slot can take this record's direction; without a
        // marker it keeps the old one.
        std::copy(directions_[1], directions_[1] + 4, directions_[0]);
        std::copy(directions_[2], directions_[2] + 4, directions_[1]);
        JRotation q;  // the identity until the plane turns it
        bool jump = false;
        const int32_t marker = findMarker(cur, true);
        if (marker >= 0) {
            const uint32_t count = std::min(cur.count, kScanLinePoints);
            // The point after the last marker, or the middle of the record if the marker comes
            // last: count 100 with the marker at 99 gives 50, at 3 gives 4.
            const uint32_t linePoint = uint32_t(marker) == count - 1 ? count / 2 : uint32_t(marker) + 1;
            const auto aux = placed(cur, {{0.0f, 0.0f, in.scannerOffset, 1.0f}, pointOf(cur, marker), pointOf(cur, linePoint)},
                                    in.mMatrix);
            std::copy(aux->points[2], aux->points[2] + 4, point);
            // Points enter in pairs, scanner and line, so two leave together.
            if (int(windowA_.size()) >= kWindowA) windowA_.erase(windowA_.begin(), windowA_.begin() + 2);
            const float* scanner = aux->points[0];
            const float* line = aux->count == 3 ? aux->points[2] : aux->points[1];
            windowA_.emplace_back(scanner[0], scanner[1], scanner[2]);
            windowA_.emplace_back(line[0], line[1], line[2]);
            if (int(windowA_.size()) == kWindowA) {
                const std::vector<Point3D> input(windowA_.begin(), windowA_.end());
                // Once a fit succeeds it is kept until startScan, so the points in windowB_ share
                // one frame.
                if (!planeFitted_) planeFitted_ = GeometryLib::LeastSqFit::fitPlane(input, planeNormal_, planePoint_);
                const Point3D& n = planeNormal_;
                const double a = std::acos(std::clamp(double(n.z), -1.0, 1.0));
                const JVector axis = JVector(0, 0, 1).CrossProduct(JVector(n.x, n.y, n.z));
                q.SetAngleAxis(a, axis);
                // A normal along +z needs no turn: the identity is usable.
                bool usable = missOfZ(q, n) <= kTurnTolerance;
                // Of the two senses of turning, the one that takes the normal onto +z within 1e-5
                // is kept.
                if (!usable) {
                    q.SetAngleAxis(-a, axis);
                    usable = missOfZ(q, n) < kTurnTolerance;
                }
                const Point3D newest = windowA_.back();
                const float newestXyz[3] = {newest.x, newest.y, newest.z};
                // If neither sense works, the fixed point (0, 0, 1) stands in for the turned one.
                const Point3D t = usable ? turned(q, newestXyz) : Point3D(0, 0, 1);
                if (aux->count == 3) {
                    if (int(windowB_.size()) >= kWindowB) windowB_.pop_front();
                    windowB_.push_back(t);
                }
            }
            float d[3];
            for (int k = 0; k < 3; ++k) d[k] = aux->points[1][k] - aux->points[0][k];
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // With zero length direction[3] stays -1, and getNextScanLine falls back on the
            // centroid.
            if (length > 0.0f) {
                for (int k = 0; k < 3; ++k) directions_[2][k] = direction[k] = d[k] / length;
                direction[3] = 1.0f;
                detectDirectionJump(in.filters.angleThresh, jump);
            }
        }
        if (int(windowB_.size()) == kWindowB && planeFitted()) {
            std::vector<double> t, y;
            for (const Point3D& p : windowB_) t.push_back(p.x), y.push_back(p.y);
            for (int k = 1; k <= kLookAhead; ++k) {
                const QuarlData& next = ring.slot(wrap(read + k));
                const int32_t i = findMarker(next, true);
                if (i < 0) continue;
                const uint32_t count = std::min(next.count, kScanLinePoints);
                const auto aux = uint32_t(i) == count - 1
                                     ? placed(next, {pointOf(next, i), {0.0f, 0.0f, 0.0f, 0.0f}}, in.mMatrix)
                                     : placed(next, {pointOf(next, i), pointOf(next, i + 1)}, in.mMatrix);
                const Point3D p = turned(q, aux->points[1]);
                t.push_back(p.x), y.push_back(p.y);
            }
            const int n = kWindowB + kLookAhead;
            // A look-ahead record without a marker leaves t short, and the fit is then skipped.
            if (in.filters.filterSigma > 0.0f && int(t.size()) == n) {
                std::lock_guard<std::recursive_mutex> guard(newmatMutex());
                NEWMAT::RowVector tv(n), yv(n);
                for (int k = 0; k < n; ++k) tv(k + 1) = t[k], yv(k + 1) = y[k];
                NEWMAT::Matrix coefficients, residuals;
                if (fitQuadratic(tv, yv, coefficients, residuals) == 0) {
                    const double t0 = windowB_.back().x, y0 = windowB_.back().y;
                    // The coefficients come constant first, so row 3 belongs to the square.
                    const double yf = coefficients(3, 1) * t0 * t0 + coefficients(2, 1) * t0 + coefficients(1, 1);
                    double sum = 0.0;
                    for (int k = 1; k <= n; ++k) sum += residuals(1, k) * residuals(1, k);
                    const double rms = std::sqrt(sum / n);
                    const double deviation = std::fabs(yf - y0);
                    // Both limits apply after a direction jump. With filterSigma 3 and rms 0.02, a
                    // deviation above 0.06 drops the line, provided fitMaxSigma exceeds 0.02,
                    // which is to say the fit itself is good enough.
                    if (jump) {
                        if (in.filters.fitMaxSigma > rms && deviation > in.filters.filterSigma * rms) drop = true;
                        if (in.filters.filterThresh > 0.0f && deviation > in.filters.filterThresh) drop = true;
                    }
                }
            }
        }
    }
    // The handed-out line ends before its first marker. This comes last because the marker search
    // above needs the full record.
    if (const int32_t first = findMarker(cur, false); first >= 1) cur.count = uint32_t(first);
    return true;
}

bool ScanLineHandout::getNextScanLine(ScanRecordSource& ring, const Inputs& in, float (*points)[4], uint32_t& count,
                                      float direction[4]) {
    if (ring.waiting() <= 0) return false;
    // A negative fourth value means no direction from a marker yet.
    direction[3] = -1.0f;
    QuarlUtils::QuarlParam estimate;
    const uint32_t read = ring.readIndex();
    QuarlData& cur = ring.slot(read);
    if (!in.ql3) {
        bool drop = false;
        float point[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (!preprocessScanLine(ring, in, direction, drop, point)) return false;
        if (QuarlUtils::EstimateMethod != 0) {
            const QuarlData& next = ring.slot(wrap(read + 1));
            // Counters must rise with gaps below 5: 10, 12, 16 qualifies, 10, 15, 16 does not. The
            // order tests come first so that the unsigned differences cannot wrap.
            if (previous_.counter < cur.counter && cur.counter < next.counter &&
                cur.counter - previous_.counter < kEstimateGap && next.counter - cur.counter < kEstimateGap) {
                const float* rotations[3] = {previous_.rotation, cur.rotation, next.rotation};
                const float* translations[3] = {previous_.translation, cur.translation, next.translation};
                const uint32_t counters[3] = {previous_.counter, cur.counter, next.counter};
                QuarlUtils::EstimateTransformParam(rotations, translations, counters, estimate);
            }
            // Copied even when the record is about to be dropped, so that the next estimate has
            // its nearest predecessor.
            previous_ = cur;
        }
        if (drop) {
            ring.removeOldest();
            return false;
        }
        QuarlUtils::transformPts(cur, in.scannerToProbe, &estimate);
    }
    const uint32_t n = std::min(cur.count, kScanLinePoints);
    if (n == 0) {  // nothing to place or to hand out, and no centroid to thin by
        ring.removeOldest();
        return false;
    }
    double sum[3] = {};
    for (uint32_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) sum[k] += cur.points[i][k];
    // Centroids are kept per ring slot, so the reference's stays available after its record is
    // removed.
    float* centroid = &centroids_[3 * read];
    for (int k = 0; k < 3; ++k) centroid[k] = float(sum[k] / n);
    const float axis[3] = {cur.rotation[2], cur.rotation[5], cur.rotation[8]};  // the third column
    // Used when read is the reference itself: along the axis and just over the threshold, which
    // lets the line through.
    float d = projectionThreshold_ + 0.01f;
    float u[3] = {axis[0], axis[1], axis[2]};
    if (read != reference_) {
        const float* ref = &centroids_[3 * reference_];
        const float diff[3] = {centroid[0] - ref[0], centroid[1] - ref[1], centroid[2] - ref[2]};
        d = std::sqrt(diff[0] * diff[0] + diff[1] * diff[1] + diff[2] * diff[2]);
        for (int k = 0; k < 3; ++k) u[k] = d > 0.0f ? diff[k] / d : 0.0f;
    }
    const float projection = std::fabs(u[0] * axis[0] + u[1] * axis[1] + u[2] * axis[2]) * d;
    // With projection threshold p, a move of 0.4p is discarded, and so is 0.8p, but 1.2p along the
    // axis passes; sideways it takes 2p. reference_ stays put on a discard, so small moves add up.
    // After kMaxGap discards in a row the next line passes regardless.
    const bool emit = firstLine_ || read == wrap(reference_ + kMaxGap + 1) || d >= distanceThreshold_ ||
                      projection >= projectionThreshold_;
    if (!emit) {
        ring.removeOldest();
        return false;
    }
    firstLine_ = false;
    reference_ = read;
    count = n;
    for (uint32_t i = 0; i < n; ++i) std::copy(cur.points[i], cur.points[i] + 4, points[i]);
    // Without a marker the direction runs from the scanner position to the centroid; the -1 tells
    // the caller which kind it got.
    if (direction[3] < 0.0f) {
        const auto aux = placed(cur, {{0.0f, 0.0f, in.scannerOffset, 1.0f}, {0.0f, 0.0f, -1.0f, 1.0f}}, in.mMatrix);
        float v[3];
        for (int k = 0; k < 3; ++k) v[k] = centroid[k] - aux->points[0][k];
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int k = 0; k < 3; ++k) direction[k] = length > 0.0f ? v[k] / length : 0.0f;
        direction[3] = -1.0f;
    }
    // The points are copied out before this gives the slot back to the ring.
    ring.removeOldest();
    return true;
}

}  // namespace TVNSVII
