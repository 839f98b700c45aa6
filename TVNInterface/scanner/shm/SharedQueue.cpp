/*
 * Puts a single-producer single-consumer queue into a named Boost.Interprocess segment and moves
 * elements through it. The constructor maps the segment, makes or finds the queue object in it and
 * takes over its indexes; write and read then work on those private copies through Push and Pop.
 * When any of this fails, queue_ stays null and both answer NoQueue.
 */
#include "scanner/shm/SharedQueue.h"

#include <boost/interprocess/managed_shared_memory.hpp>

#include <cstring>
#include <exception>

namespace sharedqueue {

namespace bip = boost::interprocess;

class Segment {
public:
    template <typename... A>
    explicit Segment(A&&... arguments) : memory(std::forward<A>(arguments)...) {}
    bip::managed_shared_memory memory;
};

namespace {

// Both sizes are about twice the queue object (48000 against 24080 bytes for probe points), which
// leaves room for the segment's own bookkeeping.
template <typename T> constexpr std::size_t kSegmentBytes = 0;
template <> constexpr std::size_t kSegmentBytes<TVNSVII::ScanLine> = kScannerSegmentBytes;
template <> constexpr std::size_t kSegmentBytes<TVNSVII::F_VECTOR3> = kProbeSegmentBytes;

// An index outside 0 to 2000 becomes 0, so the own indexes meet the precondition of Push and Pop.
uint32_t Checked(uint32_t index) { return index < kSlots ? index : 0; }

}  // namespace

template <typename T>
SharedQueue<T>::SharedQueue(const char* name, int32_t mode) {
    if (!name || !*name || std::strlen(name) > kNameLimit) return;
    if (mode != kCreate && mode != kOpen && mode != kOpenOrCreate) return;
    std::strcpy(name_, name);
    mode_ = mode;
    using Queue = SpscQueue<T>;
    try {
        switch (mode) {
        case kCreate:
            // create_only throws when the name exists, so an old segment has to go first.
            bip::shared_memory_object::remove(name_);
            segment_ = std::make_unique<Segment>(bip::create_only, name_, kSegmentBytes<T>);
            queue_ = segment_->memory.template construct<Queue>(kObjectName)();
            break;
        case kOpen:
            segment_ = std::make_unique<Segment>(bip::open_only, name_);
            // A segment without the object gives null here, not an exception; the check below
            // handles both alike.
            queue_ = segment_->memory.template find<Queue>(kObjectName).first;
            break;
        default:
            segment_ = std::make_unique<Segment>(bip::open_or_create, name_, kSegmentBytes<T>);
            queue_ = segment_->memory.template find_or_construct<Queue>(kObjectName)();
            break;
        }
    } catch (const std::exception&) {
        queue_ = nullptr;
    }
    if (!queue_) {
        segment_.reset();
        if (mode == kCreate) bip::shared_memory_object::remove(name_);
        return;
    }
    // A reopened queue goes on where it stood: write index 7 and read index 5 leave two elements
    // to read.
    resync();
}

template <typename T>
SharedQueue<T>::~SharedQueue() {
    try {
        // The queue lies inside the mapping, so it is destroyed before the segment is released.
        if (mode_ == kCreate && segment_ && queue_) segment_->memory.template destroy<SpscQueue<T>>(kObjectName);
        segment_.reset();
        if (mode_ == kCreate) bip::shared_memory_object::remove(name_);
    } catch (const std::exception&) {
        // Nothing more to release.
    }
}

template <typename T>
void SharedQueue<T>::resync() {
    if (!queue_) return;
    ownWrite_ = Checked(queue_->writeIndex.load(std::memory_order_acquire));
    ownRead_ = Checked(queue_->readIndex.load(std::memory_order_acquire));
}

template <typename T>
PushResult SharedQueue<T>::write(const T& element) {
    if (!queue_) return PushResult::NoQueue;
    const PushResult result = Push(*queue_, ownWrite_, element);
    if (result == PushResult::Full) drops_.fetch_add(1);
    if (result == PushResult::BadPeerIndex) badIndexes_.fetch_add(1);
    return result;
}

template <typename T>
PopResult SharedQueue<T>::read(T& out) {
    if (!queue_) return PopResult::NoQueue;
    const PopResult result = Pop(*queue_, ownRead_, out);
    if (result == PopResult::BadPeerIndex) badIndexes_.fetch_add(1);
    return result;
}

bool RemoveSegment(const std::string& name) {
    try {
        return bip::shared_memory_object::remove(name.c_str());
    } catch (const std::exception&) {
        return false;
    }
}

// The member bodies are in this file, so another element type needs a line here and its own
// kSegmentBytes.
template class SharedQueue<TVNSVII::ScanLine>;
template class SharedQueue<TVNSVII::F_VECTOR3>;

}  // namespace sharedqueue
