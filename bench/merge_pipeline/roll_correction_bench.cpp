// One correctBatch over 13 + 13 frames of 1000 points each, against the 26 line periods at
// 100 lines/s that it covers, and the merge work per line at 300 lines/s. The "period_ratio" counter is that share (shown in seconds: 0.1 =
// 10 %); the merge thread keeps up while it stays below 1, and the aim is below 0.5.
#include <benchmark/benchmark.h>

#include <vector>

#include "CrossingScanFrames.h"
#include "TVNSVII/TVNScanRecords.h"
#include "scanner/MergePipeline.h"
#include "scanner/ParallelFor.h"

namespace {

constexpr int kPoints = 1000;
constexpr float kSpacingMm = 0.1f;
constexpr float kRollError = 0.1f;
constexpr double kLinesPerSecond = 100.0;
constexpr double kLinesPerCorrection = 2.0 * MergePipeline::kBatchSize;

void CorrectBatch(benchmark::State& state) {
    SetParallelForSerial(state.range(0) == 0);
    const MergeGeometry g = tvntest::YawAboutZ();
    std::vector<MergedFrame> line1, line2;
    for (int i = 0; i < int(MergePipeline::kBatchSize); ++i) {
        line1.push_back(*tvntest::CrossingFrame(true, i, kRollError, g, kPoints, kSpacingMm));
        line2.push_back(*tvntest::CrossingFrame(false, i, 0.0f, g, kPoints, kSpacingMm));
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<MergedFrame> a = line1, b = line2;
        state.ResumeTiming();
        MergePipeline::correctBatch(a, b, g);
        benchmark::DoNotOptimize(a.data());
    }
    SetParallelForSerial(false);
    state.counters["period_ratio"] =
        benchmark::Counter(double(state.iterations()) * kLinesPerCorrection / kLinesPerSecond,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// 0: serial, 1: the parallel loops.
BENCHMARK(CorrectBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The merge thread's work per frame after the matching (filters, batches, the correction every
// 26 frames, the results), against the line period at 300 lines/s: "period_ratio" as above.
void MergeFramePerLine(benchmark::State& state) {
    constexpr double kFastLinesPerSecond = 300.0;
    const MergeGeometry g = tvntest::YawAboutZ();
    std::vector<MergedFrame> frames;
    for (int i = 0; i < 2 * int(MergePipeline::kBatchSize); ++i)
        frames.push_back(*tvntest::CrossingFrame(i % 2 == 0, i, i % 2 == 0 ? kRollError : 0.0f, g, kPoints, kSpacingMm));
    MergePipeline pipeline;
    TVNSVII::QuarlData line;
    std::size_t next = 0;
    for (auto _ : state) {
        MergedFrame frame = frames[next];
        next = (next + 1) % frames.size();
        pipeline.mergeFrame(std::move(frame), g);
        while (pipeline.popResult(line)) benchmark::DoNotOptimize(line.count);
    }
    state.counters["period_ratio"] = benchmark::Counter(double(state.iterations()) / kFastLinesPerSecond,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(MergeFramePerLine)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(26 * 20);

}  // namespace
