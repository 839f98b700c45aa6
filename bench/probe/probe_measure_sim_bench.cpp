// The time from AccMeasure to its completion record against the simulated tracker: the NX2
// probe held still, measured for 500, 1000 and 2000 ms (armed, then triggered from software).
// The wall time per measure is reported; "over_measuring_ms" is what it takes beyond the
// measuring time. Runs a simulator on its own address: start it under the tests' lock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "ProbeSim.h"

namespace {

constexpr int32_t kAccessoryId = 3016;

simtest::ProbeSim* Connected() {
    static std::unique_ptr<simtest::ProbeSim> parts = [] {
        auto p = std::make_unique<simtest::ProbeSim>();
        TVNSVII::TaskCompletionRecord connected{};
        std::string failed = p->connect(tvntest::addresses::kProbeMeasureBench, TVNSVII::TVN_PROBE_NX2, kAccessoryId,
                                        connected);
        if (failed.empty() && connected.success != 1) failed = "connect: " + std::to_string(connected.result);
        if (failed.empty()) failed = p->track();
        // The measure refuses while the virtual level is applied but not computed yet.
        if (failed.empty() && p->device.AccMeasure(1000, false) == TVNSVII::TVN_ERR_VIRTUAL_LEVEL_NOT_DONE &&
            p->device.applyVirtualLevel(false, false, nullptr) != 0)
            failed = "virtual level";
        p->device.AbortTask();
        if (!failed.empty()) {
            std::fprintf(stderr, "%s\n", failed.c_str());
            p.reset();
        }
        return p;
    }();
    return parts.get();
}

void AccMeasureToItsRecord(benchmark::State& state) {
    simtest::ProbeSim* parts = Connected();
    if (!parts) return state.SkipWithError("no simulated tracker holding the probe");
    const int measuringMs = static_cast<int>(state.range(0));
    double overMs = 0.0;
    for (auto _ : state) {
        const size_t from = parts->recorder.Count();
        const auto start = std::chrono::steady_clock::now();
        TVNSVII::TaskCompletionRecord done{};
        const int posted = parts->device.AccMeasure(measuringMs, false);
        const int triggered = posted == 0 ? parts->device.TriggerProbe() : -1;
        if (triggered != 0 || !parts->recorder.WaitForTask(TVNSVII::TASK_ACC_MEASURE, done, from) || done.success != 1) {
            std::fprintf(stderr, "AccMeasure %d, TriggerProbe %d, record %u %d\n", posted, triggered,
                         unsigned(done.taskCode), int(done.result));
            return state.SkipWithError("the measure failed");
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        overMs += took.count() * 1000.0 - measuringMs;
        // The next measure starts once this one's collection is reset.
        tvntest::PollUntil([&] { return TVNSVII::CTVNSVIIDeviceTestPeer::collection(parts->device).isIdle(); });
    }
    state.counters["over_measuring_ms"] = benchmark::Counter(overMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(AccMeasureToItsRecord)->Arg(500)->Arg(1000)->Arg(2000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
