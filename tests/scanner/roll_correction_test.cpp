// The roll correction on synthetic crossing lines: a known roll about the beam is found again,
// and the pair score's cases.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "CrossingScanFrames.h"
#include "scanner/MergePipeline.h"
#include "scanner/ParallelFor.h"

namespace {

// Points from `from` along `step`, `n` of them, as a world or scanner line.
void FillLine(ScanLine3D& line, int n, const float from[3], const float step[3]) {
    line.count = uint32_t(n);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) line.points[i][k] = from[k] + float(i) * step[k];
}

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(LineDirection, NeedsTwelvePointsAndGivesTheUnitDirection) {
    ScanLine3D line;
    const float from[3] = {1, 2, 3}, step[3] = {0.3f, -0.4f, 1.2f};
    FillLine(line, 11, from, step);
    float d[3] = {};
    EXPECT_FALSE(MergePipeline::lineDirection(line, d));
    EXPECT_EQ(Length(d), 0.0f);
    FillLine(line, 120, from, step);
    ASSERT_TRUE(MergePipeline::lineDirection(line, d));
    const float n = Length(step);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k], step[k] / n, 1e-6);
}

struct PairFixture {
    ScanFrame2D raw1, raw2;
    ScanLine3D w1, w2;
    int16_t entry[2] = {-1, -1};
    // Line 1 along x from x0, line 2 along y through x = cross, both 2000 points 0.05 mm apart
    // (a scanner's density); line 2 lies `gap` above line 1.
    PairFixture(float x0, float cross, float gap) {
        const float from1[3] = {x0, 0, 0}, step1[3] = {0.05f, 0, 0};
        const float from2[3] = {cross, -50, gap}, step2[3] = {0, 0.05f, 0};
        FillLine(w1, 2000, from1, step1);
        FillLine(w2, 2000, from2, step2);
        raw1.count = raw2.count = 2000;
    }
    float score() { return MergePipeline::pairScore(raw1, raw2, w1, w2, entry, MergePipeline::kIndexWindow); }
};

TEST(PairScore, CrossingNotCrossingAndCrossingNearAnEnd) {
    {
        auto f = std::make_unique<PairFixture>(-50.0f, 0.0f, 0.25f);  // crossing in the middle
        EXPECT_NEAR(f->score(), 0.25f, 1e-4);
        EXPECT_EQ(f->entry[0], 1000);
        EXPECT_EQ(f->entry[1], 1000);
        EXPECT_NEAR(f->score(), 0.25f, 1e-4);  // again from the cached window
    }
    {
        auto f = std::make_unique<PairFixture>(-50.0f, 400.0f, 0.0f);  // line 2 beyond line 1's end
        EXPECT_EQ(f->score(), MergePipeline::kNoCrossing);
        EXPECT_EQ(f->entry[0], -1);
        EXPECT_EQ(f->entry[1], -1);
    }
    {
        auto f = std::make_unique<PairFixture>(-5.0f, 0.0f, 0.0f);  // at 5 % of line 1
        EXPECT_EQ(f->score(), MergePipeline::kNoCrossing);
        EXPECT_EQ(f->entry[0], 100);  // kept for the next trial
    }
}

TEST(PairScore, TheCachedWindowReadsOnlyTheWorldPoints) {
    auto f = std::make_unique<PairFixture>(-50.0f, 0.0f, 3.0f);
    f->w1.count = 600;  // the frame had 2000 raw points, 600 made it into the world line
    f->w2.points[1000][2] = 0.0f;
    // An entry past the world points: their zero slots must not meet line 2's point at the origin.
    f->entry[0] = 700;
    f->entry[1] = 1000;
    EXPECT_EQ(f->score(), MergePipeline::kNoCrossing);
}

TEST(ParallelLoops, EveryIndexOnceNestedAndSerial) {
    std::vector<std::atomic<int>> hits(64 * 8);
    ParallelFor(64, [&](int i) { ParallelFor(8, [&](int j) { hits[std::size_t(i * 8 + j)].fetch_add(1); }); });
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
    SetParallelForSerial(true);
    std::vector<int> order;
    ParallelFor(5, [&](int i) { order.push_back(i); });
    SetParallelForSerial(false);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

constexpr float kRollError = 0.15f;  // degrees
constexpr int kPoints = 3000;
constexpr float kSpacingMm = 0.04f;

std::unique_ptr<MergedFrame> CrossingFrame(bool line1, int i, float roll, const MergeGeometry& g) {
    return tvntest::CrossingFrame(line1, i, roll, g, kPoints, kSpacingMm);
}

// The roll about y left in a frame's scanner-head rotation, degrees.
double ResidualRoll(const MergedFrame& f) {
    return std::atan2(f.scannerPose.rotation[2], f.scannerPose.rotation[0]) / MergePipeline::kRadPerDegree;
}

using tvntest::YawAboutZ;

TEST(RollCorrection, FindsAKnownRollAboutTheBeam) {
    const MergeGeometry g = YawAboutZ();
    std::vector<MergedFrame> line1, line2;
    for (int i = 0; i < 13; ++i) {
        line1.push_back(*CrossingFrame(true, i, kRollError, g));
        line2.push_back(*CrossingFrame(false, i, 0.0f, g));
    }
    ASSERT_NEAR(ResidualRoll(line1[0]), -kRollError, 1e-4);
    MergePipeline::correctBatch(line1, line2, g);
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(ResidualRoll(line1[std::size_t(i)]), 0.0, MergePipeline::kAngleTolerance);
        EXPECT_NEAR(ResidualRoll(line2[std::size_t(i)]), 0.0, MergePipeline::kAngleTolerance);
    }
}

TEST(RollCorrection, FramesWithoutCrossingsKeepTheirRollAndADegenerateAxisChangesNothing) {
    const MergeGeometry g = YawAboutZ();
    std::vector<MergedFrame> line1, line2;
    for (int i = 0; i < 13; ++i) {
        line1.push_back(*CrossingFrame(true, i, kRollError, g));
        auto f = CrossingFrame(false, i, 0.0f, g);
        for (uint32_t p = 0; p < f->scannerLine.count; ++p) f->scannerLine.points[p][2] += 500.0f;  // far away
        MergePipeline::toWorld(*f, g);
        line2.push_back(*f);
    }
    line1[3].scannerPose.translation[0] = 1e6;  // recomputed from the probe pose even so
    MergePipeline::correctBatch(line1, line2, g);
    EXPECT_NEAR(ResidualRoll(line1[3]), -kRollError, 1e-4);
    EXPECT_DOUBLE_EQ(line1[3].scannerPose.translation[0], 3.0);

    MergeGeometry alongY;
    alongY.yawAxis[1] = 1.0;
    line1[3].scannerPose.translation[0] = 1e6;
    MergePipeline::correctBatch(line1, line2, alongY);
    EXPECT_DOUBLE_EQ(line1[3].scannerPose.translation[0], 1e6);
}

}  // namespace
