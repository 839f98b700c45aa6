// The connect task (1), the accessory search (10) and the tracking sensor's index search (25):
// power up, real-time transmission, encoder index, the move to the first home position, then
// the accessory in the tracker's hand.
#include "TVNSVII/TVNErrorCodes.h"
#include "device/LedStateHolders.h"
#include "sampling/DataSampler.h"
#include "tasks/ButtonEventQueue.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
constexpr int32_t kIndexSamples = 100;
constexpr uint32_t kIndexModeMs = 20000;  // as the stand-alone index search allows
constexpr int kDetectTries = 3, kIdReadTries = 3;
constexpr uint32_t kAccessoryQueryMs = 1000, kAccessorySettleMs = 6000;
constexpr uint32_t kSensorPowerMs = 1000, kSensorIndexPauseMs = 100, kSensorIndexMs = 20000;
constexpr double kDegreesPerRadian = 57.29577951308;
const F_VECTOR3 kTrackerWeatherSensors{{0.0f, 0.0f, 50.0f}};

// Values of the connect step counter, in running order. A call of connectStep handles one of them;
// a case that returns before advanceStep at the end is entered again on the next call.
enum ConnectStep : int32_t {
    kCheck = 0, kPowerOff, kSerial, kPowerOn, kTransmission, kIndexSearch, kWaitIndex, kMoveHome, kConnected
};
}  // namespace

// The calls run in this order, and each is made only after the one before it answered 1. False
// also when there is no kernel.
bool CTaskManager::closeTrackerPort() {
    if (!kernel_) return false;
    return kernel_->EndSession() == 1 && kernel_->Close_ComPort() == 1 && kernel_->ReleaseLink() == 1;
}

// ---------------------------------------------------------------------------------------------
// Task 1.

bool CTaskManager::TrackerConnect(bool* done, bool abort, int* result) {
    bool ok = connectStep(done, result);
    // An abort ends the sequence as a failed connection: nothing after it may report "connected".
    if (ok && abort) {
        *result = TVN_ERR_CONNECT_357;
        ok = false;
    }
    if (!ok) {
        // A failed or aborted connect clears its counter, so that a later one begins again at
        // kCheck. On success the counter is left alone.
        clearStep(&StepCounters::connect);
        *done = true;
    }
    return ok;
}

bool CTaskManager::connectStep(bool* done, int* result) {
    bool connectAbort;
    {
        Guard guard(mainLock_);
        // Copied once under the lock, so that the whole step works with one value; it decides
        // below whether a refused or finished index search also closes the port.
        connectAbort = connectAbort_;
    }
    const auto fail = [result](int code) {
        *result = code;
        return false;
    };
    const auto refuse = [&](bool closePort) {
        if (closePort) closeTrackerPort();
        return fail(TVN_ERR_CONNECT_357);
    };
    switch (readStep(&StepCounters::connect)) {
    case kCheck:
        if (!kernel_) return fail(TVN_ERR_NOT_INITIALIZED_CORRECTLY);
        break;
    case kPowerOff:
        if (kernel_->PowerOff() != 1) return refuse(true);
        break;
    case kSerial: {
        int32_t serial = 0;
        if (kernel_->GetSerialNumber(serial) != 1) return refuse(true);
        // Taken after the query, so the main lock is not held while the tracker answers.
        Guard guard(mainLock_);
        connect_.serialNumber = serial;
        break;
    }
    case kPowerOn: {
        if (kernel_->PowerOn() != 1) return refuse(true);
        Guard guard(mainLock_);
        kernel_->StartTTLTrigger(0);
        kernel_->StopScan();
        break;
    }
    case kTransmission:
        // A refused start is a refused kernel command.
        if (kernel_->StartRTDataTransmission() != 1) return refuse(false);
        if (int r = startEnvironmentThread()) return fail(r);
        break;
    case kIndexSearch: {
        if (kernel_->StartIndexSearch() != 1) return refuse(connectAbort);
        REALTIME_INFO record;
        const int r = readRealTime(record);
        Guard guard(mainLock_);
        // The stamp read here is the baseline for kWaitIndex, which counts records with a
        // different stamp. A failed read does not fail the step; the previous stamp then stays the
        // baseline.
        lastStamp_ = r == TVN_OK ? record.timeStamp : lastStamp_;
        connect_.samples = 0;
        // Starts the kIndexModeMs window, which covers the whole wait, including the counting of
        // idle samples.
        stepTick_ = win32::GetTickCount();
        break;
    }
    case kWaitIndex: {
        REALTIME_INFO record;
        if (int r = readRealTime(record)) return fail(r);
        {
            // Frozen stamps or a mode that never comes would hold the connection forever.
            Guard guard(mainLock_);
            if (win32::TickDiff(win32::GetTickCount(), stepTick_) > kIndexModeMs) return fail(TVN_ERR_TIMED_OUT);
        }
        bool fresh;
        {
            Guard guard(mainLock_);
            fresh = record.timeStamp != lastStamp_;
        }
        // A repeated stamp is the same sample again. Returning true without done brings the task
        // back to this step, so one sample is not counted twice.
        if (!fresh) {
            win32::Sleep(kPollMs);
            return true;
        }
        // Idle mode must hold for 100 fresh samples before it is believed: samples goes from 0 to
        // 100 over that many calls, and the next fresh idle record goes on. Position mode is
        // accepted at the first fresh record.
        if (record.operationMode == TCK_MODE_IDLE) {
            Guard guard(mainLock_);
            if (connect_.samples < kIndexSamples) {
                ++connect_.samples;
                lastStamp_ = record.timeStamp;
                win32::Sleep(kPollMs);
                return true;
            }
            if (connectAbort) {
                closeTrackerPort();
                return fail(TVN_ERR_INDEX_SEARCH);
            }
        } else if (record.operationMode != TCK_MODE_POSITION) {
            // Another mode means the search still runs; the wait goes on until the time window
            // above ends it.
            return true;
        }
        break;
    }
    case kMoveHome: {
        TARGET_EXTENDED target;
        {
            Guard guard(mainLock_);
            target.azimuth = float(homeAzimuth_[0]);
            target.elevation = float(homeElevation_[0]);
        }
        bool moved = false;
        // The move is itself spread over several calls: false is a failure with the code left in
        // result, and moved still false means this step must be entered again with the same
        // target.
        if (!TrackerJogTo(&moved, false, &target, result, 0)) return false;
        if (!moved) return true;
        F_VECTOR3 taken;
        kernel_->SetEnvironment(kTrackerWeatherSensors, taken);
        break;
    }
    default:  // kConnected: the step counter stays until the next posting
        *done = true;
        recordOutcome(true, TVN_OK);
        led_->setStatus2();
        return true;
    }
    advanceStep(&StepCounters::connect);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Task 10.

bool CTaskManager::AccessorySearch(bool* done, int* result) {
    const bool ok = accessorySearchStep(done, result);
    // The counter survives while done is false, which is what lets a pending search, or one
    // waiting for its scanner link, resume at the same step.
    if (*done) clearStep(&StepCounters::accSearch);
    return ok;
}

bool CTaskManager::accessorySearchStep(bool* done, int* result) {
    switch (readStep(&StepCounters::accSearch)) {
    case 0: {
        if (!kernel_ || !sampler_) {
            *result = TVN_ERR_NOT_READY;
            return false;
        }
        // In the connect sequence the windows count from the accepted home move; a search
        // posted alone counts from its own start, not from whatever step ran before.
        Guard guard(mainLock_);
        if (!connectSequence_) stepTick_ = win32::GetTickCount();
        // Drops a link wait left from an earlier search; otherwise the query step would go
        // straight to the link instead of asking for the accessory.
        accSearchLink_.active = false;
        break;
    }
    case 1:
        // Up to three attempts, ending at the first answer other than 0. The break leaves the loop
        // only, so the detection after it is made in either case.
        for (int i = 0; i < kDetectTries; ++i)
            if (kernel_->DetectAccessory() != 0) break;
        kernel_->DetectAccessory();
        break;
    default: {
        // Checked before the time windows, because a link being set up may outlast them and the
        // accessory is already known by then.
        if (accSearchLink_.active) return accessorySearchLinkStep(done, result);
        int32_t state = 0;
        // The first second: one query per step (a detection after each unanswered one), so
        // that an abort or a stop acts at the next step.
        if (sinceStepTick() < kAccessoryQueryMs) {
            // The state read in this window is not judged, even if it names an accessory; the
            // decision waits until the second is over.
            if (kernel_->GetAccessoryState(&state) == 0) kernel_->DetectAccessory();
            return true;
        }
        state = 0;
        // An unanswered query is a tracker that did not answer, not "no accessory".
        if (kernel_->GetAccessoryState(&state) == 0) {
            *done = true;
            *result = TVN_ERR_CONNECT_357;
            return false;
        }
        if (state == 0) {
            // State 0 becomes "no accessory" only after 6000 ms on the step tick: at 3500 ms the
            // step is repeated, at 6001 ms the search ends. A state other than 0 is taken at once.
            if (sinceStepTick() <= kAccessorySettleMs) return true;
            *done = true;
            {
                // Id and model change together under the lock, since the completion record copies
                // both under it.
                Guard guard(mainLock_);
                accessoryId_ = 0;
                accessoryModel_ = TVN_NO_ACCESSORY;
            }
            sampler_->setAccessoryType(TVN_NO_ACCESSORY);
            *result = device_->setModel(TVN_NO_ACCESSORY);  // reported, but the search succeeds
            return true;
        }
        *done = true;
        return finishAccessorySearch(done, result, state);
    }
    }
    advanceStep(&StepCounters::accSearch);
    return true;
}

// The id may be used only when this returns true, that is, when one of the tries was answered with
// 1.
bool CTaskManager::readAccessoryId(int tries, int32_t& id) {
    for (int i = 0; i < tries; ++i)
        if (kernel_->GetAccessoryId(id) == 1) return true;
    return false;
}

// The search of a QL3 probe waits here, one short step at a time, until its scanner link is up
// (ScannerLink.cpp) or has failed.
bool CTaskManager::accessorySearchLinkStep(bool* done, int* result) {
    const LinkProgress progress = quarlLinkStep();
    if (progress == LinkProgress::Pending) return true;
    // Cleared for both outcomes, so that a finished or failed link is not polled again. The id in
    // accSearchLink_ stays and is used below.
    accSearchLink_.active = false;
    *done = true;
    if (progress == LinkProgress::Failed) {
        *result = TVN_ERR_CONNECT_357;
        return false;
    }
    finishQuarlLink();
    createButtonEvents();
    return applyAccessoryModel(result, TVN_PROBE_QL3, accSearchLink_.id);
}

void CTaskManager::createButtonEvents() {
    Guard guard(mainLock_);
    // Made once and kept for later searches. The sampler receives a plain pointer while
    // buttonEvents_ owns the queue, so the queue must not be released while the sampler may still
    // push to it.
    if (buttonEvents_) return;
    buttonEvents_ = std::make_unique<ButtonEventQueue>();
    sampler_->setButtonEventQueue(buttonEvents_.get());
}

bool CTaskManager::finishAccessorySearch(bool* done, int* result, int32_t state) {
    int32_t model = TVN_NO_ACCESSORY, id = 0;
    bool ok = true;
    switch (state) {
    case 2: model = TVN_PROBE; ok = readAccessoryId(1, id); break;
    case 3: model = TVN_PROBE_KV3; ok = readAccessoryId(1, id); break;
    case 4: model = TVN_PNT; ok = readAccessoryId(1, id); break;
    case 5: model = TVN_NEXIL; ok = readAccessoryId(1, id); break;
    case 7:
        model = TVN_PNT;
        ok = readAccessoryId(kIdReadTries, id);
        if (kernel_->IsPntDynamic()) kernel_->StartTTLTrigger(1);
        break;
    case 8:
        // A failed read leaves ok true, but the test for state 8 after the switch still turns it
        // into a failure; a successful read returns from inside this case.
        if (!readAccessoryId(kIdReadTries, id)) break;
        // The caller has already set done, so it is taken back here. The counter then stays in the
        // query step, and the next call finds active set and continues with the link.
        accSearchLink_ = {true, id};
        *done = false;
        return accessorySearchLinkStep(done, result);
    case 9:
        model = TVN_PROBE_NX2;
        // The data link is started only once the id has been read, and the button queue is made
        // only when both succeeded.
        ok = readAccessoryId(kIdReadTries, id) && startProbeDataLink();
        if (ok) createButtonEvents();
        break;
    // An unlisted state keeps ok true, so it is applied as no accessory with id 0 rather than
    // reported as a failure.
    default:
        break;
    }
    if (!ok || state == 8) {
        *result = TVN_ERR_CONNECT_357;
        return false;
    }
    return applyAccessoryModel(result, model, id);
}

bool CTaskManager::applyAccessoryModel(int* result, int32_t model, int32_t id) {
    // The device must accept the model before it is published to the other threads and the
    // sampler. If it refuses, both are set to no accessory and the device's code is the result.
    allocScanBuffers();  // the scan-record ring, made once
    *result = device_->setModel(model);
    if (*result != TVN_OK) {
        {
            Guard guard(mainLock_);
            accessoryModel_ = TVN_NO_ACCESSORY;
        }
        sampler_->setAccessoryType(TVN_NO_ACCESSORY);
        return false;
    }
    {
        Guard guard(mainLock_);
        accessoryId_ = id;
        accessoryModel_ = model;
    }
    sampler_->setAccessoryType(model);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Task 25.

bool CTaskManager::TrackerPntIndexSearch(bool* done, int* result) {
    const bool ok = pntIndexSearchStep(done, result);
    // Cleared on failure too, since the failing paths do not set done; the next search then starts
    // from the power-on.
    if (!ok || *done) clearStep(&StepCounters::pntIndexSearch);
    return ok;
}

bool CTaskManager::pntIndexSearchStep(bool* done, int* result) {
    const auto fail = [result](int code) {
        *result = code;
        return false;
    };
    {
        Guard guard(mainLock_);
        // Not a success code: the search has no sensor to run on.
        if (!sensorActive_) return fail(TVN_ERR_ACCESSORY_NOT_DETECTED);
    }
    REALTIME_INFO record;
    // Read on each call, so a failing real-time record ends the search at whichever step it is in,
    // although only step 3 looks at the record.
    if (int r = readRealTime(record)) return fail(r);
    // The pauses after the power-on and after the index start are steps that come back.
    switch (readStep(&StepCounters::pntIndexSearch)) {
    case 0:
        if (!kernel_) return fail(TVN_ERR_NOT_INITIALIZED_CORRECTLY);
        kernel_->PowerOn();
        // The tick stored at the end of a step is what the next step measures its pause from, so
        // the task thread is not blocked meanwhile.
        storeStepTick();
        break;
    case 1:
        if (sinceStepTick() < kSensorPowerMs) return true;
        kernel_->TgIdxSearch();
        storeStepTick();
        break;
    case 2:
        if (sinceStepTick() < kSensorIndexPauseMs) return true;
        // Restarts the tick, so the 20000 ms limit of the next step does not include this pause.
        storeStepTick();
        break;
    case 3:
        // A status of 0 or 1 lets the search go on; a higher one is polled until the limit.
        if (record.status > 1) {
            if (sinceStepTick() > kSensorIndexMs) return fail(TVN_ERR_TIMED_OUT);
            win32::Sleep(kPollMs);
            return true;
        }
        // The jog keeps its own step counter; clearing it makes the move in the next step start
        // from its beginning.
        clearStep(&StepCounters::jogTo);
        break;
    case 4: {
        TARGET_EXTENDED target;
        {
            Guard guard(mainLock_);
            // The offsets are held in radians and the target takes degrees: 0.5 becomes about
            // 28.65.
            target.azimuth = float(pntEncoderOffset_[0] * kDegreesPerRadian);
            target.elevation = float(pntEncoderOffset_[1] * kDegreesPerRadian);
        }
        target.waitForArrival = 1;
        bool moved = false;
        if (!TrackerJogTo(&moved, false, &target, result, 1)) return false;
        if (!moved) return true;
        break;
    }
    default:
        *done = true;
        return true;
    }
    advanceStep(&StepCounters::pntIndexSearch);
    return true;
}

}  // namespace TVNSVII
