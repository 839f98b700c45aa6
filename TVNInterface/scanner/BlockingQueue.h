#pragma once
// The in-process hand-over queue between the library's threads. Readers wait at most one
// second for an element, so that every reading thread looks at its stop flag at least once a
// second. Unbounded unless its owner gives a bound: queues fed at the sample rate take one, so
// that a stalled reader cannot make them grow without limit.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>

template <typename T>
class BlockingQueue {
public:
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
    static constexpr std::chrono::milliseconds kReadTimeout{1000};

    explicit BlockingQueue(std::size_t maxElements = kUnbounded) : maxElements_(maxElements) {}
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    ~BlockingQueue() {
        std::lock_guard<std::mutex> guard(mutex_);
        queue_.clear();
    }

    // Appends a copy and wakes one reader. False, and nothing queued, only when the queue is at
    // its bound (an unbounded queue always accepts).
    bool push(const T& element) { return emplace(element); }
    // The same, moving the element in (the large scan records are not copied twice).
    bool push(T&& element) { return emplace(std::move(element)); }

    // Takes the oldest element; waits at most one second in all (one deadline per call, so a
    // wake-up that finds the queue empty does not extend the wait). False, `out` untouched, when
    // nothing arrived in time.
    bool pop(T& out) {
        std::unique_lock<std::mutex> guard(mutex_);
        if (!waitForElement(guard)) return false;
        out = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }

    // As pop, but the element stays queued.
    bool peek(T& out) {
        std::unique_lock<std::mutex> guard(mutex_);
        if (!waitForElement(guard)) return false;
        out = queue_.front();
        return true;
    }

    // Drops the oldest element without copying it; false when the queue is empty.
    bool discardOldest() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (queue_.empty()) return false;
        queue_.pop_front();
        return true;
    }

    // Empties the queue and releases its storage; a waiting reader keeps waiting.
    void clear() {
        std::deque<T> released;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            released.swap(queue_);
        }
    }

    int32_t size() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return static_cast<int32_t>(queue_.size());
    }

private:
    template <typename U> bool emplace(U&& element) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (queue_.size() >= maxElements_) return false;
            queue_.push_back(std::forward<U>(element));
        }
        ready_.notify_one();
        return true;
    }

    bool waitForElement(std::unique_lock<std::mutex>& guard) {
        const auto deadline = std::chrono::steady_clock::now() + kReadTimeout;
        return ready_.wait_until(guard, deadline, [this] { return !queue_.empty(); });
    }

    std::deque<T> queue_;
    std::condition_variable ready_;
    mutable std::mutex mutex_;
    const std::size_t maxElements_;
};
