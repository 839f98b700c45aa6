/*
 * Hands save requests to one background thread through a single pending slot guarded by the mutex.
 * The thread moves the request to saving_, saves with the mutex released, then clears saving_ and
 * signals idle_, which forget waits on.
 */
#include "sampling/StylusSaveWorker.h"

#include "PrmFileReader/ProbePrmReader.h"

namespace TVNSVII {

StylusSaveWorker::~StylusSaveWorker() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void StylusSaveWorker::requestSave(ProbePrmReader* reader) {
    if (!reader) return;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stop_) return;
        pending_ = reader;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (...) {
                pending_ = nullptr;  // no thread: the stylus stays in the reader's list unsaved
                return;
            }
        }
    }
    wake_.notify_one();
}

void StylusSaveWorker::forget(const ProbePrmReader* reader) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (pending_ == reader) pending_ = nullptr;
    idle_.wait(lock, [&] { return saving_ != reader; });
}

void StylusSaveWorker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || pending_; });
        // A request still waiting when stop_ is set is saved before the thread ends.
        if (!pending_) return;  // stopped with nothing left to save
        saving_ = pending_;
        pending_ = nullptr;
        // Saving outside the lock keeps requestSave from blocking for the length of the file
        // write.
        lock.unlock();
        saving_->SavePrmFile();
        saves_.fetch_add(1);
        lock.lock();
        saving_ = nullptr;
        idle_.notify_all();
        if (stop_ && !pending_) return;
    }
}

}  // namespace TVNSVII
