/*
 * Deals loop indexes out one at a time from a shared atomic counter, so threads with short bodies
 * simply take more of them. The calling thread works beside its helpers and joins them before
 * returning, which keeps the locals they hold by reference alive.
 */
#include "scanner/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {
constexpr unsigned kMaxWorkers = 8;
std::atomic<bool> g_serial{false};
thread_local bool t_insideLoop = false;

// Takes indexes until none is left; the caller and the workers share one counter.
void Drain(std::atomic<int>& next, int count, const std::function<void(int)>& body) {
    const bool outer = t_insideLoop;
    t_insideLoop = true;
    // Each thread draws one index past the end before it stops: 10 bodies on 4 threads leave the
    // counter at 14.
    for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) body(i);
    // Left set, the flag would make the caller's later loops run serially.
    t_insideLoop = outer;
}
}  // namespace

void SetParallelForSerial(bool serial) { g_serial.store(serial); }

void ParallelFor(int count, const std::function<void(int)>& body) {
    if (count <= 0) return;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::min({unsigned(count), cores, kMaxWorkers});
    if (count == 1 || workers <= 1 || t_insideLoop || g_serial.load()) {
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (unsigned w = 1; w < workers; ++w) {
        try {
            threads.emplace_back([&] { Drain(next, count, body); });
        } catch (const std::system_error&) {
            break;  // fewer workers; the caller takes what they leave
        }
    }
    Drain(next, count, body);
    for (std::thread& t : threads) t.join();
}
