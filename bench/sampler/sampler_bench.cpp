// BM_OneSample: the sampling loop's work for one frame, from RetrieveRTData to the published
// record and the callback, with the real tracker model, without an accessory (0) and with a
// measuring tracking sensor (1); reported also as a fraction of a 1 ms period. BM_EndToEnd: the simulated tracker at a given rate, the sampler on its stream; reports
// the samples per second that reached the callback and the samples lost on the way.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "ModelSetup.h"
#include "PNTInterface/Pnt.h"
#include "TVNTracker/RawSynthesis.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "sampling/SamplingLoop.h"
#include "scanner/BlockingQueue.h"
#include "sim/ModelRawReadings.h"
#include "sim/TrackerSimulator.h"
#include "tck3/KernelLog.h"
#include "tck3/SixdTracker.h"
#include "win32/sync.h"

#include <json/json.h>

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kSerial = 4243;

fs::path NominalFolder() {
    static const fs::path folder = [] {
        char f[] = "/tmp/tvn-sampler-bench-XXXXXX";
        ::mkdtemp(f);
        tvntracker::WriteNominalTrackerFiles(f, kSerial);
        return fs::path(f);
    }();
    return folder;
}

// Hands out the same tracking frame on every call, as fast as the loop asks.
class ReplayKernel : public S_SIXDTRACKER {
public:
    TCKRTDATA frame;
    int RetrieveRTData(void* out) override {
        ++frame.timeStamp;
        std::memcpy(out, &frame, sizeof frame);
        return 1;
    }
};

std::atomic<uint64_t> g_delivered{0};
std::atomic<uint32_t> g_lastIndex{0};
std::atomic<uint64_t> g_gaps{0};
void CountingCallback(void* record, void*) {
    // The simulator's sample index travels in frame float 232 (exact up to 2^24 samples).
    const auto index = uint32_t(static_cast<const TVNSVII::REALTIME_INFO*>(record)->opticalTemperature[0]);
    const uint32_t last = g_lastIndex.exchange(index, std::memory_order_relaxed);
    if (g_delivered.fetch_add(1, std::memory_order_relaxed) > 0 && index != last + 1) g_gaps += index - last - 1;
}

struct Links {
    explicit Links(S_SIXDTRACKER* kernel) : led(kernel), probeLed(kernel) {}
    TVNSVII::LedStateHolder led;
    TVNSVII::ProbeLedStateHolder probeLed;
    TVNSVII::CDataCollection collection;
    TVNSVII::ScannerTriggerQueue triggers{64};
};

void BM_OneSample(benchmark::State& state) {
    ReplayKernel kernel;
    Links links(&kernel);
    TVNSVII::CDataSampler sampler;
    sampler.createTrackerModel(1);
    modeltest::LoadModel(*sampler.getTrackerModel(), NominalFolder(), kSerial);
    sampler.setLevelFilter(true, 1500);
    tvntracker::TrueHeadState truth;
    truth.tracking = true;
    kernel.frame = modeltest::FrameFor(*sampler.getTrackerModel()->getPrmManager(), truth);
    CPnt sensor;
    if (state.range(0) == 1) {
        sampler.setPnt(&sensor);
        kernel.frame.accessoryStatus = 2;  // measuring
    }
    // The sampler's own thread waits on an event that nobody sets; this thread runs the loop.
    sampler.Initialize(win32::CreateEvent(true, false), &kernel, &links.led, &links.collection,
                       &links.probeLed, &links.triggers, nullptr, &CountingCallback);
    TVNSVII::SamplingLoop loop(sampler);
    loop.begin();
    for (auto _ : state) {
        loop.retrieve();
        loop.processFrame();
        benchmark::DoNotOptimize(loop.snapshot());
    }
    sampler.stopThreads();
    // Seconds per sample over 10 us: the percentage of a 1 ms period.
    state.counters["percent_of_1ms"] =
        benchmark::Counter(double(state.iterations()) * 1e-5, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OneSample)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EndToEnd(benchmark::State& state) {
    const auto rate = static_cast<uint32_t>(state.range(0));
    sim::SimConfig config;
    config.address = "127.0.0.155";
    config.linkPort = 0;
    config.controlChannel = false;
    config.rateHz = rate;
    config.serial = kSerial;
    std::string error;
    auto modelFill = sim::ModelRawReadings(NominalFolder() / (std::to_string(kSerial) + ".prm"),
                                           sim::ModelFamilyFor(config.deviceType, kSerial), &error);
    config.rawReadings = [modelFill](const sim::TrackerTruth& t, uint8_t* frame) {
        modelFill(t, frame);
        reinterpret_cast<TCKRTDATA*>(frame)->value232 = float(t.index);
    };
    for (auto _ : state) {
        sim::TrackerSimulator simulator(config);
        if (!simulator.start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        S_SIXDTRACKER kernel(simulator.linkPort());
        unsigned char ip[4] = {};
        inet_pton(AF_INET, config.address.c_str(), ip);
        if (!kernel.OpenLink(ip)) {
            state.SkipWithError("cannot open the link");
            return;
        }
        kernel.PowerOn();
        Links links(&kernel);
        TVNSVII::CDataSampler sampler;
        sampler.createTrackerModel(sim::ModelFamilyFor(config.deviceType, kSerial));
        modeltest::LoadModel(*sampler.getTrackerModel(), NominalFolder(), kSerial);
        sampler.setLevelFilter(true, 1500);
        auto event = win32::CreateNamedEvent(L"Event" + std::to_wstring(kSerial), true, false);
        g_delivered = 0;
        g_gaps = 0;
        sampler.Initialize(event, &kernel, &links.led, &links.collection, &links.probeLed, &links.triggers,
                           nullptr, &CountingCallback);
        kernel.StartRTDataTransmission();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the measured interval
        const uint64_t delivered = g_delivered.load();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        kernel.StopRTDataTransmission();
        sampler.stopThreads();
        kernel.Close_ComPort();
        simulator.stop();
        state.counters["samples_per_s"] = delivered / elapsed;
        state.counters["lost"] = double(g_gaps.load() + kernel.DroppedSamples());
    }
}
BENCHMARK(BM_EndToEnd)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    tck3::SetLogSink([](tck3::LogLevel, const std::string&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(NominalFolder(), ec);
    return 0;
}
