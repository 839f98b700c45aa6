// Cost of CDataSampler::processProbeSample per QL3 or NX2 sample, as a share of a 1 ms sample
// period, and the heap allocations per sample (counted by replacing the global operator new).
// The probe turns and moves slowly on the beam with its file's stylus, so that every step runs:
// status, levels, 2-D angles, the attitude engine, the tip and its window, the last good pose.
#include <benchmark/benchmark.h>

#include <vector>

#include "KVInterface/TvnKV.h"
#include "ProbeFrameSynthesis.h"
#include "allocation_counter.h"
#include "sampling/DataSampler.h"
#include "sampling/ProbeParameterLoad.h"

namespace {

using namespace attitude_test;
using namespace posepath_test;

struct Sample {
    TCKRTDATA frame;
    TVNSVII::REALTIME_INFO rt;  // what the model gave: head angles, target, stamp, trigger
};

std::vector<Sample> movingProbe(const TVNSVII::ProbeParameters& parameters, const ProbeCompensation& compensation) {
    std::vector<Sample> samples(1024);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / double(samples.size());
        Sample& s = samples[i];
        s.rt.operationMode = 2;
        s.rt.trackerAz = float(5.0 + 2.0 * t);
        s.rt.trackerEl = 10.0f;
        s.rt.x = float(-260.0 + 100.0 * t);
        s.rt.y = 2950.0f;
        s.rt.z = 520.0f;
        s.rt.triggerKV = uint16_t(i);
        WriteProbeFields(fromAngles(5.0 + 10.0 * t, -20.0 + 40.0 * t, 90.0), s.rt.trackerAz, s.rt.trackerEl,
                         parameters, compensation, kVerticalWord, s.frame);
        for (int k = 0; k < 3; ++k) s.frame.gyro[0].speed[k] = float(0.5 * (k + 1) * t);
    }
    return samples;
}

// Args: NX2 (1) or QL3 (0), the tip window.
void BM_ProcessProbeSample(benchmark::State& state) {
    const bool nx2 = state.range(0) != 0;
    ProbePrmReader reader;
    reader.loaded = true;
    SetReadableCalibration(reader, int(state.range(1)), 25);
    TVNSVII::ProbeParameters parameters;
    TVNSVII::FillProbeParameters(reader, parameters);
    const ProbeCompensation compensation(TVNSVII::CompensationTablesFrom(reader));
    const std::vector<Sample> samples = movingProbe(parameters, compensation);

    CTvnKV probe;
    if (nx2) probe.SetNX2(true);
    else probe.SetQL3(true);
    TVNSVII::CDataSampler sampler;
    sampler.setAccessoryType(nx2 ? TVNSVII::TVN_PROBE_NX2 : TVNSVII::TVN_PROBE_QL3);
    sampler.setProbe(&probe);
    sampler.setProbeObject(&reader);
    sampler.invalidateProbeParameters();

    uint32_t stamp = 1;
    std::size_t next = 0;
    TVNSVII::REALTIME_INFO rt;
    TVNSVII::REALTIMEINFOINTERNAL internal;
    const auto one = [&] {
        const Sample& s = samples[next++ % samples.size()];
        rt = s.rt;
        rt.timeStamp = stamp++;
        internal = TVNSVII::REALTIMEINFOINTERNAL{};
        sampler.processProbeSample(&s.frame, &rt, &internal);
    };
    for (int i = 0; i < 200; ++i) one();  // the load, then past the rings and the first windows
    const uint64_t allocationsBefore = allocationCount();
    for (auto _ : state) {
        one();
        benchmark::DoNotOptimize(rt);
    }
    const double updates = double(state.iterations());
    state.counters["allocs_per_sample"] = double(allocationCount() - allocationsBefore) / updates;
    state.counters["percent_of_1ms"] =
        benchmark::Counter(updates * 1e-5, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessProbeSample)->ArgNames({"nx2", "tip_window"})->Args({1, 25})->Args({0, 25})->Args({1, 100});

}  // namespace
