#pragma once
// What the fixed queues need to know about the records they hold beyond copying them: how a
// slot is marked free, and whether popping an empty queue is reported.
#include "TVNSVII/TVNSVIITypes.h"

class CKVMeasurement;

template <typename T>
struct QueueSlot {
    static void markFree(T&) {}
    static constexpr bool kReportsEmptyPop = false;
};

// Probe-scan records carry their state in the match word; a free slot is never matched.
template <>
struct QueueSlot<TVNSVII::D_VECTOR16> {
    static void markFree(TVNSVII::D_VECTOR16& slot) { slot.match = -1; }
    static constexpr bool kReportsEmptyPop = false;
};

// Probe poses: an empty pop is written to the diagnostic stream.
template <>
struct QueueSlot<CKVMeasurement> {
    static void markFree(CKVMeasurement&) {}
    static constexpr bool kReportsEmptyPop = true;
};
