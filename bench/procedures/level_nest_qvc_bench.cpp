// A dispatcher step of the nest reading (waiting for its completion), of the virtual level
// (averaging the level) and of the QVC (collecting a front face), and the 2000-value
// rateFilter that closes a face. The "step_ratio" counter is the share of the task thread's
// 1 ms step one call takes (shown in seconds: 0.01 = 1 %). The clock is virtual, so the
// dispatcher's pause costs nothing.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "FakeKernel.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "TvnUtility/statistics.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "win32/clock.h"

namespace TVNSVII {

// Binds the objects without starting the task thread and sets the step state of a procedure.
class CTaskManagerTestPeer {
public:
    explicit CTaskManagerTestPeer(CTaskManager& tm) : tm_(tm) {}
    void bind(S_SIXDTRACKER* kernel, CDataSampler* sampler, LedStateHolder* led, CDataCollection* collection) {
        tm_.kernel_ = kernel;
        tm_.sampler_ = sampler;
        tm_.led_ = led;
        tm_.collection_ = collection;
        tm_.run_.store(true);
    }
    int32_t code() { return tm_.taskCode_; }
    void setVirtualLevelStep(int32_t step) {
        std::lock_guard<win32::CriticalSection> g(tm_.mainLock_);
        tm_.steps_.virtualLevel = step;
    }
    int32_t virtualLevelStep() { return tm_.steps_.virtualLevel; }
    void startFrontFace() {
        std::lock_guard<win32::CriticalSection> g(tm_.mainLock_);
        tm_.steps_.qvc = 4;
        tm_.qvc_.pointStep = 4;
        tm_.stepTick_ = win32::GetTickCount();
        for (auto& list : tm_.qvc_.lists) list.clear();
    }
    int32_t pointStep() { return tm_.qvc_.pointStep; }

private:
    CTaskManager& tm_;
};

}  // namespace TVNSVII

namespace {

using namespace TVNSVII;

constexpr double kStepsPerSecond = 1000.0;  // the task thread's 1 ms step

// A task manager reading a fixed tracking sample.
class BenchTaskManager : public CTaskManager {
public:
    REALTIME_INFO sample{};
    REALTIME_RAWINFO raw{};

protected:
    int readRealTime(REALTIME_INFO& record) override {
        record = sample;
        ++sample.timeStamp;
        return 0;
    }
    int readRealTimeInternal(REALTIMEINFOINTERNAL& record) override {
        record = REALTIMEINFOINTERNAL{};
        return 0;
    }
    int readRawRecord(REALTIME_RAWINFO& record) override {
        record = raw;
        return 0;
    }
    int readRawPosition(float position[4]) override {
        for (int i = 0; i < 4; ++i) position[i] = 0.0f;
        return 0;
    }
};

struct Bench {
    win32::VirtualClock clock{1000};
    win32::ScopedClock install{clock};
    tvntest::FakeKernel kernel;
    LedStateHolder led{&kernel};
    CDataSampler sampler;
    CDataCollection collection{434343, 1, 0.0f};
    BenchTaskManager tm;
    CTaskManagerTestPeer peer{tm};
    bool stop = false;

    Bench() {
        collection.Initialize(&kernel, &led, &sampler);
        peer.bind(&kernel, &sampler, &led, &collection);
        tm.sample.operationMode = TCK_MODE_TRACK;
        tm.sample.laserDistance = tm.sample.admDistance = 800.0f;
        tm.sample.admIntensity = 1.0f;
        tm.raw.angle1 = 10.0f;
        tm.raw.angle2 = 20.0f;
    }
    void counters(benchmark::State& state) {
        state.counters["step_ratio"] = benchmark::Counter(static_cast<double>(state.iterations()) / kStepsPerSecond,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
};

void BM_NestReadingWaitStep(benchmark::State& state) {
    Bench b;
    const auto post = [&] {
        const NestReadingRequest request{1500, 1};
        b.tm.SetTask(TASK_NEST_READ, &request, nullptr, nullptr);
        b.tm.TaskDispatchStep(&b.stop);  // started: the next steps wait
    };
    post();
    for (auto _ : state) {
        b.tm.TaskDispatchStep(&b.stop);
        if (b.peer.code() != TASK_NEST_READ) {  // the wait's bound passed
            state.PauseTiming();
            post();
            state.ResumeTiming();
        }
    }
    b.counters(state);
}
BENCHMARK(BM_NestReadingWaitStep);

void BM_VirtualLevelAveragingStep(benchmark::State& state) {
    Bench b;
    const uint8_t apply = 1;
    b.tm.SetTask(TASK_VIRTUAL_LEVEL, &apply, nullptr, nullptr);
    b.peer.setVirtualLevelStep(5);
    for (auto _ : state) {
        b.tm.TaskDispatchStep(&b.stop);
        if (b.peer.virtualLevelStep() != 5) {
            state.PauseTiming();
            b.peer.setVirtualLevelStep(5);
            state.ResumeTiming();
        }
    }
    b.counters(state);
}
BENCHMARK(BM_VirtualLevelAveragingStep);

void BM_QvcFrontFaceStep(benchmark::State& state) {
    Bench b;
    const int32_t mode = 2;
    b.tm.SetTask(TASK_QVC, &mode, nullptr, nullptr);
    b.peer.startFrontFace();
    for (auto _ : state) {
        b.tm.TaskDispatchStep(&b.stop);
        if (b.peer.pointStep() != 4 || b.peer.code() != TASK_QVC) {
            state.PauseTiming();
            if (b.peer.code() != TASK_QVC) b.tm.SetTask(TASK_QVC, &mode, nullptr, nullptr);
            b.peer.startFrontFace();
            state.ResumeTiming();
        }
    }
    b.counters(state);
}
BENCHMARK(BM_QvcFrontFaceStep);

// The face closes with a rate filter of its 3 s of samples (about 2000 at the QVC's pace).
void BM_RateFilter2000(benchmark::State& state) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(10.0, 0.001);
    std::vector<double> values(2000);
    for (double& v : values) v = noise(random);
    for (auto _ : state) benchmark::DoNotOptimize(rateFilter(int(values.size()), values, 2));
}
BENCHMARK(BM_RateFilter2000);

}  // namespace
