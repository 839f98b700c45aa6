// The delivery of merged scan lines by the probe-scan thread's step: the cost of one line
// (taken from the merge results, queued, written to the "ScannerData" shared queue, handed on
// at the 8 ms pace) against the 10 ms and 3.3 ms line periods of 100 and 300 lines a second;
// and 3 s scans at 100 and 300 lines a second through the probe-scan thread to the simulated
// scanner application (127.0.33.50, its own port), counting what each consumer lost. The
// callback takes at most 125 lines a second, so past that rate its bounded queue drops the
// oldest lines while the shared queue carries them all.
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "KVInterface/TvnKV.h"
#include "ScanLineFeed.h"
#include "scanner/shm/NamedSemaphore.h"
#include "scanner/shm/SharedNames.h"
#include "scanner/shm/SharedQueue.h"
#include "win32/clock.h"
#include "win32/process.h"

namespace {

using namespace TVNSVII;
namespace fs = std::filesystem;

void UsePrefix(const char* what) {
    const std::string prefix = std::string("tvn-bench-") + what + "-" + std::to_string(::getpid()) + "-";
    ::setenv("QUARL_SHM_PREFIX", prefix.c_str(), 1);
}

void BM_DeliverLine(benchmark::State& state) {
    UsePrefix("line");
    const auto points = static_cast<uint32_t>(state.range(0));
    {
        sharedqueue::SharedQueue<ScanLine> application(sharedqueue::SharedName(sharedqueue::kScannerSegment).c_str(),
                                                        sharedqueue::kOpenOrCreate);
        auto event = sharedqueue::NamedSemaphore::openOrCreate(sharedqueue::SharedName(sharedqueue::kScannerEvent));
        win32::VirtualClock clock(1000);
        win32::ScopedClock install(clock);
        tvntest::LineFeedTaskManager tm;
        tm.openScannerDataQueue();
        const QuarlData record = tvntest::MergedRecord(1, points);
        auto taken = std::make_unique<ScanLine>();
        for (auto _ : state) {
            state.PauseTiming();
            tm.add(record);
            clock.advance(8);
            state.ResumeTiming();
            benchmark::DoNotOptimize(tm.mergeProbeScannerData());
            state.PauseTiming();
            while (application.read(*taken) == sharedqueue::PopResult::Taken) {
            }
            state.ResumeTiming();
        }
        state.counters["shared_dropped"] = double(tm.droppedSharedLines());
    }
    sharedqueue::RemoveSharedObjects();
}
BENCHMARK(BM_DeliverLine)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);

// The simulated scanner application in a folder of its own, journalling what it reads.
class Application {
public:
    Application() : folder_(fs::temp_directory_path() / ("line-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(folder_);
        ::setenv("QUARL_LINK_HOST", "127.0.33.50", 1);
        ::setenv("QUARL_LINK_PORT", "4667", 1);
        ::setenv("QUARL_STANDIN_SCRIPT", "", 1);
        ::setenv("QUARL_STANDIN_JOURNAL", journal().c_str(), 1);
        pid_ = win32::PosixProcessService().spawn(SCANNER_APP_SIM, folder_);
        for (int i = 0; i < 3000 && count("shared_memory") == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Application() {
        if (pid_ > 0) win32::PosixProcessService().terminate(pid_);
        std::error_code error;
        fs::remove_all(folder_, error);
    }
    fs::path journal() const { return folder_ / "journal.jsonl"; }
    std::size_t count(const std::string& event) const {
        std::ifstream file(journal());
        std::string line, tag = "\"event\":\"" + event + "\"";
        std::size_t n = 0;
        while (std::getline(file, line)) n += line.find(tag) != std::string::npos;
        return n;
    }

private:
    fs::path folder_;
    int pid_ = -1;
};

void BM_SustainedLines(benchmark::State& state) {
    UsePrefix("sustained");
    const auto rate = static_cast<uint32_t>(state.range(0));
    constexpr uint32_t kSeconds = 3;
    const uint32_t lines = rate * kSeconds;
    {
        Application application;
        for (auto _ : state) {
            tvntest::LineFeedTaskManager tm;
            CTvnKV probe;
            probe.SetQL3(true);
            tm.setProbeMathObject(&probe);
            tm.openScannerDataQueue();
            tm.setScanning(true);
            tm.startProbeScanThread();
            const auto start = std::chrono::steady_clock::now();
            for (uint32_t n = 0; n < lines; ++n) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000000ull * n / rate));
                tm.add(tvntest::MergedRecord(n, 1000));
            }
            while (tm.waiting() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            tm.stopProbeScanThread();
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            for (int i = 0; i < 500 && application.count("shared_line") < lines; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            state.counters["lines"] = lines;
            state.counters["shared_journalled"] = double(application.count("shared_line"));
            state.counters["shared_dropped"] = double(tm.droppedSharedLines());
            state.counters["callback_queue_dropped"] = double(tm.droppedScanLines());
            tm.clearProbeMathObject();
        }
    }
    sharedqueue::RemoveSharedObjects();
}
BENCHMARK(BM_SustainedLines)->Arg(100)->Arg(300)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
