#include "sampling/KV3CircularQueue.h"

#include <cmath>

namespace {

using Record = TVNSVII::D_VECTOR16;

// Sample counters compare in their 16-bit origin; a slot without a counter never matches.
bool counterMatches(uint32_t slotCounter, int32_t offset, uint32_t wanted) {
    const auto shifted = static_cast<uint16_t>(slotCounter + static_cast<uint32_t>(offset));
    return slotCounter != Record::kNoSequence && shifted == static_cast<uint16_t>(wanted);
}

}  // namespace

int32_t CKV3CircularQueue<Record>::applyTrigger(uint16_t trigger, uint16_t divisor) {
    if (trigger == kNoTrigger) {
        lastTrigger_ = kNoTrigger;
        return 1;
    }
    if (lastTrigger_ == kNoTrigger) {
        // A "none" between 65534 and 0 was the counter passing 65535: the stream goes on, and
        // that trigger's samples are claimed with this one's. Any other "none" starts anew.
        const bool wrapped =
            baseTrigger_ != kNoTrigger && lastSeenTrigger_ == kNoTrigger - 1 && trigger == 0;
        if (!wrapped) {
            baseTrigger_ = lastTrigger_ = lastSeenTrigger_ = trigger;
            return 1;
        }
        claimSamples(static_cast<uint16_t>(kNoTrigger - baseTrigger_), divisor);
    } else if (trigger == lastTrigger_) {
        return 1;
    }
    claimSamples(static_cast<uint16_t>(trigger - baseTrigger_), divisor);
    lastTrigger_ = lastSeenTrigger_ = trigger;
    return 1;
}

void CKV3CircularQueue<Record>::claimSamples(uint16_t k, uint16_t divisor) {
    auto guard = lockIfShared();
    if (capacity_ == 0 || divisor == 0) return;
    const double camX = slots_[rear_].camX;
    const double camY = slots_[rear_].camY;
    // Trigger k covers the samples whose (counter - 1) lies in [(k - 1) * divisor, k * divisor).
    const auto firstOffset =
        static_cast<uint16_t>(static_cast<uint16_t>(k - 1) * static_cast<uint32_t>(divisor));
    int32_t marked = 0;
    for (int32_t i = 0; i < capacity_ && marked < divisor; ++i) {
        Record& slot = slots_[i];
        if (slot.kvTs == kNoSequence || slot.match == -1) continue;
        const auto intoTrigger =
            static_cast<uint16_t>(static_cast<uint16_t>(slot.kvTs - 1) - firstOffset);
        if (intoTrigger >= divisor) continue;
        slot.camX = camX;
        slot.camY = camY;
        slot.frameCounter = k;
        slot.match = 1;
        ++marked;
    }
}

int32_t CKV3CircularQueue<Record>::findLiveSlot(int32_t offset, uint32_t counter) const {
    if (size() <= offset) return -1;
    for (int32_t i = 0; i < capacity_; ++i) {
        const Record& slot = slots_[i];
        if (slot.match != -1 && counterMatches(slot.kvTs, offset, counter)) return i;
    }
    return -1;
}

int32_t CKV3CircularQueue<Record>::matchRecord(int32_t offset, const Record& record) {
    auto guard = lockIfShared();
    const int32_t index = findLiveSlot(offset, record.kvTs);
    if (index >= 0) {
        slots_[index].level = record.level;
        slots_[index].match = 1;
    }
    return index;
}

int32_t CKV3CircularQueue<Record>::findByCounter(int32_t offset, uint32_t counter) {
    auto guard = lockIfShared();
    const int32_t index = findLiveSlot(offset, counter);
    if (index >= 0) slots_[index].match = 1;
    return index;
}

bool CKV3CircularQueue<Record>::resetSlots() {
    auto guard = lockIfShared();
    resetIndices();
    for (int32_t i = 0; i < capacity_; ++i) {
        slots_[i].match = -1;
        slots_[i].kvTs = kNoSequence;
        slots_[i].frameCounter = kNoTrigger;
    }
    return false;
}

bool CKV3CircularQueue<Record>::filterMatchedWindow(std::span<const double> weights, Record& out,
                                                    double five[5]) {
    // One critical section for the whole window, so the indices and records it reads belong
    // together and the centre copied out is never half written.
    auto guard = lockIfShared();
    const auto n = static_cast<int32_t>(weights.size());
    if (size() < n + 2) return false;
    const Record& removedLast = slots_[front_];
    const uint32_t c0 = removedLast.kvTs;
    if (c0 == kNoSequence || removedLast.match != 1) return false;

    // Weighted sums over the first n matched records from front through rear. The roll angle is
    // summed both as it stands and with values above 180 taken as negative; which one is used
    // depends on whether the window crosses 0/360, known only at its end.
    double sums[4] = {0, 0, 0, 0};
    double rollPlain = 0.0, rollWrapped = 0.0, previousRoll = 0.0;
    bool wraps = false;
    int32_t collected = 0;
    if (front_ != rear_) {
        for (int32_t i = front_; collected < n; i = next(i)) {
            const Record& slot = slots_[i];
            if (slot.match == 1) {
                const double w = weights[collected];
                sums[0] += w * slot.level;
                sums[1] += w * slot.laccX;
                sums[2] += w * slot.laccY;
                sums[3] += w * slot.laccZ;
                rollPlain += w * slot.encRoll;
                rollWrapped += w * (slot.encRoll > 180.0 ? slot.encRoll - 360.0 : slot.encRoll);
                // Consecutive rolls more than half a turn apart crossed 0/360.
                if (collected > 0 && std::fabs(slot.encRoll - previousRoll) > 180.0) wraps = true;
                previousRoll = slot.encRoll;
                ++collected;
            }
            if (i == rear_) break;
        }
    }
    if (collected < n) return false;

    const uint32_t centre = c0 + static_cast<uint32_t>(n / 2);
    for (int32_t i = 0; i < capacity_; ++i)
        if (counterMatches(slots_[i].kvTs, 0, centre)) {
            out = slots_[i];
            break;
        }

    five[0] = out.level;
    five[1] = out.laccX;
    five[2] = out.laccY;
    five[3] = out.laccZ;
    five[4] = out.encRoll;
    double roll = rollPlain;
    if (wraps) {
        roll = rollWrapped;
        if (roll < -180.0) roll += 360.0;
    }
    out.level = sums[0];
    out.laccX = sums[1];
    out.laccY = sums[2];
    out.laccZ = sums[3];
    out.encRoll = roll;
    return out.match == 1;
}
