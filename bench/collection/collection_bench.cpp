// CollectData per sample in the sigma (8), time-interval (10), rate-filtered (14) and averaged
// (2, a QL3 probe's full mask) modes, and PointWindowSmoother::filter per point. The
// "period_ratio" counter is the share of a 1 kHz sample period one call takes (shown in
// seconds: 0.02 = 2 %).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "FakeKernel.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/PointWindowSmoother.h"

namespace {

using namespace TVNSVII;

// Dividing iterations by this gives the seconds of tracker time the calls cover. With the rate and
// invert flags the counter becomes elapsed time over that: 1000 calls taking 0.02 s cover 1 s, so
// the ratio is 0.02.
constexpr double kPeriodsPerSecond = 1000.0;  // 1 kHz

// The distances match the length of the point: sqrt(1000² + 200² + 100²) is about 1024.7. x cycles
// through 13 values, 1000.000 to 1000.012, so that consecutive readings differ.
REALTIME_INFO Sample(uint32_t stamp) {
    REALTIME_INFO rt{};
    rt.operationMode = TCK_MODE_TRACK;
    rt.timeStamp = stamp;
    rt.x = 1000.0f + 0.001f * static_cast<float>(stamp % 13);
    rt.y = 200.0f;
    rt.z = 100.0f;
    rt.laserDistance = 1024.7f;
    rt.admDistance = 1024.7f;
    rt.admIntensity = 1.0f;
    return rt;
}

// The holder and the collection are given pointers to members declared above them, so those exist
// first and are destroyed later. Keep that order.
struct Bench {
    tvntest::FakeKernel kernel;
    LedStateHolder led{&kernel};
    CDataSampler sampler;
    CDataCollection collection{424242, 1, 0.0f};
    std::vector<GDATCAP_TYPE> buffer;
    uint32_t stamp = 0;
    Bench() { collection.Initialize(&kernel, &led, &sampler); }

    // Feeds one sample; restarts the collection when it ended (outside the timing).
    template <class Restart> void run(benchmark::State& state, Restart restart) {
        // The first start happens before the loop, so its cost is not measured.
        restart();
        REALTIMEINFOINTERNAL internal{};
        for (auto _ : state) {
            // The stamp keeps rising across restarts. Building the sample is inside the timing, so
            // the ratio includes it.
            const REALTIME_INFO rt = Sample(++stamp);
            collection.CollectData(&rt, rt, internal, false);
            if (collection.isIdle() || !collection.isRunning()) {
                state.PauseTiming();
                restart();
                state.ResumeTiming();
            }
        }
        state.counters["period_ratio"] = benchmark::Counter(
            static_cast<double>(state.iterations()) / kPeriodsPerSecond, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
};

void BM_CollectSigma(benchmark::State& state) {
    Bench b;
    b.run(state, [&] {
        void* event = nullptr;
        b.collection.startSigmaMeasure(1000, event, 1);
        b.collection.triggerCollection();
    });
}

void BM_CollectTimeInterval(benchmark::State& state) {
    Bench b;
    // Four mask bits for each of 1000 records. Sized once before run, so the pointer each restart
    // hands over stays valid.
    b.buffer.assign(1000 * 4, 0);
    b.run(state, [&] {
        void* event = nullptr;
        b.collection.resetCollection();
        b.collection.startCapture(TCK_CAPTURE_TIME_INTERVAL, b.buffer.data(), {0x1 | 0x2000 | 0x4000 | 0x8000, 0},
                                  0, 0, 1000, 1, 0, event);
        b.collection.triggerCollection();
    });
}

void BM_CollectRateFiltered(benchmark::State& state) {
    Bench b;
    // 29 is binary 11101, again four bits, hence four entries per record.
    b.buffer.assign(1000 * 4, 0);
    b.run(state, [&] {
        void* event = nullptr;
        b.collection.resetCollection();
        b.collection.startCaptureByPeriod(TCK_CAPTURE_RATE_FILTERED, b.buffer.data(), {29, 0}, 1000, 10, event);
        b.collection.triggerCollection();
    });
}

void BM_CollectAveragedQl3(benchmark::State& state) {
    Bench b;
    b.sampler.setAccessoryType(TVN_PROBE_QL3);
    // The mask sets 32 + 18 bits, so the record width is asked of the collection instead of
    // written out.
    const TCKDATAMASK mask{0xFFFFFFFF, 0x3FFFF};
    b.buffer.assign(1000 * CDataCollection::countMaskWords(mask), 0);
    b.run(state, [&] {
        void* event = nullptr;
        b.collection.resetCollection();
        b.collection.startCaptureByPeriod(TCK_CAPTURE_AVERAGED_PERIOD, b.buffer.data(), mask, 1000, 10, event);
        b.collection.triggerCollection();
    });
}

void BM_SmootherFilter(benchmark::State& state) {
    PointWindowSmoother smoother(51, 31);
    double t = 0.0;
    for (auto _ : state) {
        // Built afresh for each call, so whatever filter writes to the point never feeds the next
        // input.
        D_VECTOR3 p{100.0 + std::sin(t), 50.0 + 0.5 * t, 20.0 + 0.01 * std::cos(3 * t)};
        bool ready = false;
        smoother.filter(p, ready);
        benchmark::DoNotOptimize(p);
        t += 0.001;
    }
    state.counters["period_ratio"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / kPeriodsPerSecond, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The library may call each function several times while it settles the iteration count; each call
// builds a new Bench, with stamps again from 1.
BENCHMARK(BM_CollectSigma);
BENCHMARK(BM_CollectTimeInterval);
BENCHMARK(BM_CollectRateFiltered);
BENCHMARK(BM_CollectAveragedQl3);
BENCHMARK(BM_SmootherFilter);

}  // namespace
