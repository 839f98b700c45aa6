// Task 12: a nest reading. The data collection averages the samples of a tracked target in its
// nest-reading mode; this procedure starts it, waits for its completion event (a step that
// returns and comes back, without the main lock, so posts and aborts are not held up) and
// keeps the averaged position for getNestReading.
#include "TVNSVII/TVNErrorCodes.h"
#include "sampling/DataCollection.h"
#include "tasks/TaskManager.h"
#include "win32/clock.h"
#include "win32/sync.h"

namespace TVNSVII {

namespace {
enum NestStep : int32_t { kStart = 0, kWait, kFetch };
}  // namespace

bool CTaskManager::TrackerNestReading(bool* done, int* result) {
    *result = TVN_OK;
    REALTIME_INFO rt;
    if (int r = readRealTime(rt)) {
        *result = r;
        return false;
    }
    if (rt.laserDistanceError) {
        *result = TVN_ERR_NEST_READING;
        return false;
    }
    if (rt.operationMode != TCK_MODE_TRACK) {
        *result = TVN_ERR_NOT_IN_TRACK_MODE;
        return false;
    }
    if (!collection_) {
        *result = TVN_ERR_NOT_READY;
        return false;
    }
    switch (readStep(&StepCounters::nestRead)) {
    case kStart: {
        NestReadingRequest request;
        {
            Guard guard(mainLock_);
            lastStamp_ = rt.timeStamp;
            stepTick_ = win32::GetTickCount();
            jogTimeoutMs_ = kDefaultJogTimeoutMs;
            request = nestReading_;
        }
        void* event = nullptr;
        if (int r = collection_->startNestReading(request.count, event, request.kind)) {
            *result = r;
            return false;
        }
        if (int r = collection_->triggerCollection()) {
            *result = r;
            return false;
        }
        {
            Guard guard(mainLock_);
            nestReadingState_.completion = static_cast<win32::Event*>(event);
        }
        advanceStep(&StepCounters::nestRead);
        return true;
    }
    case kWait: {
        win32::Event* completion;
        {
            Guard guard(mainLock_);
            completion = nestReadingState_.completion;
        }
        if (completion && completion->Wait(0) == win32::WAIT_OBJECT_0) {
            completion->Reset();
            advanceStep(&StepCounters::nestRead);
            return true;
        }
        if (sinceStepTick() > jogTimeout()) {
            *result = TVN_ERR_NEST_READING_41;
            return false;
        }
        return true;
    }
    case kFetch: {
        D_VECTOR3 position{};
        bool finished = false, valid = false;
        double values[3] = {};
        const int code =
            collection_->getNestReadingResult(position, finished, valid, values[0], values[1], values[2]);
        collection_->resetCollection();
        // Fresh only when done and valid: a failed reading never hands out stale values.
        if (code == TVN_OK && finished && valid) {
            Guard guard(mainLock_);
            nestPosition_ = position;
            for (int i = 0; i < 3; ++i) nestValues_[i] = values[i];
            nestReadingWaiting_ = true;
            *done = true;
            return true;
        }
        *result = finished ? TVN_ERR_SINGLE_POINT_NO_DATA : TVN_ERR_NEST_READING_43;
        return false;
    }
    default:
        *result = TVN_ERR_PARAMETER_OUT_OF_RANGE;
        return false;
    }
}

}  // namespace TVNSVII
