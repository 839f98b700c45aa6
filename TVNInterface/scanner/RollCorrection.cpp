// The roll correction of the merge pipeline: where a line-1 frame and a line-2 frame cross, their
// world points must meet. Each frame's orientation is turned about the beam by the angle that
// brings its line closest to the other batch's lines, and its scanner-head pose and world line
// are recomputed from the turned orientation.
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "TvnUtility/matrix.h"
#include "TvnUtility/rotation.h"
#include "scanner/MergePipeline.h"
#include "scanner/ParallelFor.h"

namespace {

// Coordinates relative to a centre point, u along the first line and v across it. PixelOf maps one
// unit to one pixel.
struct Projected {
    float u, v;
};

float Distance(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The results go through locals because out may be one of the inputs, as in pairScore's second
// call.
void Cross(const float* a, const float* b, float* out) {
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Every 13th point of the line in the plane of the two lines: along the first line's direction
// and across it.
std::vector<Projected> Project(const ScanLine3D& line, const float* centre, const float* along, const float* across) {
    std::vector<Projected> out;
    const int n = int(std::min(line.count, uint32_t(kMaxScanPoints)));
    // Only whole steps count: 100 points give 7 samples, at indices 0 to 78, and a line shorter
    // than one step gives an empty list.
    for (int k = 0; k < n / MergePipeline::kSampleStep; ++k) {
        const float* p = line.points[MergePipeline::kSampleStep * k];
        const float d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
        out.push_back({Dot(d, along), Dot(d, across)});
    }
    return out;
}

struct Pixel {
    int row, column;
    bool drawn;
};

// The first and last image rows are excluded because Draw also sets the row above and the row
// below. Positions can be negative, since the minimum is taken from the end samples only.
Pixel PixelOf(const Projected& p, float minU, float minV) {
    const int row = int(std::lround(p.v - minV)), column = int(std::lround(p.u - minU));
    const bool drawn = row >= 1 && row <= MergePipeline::kImageRows - 2 && column >= 0 && column < MergePipeline::kImageColumns;
    return {row, column, drawn};
}

void Draw(cv::Mat& image, const std::vector<Projected>& list, float minU, float minV) {
    for (const Projected& p : list) {
        const Pixel px = PixelOf(p, minU, minV);
        if (!px.drawn) continue;
        // Strokes three pixels high let two samples in the same column meet although their rows
        // differ by up to two.
        for (int r = px.row - 1; r <= px.row + 1; ++r) image.at<uint8_t>(r, px.column) = 255;
    }
}

// The index (a multiple of the sample step) of the sampled point drawn nearest the crossing.
int NearestSample(const std::vector<Projected>& list, float minU, float minV, int row, int column) {
    int best = 0;
    long bestDistance = -1;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Pixel px = PixelOf(list[k], minU, minV);
        // Samples outside the image are skipped but still counted by k, so a list position always
        // converts back to a point index: position 5 is point 65.
        if (!px.drawn) continue;
        const long dr = px.row - row, dc = px.column - column, d = dr * dr + dc * dc;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = int(k);
        }
    }
    return MergePipeline::kSampleStep * best;
}

// Limiting the count before the cast keeps it within int and every index within the points array.
int WorldCount(const ScanLine3D& line) { return int(std::min(line.count, uint32_t(kMaxScanPoints))); }

// The image library sets up its matrix operations on first use; that happens here, on the
// thread that starts the parallel loops, not in several of their bodies at once.
void PrepareImages() {
    static const bool prepared = [] {
        cv::Mat a = cv::Mat::zeros(1, 1, CV_8UC1), b = cv::Mat::zeros(1, 1, CV_8UC1), both;
        cv::bitwise_and(a, b, both);
        std::vector<cv::Point> none;
        cv::findNonZero(both, none);
        return true;
    }();
    (void)prepared;
}

}  // namespace

// Averages ten unit vectors, five from each side of the sample at 6 * step. Unit length gives near
// and far samples equal weight. On false, direction is left as the caller set it.
bool MergePipeline::lineDirection(const ScanLine3D& line, float direction[3]) {
    const int n = WorldCount(line);
    if (n < kDirectionPoints) return false;
    const int step = n / kDirectionPoints;
    const float* middle = line.points[6 * step];
    float sum[3] = {};
    for (int k = 1; k <= 11; ++k) {
        if (k == 6) continue;
        const float* q = line.points[k * step];
        float d[3];
        // Both halves are oriented from the line's start towards its end; otherwise the two sides
        // would cancel in the sum.
        for (int i = 0; i < 3; ++i) d[i] = k < 6 ? middle[i] - q[i] : q[i] - middle[i];
        const float length = std::sqrt(Dot(d, d));
        if (!(length > 0.0f)) continue;  // coincident points say nothing of the direction
        for (int i = 0; i < 3; ++i) sum[i] += d[i] / length;
    }
    const float length = std::sqrt(Dot(sum, sum));
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    for (int i = 0; i < 3; ++i) direction[i] = sum[i] / length;
    return true;
}

// Gives the smallest distance between the two world lines near their crossing. Without a stored
// index pair the crossing is found by drawing both lines as images; the closest pair is then kept
// in entry, so that later calls search only a window around it and follow the crossing as the
// angle changes.
float MergePipeline::pairScore(const ScanFrame2D& raw1, const ScanFrame2D& raw2, const ScanLine3D& world1,
                               const ScanLine3D& world2, int16_t* entry, int window) {
    const int n1 = WorldCount(world1), n2 = WorldCount(world2);
    int aLo, aHi, bLo, bHi;
    if (entry[0] >= 0 && entry[1] >= 0) {
        // The ranges are half open: entry 100 with a window of 20 searches 80 to 119, cut to the
        // points the line has.
        aLo = std::max(entry[0] - window, 0);
        aHi = std::min(entry[0] + window, n1);
        bLo = std::max(entry[1] - window, 0);
        bHi = std::min(entry[1] + window, n2);
    } else {
        if (n1 == 0) return kNoCrossing;
        const float* centre = world1.points[n1 / 2];
        float dA[3] = {}, dB[3] = {}, e[3];
        // The results may be ignored: a line without a direction leaves zeros, which make e zero
        // and every v 0. All samples then fall on row 0, which PixelOf rejects, and the pair ends
        // as kNoCrossing.
        lineDirection(world1, dA);
        lineDirection(world2, dB);
        Cross(dA, dB, e);
        // e now lies in the plane of both lines at right angles to dA. Its length is the sine of
        // the angle between them, 1 for perpendicular lines.
        Cross(e, dA, e);
        const std::vector<Projected> list1 = Project(world1, centre, dA, e), list2 = Project(world2, centre, dA, e);
        if (list1.empty() || list2.empty()) return kNoCrossing;
        const Projected ends[4] = {list1.front(), list1.back(), list2.front(), list2.back()};
        float minU = ends[0].u, minV = ends[0].v;
        for (const Projected& p : ends) {
            minU = std::min(minU, p.u);
            minV = std::min(minV, p.v);
        }
        cv::Mat image1 = cv::Mat::zeros(kImageRows, kImageColumns, CV_8UC1);
        cv::Mat image2 = cv::Mat::zeros(kImageRows, kImageColumns, CV_8UC1);
        Draw(image1, list1, minU, minV);
        Draw(image2, list2, minU, minV);
        cv::Mat both;
        cv::bitwise_and(image1, image2, both);
        std::vector<cv::Point> crossing;
        cv::findNonZero(both, crossing);
        if (crossing.empty()) return kNoCrossing;
        long sumColumns = 0, sumRows = 0;
        for (const cv::Point& p : crossing) {
            sumColumns += p.x;
            sumRows += p.y;
        }
        // The crossing is the mean of all shared pixels, because the thick strokes usually overlap
        // in several. In cv::Point x is the column and y the row.
        const int mx = int(sumColumns / long(crossing.size())), my = int(sumRows / long(crossing.size()));
        // Each line's window is centred on its own sampled point nearest the crossing.
        const int a0 = NearestSample(list1, minU, minV, my, mx), b0 = NearestSample(list2, minU, minV, my, mx);
        aLo = std::max(a0 - window, 0);
        aHi = std::min(a0 + window, n1);
        bLo = std::max(b0 - window, 0);
        bHi = std::min(b0 + window, n2);
    }
    float best = kNoCrossing;
    for (int a = aLo; a < aHi; ++a) {
        int nearest = -1;
        float nearestDistance = 0.0f;
        for (int b = bLo; b < bHi; ++b) {
            const float d = Distance(world1.points[a], world2.points[b]);
            if (nearest < 0 || d < nearestDistance) {
                nearest = b;
                nearestDistance = d;
            }
        }
        // The stored pair changes only for a distance below the best so far, so a search that
        // finds nothing under kNoCrossing keeps the old pair. Indices stay below 3000 and fit
        // int16_t.
        if (nearest >= 0 && nearestDistance < best) {
            best = nearestDistance;
            entry[0] = int16_t(a);
            entry[1] = int16_t(nearest);
        }
    }
    // The indices are still negative when no pair was ever found, and the counts are divisors
    // below.
    if (entry[0] < 0 || entry[1] < 0 || raw1.count <= 0 || raw2.count <= 0) return kNoCrossing;
    // The position is a share of the raw frame's count: index 500 of 1000 points is 0.5. A
    // crossing too near either end of a line is refused, though its pair stays in entry.
    const float at1 = float(entry[0]) / float(raw1.count), at2 = float(entry[1]) / float(raw2.count);
    const bool inside = at1 >= kCrossingLow && at1 <= kCrossingHigh && at2 >= kCrossingLow && at2 <= kCrossingHigh;
    return inside ? best : kNoCrossing;
}

// The beam is a unit vector built from two angles in degrees: azimuth 0 and elevation 0 give (0,
// 1, 0), azimuth 90 gives (-1, 0, 0). Each column of the rotation is turned about it separately,
// and a column whose turn fails is kept as it was.
void MergePipeline::rotateAboutBeam(const double rotation[9], double out[9], float angle, float azimuth, float elevation) {
    const float a = float(double(azimuth) * kRadPerDegree), b = float(double(elevation) * kRadPerDegree);
    const float sa = float(std::sin(a)), ca = float(std::cos(a)), sb = float(std::sin(b));
    const double cb = std::cos(b);
    const double beam[3] = {-sa * cb, ca * cb, sb};
    double turned[9];
    for (int c = 0; c < 3; ++c) {
        const double column[3] = {rotation[c], rotation[3 + c], rotation[6 + c]};
        double result[3];
        if (mlaRotateAroundAxis(beam, double(angle), column, result) != TVNU_OK)
            std::memcpy(result, column, sizeof result);
        for (int r = 0; r < 3; ++r) turned[3 * r + c] = result[r];
    }
    // Written only at the end, so rotation and out may be the same array.
    std::memcpy(out, turned, sizeof turned);
}

// Builds the head's axes around the yaw axis, turns them by the yaw and carries them through the
// probe rotation R. On false the outputs are untouched.
bool MergePipeline::composeScannerPose(const double R[9], const double t[3], float yaw, const MergeGeometry& g,
                                       double outRotation[9], double outTranslation[3]) {
    const double* n = g.yawAxis;
    const double y[3] = {0.0, 1.0, 0.0};
    double c1[3], c2[3];
    CrossMultiply(y, n, c1);
    CrossMultiply(n, c1, c2);
    const double l1 = std::sqrt(c1[0] * c1[0] + c1[1] * c1[1] + c1[2] * c1[2]);
    const double l2 = std::sqrt(c2[0] * c2[0] + c2[1] * c2[1] + c2[2] * c2[2]);
    constexpr double kDegenerate = 1e-9;
    // A yaw axis parallel to y makes the cross products vanish, leaving no frame to build. The
    // negated comparisons also catch NaN.
    if (!(l1 > kDegenerate) || !(l2 > kDegenerate) || !std::isfinite(l1) || !std::isfinite(l2)) return false;
    const double M[9] = {c1[0] / l1, c2[0] / l2, n[0], c1[1] / l1, c2[1] / l2, n[1], c1[2] / l1, c2[2] / l2, n[2]};
    double turn[9], RM[9], rotation[9];
    // The turn is measured from yawZero: yaw 30 with a zero of 10 turns by -20 degrees.
    rotation_z(turn, -(double(yaw) - g.yawZero) * kRadPerDegree);
    MatrixMultiply(R, M, 3, 3, 3, RM);
    MatrixMultiply(RM, turn, 3, 3, 3, rotation);
    double offset[3];
    // The offset is given in probe coordinates, so R rotates it before the probe's translation is
    // added.
    MatrixMultiply(R, g.yawOffset, 3, 3, 1, offset);
    for (int i = 0; i < 3; ++i) outTranslation[i] = offset[i] + t[i];
    std::memcpy(outRotation, rotation, sizeof rotation);
    return true;
}

// Each call starts from probePose, which is not changed here, so angles replace each other instead
// of adding up: trying -1 and then 0.5 leaves 0.5. The world line comes last because it depends on
// the new scanner pose.
bool MergePipeline::reposeFrame(MergedFrame& frame, float angle, const MergeGeometry& g) {
    double turned[9];
    rotateAboutBeam(frame.probePose.rotation, turned, angle, frame.azimuth, frame.elevation);
    if (!composeScannerPose(turned, frame.probePose.translation, frame.yaw, g, frame.scannerPose.rotation,
                            frame.scannerPose.translation))
        return false;
    toWorld(frame, g);
    return true;
}

// Sums the pair scores of one frame against the whole other batch; lower is better. Exactly one of
// the two line indices is non-negative and tells which batch the frame belongs to.
float MergePipeline::batchScore(MergedFrame& copy, const std::vector<MergedFrame>& other, float angle,
                                PairIndexCache& cache, int line1Index, int line2Index, const MergeGeometry& g) {
    reposeFrame(copy, angle, g);
    std::vector<float> scores(other.size(), 0.0f);
    // The copy is already reposed and only read in here. Each body writes its own score and its
    // own cache entry, so the bodies need no lock.
    ParallelFor(int(other.size()), [&](int k) {
        const MergedFrame& o = other[std::size_t(k)];
        if (line1Index >= 0)
            scores[std::size_t(k)] = pairScore(copy.frame, o.frame, copy.worldLine, o.worldLine,
                                               cache.entry(std::size_t(line1Index), std::size_t(k)), kIndexWindow);
        else
            scores[std::size_t(k)] = pairScore(o.frame, copy.frame, o.worldLine, copy.worldLine,
                                               cache.entry(std::size_t(k), std::size_t(line2Index)), kIndexWindow);
    });
    float sum = 0.0f;
    // Adding up after the loop keeps the order of the float additions fixed, whatever order the
    // bodies ran in.
    for (float s : scores) sum += s;
    return sum;
}

void MergePipeline::refineFrame(MergedFrame& frame, const std::vector<MergedFrame>& other, std::size_t index,
                                PairIndexCache& cache, const MergeGeometry& g) {
    // Trial angles go to a copy; the frame itself is reposed once, with the final angle.
    MergedFrame copy = frame;
    const int i1 = frame.line1 ? int(index) : -1, i2 = frame.line1 ? -1 : int(index);
    float lo = -kSearchHalfWidth, hi = kSearchHalfWidth, angle = 0.0f;
    float sLo = batchScore(copy, other, lo, cache, i1, i2, g);
    float sHi = batchScore(copy, other, hi, cache, i1, i2, g);
    for (int step = 0; step < kMaxBisections; ++step) {
        const float mid = (lo + hi) / 2.0f;
        // When both ends score as failed there is nothing to steer by, and the angle stays 0.
        if (sLo > kFailedScore && sHi > kFailedScore) break;
        if (hi - lo < kAngleTolerance) {
            angle = mid;
            break;
        }
        const float s = batchScore(copy, other, mid, cache, i1, i2, g);
        // The worse end moves to the middle and takes over its score, so each step costs one batch
        // score. With -4 scoring 9 and 4 scoring 5, the range becomes 0 to 4. A tie moves the
        // upper end.
        if (sLo > sHi) {
            lo = mid;
            sLo = s;
        } else {
            hi = mid;
            sHi = s;
        }
    }
    reposeFrame(frame, angle, g);
}

void MergePipeline::correctBatch(std::vector<MergedFrame>& line1, std::vector<MergedFrame>& line2, const MergeGeometry& g) {
    double probe[9], head[9], origin[3];
    EyeMatrix(probe, 3);
    const double zero[3] = {};
    // A trial with the identity rotation is enough, since failure depends only on the yaw axis in
    // g, which all frames share.
    if (!composeScannerPose(probe, zero, 0.0f, g, head, origin)) return;  // no yaw frame: left as sampled
    PrepareImages();
    PairIndexCache cache(line1.size(), line2.size());
    ParallelFor(int(line1.size()), [&](int i) { refineFrame(line1[std::size_t(i)], line2, std::size_t(i), cache, g); });
    ParallelFor(int(line2.size()), [&](int j) { refineFrame(line2[std::size_t(j)], line1, std::size_t(j), cache, g); });
}
