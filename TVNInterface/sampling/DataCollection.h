#pragma once
// CDataCollection: the measurement engine fed by the sampling thread once per sample.
// Only the entry points the sampler calls exist so far; the collection modes, starters and
// results come with the data collection itself. Until then no collection ever runs, and both
// entry points accept a sample and do nothing with it.
#include "TVNSVII/RealTimeRecords.h"

namespace TVNSVII {

class CDataCollection {
public:
    CDataCollection() = default;
    virtual ~CDataCollection() = default;
    CDataCollection(const CDataCollection&) = delete;
    CDataCollection& operator=(const CDataCollection&) = delete;

    // Whether a collection runs (the sampler feeds samples only then).
    bool isRunning() const;
    // One published sample: the sampler's copy, the record by value, the internal record and
    // whether a probe or a tracking sensor is active.
    void CollectData(const REALTIME_INFO* published, REALTIME_INFO record,
                     REALTIMEINFOINTERNAL internal, bool accessoryActive);
    // One diagnosis-mode record, in place of CollectData.
    void CollectDiagnosticData(const TCKDIAGDATA* record);
};

}  // namespace TVNSVII
