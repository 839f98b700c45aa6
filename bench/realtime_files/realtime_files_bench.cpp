// writeRTDataRow per sample with both dumps and a text row (no accessory: 19 columns; an NX2
// probe: 97), and loadORBFile on a full trend file (13 groups, 5200 records). "period_ratio" is
// the share of a 1 kHz sample period one call takes (shown in seconds: 0.05 = 5 %);
// "allocations" counts heap allocations per call.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "SamplerHarness.h"
#include "allocation_counter.h"
#include "TVNSVII/TVNEnums.h"
#include "sampling/DataSampler.h"
#include "tck3/LinkProtocol.h"

namespace {

namespace fs = std::filesystem;
using namespace TVNSVII;

constexpr double kPeriodsPerSecond = 1000.0;

// A fresh working directory for the files, removed afterwards.
struct ScratchDirectory {
    ScratchDirectory() {
        char name[] = "/tmp/tvn-rtbench-XXXXXX";
        if (::mkdtemp(name)) dir = name;
        previous = fs::current_path();
        fs::current_path(dir);
    }
    ~ScratchDirectory() {
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir, previous;
};

void BM_WriteRTDataRow(benchmark::State& state) {
    ScratchDirectory scratch;
    CDataSampler sampler;
    sampler.setAccessoryType(static_cast<int>(state.range(0)));
    sampler.setRTDataLog(true, 0);
    REALTIME_INFO r{};
    REALTIMEINFOINTERNAL in{};
    r.laserDistance = 1024.731f;
    r.x = 1000.25f;
    in.f1[4] = 0.999999;
    uint32_t stamp = 0;
    const uint64_t before = allocationCount();
    for (auto _ : state) {
        r.timeStamp = ++stamp;
        sampler.writeRTDataRow(r, in);
    }
    state.counters["allocations"] =
        benchmark::Counter(double(allocationCount() - before), benchmark::Counter::kAvgIterations);
    state.counters["period_ratio"] = benchmark::Counter(double(state.iterations()) / kPeriodsPerSecond,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    sampler.setRTDataLog(false, 0);
}
BENCHMARK(BM_WriteRTDataRow)->Arg(TVN_NO_ACCESSORY)->Arg(TVN_PROBE_NX2);

void BM_LoadORBFile(benchmark::State& state) {
    ScratchDirectory scratch;
    {
        std::ofstream orb(scratch.dir / "ORB_file");
        for (int r = 0; r < 5200; ++r)
            orb << (r / 400 + 1) << ' ' << 0.001 * r << ' ' << 13107 + r % 7 << ' ' << 20.5 << " 0 " << r * 60000 << '\n';
    }
    samplertest::SamplerHarness h;
    h.initialize(nullptr);
    h.kernel.setOutputs(tck3::Op::RetrieveOpticalRefMapQuery, int32_t(13), int32_t(5200));
    for (auto _ : state) benchmark::DoNotOptimize(h.sampler.loadORBFile(scratch.dir / "ORB_file"));
    if (!h.sampler.isTrendBufferFull()) state.SkipWithError("the trend file was not taken");
}
BENCHMARK(BM_LoadORBFile)->Unit(benchmark::kMillisecond);

}  // namespace
