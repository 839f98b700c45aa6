#pragma once
// Fixed-capacity first-in first-out queue of records with an optional lock. One slot always
// stays free, so a queue of capacity c holds at most c - 1 records; `front` is the slot before
// the oldest record (after a pop, the slot of the record just removed), `rear` the newest
// record's slot. The slots are allocated by the constructor and by resize only: push and pop
// copy records in and out of them and never allocate, as they run on the sampling thread.
#include <atomic>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "sampling/QueueSlots.h"
#include "win32/sync.h"

template <typename T>
class CircularQueue {
public:
    static constexpr int32_t kInitialRecords = 100;

    CircularQueue() : lock_(300) { allocateSlots(kInitialRecords); }
    CircularQueue(const CircularQueue&) = delete;
    CircularQueue& operator=(const CircularQueue&) = delete;
    virtual ~CircularQueue() = default;

    void setLocking(bool locking) { locking_ = locking; }

    // False, nothing changed, when full (or when the queue has no slots).
    bool push(const T& record) {
        auto guard = lockIfShared();
        if (capacity_ == 0 || next(rear_) == front_) return false;
        rear_ = next(rear_);
        slots_[rear_] = record;
        count_.fetch_add(1, std::memory_order_release);
        return true;
    }

    // Copies the oldest record out and removes it. The removed record keeps its contents in
    // its slot until the next pop, which marks that slot free.
    bool pop(T& out) {
        auto guard = lockIfShared();
        if (isEmpty()) {
            if constexpr (QueueSlot<T>::kReportsEmptyPop) writeQueueDiagnostic("queue is empty");
            return false;
        }
        QueueSlot<T>::markFree(slots_[front_]);
        front_ = next(front_);
        out = slots_[front_];
        count_.fetch_sub(1, std::memory_order_release);
        return true;
    }

    bool peekFront(T& out) {
        auto guard = lockIfShared();
        if (isEmpty()) return false;
        out = slots_[next(front_)];
        return true;
    }

    // `index` is a slot of the array, not a position in the queue.
    bool peekAt(int32_t index, T& out) {
        auto guard = lockIfShared();
        if (isEmpty() || index < 0 || index >= capacity_) return false;
        out = slots_[index];
        return true;
    }

    // The slot array itself: callers reading it while another thread pushes must take care.
    T* data() { return slots_.get(); }

    // The records waiting, read without the lock.
    int32_t size() const { return count_.load(std::memory_order_acquire); }

    int32_t capacity() const { return capacity_; }
    int32_t frontIndex() const { return front_; }
    int32_t rearIndex() const { return rear_; }

    // Empties the queue; the slots keep their contents. Always false; callers ignore it.
    bool clear() {
        auto guard = lockIfShared();
        resetIndices();
        return false;
    }

    // Discards all content and makes room for n records (n + 1 slots). Takes no lock: called
    // only before the queue is shared. False when n is negative or the slots cannot be
    // allocated; the queue then has no slots and reports every operation as failed or empty.
    bool resize(int32_t n) { return allocateSlots(n); }

protected:
    std::unique_lock<win32::CriticalSection> lockIfShared() const {
        return locking_ ? std::unique_lock<win32::CriticalSection>(lock_)
                        : std::unique_lock<win32::CriticalSection>(lock_, std::defer_lock);
    }

    int32_t next(int32_t index) const { return index + 1 == capacity_ ? 0 : index + 1; }
    bool isEmpty() const { return capacity_ == 0 || rear_ == front_; }

    void resetIndices() {
        front_ = rear_ = capacity_ - 1;
        count_.store(0, std::memory_order_release);
    }

    static void writeQueueDiagnostic(const char* text) { std::clog << text << std::endl; }

    mutable win32::CriticalSection lock_;
    std::atomic<int32_t> count_{0};
    int32_t front_ = 0;
    int32_t rear_ = 0;
    int32_t capacity_ = 0;
    std::unique_ptr<T[]> slots_;
    bool locking_ = true;

private:
    bool allocateSlots(int32_t n) {
        slots_.reset();
        capacity_ = 0;
        resetIndices();
        if (n < 0 || n == std::numeric_limits<int32_t>::max()) return false;
        try {
            slots_.reset(new T[static_cast<std::size_t>(n) + 1]());
        } catch (const std::bad_alloc& failure) {
            writeQueueDiagnostic(failure.what());
            return false;
        }
        capacity_ = n + 1;
        for (int32_t i = 0; i < capacity_; ++i) QueueSlot<T>::markFree(slots_[i]);
        resetIndices();
        return true;
    }
};
