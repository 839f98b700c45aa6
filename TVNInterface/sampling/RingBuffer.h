#pragma once
// Keeps the latest records: when full, a push overwrites the oldest one. No lock of its own;
// its owner guards it. The slots are allocated by resize only, never by push.
#include <cstdint>
#include <vector>

template <typename T>
class allringbuffer {
public:
    virtual ~allringbuffer() = default;
    virtual void resize(int32_t n) = 0;
    virtual bool latest(T& out) const = 0;
    virtual bool at(T& out, int32_t i) const = 0;
    virtual int32_t count() const = 0;
    virtual bool push(const T& record) = 0;
    virtual bool pop() = 0;
    virtual bool clear() = 0;
    virtual int32_t readIndex() const = 0;
    virtual int32_t writeIndex() const = 0;
};

template <typename T>
class ringbuffer : public allringbuffer<T> {
public:
    // n slots; the records held stay, indices and count unchanged while they lie in order
    // inside the new slots. Otherwise (a wrapped buffer, or more records than slots) they are
    // laid out again from slot 0, the newest that fit kept: unchanged indices would then read
    // slots that hold other records, or none.
    void resize(int32_t n) override {
        const int32_t capacity = n > 0 ? n : 0;
        const bool inOrder = count_ == 0 || (readIndex_ + count_ - 1 == writeIndex_ && writeIndex_ < capacity);
        if (inOrder) {
            slots_.resize(static_cast<std::size_t>(capacity));
            capacity_ = capacity;
            if (count_ == 0) clear();
            return;
        }
        const int32_t kept = count_ < capacity ? count_ : capacity;
        std::vector<T> laidOut(static_cast<std::size_t>(capacity));
        for (int32_t i = 0; i < kept; ++i) at(laidOut[static_cast<std::size_t>(i)], count_ - kept + i);
        slots_ = std::move(laidOut);
        capacity_ = capacity;
        readIndex_ = 0;
        writeIndex_ = kept - 1;
        count_ = kept;
    }

    bool latest(T& out) const override {
        if (count_ < 1) return false;
        out = slots_[writeIndex_];
        return true;
    }

    // The i-th record counted from the oldest.
    bool at(T& out, int32_t i) const override {
        if (i < 0 || count_ < i + 1) return false;
        int32_t slot = readIndex_ + i;
        if (slot >= capacity_) slot -= capacity_;
        out = slots_[slot];
        return true;
    }

    int32_t count() const override { return count_; }

    // False when the oldest record was overwritten (or when there are no slots yet).
    bool push(const T& record) override {
        if (capacity_ == 0) return false;
        writeIndex_ = writeIndex_ + 1 == capacity_ ? 0 : writeIndex_ + 1;
        slots_[writeIndex_] = record;
        if (++count_ <= capacity_) return true;
        count_ = capacity_;
        readIndex_ = writeIndex_ + 1 == capacity_ ? 0 : writeIndex_ + 1;
        return false;
    }

    // Drops the oldest record without copying it.
    bool pop() override {
        if (count_ < 1) return false;
        readIndex_ = readIndex_ + 1 == capacity_ ? 0 : readIndex_ + 1;
        --count_;
        return true;
    }

    bool clear() override {
        readIndex_ = 0;
        writeIndex_ = -1;
        count_ = 0;
        return true;
    }

    int32_t readIndex() const override { return readIndex_; }
    int32_t writeIndex() const override { return writeIndex_; }

private:
    int32_t readIndex_ = 0;
    int32_t writeIndex_ = -1;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    std::vector<T> slots_;
};
