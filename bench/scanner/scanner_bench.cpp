// The scanner client's frame processing per frame (1000 and 3000 points), as a fraction of a
// 2.5 ms line period (400 lines a second; the aim is under 20 %), and the time from a trigger to
// its mapped frame through the simulated scanner application (127.0.26.58, its own port).
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "CommunicationMessageProtocolHexlo.pb.h"
#include "ScannerCalibrationFiles.h"
#include "scanner/Quarl3Client.h"
#include "win32/process.h"

namespace {

constexpr double kLinePeriodNs = 2.5e6;
constexpr int kId = 5;
constexpr const char* kHost = "127.0.26.58";
constexpr int kPort = 4667;

// Affine maps and an identity camera in a temporary folder, read once.
CQuarl3Client& CalibratedClient() {
    static CQuarl3Client* client = [] {
        const auto folder = std::filesystem::temp_directory_path() / ("scanner-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // Some distortion, so that the undistortion iterates as it does for a real lens.
        scannersim::WriteAffineMaps(folder, kId);
        scannersim::WriteCameraFile(folder, kId, "-0.1 0.01 0. 0. 0.");
        auto* c = new CQuarl3Client;
        c->ReadQL3CalibrationMap(folder, kId);
        c->ReadCameraCalibrationFile(folder, kId);
        std::filesystem::remove_all(folder);
        return c;
    }();
    return *client;
}

void BM_ProcessData(benchmark::State& state) {
    CQuarl3Client& client = CalibratedClient();
    client.SetFrameSink([](const ScanFrame2D&, const ScanLine3D& line, bool) { benchmark::DoNotOptimize(line.count); });
    Quarl3Plus::ScanData message;
    const int points = int(state.range(0));
    for (int i = 0; i < points; ++i) {
        auto* p = message.add_scan_points();
        p->set_x(100.0f + 1800.0f * float(i) / float(points));
        p->set_y(500.0f + 0.1f * p->x());
    }
    uint32_t counter = 0;
    for (auto _ : state) {
        client.triggerPairs().push(TriggerPair{counter + 10, 1});
        message.set_trigger_counter(counter++);
        client.ProcessData(message);
    }
    // Seconds per frame over seconds per line.
    state.counters["period_fraction"] = benchmark::Counter(double(state.iterations()) * kLinePeriodNs / 1e9,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessData)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);

void BM_TriggerToFrame(benchmark::State& state) {
    ::setenv("QUARL_LINK_HOST", kHost, 1);
    ::setenv("QUARL_LINK_PORT", std::to_string(kPort).c_str(), 1);
    ::setenv("QUARL_STANDIN_JOURNAL", "/dev/null", 1);
    win32::PosixProcessService processes;
    const int pid = processes.spawn(SCANNER_APP_SIM, std::filesystem::temp_directory_path());
    CQuarl3Client& client = CalibratedClient();
    std::mutex mutex;
    std::condition_variable arrived;
    uint32_t last = 0;
    client.SetFrameSink([&](const ScanFrame2D&, const ScanLine3D& line, bool) {
        std::lock_guard<std::mutex> guard(mutex);
        last = line.triggerCounter;
        arrived.notify_all();
    });
    client.SetLinkAddress(kHost, kPort);
    bool connected = false;
    for (int i = 0; i < 100 && !(connected = client.Connect()); ++i) ::usleep(50000);
    if (!connected || !client.StartScan()) {
        state.SkipWithError("the simulated scanner application did not answer");
        processes.terminate(pid);
        return;
    }
    uint32_t trigger = 1000;
    for (auto _ : state) {
        ++trigger;
        Json::Value value;
        value["is_line_1"] = true;
        value["trigger_counter"] = trigger;
        client.triggerQueue()->push(value);
        std::unique_lock<std::mutex> guard(mutex);
        if (!arrived.wait_for(guard, std::chrono::seconds(5), [&] { return last == trigger - 10; })) {
            state.SkipWithError("a frame did not arrive");
            break;
        }
    }
    client.StopScan();
    client.SetFrameSink(nullptr);
    processes.terminate(pid);
}
BENCHMARK(BM_TriggerToFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
