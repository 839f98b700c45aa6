// Cost of AttitudeEngine::update per probe sample, as a share of a 1 ms sample period, and the
// heap allocations per update (counted by replacing the global operator new of the process).
#include <benchmark/benchmark.h>

#include <vector>

#include "ProbeSynthesis.h"
#include "allocation_counter.h"
#include "sampling/AttitudeEngine.h"

namespace {

using namespace attitude_test;

struct Sample {
    TVNSVII::REALTIME_INFO rt;
    TVNSVII::REALTIMEINFOINTERNAL internal;
};

// A probe rolling and pitching slowly while it moves, with gyro rates, so that every step of the
// update runs (rotational terms, both fusions, the window mean).
std::vector<Sample> movingProbe(const TVNSVII::ProbeParameters& parameters) {
    std::vector<Sample> samples(1024);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / double(samples.size());
        Pose pose = poseFacing(5.0 + 10.0 * t, -20.0 + 40.0 * t, 90.0, 2.0, -3.0);
        pose.target = Vector3d(100.0 * t, 3000.0, 50.0 * t);
        synthesise(pose, parameters, samples[i].rt, samples[i].internal);
        for (int k = 0; k < 3; ++k) samples[i].internal.gyro[0].speed[k] = float(0.5 * (k + 1) * t);
        samples[i].rt.triggerKV = uint16_t(i);
        samples[i].rt.encoderYaw = float(360.0 * t);
    }
    return samples;
}

// Args: the window length, scanner mode.
void BM_AttitudeUpdate(benchmark::State& state) {
    const int window = int(state.range(0));
    const bool scanner = state.range(1) != 0;
    TVNSVII::ProbeParameters parameters = nominalParameters();
    parameters.incidenceCoefficients[0] = {1e-4, 0.0, 0.0};
    parameters.incidenceCoefficients[1] = {2e-4, 0.0, 0.0};
    parameters.incidenceOrder = 2;
    const std::vector<Sample> samples = movingProbe(parameters);
    TVNSVII::AttitudeEngine engine;
    engine.reset(window);
    std::size_t next = 0;
    int count = 0;
    Sample s;
    for (int i = 0; i < 2 * window + 64; ++i) {  // past the rings and the first windows
        s = samples[next++ % samples.size()];
        engine.update(s.rt, s.internal, parameters, scanner, count++);
    }
    const uint64_t allocationsBefore = allocationCount();
    for (auto _ : state) {
        s = samples[next++ % samples.size()];
        engine.update(s.rt, s.internal, parameters, scanner, count++);
        benchmark::DoNotOptimize(s);
    }
    const double updates = double(state.iterations());
    state.counters["allocs_per_update"] = double(allocationCount() - allocationsBefore) / updates;
    state.counters["percent_of_1ms"] =
        benchmark::Counter(updates * 1e-5, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AttitudeUpdate)->ArgNames({"window", "scanner"})->Args({10, 0})->Args({25, 1})->Args({50, 0});

}  // namespace
