// Samples per second over the kernel link without loss, and the latency from the simulator
// producing a sample to RetrieveRTData returning it, at 1, 5 and 20 kHz. The consumer runs the
// sampler's pattern: wait for the "Event<serial>" event, reset it, drain RetrieveRTData.
//
// The floor, measured in the same run at the same rate: a bare TCP sender and receiver on
// loopback passing a frame of the same size, one send per period, the receiver blocked in recv.
// "p99_vs_floor" is the link's p99 latency over the floor's. What lies between the two: the
// simulator building the sample and handing it to its writer thread, the kernel's reader thread
// decoding the frame and checking its CRC, the copy into the sample queue, the named event, and
// the consumer's wake from its event wait: three thread hand-offs where the floor has none.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "sim/RawReadings.h"
#include "sim/TrackerSimulator.h"
#include "tck3/KernelLog.h"
#include "tck3/LinkProtocol.h"
#include "tck3/SixdTracker.h"
#include "win32/sync.h"

namespace {

int64_t NowNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

double Percentile(std::vector<double>& sorted, double p) {
    return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
}

// The floor: p99 latency (us) of a bare TCP pair passing `frameBytes` at `rate` for `seconds`;
// 0 when the pair cannot be set up.
double BareTcpP99Us(uint32_t rate, size_t frameBytes, double seconds) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.11.20", &addr.sin_addr);
    socklen_t length = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        if (listener >= 0) ::close(listener);
        return 0.0;
    }
    const int sender = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(sender, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(sender);
        ::close(listener);
        return 0.0;
    }
    const int receiver = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    int one = 1;
    setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    const size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<int64_t> sentNs(frames, 0);
    std::vector<double> latencyUs;
    latencyUs.reserve(frames);
    std::thread reading([&] {
        std::vector<uint8_t> frame(frameBytes);
        for (size_t i = 0; i < frames; ++i) {
            size_t got = 0;
            while (got < frameBytes) {
                const ssize_t n = ::recv(receiver, frame.data() + got, frameBytes - got, 0);
                if (n <= 0) return;
                got += static_cast<size_t>(n);
            }
            uint64_t index = 0;
            std::memcpy(&index, frame.data(), sizeof index);
            if (index < frames) latencyUs.push_back((NowNs() - sentNs[index]) / 1000.0);
        }
    });
    std::vector<uint8_t> frame(frameBytes, 0x5A);
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / rate));
    auto next = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(next);
        next += period;
        std::memcpy(frame.data(), &i, sizeof i);
        sentNs[i] = NowNs();
        if (::send(sender, frame.data(), frameBytes, MSG_NOSIGNAL) != static_cast<ssize_t>(frameBytes)) break;
    }
    ::shutdown(sender, SHUT_RDWR);
    reading.join();
    ::close(sender);
    ::close(receiver);
    std::sort(latencyUs.begin(), latencyUs.end());
    return Percentile(latencyUs, 0.99);
}

void BM_KernelLink(benchmark::State& state) {
    const auto rate = static_cast<uint32_t>(state.range(0));
    constexpr double kSeconds = 2.0;
    const size_t capacity = static_cast<size_t>(rate * (kSeconds + 2.0)) + 1000;
    std::vector<std::atomic<int64_t>> producedNs(capacity);

    sim::SimConfig config;
    config.address = "127.0.0.70";
    config.linkPort = 0;
    config.controlChannel = false;
    config.rateHz = rate;
    config.serial = 9000 + rate / 1000;
    // The sample index travels in frame word 244 so the consumer can match it.
    config.rawReadings = [](const sim::TrackerTruth& t, uint8_t* frame) {
        auto* f = reinterpret_cast<TCKRTDATA*>(frame);
        sim::FillNominalRawReadings(t, *f);
        f->value244 = t.index;
    };
    config.onSampleProduced = [&](uint32_t index) {
        if (index < capacity) producedNs[index].store(NowNs(), std::memory_order_relaxed);
    };

    for (auto _ : state) {
        sim::TrackerSimulator simulator(config);
        std::string error;
        if (!simulator.start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        S_SIXDTRACKER kernel(simulator.linkPort());
        unsigned char ip[5] = {};
        inet_pton(AF_INET, config.address.c_str(), ip);
        if (!kernel.OpenLink(ip) || !kernel.StartRTDataTransmission()) {
            state.SkipWithError("cannot open the link");
            return;
        }
        auto event = win32::CreateNamedEvent(L"Event" + std::to_wstring(config.serial), true, false);

        std::vector<double> latencyUs;
        latencyUs.reserve(capacity);
        uint64_t received = 0, gaps = 0;
        int64_t first = -1;
        uint32_t lastIndex = 0;
        TCKRTDATA f;
        const int64_t start = NowNs();
        const int64_t end = start + static_cast<int64_t>(kSeconds * 1e9);
        while (NowNs() < end) {
            if (event->Wait(10) != win32::WAIT_OBJECT_0) continue;
            event->Reset();
            while (kernel.RetrieveRTData(&f)) {
                const int64_t now = NowNs();
                const uint32_t index = f.value244;
                if (first < 0) first = index;
                else if (index != lastIndex + 1) gaps += index - lastIndex - 1;
                lastIndex = index;
                ++received;
                if (index < capacity) {
                    const int64_t produced = producedNs[index].load(std::memory_order_relaxed);
                    if (produced > 0) latencyUs.push_back((now - produced) / 1000.0);
                }
            }
        }
        const double elapsed = (NowNs() - start) / 1e9;
        kernel.StopRTDataTransmission();
        kernel.Close_ComPort();
        simulator.stop();

        std::sort(latencyUs.begin(), latencyUs.end());
        auto pct = [&](double p) {
            return latencyUs.empty() ? 0.0 : latencyUs[std::min(latencyUs.size() - 1, static_cast<size_t>(p * latencyUs.size()))];
        };
        double sum = 0;
        for (double v : latencyUs) sum += v;
        const double periodUs = 1e6 / rate;
        state.counters["samples_per_s"] = received / elapsed;
        state.counters["lost"] = static_cast<double>(gaps + kernel.DroppedSamples());
        state.counters["lat_mean_us"] = latencyUs.empty() ? 0.0 : sum / latencyUs.size();
        state.counters["lat_p99_us"] = pct(0.99);
        state.counters["lat_max_us"] = latencyUs.empty() ? 0.0 : latencyUs.back();
        state.counters["p99_per_period"] = pct(0.99) / periodUs;
        const double floorP99 = BareTcpP99Us(rate, tck3::kHeaderSize + sizeof(tck3::SampleHeader) + tck3::kRtFrameSize,
                                             kSeconds);
        state.counters["floor_p99_us"] = floorP99;
        state.counters["p99_vs_floor"] = floorP99 > 0.0 ? pct(0.99) / floorP99 : 0.0;
    }
}

BENCHMARK(BM_KernelLink)->Arg(1000)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    tck3::SetLogSink([](tck3::LogLevel, const std::string&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
