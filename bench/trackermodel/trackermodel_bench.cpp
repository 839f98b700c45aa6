// Time per processFrame, and the same as a fraction of the 1 ms sample period (counter
// "fraction_of_1ms", printed with an SI prefix: 600u = 0.06 %), for both tracker models on the nominal tracker.
#include <benchmark/benchmark.h>

#include <memory>

#include "ModelSetup.h"
#include "TempFolder.h"
#include "TrackerModelSV.h"
#include "TrackerModelV7.h"

namespace {

template <class Model>
void ProcessFrame(benchmark::State& state, tvntracker::TrackerFamily family) {
  modeltest::TempFolder folder;
  if (tvntracker::WriteNominalTrackerFiles(folder.path(), 4711) != 0) {
    state.SkipWithError("cannot write the nominal files");
    return;
  }
  Model model;
  modeltest::LoadModel(model, folder.path(), 4711);
  tvntracker::TrueHeadState truth;
  truth.family = family;
  truth.azimuthDeg = 37.0;
  truth.elevationDeg = 14.0;
  truth.distanceMm = 6500.0;
  truth.psdX = 0.2;
  truth.psdY = -0.1;
  TCKRTDATA frame = modeltest::FrameFor(*model.getPrmManager(), truth);
  for (auto _ : state) {
    ++frame.timeStamp;
    model.processFrame(&frame, 2);
    benchmark::ClobberMemory();
  }
  state.counters["fraction_of_1ms"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 1.0e-3,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ProcessFrameSV(benchmark::State& s) { ProcessFrame<CTvnSV>(s, TVNSVII::TRACKER_FAMILY_SV); }
void BM_ProcessFrameV7(benchmark::State& s) { ProcessFrame<CTvnV7>(s, TVNSVII::TRACKER_FAMILY_V7); }
BENCHMARK(BM_ProcessFrameSV);
BENCHMARK(BM_ProcessFrameV7);

} // namespace

namespace {

// What the simulator pays per frame to make the raw readings.
void BM_SynthesizeRawReadings(benchmark::State& state) {
  modeltest::TempFolder folder;
  tvntracker::WriteNominalTrackerFiles(folder.path(), 4711);
  CPrmManager prm;
  prm.OpenFile(folder.path() / "4711.prm");
  tvntracker::TrueHeadState truth;
  truth.family = state.range(0) == 1 ? TVNSVII::TRACKER_FAMILY_SV : TVNSVII::TRACKER_FAMILY_V7;
  truth.distanceMm = 6500.0;
  truth.psdX = 0.2;
  TCKRTDATA frame;
  for (auto _ : state) {
    truth.azimuthDeg += 1e-4;
    tvntracker::SynthesizeRawReadings(prm, truth, frame);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_SynthesizeRawReadings)->Arg(1)->Arg(0);

} // namespace
