#pragma once
// The probe-scan queue of the third-generation probe: matches queued samples to the camera's
// trigger counter and to each other by their sample counter, and filters a window of matched
// samples.
//
// Both counters come from 16-bit device counters and wrap: the trigger counter after 65535
// (which itself reads as "none"), the sample counter after 65535 as well. All counter
// arithmetic here is therefore modulo 2^16, so matching carries on across the wrap.
#include <cstdint>
#include <span>

#include "TVNSVII/TVNSVIITypes.h"
#include "sampling/CircularQueue.h"

template <typename T>
class CKV3CircularQueue;

template <>
class CKV3CircularQueue<TVNSVII::D_VECTOR16> : public CircularQueue<TVNSVII::D_VECTOR16> {
public:
    using Record = TVNSVII::D_VECTOR16;
    static constexpr uint16_t kNoTrigger = Record::kNoTrigger;
    static constexpr uint32_t kNoSequence = Record::kNoSequence;

    // Each new trigger k (counted from the first trigger seen) claims the queued samples
    // (k - 1) * divisor + 1 ... k * divisor: they take the newest record's camera centroid, the
    // trigger offset k and become matched. Always 1.
    int32_t applyTrigger(uint16_t trigger, uint16_t divisor);

    // The first live slot whose sample counter + offset is the record's counter takes the
    // record's level and becomes matched; its index, or -1.
    int32_t matchRecord(int32_t offset, const Record& record);

    // The same search for a given counter; marks the slot matched; its index, or -1.
    int32_t findByCounter(int32_t offset, uint32_t counter);

    // Empties the queue and marks every slot free with no counters. Always false.
    bool resetSlots();

    // Weighted window over the matched records from the one removed last on. `out` becomes the
    // centre record with its five channels (level, three accelerations, roll) filtered, `five`
    // the centre's unfiltered channels. True when the window was full and its centre matched.
    bool filterMatchedWindow(std::span<const double> weights, Record& out, double five[5]);

    uint16_t lastTrigger() const { return lastTrigger_; }
    uint16_t baseTrigger() const { return baseTrigger_; }

private:
    void claimSamples(uint16_t k, uint16_t divisor);
    int32_t findLiveSlot(int32_t offset, uint32_t counter) const;

    uint16_t lastTrigger_ = kNoTrigger;
    uint16_t baseTrigger_ = kNoTrigger;
    uint16_t lastSeenTrigger_ = kNoTrigger;  // the last value other than "none"
};
