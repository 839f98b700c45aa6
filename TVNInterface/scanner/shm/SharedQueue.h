#pragma once
// The wrapper of one named shared queue segment (SharedQueueLayout.h). The library opens the
// segments the scanner application made (mode 2); the application opens them, or makes them when
// they are missing (mode 3), so that a restarted application finds the segment the library still
// maps. Mode 1 makes a new segment in place of an old one and removes it again at destruction.
// Every error of the shared-memory library leaves a wrapper without a queue: its operations then
// do nothing. The shared-memory library stays in the .cpp.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "scanner/shm/SharedQueueLayout.h"

namespace sharedqueue {

enum Mode : int32_t { kCreate = 1, kOpen = 2, kOpenOrCreate = 3 };
constexpr std::size_t kNameLimit = 99;

class Segment;

template <typename T>
class SharedQueue {
public:
    // A null or empty name, one longer than kNameLimit, or an unknown mode: no queue.
    SharedQueue(const char* name, int32_t mode);
    ~SharedQueue();
    SharedQueue(const SharedQueue&) = delete;
    SharedQueue& operator=(const SharedQueue&) = delete;

    bool hasQueue() const { return queue_ != nullptr; }
    const char* name() const { return name_; }
    int32_t mode() const { return mode_; }

    // The producer's side (one thread): Written, or the element is dropped and counted.
    PushResult write(const T& element);
    uint64_t drops() const { return drops_.load(); }
    uint64_t badIndexes() const { return badIndexes_.load(); }
    // The consumer's side (one thread).
    PopResult read(T& out);

    // The object itself (tests set its indexes).
    SpscQueue<T>* queue() { return queue_; }
    // Takes the indexes as they are now in the segment as this side's own.
    void resync();

private:
    std::unique_ptr<Segment> segment_;
    SpscQueue<T>* queue_ = nullptr;
    char name_[kNameLimit + 1] = {};
    int32_t mode_ = 0;
    uint32_t ownWrite_ = 0, ownRead_ = 0;  // this side's indexes, only published to the peer
    std::atomic<uint64_t> drops_{0}, badIndexes_{0};
};

// Removes a segment of that name; false when there was none.
bool RemoveSegment(const std::string& name);

}  // namespace sharedqueue
