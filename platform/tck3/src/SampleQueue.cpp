/*
 * Keeps the newest frames in a fixed ring, with one mutex around each operation. A push into a
 * full ring drops the oldest frame and returns false. Frames leave by pop, drop or clear, and
 * removed_ counts all three, which keeps pushed_ in step with removed_ + count_.
 */
#include "tck3/SampleQueue.h"

#include <cstring>

namespace tck3 {

SampleQueue::SampleQueue(size_t capacity) : slots_(capacity ? capacity : 1) {}

bool SampleQueue::push(const uint8_t* frame) {
    std::lock_guard<std::mutex> lock(m_);
    bool kept = true;
    if (count_ == slots_.size()) {
        head_ = (head_ + 1) % slots_.size();
        --count_;
        ++dropped_;
        ++removed_;
        kept = false;
    }
    std::memcpy(slots_[(head_ + count_) % slots_.size()].data(), frame, kRtFrameSize);
    ++count_;
    ++pushed_;
    return kept;
}

bool SampleQueue::pop(uint8_t* frame) {
    std::lock_guard<std::mutex> lock(m_);
    if (count_ == 0) return false;
    std::memcpy(frame, slots_[head_].data(), kRtFrameSize);
    head_ = (head_ + 1) % slots_.size();
    --count_;
    // Numbers the frame by its push order: with two slots, three pushes drop frame 1, so the next
    // pop yields 2.
    lastPopped_ = ++removed_;
    return true;
}

size_t SampleQueue::size() const {
    std::lock_guard<std::mutex> lock(m_);
    return count_;
}

uint64_t SampleQueue::dropped() const {
    std::lock_guard<std::mutex> lock(m_);
    return dropped_;
}

void SampleQueue::clear() {
    std::lock_guard<std::mutex> lock(m_);
    removed_ += count_;
    head_ = 0;
    count_ = 0;
}

uint64_t SampleQueue::lastPushed() const {
    std::lock_guard<std::mutex> lock(m_);
    return pushed_;
}

uint64_t SampleQueue::lastPopped() const {
    std::lock_guard<std::mutex> lock(m_);
    return lastPopped_;
}

}  // namespace tck3
