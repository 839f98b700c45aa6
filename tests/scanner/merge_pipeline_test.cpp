// The merge pipeline on synthetic samples and frames: trigger matching, the intake, the point
// and motion filters, the batches and their flushes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "PollUntil.h"
#include "TVNSVII/TVNScanRecords.h"
#include "scanner/MergePipeline.h"

using tvntest::PollUntil;

namespace {

ProbeSample Sample(uint32_t index) {
    ProbeSample s;
    s.sampleIndex = int32_t(index);
    s.azimuth = 1.5f;
    s.elevation = -2.5f;
    s.yaw = 30.0f;
    s.probePose.translation[0] = 7.0;
    s.scannerPose.translation[1] = 9.0;
    s.scannerPose.index = int32_t(index);
    return s;
}

ScannerFrame Frame(uint32_t counter, bool line1 = true) {
    ScannerFrame f;
    f.triggerCounter = counter;
    f.line.triggerCounter = counter;
    f.line.count = 3;
    f.frame.count = 3;
    f.line1 = line1 ? 1 : 0;
    return f;
}

struct MatchCase {
    const char* name;
    std::vector<uint32_t> samples, frames;
    bool matchedFirst;             // the first take
    std::vector<uint32_t> later;   // samples pushed after it
    int64_t index;                 // the index matched by the first take or, failing, the next; -1 none
};

TEST(MergeMatching, PairsByTriggerAndKeepsTheNewerElementWaiting) {
    const MatchCase cases[] = {
        {"older samples dropped", {55, 56, 57}, {57}, true, {}, 57},
        {"late sample: the frame waits for it", {58}, {60}, false, {60}, 60},
        {"frame overtakes the sample: it waits", {58}, {57, 59}, false, {59}, 59},
        {"counters wrap", {0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u}, {0x80000000u}, true, {}, 0x80000000u},
        {"16-bit samples wrap first", {65535, 0}, {0}, true, {}, 0},
        {"16-bit frames wrap first", {0}, {65535, 0}, true, {}, 0},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        MergeMatcher matcher;
        for (uint32_t s : c.samples) matcher.pushSample(Sample(s));
        for (uint32_t f : c.frames) matcher.pushFrame(Frame(f));
        auto merged = std::make_unique<MergedFrame>();
        EXPECT_EQ(matcher.take(*merged), c.matchedFirst);
        if (!c.matchedFirst) {
            for (uint32_t s : c.later) matcher.pushSample(Sample(s));
            ASSERT_TRUE(matcher.take(*merged));
        }
        EXPECT_EQ(merged->sampleIndex, uint32_t(c.index));
        EXPECT_EQ(merged->scannerLine.triggerCounter, uint32_t(c.index));
    }
}

// At the start of a scan the application's frame counters lie below 0 by its offset of 10,
// while the sampler's 16-bit index of the same trigger has wrapped to 65527.
TEST(MergeMatching, AFrameCounterBelowZeroMatchesTheSixteenBitIndexOfItsTrigger) {
    MergeMatcher matcher;
    for (uint32_t s : {65526u, 65527u, 65528u}) matcher.pushSample(Sample(s));
    matcher.pushFrame(Frame(uint32_t(-9)));
    auto merged = std::make_unique<MergedFrame>();
    ASSERT_TRUE(matcher.take(*merged));
    EXPECT_EQ(merged->sampleIndex, 65527u);
    EXPECT_EQ(merged->scannerLine.triggerCounter, uint32_t(-9));
}

TEST(MergeMatching, TheMergedFrameTakesPosesFromTheSampleAndLinesFromTheFrame) {
    MergeMatcher matcher;
    matcher.pushSample(Sample(5));
    ScannerFrame f = Frame(5, false);
    f.frame.points[2][1] = 42.0f;
    f.line.points[1][2] = -3.0f;
    matcher.pushFrame(std::move(f));
    auto merged = std::make_unique<MergedFrame>();
    ASSERT_TRUE(matcher.take(*merged));
    EXPECT_FLOAT_EQ(merged->azimuth, 1.5f);
    EXPECT_FLOAT_EQ(merged->elevation, -2.5f);
    EXPECT_FLOAT_EQ(merged->yaw, 30.0f);
    EXPECT_DOUBLE_EQ(merged->probePose.translation[0], 7.0);
    EXPECT_DOUBLE_EQ(merged->scannerPose.translation[1], 9.0);
    EXPECT_EQ(merged->line1, 0);
    EXPECT_FLOAT_EQ(merged->frame.points[2][1], 42.0f);
    EXPECT_FLOAT_EQ(merged->scannerLine.points[1][2], -3.0f);
}

// A frame as the matcher hands it on: `points` scanner points, the scanner head at (x, 0, 0).
std::unique_ptr<MergedFrame> Merged(bool line1, uint32_t index, uint32_t points, double x) {
    auto f = std::make_unique<MergedFrame>();
    f->line1 = line1 ? 1 : 0;
    f->sampleIndex = index;
    f->scannerLine.count = points;
    f->frame.count = int32_t(points);
    for (uint32_t i = 0; i < points; ++i) f->scannerLine.points[i][0] = float(i);
    f->scannerPose.translation[0] = x;
    return f;
}

std::vector<uint32_t> Results(MergePipeline& pipeline) {
    std::vector<uint32_t> counters;
    TVNSVII::QuarlData line;
    while (pipeline.popResult(line)) counters.push_back(line.counter);
    return counters;
}

TEST(MergeBatches, PointAndMotionFiltersKeepThinAndStillFramesOut) {
    MergePipeline pipeline;
    const MergeGeometry g;  // window 25: 50 points at least
    pipeline.mergeFrame(std::move(*Merged(true, 1, 49, 5.0)), g);
    EXPECT_EQ(pipeline.batchSize(true), 0u);
    pipeline.mergeFrame(std::move(*Merged(true, 2, 50, 0.05)), g);  // within 0.1 mm of the origin
    EXPECT_EQ(pipeline.batchSize(true), 0u);
    pipeline.mergeFrame(std::move(*Merged(true, 3, 50, 0.2)), g);
    pipeline.mergeFrame(std::move(*Merged(true, 4, 50, 0.25)), g);  // moved too little
    pipeline.mergeFrame(std::move(*Merged(false, 5, 50, 0.25)), g);  // line 2 keeps its own position
    EXPECT_EQ(pipeline.batchSize(true), 1u);
    EXPECT_EQ(pipeline.batchSize(false), 1u);
    pipeline.flushBatches();
    EXPECT_EQ(Results(pipeline), (std::vector<uint32_t>{3, 5}));
}

TEST(MergeBatches, BothFullBatchesGoOutTogetherLineOneFirst) {
    MergePipeline pipeline;
    const MergeGeometry g;  // no yaw axis: the correction leaves the frames as they are
    for (uint32_t i = 0; i < 13; ++i) pipeline.mergeFrame(std::move(*Merged(true, 100 + i, 60, 1.0 + i)), g);
    for (uint32_t i = 0; i < 12; ++i) pipeline.mergeFrame(std::move(*Merged(false, 200 + i, 60, 1.0 + i)), g);
    EXPECT_EQ(pipeline.getResultCount(), 0);
    pipeline.mergeFrame(std::move(*Merged(false, 212, 60, 13.0)), g);
    const std::vector<uint32_t> counters = Results(pipeline);
    ASSERT_EQ(counters.size(), 26u);
    for (uint32_t i = 0; i < 13; ++i) {
        EXPECT_EQ(counters[i], 100 + i);
        EXPECT_EQ(counters[13 + i], 200 + i);
    }
    EXPECT_EQ(pipeline.batchSize(true) + pipeline.batchSize(false), 0u);
}

TEST(MergeBatches, OneLineAloneIsFlushedUncorrectedAtTheFifthOverflow) {
    MergePipeline pipeline;
    const MergeGeometry g;
    for (uint32_t i = 0; i < 17; ++i) pipeline.mergeFrame(std::move(*Merged(true, i, 60, 1.0 + i)), g);
    EXPECT_EQ(pipeline.getResultCount(), 0);
    pipeline.mergeFrame(std::move(*Merged(true, 17, 60, 18.0)), g);
    EXPECT_EQ(pipeline.getResultCount(), 18);
    EXPECT_EQ(pipeline.batchSize(true), 0u);
}

TEST(MergeBatches, AnEmittedLineCarriesTheHeadPoseWorldPointsAndCounts) {
    MergePipeline pipeline;
    MergeGeometry g;
    g.scannerTranslation[2] = 10.0;  // scanner to probe
    auto f = Merged(true, 77, 60, 3.0);
    f->scannerPose.rotation[0] = 0.0;  // head: 90 degrees about z
    f->scannerPose.rotation[1] = -1.0;
    f->scannerPose.rotation[3] = 1.0;
    f->scannerPose.rotation[4] = 0.0;
    pipeline.mergeFrame(std::move(*f), g);
    pipeline.flushBatches();
    TVNSVII::QuarlData line;
    ASSERT_TRUE(pipeline.popResult(line));
    EXPECT_EQ(line.count, 60u);
    EXPECT_EQ(line.counter, 77u);
    EXPECT_FLOAT_EQ(line.translation[0], 3.0f);
    EXPECT_FLOAT_EQ(line.rotation[1], -1.0f);
    // scanner point (5, 0, 0) -> probe (5, 0, 10) -> world (3 + 0, 5, 10)
    EXPECT_FLOAT_EQ(line.points[5][0], 3.0f);
    EXPECT_FLOAT_EQ(line.points[5][1], 5.0f);
    EXPECT_FLOAT_EQ(line.points[5][2], 10.0f);
    EXPECT_FLOAT_EQ(line.points[60][0], 0.0f);
    EXPECT_FALSE(pipeline.popResult(line));  // empty: false at once
}

// The real-time records as the sampler hands them over: mode 5, a new time stamp per pose.
void Feed(MergePipeline& pipeline, uint32_t stamp, uint32_t mode, uint32_t index) {
    TVNSVII::REALTIME_INFO rt;
    TVNSVII::REALTIMEINFOINTERNAL in;
    rt.timeStamp = stamp;
    rt.probeScanState = mode;
    in.scannerPoseIndex = index;
    in.f3Translation[0] = double(index);  // the head moves 1 mm per trigger
    pipeline.pushProbeSample(rt, in);
    ScanFrame2D frame;
    frame.count = 60;
    ScanLine3D line;
    line.triggerCounter = index;
    line.count = 60;
    pipeline.pushScannerFrame(frame, line, true);
}

TEST(MergeThread, TakesModeFiveSamplesAfterTheFirstAndEmitsWhatItHoldsAtStop) {
    MergePipeline pipeline;
    TVNSVII::ProbeParameters parameters;
    parameters.windowLength = 25;
    pipeline.setProbeParameters(parameters);
    Feed(pipeline, 1, 5, 1);  // stopped: dropped, but the counter is primed
    ASSERT_TRUE(pipeline.start());
    EXPECT_TRUE(pipeline.start());  // a second start changes nothing
    Feed(pipeline, 2, 4, 2);  // not scan data: its frame finds no sample
    Feed(pipeline, 1, 5, 3);  // the primed stamp again: not a new pose
    for (uint32_t i = 4; i < 22; ++i) Feed(pipeline, i, 5, i);
    // 18 line-1 frames: the fifth overflow flushes them.
    ASSERT_TRUE(PollUntil([&] { return pipeline.getResultCount() >= 18; }, 20000));
    std::vector<uint32_t> counters = Results(pipeline);
    ASSERT_EQ(counters.size(), 18u);
    EXPECT_EQ(counters.front(), 4u);
    EXPECT_EQ(counters.back(), 21u);
    for (uint32_t i = 22; i < 25; ++i) Feed(pipeline, i, 5, i);
    pipeline.stop();
    EXPECT_FALSE(pipeline.isRunning());
    // Queued or batched before the stop: merged and emitted, uncorrected.
    EXPECT_EQ(Results(pipeline), (std::vector<uint32_t>{22, 23, 24}));
    Feed(pipeline, 30, 5, 30);  // stopped: dropped
    ASSERT_TRUE(pipeline.start());
    pipeline.stop();
    EXPECT_EQ(pipeline.getResultCount(), 0);
    EXPECT_EQ(pipeline.droppedCount(), 0u);
}

}  // namespace
