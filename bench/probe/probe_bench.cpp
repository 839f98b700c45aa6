// CollectData per sample in the scan-data (12, both kinds), probe dynamic (18) and triggered
// (19) modes, and CTaskManager::processKV3Samples per call. The "period_ratio" counter is the
// share of a 1 kHz sample period one call takes (shown in seconds: 0.02 = 2 %).
#include <benchmark/benchmark.h>

#include <cmath>

#include "FakeKernel.h"
#include "KVInterface/TvnKV.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "scanner/Quarl3Client.h"
#include "tasks/TaskManager.h"
#include "win32/sync.h"

namespace {

using namespace TVNSVII;

constexpr double kPeriodsPerSecond = 1000.0;

void periodRatio(benchmark::State& state) {
    // kIsRate divides the value by the elapsed seconds and kInvert takes the reciprocal, which
    // leaves seconds per call times 1000. For example, 50000 calls in 1 s give 50, and inverted
    // 0.02: each call took 20 us of the 1000 us period.
    state.counters["period_ratio"] = benchmark::Counter(static_cast<double>(state.iterations()) / kPeriodsPerSecond,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

REALTIME_INFO ProbeSample(uint32_t n) {
    REALTIME_INFO rt{};
    rt.operationMode = TCK_MODE_TRACK;
    rt.timeStamp = n;
    // x climbs by 0.01 per sample and drops back to 1000 whenever n reaches a multiple of 1000.
    rt.x = 1000.0f + 0.01f * static_cast<float>(n % 1000);
    rt.y = 200.0f, rt.z = 100.0f;
    rt.laserDistance = rt.admDistance = 1024.7f;
    rt.admIntensity = 1.0f;
    // Both trigger counters carry the low 16 bits of n, so they agree on every sample and wrap to
    // 0 together at 65536.
    rt.triggerKV = static_cast<uint16_t>(n);
    rt.triggerTracker = static_cast<uint16_t>(n);
    // Four consecutive samples share a camera frame: n = 4 to 7 all give 1.
    rt.cameraFrameCounter = static_cast<uint16_t>(n / 4);
    rt.laserLockOnKV = 1;
    rt.tipX = rt.x, rt.tipY = rt.y, rt.tipZ = rt.z - 100.0f;
    return rt;
}

// The order of the members matters: led takes the kernel's address in its initializer, so kernel
// is declared before it.
struct Bench {
    tvntest::FakeKernel kernel;
    LedStateHolder led{&kernel};
    CDataSampler sampler;
    CDataCollection collection{434343, 1, 0.0f};
    REALTIMEINFOINTERNAL internal{};
    uint32_t n = 0;
    Bench() {
        collection.Initialize(&kernel, &led, &sampler);
        // Elements 0, 4 and 8 are the diagonal of a 3x3 matrix, so the rotation is the identity.
        internal.f3Rotation[0] = internal.f3Rotation[4] = internal.f3Rotation[8] = 1.0;
    }
    template <class Restart> void run(benchmark::State& state, uint32_t scanState, Restart restart) {
        restart();
        for (auto _ : state) {
            REALTIME_INFO rt = ProbeSample(++n);
            rt.probeScanState = scanState;
            collection.CollectData(&rt, rt, internal, true);
            // A collection that has ended is started again off the clock; otherwise the remaining
            // iterations would time an idle collection. n runs on across restarts, so time stamps
            // never jump back.
            if (collection.isIdle()) {
                state.PauseTiming();
                restart();
                state.ResumeTiming();
            }
        }
        periodRatio(state);
    }
};

void BM_ScanData(benchmark::State& state) {
    Bench b;
    b.run(state, 2, [&] { b.collection.startScanDataCollection(false); });
}

void BM_ScanDataKV3(benchmark::State& state) {
    Bench b;
    D_VECTOR16 scratch;
    b.run(state, 5, [&] { b.collection.startScanDataCollection(true); });
    while (b.collection.popQueuedSample(scratch)) {
    }
}

void BM_ProbeDynamic(benchmark::State& state) {
    Bench b;
    // At 0.01 per sample, x covers this distance in five samples.
    b.collection.setProbingDynamicDistance(0.05);
    void* event = nullptr;
    b.run(state, 0, [&] { b.collection.startProbeDynamicCollection(false, 0, 0, event, nullptr, nullptr); });
}

void BM_Triggered(benchmark::State& state) {
    Bench b;
    void* event = nullptr;
    b.run(state, 0, [&] { b.collection.startTriggeredCollection(0, 2000, event); });
}

// Every hook reports 0 and the accessory id is 0, which lets the task manager run with no device
// behind it.
struct NoDevice : TaskDeviceHooks {
    int ConnDone() override { return 0; }
    void ConnFail(int) override {}
    int getAccID(int& id) override {
        id = 0;
        return 0;
    }
    int setModel(int32_t) override { return 0; }
};

// One queued sample per call through both pose passes and the window filter.
void BM_ProcessKV3Samples(benchmark::State& state) {
    Bench b;
    b.collection.startScanDataCollection(true);
    ProbeLedStateHolder probeLed{&b.kernel};
    NoDevice device;
    CTvnKV maths;
    maths.SetKV3(true);
    CQuarl3Client scannerLink;
    CTaskManager tasks;
    tasks.Initialize(&b.kernel, win32::CreateEvent(true, false), &b.sampler, &b.led, &device, &probeLed,
                     &b.collection, &scannerLink, 2);
    tasks.setProbeMathObject(&maths);
    uint32_t seq = 0;
    auto queue = [&] {
        D_VECTOR16 r;
        r.x = 1000.0 + 0.01 * (seq % 100), r.y = 200.0, r.z = 100.0;
        r.camX = 320.0, r.camY = 240.0, r.level = 10.0;
        r.kvTs = ++seq;
        r.match = 1;
        // The sample goes straight into the queue, bypassing CollectData, so the collecting cost
        // stays out of this figure.
        b.collection.scanQueues[1].push(r);
    };
    // One sample is queued ahead, so the first timed call finds two.
    queue();
    int64_t published = 0;
    for (auto _ : state) {
        // This push is inside the timed region and counts towards the ratio.
        queue();
        const int32_t r = tasks.processKV3Samples();
        // A negative result is not counted; the counter is a total, not a per-call average.
        if (r >= 0) ++published;
        benchmark::DoNotOptimize(r);
    }
    periodRatio(state);
    state.counters["published"] = static_cast<double>(published);
    // The task thread is stopped while the objects handed to Initialize still exist.
    tasks.stopTaskThread();
}

BENCHMARK(BM_ScanData);
BENCHMARK(BM_ScanDataKV3);
BENCHMARK(BM_ProbeDynamic);
BENCHMARK(BM_Triggered);
BENCHMARK(BM_ProcessKV3Samples);

}  // namespace
