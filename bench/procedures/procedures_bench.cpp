// One dispatcher step while a search, an ADM reset or a back-sight measurement runs, on a
// scripted sample and the virtual clock (the step's 1 ms pause costs nothing), and the rate
// filter over 2000 values that closes a face. "period_ratio" is the share of the 1 ms step one
// call takes (shown in seconds: 0.01 = 1 %).
#include <benchmark/benchmark.h>

#include <vector>

#include "FakeKernel.h"
#include "TvnUtility/statistics.h"
#include "device/LedStateHolders.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "win32/clock.h"

namespace TVNSVII {

// Binds the objects a step needs without starting the task thread.
class CTaskManagerTestPeer {
public:
    static void bind(CTaskManager& tm, S_SIXDTRACKER* kernel, CDataSampler* sampler, LedStateHolder* led) {
        tm.kernel_ = kernel;
        tm.sampler_ = sampler;
        tm.led_ = led;
        tm.trackerFamily_ = 2;
        tm.run_.store(true);
    }
    static int32_t code(CTaskManager& tm) { return tm.taskCode_; }
};

}  // namespace TVNSVII

namespace {

using namespace TVNSVII;

constexpr double kStepsPerSecond = 1000.0;

class ScriptedManager : public CTaskManager {
public:
    REALTIME_INFO sample{};
    float position[4] = {10.0f, 30.0f, 10.0f, 30.0f};

protected:
    int readRealTime(REALTIME_INFO& r) override {
        r = sample;
        ++sample.timeStamp;
        return 0;
    }
    int readRealTimeInternal(REALTIMEINFOINTERNAL& r) override {
        r = REALTIMEINFOINTERNAL{};
        return 0;
    }
    int readRawAngles(float& el, float& az) override {
        el = 10.0f;
        az = 30.0f;
        return 0;
    }
    int readRawPosition(float p[4]) override {
        std::copy(position, position + 4, p);
        return 0;
    }
};

struct Bench {
    win32::VirtualClock clock{1000};
    win32::ScopedClock install{clock};
    tvntest::FakeKernel kernel;
    CDataSampler sampler;
    LedStateHolder led{&kernel};
    ScriptedManager tm;
    bool stop = false;
    Bench() {
        CTaskManagerTestPeer::bind(tm, &kernel, &sampler, &led);
        tm.sample.admDistance = 3000.0f;
        tm.sample.laserDistance = 3000.0f;
        tm.sample.admIntensity = 1.0f;
        const float limits[4] = {270.0f, -270.0f, 235.0f, -55.0f};
        tm.setTrackerSLimits(limits);
    }
    // Steps the task; posts it again (outside the timing) whenever it ended.
    template <class Post> void run(benchmark::State& state, Post post) {
        post();
        for (auto _ : state) {
            tm.TaskDispatchStep(&stop);
            if (CTaskManagerTestPeer::code(tm) == TASK_IDLE) {
                state.PauseTiming();
                kernel.clearCalls();
                post();
                state.ResumeTiming();
            }
        }
        state.counters["period_ratio"] = benchmark::Counter(
            static_cast<double>(state.iterations()) / kStepsPerSecond,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
};

void BM_SearchStep(benchmark::State& state) {
    Bench b;
    b.tm.sample.operationMode = 3;  // searching on: restarts every 1000 steps
    const SearchRequest request{1.0f, 100.0f, 30.0f, 0.0f};
    b.run(state, [&] { b.tm.SetTask(TASK_SPIRAL_SEARCH, &request, nullptr, nullptr); });
}
BENCHMARK(BM_SearchStep);

void BM_AdmResetStep(benchmark::State& state) {
    Bench b;
    b.tm.sample.operationMode = 2;
    b.run(state, [&] { b.tm.SetTask(TASK_ADM_RESET, nullptr, nullptr, nullptr); });
}
BENCHMARK(BM_AdmResetStep);

void BM_BackSightAveragingStep(benchmark::State& state) {
    Bench b;
    b.tm.sample.operationMode = 2;
    b.run(state, [&] { b.tm.SetTask(TASK_BKSIGHT_CHECKING, nullptr, nullptr, nullptr); });
}
BENCHMARK(BM_BackSightAveragingStep);

void BM_RateFilterClosingAFace(benchmark::State& state) {
    std::vector<double> values(2000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = 30.0 + 0.0003 * double(int(i * 7919 % 61) - 30);
    for (auto _ : state) benchmark::DoNotOptimize(rateFilter(int(values.size()), values, 2));
}
BENCHMARK(BM_RateFilterClosingAFace);

}  // namespace
