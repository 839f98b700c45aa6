#pragma once
// Results of the continuous measurement modes, produced on the sampling thread and taken by the
// application on its own thread, oldest first: points (three coordinates and a stamp) of the
// dynamic time, dynamic distance and rate-filter modes, and tracking-sensor poses of the
// tracking-sensor dynamic mode.
//
// Each list holds at most kMaxRecords records (about 100 s of results at 1 kHz, 5 s at 20 kHz):
// its storage is taken once at construction, so a push never allocates on the sampling thread,
// and an application that stops reading cannot make it grow without limit. A push to a full
// list drops the new record and says so.
#include <cstdint>

#include "TVNSVII/TVNSVIITypes.h"
#include "sampling/CircularQueue.h"
#include "win32/sync.h"

class CMeasurementQueues {
public:
    static constexpr int32_t kMaxRecords = 100000;

    CMeasurementQueues();
    CMeasurementQueues(const CMeasurementQueues&) = delete;
    CMeasurementQueues& operator=(const CMeasurementQueues&) = delete;

    bool pushPoint(double x, double y, double z, double stamp);
    bool popPoint(TVNSVII::D_VECTOR4& out);
    bool pushPntPoint(const TVNSVII::D_VECTOR8& record);
    bool popPntPoint(TVNSVII::D_VECTOR8& out);
    // The results waiting in both lists (a measurement mode fills only one of them).
    int32_t getCount();
    void clear();

private:
    CircularQueue<TVNSVII::D_VECTOR4> points_;
    CircularQueue<TVNSVII::D_VECTOR8> pntPoints_;
    win32::CriticalSection lock_;
};
