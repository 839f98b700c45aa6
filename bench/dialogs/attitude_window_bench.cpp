// Cost of one attitude-window tick (read the records, compose, paint the three panels or the
// text page) as a share of 1 ms, and the heap allocations per tick (counted by replacing the
// global operator new of the process).
#include <benchmark/benchmark.h>

#include "FakeSources.h"
#include "allocation_counter.h"
#include "dialogs/AttAngle.h"

namespace {

void Closed(void*) {}

// Args: text view, angle target active.
void BM_AttitudeWindowTick(benchmark::State& state) {
    const bool text = state.range(0) != 0;
    dialogtest::AttitudeScript script;
    script.record.operationMode = 2;
    script.record.centroidX = script.record.centroidY = 0.5f;
    script.record.finalPitch = 12.5;
    script.record.finalYaw = -30.25;
    TVNSVII::AngleControlTarget target;
    target.active = state.range(1) != 0;
    target.label = "0, -30, #1";
    target.tolerance = 10;
    TVNSVII::WriteAngleControlTarget(target);
    TVNSVII::CAttAngle window(std::make_unique<dialogtest::FakeAttitudeSource>(script), &Closed, nullptr, nullptr);
    window.Create(TVNSVII::CAttAngle::kTemplateId, nullptr);
    window.SetWindowPos(1, 1, 960, 540, true);
    const int timer = text ? TVNSVII::CAttAngle::kTextTimer : TVNSVII::CAttAngle::kGaugeTimer;
    for (int i = 0; i < 4; ++i) window.SendMessage(mfc::WM_TIMER, mfc::WPARAM(timer));  // warm
    const uint64_t before = allocationCount();
    for (auto _ : state) {
        script.record.timeStamp++;
        script.record.finalRoll += 0.001;
        window.SendMessage(mfc::WM_TIMER, mfc::WPARAM(timer));
    }
    const double ticks = double(state.iterations());
    state.counters["allocs_per_tick"] = double(allocationCount() - before) / ticks;
    state.counters["percent_of_1ms"] =
        benchmark::Counter(ticks * 1e-5, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    window.setClosing(true);
    TVNSVII::WriteAngleControlTarget(TVNSVII::AngleControlTarget{});
}
BENCHMARK(BM_AttitudeWindowTick)->ArgNames({"text", "target"})->Args({0, 0})->Args({0, 1})->Args({1, 0});

}  // namespace
