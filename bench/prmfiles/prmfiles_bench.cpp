// Loading the nominal accessory calibration files, as the accessory set-up at connect does:
// the probe file's load has a budget well under 10 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "PNTInterface/PNTPrmReader.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "PrmFileReader/ProbePrmReader.h"

namespace {

constexpr int kSerial = 1234;

// A folder holding the nominal files, removed at the end.
class NominalFolder {
public:
    NominalFolder() {
        char name[] = "/tmp/tvn-prm-bench-XXXXXX";
        if (::mkdtemp(name)) path_ = name;
        prmfile::WriteNominalProbeFile(path_, kSerial, false);
        prmfile::WriteNominalSensorFile(path_, kSerial);
    }
    ~NominalFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A fresh reader per load, as the facade creates one per set-up.
void BM_ProbeLoadPrmFile(benchmark::State& state) {
    NominalFolder folder;
    for (auto _ : state) {
        auto reader = std::make_unique<ProbePrmReader>();
        if (reader->LoadPrmFile(folder.path().c_str(), kSerial, false) != 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(reader->loaded);
    }
}
BENCHMARK(BM_ProbeLoadPrmFile)->Unit(benchmark::kMicrosecond);

void BM_ProbeSavePrmFile(benchmark::State& state) {
    NominalFolder folder;
    ProbePrmReader reader;
    if (reader.LoadPrmFile(folder.path().c_str(), kSerial, false) != 0) state.SkipWithError("load failed");
    for (auto _ : state) benchmark::DoNotOptimize(reader.SavePrmFile());
}
BENCHMARK(BM_ProbeSavePrmFile)->Unit(benchmark::kMicrosecond);

void BM_SensorLoadPrmFile(benchmark::State& state) {
    NominalFolder folder;
    for (auto _ : state) {
        PNTPrmReader reader;
        if (reader.LoadPrmFile(folder.path().c_str(), kSerial, false) != 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(reader.loaded);
    }
}
BENCHMARK(BM_SensorLoadPrmFile)->Unit(benchmark::kMicrosecond);

}  // namespace
