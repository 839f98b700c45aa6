// Cost of PointWindowSmoother::filter per point, as a share of a 1 ms sample period, and the
// heap allocations per point (counted by replacing the global operator new of the process).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "allocation_counter.h"
#include "tasks/PointWindowSmoother.h"

namespace {

using TVNSVII::D_VECTOR3;
using TVNSVII::PointWindowSmoother;

enum Stream { kNoisyLine = 0, kCorners = 1, kStill = 2 };

// Points of the given stream, endless: a noisy straight scan, a path that turns sharply every
// 8 points (every fit fails at every width), or a probe held still (singular windows).
class Source {
public:
    explicit Source(Stream kind) : kind_(kind) {
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0.0, 0.02);
        for (double& n : noise_) n = noise(rng);
    }
    D_VECTOR3 next() {
        const uint64_t i = i_++;
        switch (kind_) {
            case kNoisyLine:
                return {0.25 * double(i), noise_[i % 4096], noise_[(i + 1000) % 4096]};
            case kCorners: {
                const double leg = double((i / 8) % 3), t = 0.02 * double(i % 8);
                return {leg == 0 ? t : 0.16, leg == 1 ? t : leg == 2 ? 0.16 : 0.0, leg == 2 ? t : 0.0};
            }
            case kStill:
                return {1.0, 2.0, 3.0};
        }
        return {};
    }

private:
    Stream kind_;
    uint64_t i_ = 0;
    double noise_[4096];
};

// Args: the window (51 for the data collection, 25 for the task manager's scans), the stream.
void BM_SmootherFilter(benchmark::State& state) {
    const int w1 = int(state.range(0));
    PointWindowSmoother smoother(w1, w1 == 51 ? 31 : 15);
    Source source(Stream(state.range(1)));
    bool ready = false;
    for (int i = 0; i < 4 * w1; ++i) {  // past the first windows
        D_VECTOR3 p = source.next();
        smoother.filter(p, ready);
    }
    const uint64_t allocationsBefore = allocationCount();
    for (auto _ : state) {
        D_VECTOR3 p = source.next();
        smoother.filter(p, ready);
        benchmark::DoNotOptimize(p);
    }
    const double points = double(state.iterations());
    state.counters["allocs_per_point"] = double(allocationCount() - allocationsBefore) / points;
    state.counters["percent_of_1ms"] =
        benchmark::Counter(points * 1e-5, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmootherFilter)
    ->ArgNames({"window", "stream"})
    ->Args({51, kNoisyLine})
    ->Args({25, kNoisyLine})
    ->Args({51, kCorners})
    ->Args({51, kStill});

// The flush at the end of a dynamic probing run.
void BM_SmootherFlush(benchmark::State& state) {
    PointWindowSmoother smoother(51, 31);
    Source source(kNoisyLine);
    bool ready = false;
    for (auto _ : state) {
        state.PauseTiming();
        smoother.reset();
        for (int i = 0; i < 200; ++i) {
            D_VECTOR3 p = source.next();
            smoother.filter(p, ready);
        }
        state.ResumeTiming();
        smoother.flush();
    }
}
BENCHMARK(BM_SmootherFlush);

}  // namespace
