#pragma once
// Records every completion record a task callback gets, for tests that wait on them.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "TVNSVII/TaskCompletionRecord.h"

namespace tvntest {

class CompletionRecorder {
public:
    static void Callback(void* record, void* context) {
        auto* self = static_cast<CompletionRecorder*>(context);
        std::lock_guard<std::mutex> guard(self->mutex_);
        self->records_.push_back(*static_cast<TVNSVII::TaskCompletionRecord*>(record));
        self->changed_.notify_all();
    }

    // Waits (generously) until `count` records arrived.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, kWait, [&] { return records_.size() >= count; });
    }
    // The first record of `taskCode` from index `from` on, waiting generously.
    bool WaitForTask(uint32_t taskCode, TVNSVII::TaskCompletionRecord& found, size_t from = 0) {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, kWait, [&] {
            for (size_t i = from; i < records_.size(); ++i)
                if (records_[i].taskCode == taskCode) {
                    found = records_[i];
                    return true;
                }
            return false;
        });
    }
    std::vector<TVNSVII::TaskCompletionRecord> Records() {
        std::lock_guard<std::mutex> guard(mutex_);
        return records_;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(mutex_);
        return records_.size();
    }

private:
    static constexpr std::chrono::seconds kWait{60};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TVNSVII::TaskCompletionRecord> records_;
};

}  // namespace tvntest
