#pragma once
// Writes a probe parameter file away from the sampling thread: the sampling thread only asks,
// and a worker thread of its own saves the reader. Requests that arrive while a save is waiting
// are folded into it. The thread starts with the first request; the destructor ends it after the
// save under way.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class ProbePrmReader;

namespace TVNSVII {

class StylusSaveWorker {
public:
    StylusSaveWorker() = default;
    ~StylusSaveWorker();
    StylusSaveWorker(const StylusSaveWorker&) = delete;
    StylusSaveWorker& operator=(const StylusSaveWorker&) = delete;

    // Asks for reader->SavePrmFile() on the worker. Never waits for the save.
    void requestSave(ProbePrmReader* reader);
    // A request for `reader` not yet taken up is dropped (the reader is going away); waits for
    // a save of it under way. Call before the reader is freed.
    void forget(const ProbePrmReader* reader);
    // Saves finished, whatever their result.
    uint32_t savesDone() const { return saves_.load(); }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::thread thread_;
    ProbePrmReader* pending_ = nullptr;  // under mutex_
    ProbePrmReader* saving_ = nullptr;   // under mutex_
    bool stop_ = false;                  // under mutex_
    std::atomic<uint32_t> saves_{0};
};

}  // namespace TVNSVII
