// Cost per sample of the probe-scan queues, to compare against the 50 us period of a 20 kHz
// sample stream.
#include <benchmark/benchmark.h>

#include <vector>

#include "TVNSVII/TVNSVIITypes.h"
#include "sampling/CircularQueue.h"
#include "sampling/KV3CircularQueue.h"
#include "sampling/KVMeasurement.h"

namespace {

using TVNSVII::D_VECTOR16;

D_VECTOR16 sample(uint32_t counter) {
    D_VECTOR16 r;
    r.kvTs = counter & 0xFFFFu;
    r.level = 0.001 * counter;
    r.encRoll = counter % 360;
    return r;
}

// One push and one pop on a half-full queue, locked or not.
template <typename T>
void pushPop(benchmark::State& state, const T& record) {
    CircularQueue<T> queue;
    queue.resize(2500);
    queue.setLocking(state.range(0) != 0);
    for (int i = 0; i < 1250; ++i) queue.push(record);
    T out;
    for (auto _ : state) {
        queue.push(record);
        queue.pop(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SampleQueuePushPop(benchmark::State& state) { pushPop(state, sample(1)); }
void BM_PoseQueuePushPop(benchmark::State& state) { pushPop(state, CKVMeasurement()); }
BENCHMARK(BM_SampleQueuePushPop)->Arg(0)->Arg(1)->ArgName("locked");
BENCHMARK(BM_PoseQueuePushPop)->Arg(0)->Arg(1)->ArgName("locked");

// The sampling thread's work per probe-scan sample: the trigger step, the collecting queue's
// push and hand-over, and the match on the locked queue.
void BM_KV3CollectSample(benchmark::State& state) {
    CKV3CircularQueue<D_VECTOR16> collecting, matched;
    collecting.resize(1000);
    collecting.setLocking(false);
    matched.resize(2500);
    uint32_t counter = 1;
    D_VECTOR16 front, out;
    for (auto _ : state) {
        collecting.applyTrigger(static_cast<uint16_t>(100 + (counter - 1) / 4) % 65535, 4);
        collecting.push(sample(counter));
        if (collecting.peekFront(front)) {
            if (front.match == 1 && matched.push(front)) {
                matched.matchRecord(1, front);
                collecting.pop(out);
            } else if (collecting.size() > 8) {
                collecting.pop(out);
            }
        }
        if (matched.size() > 2000) matched.pop(out);  // the scan path keeps up
        ++counter;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KV3CollectSample);

// The scan path's work per sample: push, search the previous sample, filter a 101-tap window,
// drop the oldest.
void BM_KV3FilterSample(benchmark::State& state) {
    CKV3CircularQueue<D_VECTOR16> queue;
    queue.resize(2500);
    queue.setLocking(false);
    const std::vector<double> weights(101, 1.0 / 101);
    uint32_t counter = 1;
    D_VECTOR16 out;
    for (; counter <= 200; ++counter) {
        D_VECTOR16 r = sample(counter);
        r.match = 1;
        queue.push(r);
    }
    queue.pop(out);
    double five[5];
    for (auto _ : state) {
        D_VECTOR16 r = sample(counter++);
        queue.push(r);
        queue.findByCounter(1, r.kvTs);
        D_VECTOR16 centre;
        benchmark::DoNotOptimize(queue.filterMatchedWindow(weights, centre, five));
        queue.pop(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KV3FilterSample);

}  // namespace
