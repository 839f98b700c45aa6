// One line-worker turn of the scanner calibration with a line of 1000 points and the SMR plane
// of 199 points; the worker's 10 ms pause runs on a virtual clock and is not measured.
#include <benchmark/benchmark.h>

#include <cmath>

#include "PrmFolder.h"
#include "QuarlCalibFakes.h"
#include "dialogs/QuarlCalibModel.h"
#include "win32/clock.h"

namespace {

void WorkerTurn(benchmark::State& state) {
    win32::VirtualClock clock;
    win32::ScopedClock installed(clock);
    quarltest::QuarlUi ui;
    tvntest::PrmFolder prm;
    quarltest::QuarlScript script;
    TVNSVII::QuarlCalibModel model(std::make_unique<quarltest::FakeQuarlServices>(script));
    model.setPrmFolder(prm.path());
    std::tm t{};
    t.tm_year = 124;
    model.createOutputFolder(t);
    for (int i = 0; i < 199; ++i) {
        const float p[3] = {float(i % 20) * 10.0f, float(i / 20) * 10.0f, 0.0f};
        model.smrSets().append(0, p);
    }
    if (!model.workerBegin()) {
        state.SkipWithError("the worker did not begin");
        return;
    }
    TVNSVII::QuarlData line;
    line.translation[2] = 500.0f;
    line.count = 1000;
    for (uint32_t i = 0; i < line.count; ++i) {
        line.points[i][0] = float(i) * 0.1f;
        line.points[i][1] = 0.01f * std::sin(float(i));
    }
    for (auto _ : state) {
        state.PauseTiming();
        script.lines.push_back(line);
        state.ResumeTiming();
        model.workerTurn();
    }
    model.workerEnd();
}
BENCHMARK(WorkerTurn)->Unit(benchmark::kMicrosecond);

}  // namespace
