// Task 31 with a KV3 probe: the scan with a line scanner served by its own client. 0 ready
// sample -> 1 -> 2 the probe scan-ready and the client started -> 3 the probe and the client
// ready -> 4 TTL trigger on -> 5 the collection, the ring and the probe-scan thread started,
// kernel scan -> 6 scanning -> 7 end (task code 0, no completion record). Without a client the
// scan ends at its first step as when the client reports its link down. Every wait is a step
// that returns, its deadline kept in scannerScanState_.
#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "tasks/HighResTimer.h"
#include "tasks/ProbeSampleState.h"
#include "tasks/ProbeScanState.h"
#include "tasks/ScanLineHandout.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
constexpr int32_t kLastStep = 7;
constexpr int32_t kScanningStep = 6;
constexpr uint32_t kProbeReadyMs = 30000;  // ScanReady, the probe's and the client's ready report
constexpr uint32_t kSettleMs = 1000;       // scanning: the sync tests start after it
constexpr uint32_t kReleaseDrainMs = 1000;
constexpr uint32_t kSyncDrainMs = 6000;
constexpr int32_t kMaxStaleStamps = 1000;
constexpr int kLedModeScan = 1;
constexpr uint8_t kPicScanning = 5;
constexpr uint8_t kKV3ScanReadyBit = 0x04;
constexpr uint16_t kProbeScanReadyBit = 0x08;
// Both bits must be set: a status of 0x13 passes the masked comparison, 0x01 does not.
constexpr uint8_t kEncoderSound = 0x11;

// A difference in the lower half of the 32-bit range counts as passed. With a deadline of 5000,
// tick 5000 gives 0 and has passed, while tick 4000 wraps to 0xFFFFFC18 and has not.
bool passed(uint32_t deadline) { return win32::TickDiff(win32::GetTickCount(), deadline) < 0x80000000u; }
}  // namespace

bool CTaskManager::quarlClientLinkUp() {
    QuarlClient* client = scanPath_->client.load();
    return client && client->isLinkUp(1);
}

// Runs one step per call, chosen by steps_.measuredPoints. The link and the probe counter are
// checked ahead of the step, so losing either ends the scan at whatever step it has reached. A
// false return leaves the step at 0.
bool CTaskManager::TrackerQuarlScan(bool*, int* result) {
    if (!kernel_ || !collection_) {
        *result = TVN_ERR_PARAMETER_INVALID;
        return false;
    }
    int32_t step = 0;
    {
        Guard guard(mainLock_);
        step = steps_.measuredPoints;
    }
    const bool linkUp = quarlClientLinkUp();
    QuarlClient* client = scanPath_->client.load();
    REALTIME_INFO rt;
    REALTIMEINFOINTERNAL internal;
    bool ok = true;
    // A missing client also counts as a link that is down, so the step code below can take the
    // client by reference. Only the link sets an error code here; a stalled counter leaves *result
    // as it was.
    if (probeCounterStalled() || !linkUp) {
        setMeasureStep(0);
        if (client) client->stopNotice();
        kernel_->StopScan();
        releaseExternalTtl();
        if (!linkUp) *result = TVN_ERR_SCANNER_LINK_DOWN;
        ok = false;
    } else if (const int r = readRealTime(rt)) {
        *result = r;
        ok = false;
    } else if (const int r2 = readRealTimeInternal(internal)) {
        *result = r2;
        ok = false;
    } else if (int mode = 0; !probeLed_ || probeLed_->getMode(mode) != TVN_OK) {
        ok = false;
    } else if (step <= kLastStep) {
        const bool inRange = probeMaths_ && probeMaths_->IsAttitudeInRange({rt.finalPitch, rt.finalYaw, rt.finalRoll});
        ok = quarlScanStep(*client, step, rt, isScanSampleValid(rt, internal) && inRange, mode, result);
    }
    // The tail: the probe-scan thread runs only in the scanning step.
    int32_t now = 0;
    {
        Guard guard(mainLock_);
        // The step is read again because quarlScanStep may have changed it: a successful step 5
        // has just started the thread and moved to 6, and the old value would stop that thread at
        // once.
        now = steps_.measuredPoints;
    }
    if ((!ok || now != kScanningStep) && probeScanThreadExists()) {
        stopProbeScanThread();
        setScanning(false);
    }
    if (!ok) {
        setMeasureStep(0);
        if (probeMaths_) probeMaths_->setScannerInUse(false);
        StopScanAndNotify();
    }
    return ok;
}

bool CTaskManager::quarlScanStep(QuarlClient& client, int32_t step, const REALTIME_INFO& rt, bool ready,
                                 int ledMode, int* result) {
    ScannerScanState& s = scannerScanState_;
    auto advance = [&] { setMeasureStep(step + 1); };
    switch (step) {
    case 0:
        if (!ready || ledSequencePending() || ledMode != kLedModeScan) return holdOrFail(rt);
        // A failed run does not clear this state, so a leftover readyQueried or end would send
        // steps 2 and 6 down the wrong branch of the new scan.
        s = ScannerScanState{};
        StopScan();
        {
            Guard guard(mainLock_);
            kvMeasure_.ttlStarted = false;
        }
        if (probeMaths_) probeMaths_->setScannerInUse(true);
        advance();
        return true;
    case 1:
        if (!ready) return holdOrFail(rt);
        // Starts the 30 s that step 2 allows for ScanReady.
        storeStepTick();
        advance();
        return true;
    case 2:
        if (!ready) return false;
        // Leaves on any state but busy, or when the time is up; step 3 judges the outcome. The
        // tick is not restarted here, so a client busy for 12 s leaves the probe 18 s to report
        // ready in step 3.
        if (s.readyQueried) {  // the client's start: one state query per step while it is busy
            if (client.state() == QuarlClient::kBusy && sinceStepTick() < kProbeReadyMs) return true;
            s.readyQueried = false;
            advance();
            return true;
        }
        if (ScanReady()) {
            storeStepTick();
            client.modeCommand(QuarlClient::kStartScanning);
            s.readyQueried = true;
            return true;
        }
        if (sinceStepTick() >= kProbeReadyMs) {
            *result = TVN_ERR_SCANNER_NOT_READY;
            return false;
        }
        return true;
    case 3: {
        const bool kv3 = probeMaths_ && probeMaths_->IsKV3();
        // The ready report sits in a different word for each probe: bit 0x04 of picStatus for a
        // KV3, bit 0x08 of status otherwise. A KV3 picStatus of 4 or 5 passes.
        const bool reportsReady = kv3 ? (rt.picStatus & kKV3ScanReadyBit) != 0 : (rt.status & kProbeScanReadyBit) != 0;
        if (reportsReady && rt.operationMode == TCK_MODE_TRACK && !rt.laserDistanceError) {
            // Restarted on each ready report, so the limit at the end of this case measures how
            // long the probe has gone without one.
            storeStepTick();
            const int32_t state = client.state();
            if (state == QuarlClient::kReady) {
                advance();
                return true;
            }
            // Failure needs two answers: a first that is neither ready nor busy, then a fresh
            // query that says failed. Anything else waits for the next step.
            if (state != QuarlClient::kBusy && client.state() == QuarlClient::kFailed) return false;
            return true;
        }
        return sinceStepTick() < kProbeReadyMs;
    }
    case 4:
        if (!isTrackingValid(rt)) return false;
        // The mode is tested before the trigger is started, so a start is confirmed by the
        // following call and repeated if the mode is still off.
        if (kernel_->IsTTLMode() != 0) {
            advance();
            return true;
        }
        kernel_->StartTTLTrigger(1);
        return true;
    case 5:
        return quarlStartConsumers(client, rt, result);
    case 6:
        return quarlScanningStep(client, rt, ready);
    default:  // 7
        StopScanAndNotify();
        collection_->resetCollection();
        {
            // Step and task code change under one lock, so a thread that takes it cannot see the
            // idle code paired with the old step.
            Guard guard(mainLock_);
            steps_.measuredPoints = 0;
            taskCode_ = TASK_IDLE;
        }
        return true;
    }
}

// Prepares everything the probe-scan thread works with before starting it, and starts the kernel
// scan last, when the consumers are already running. A failure on the way returns false, and the
// caller's tail does the remaining clean-up.
bool CTaskManager::quarlStartConsumers(QuarlClient& client, const REALTIME_INFO& rt, int* result) {
    if (!isTrackingValid(rt)) return false;
    const bool kv3 = probeMaths_ && probeMaths_->IsKV3();
    collection_->startScanDataCollection(kv3);
    // updateProbeTip feeds each pose into these two filters; without the reset, the first
    // corrections of this scan would be computed from the motion of the previous one.
    probeSamples_->motion.reset();
    probeSamples_->lowPass.reset();
    if (const int32_t code = loadQuarlCalibration()) {
        *result = code;
        return false;
    }
    readScannerFilterSettings();
    resetScanRecords(false);
    const uint32_t density = std::max<uint32_t>(client.getScanLineDensity(), 1);
    withScanRecordRing([&](ScanRecordSource&) {
        handout_->startScan(0, density);
        return true;
    });
    setScanning(true);
    // The settling time of the scanning step counts from this tick.
    storeStepTick();
    openInFieldRecord();
    if (const int32_t code = startProbeScanThread()) {
        setScanning(false);
        *result = code;
        return false;
    }
    {
        Guard guard(mainLock_);
        scannerScanState_.staleCount = 0;
        // The first stale-stamp test of the scanning step compares with this sample instead of a
        // stamp from an earlier scan.
        scannerScanState_.lastStamp = rt.timeStamp;
    }
    kernel_->StartScan();
    setMeasureStep(kScanningStep);
    return true;
}

// Has two phases, told apart by s.end. While it is None the scan is watched; the call that finds a
// reason to stop sets Results and goes straight on to the drain test, and later calls do only that
// test until the samples or the time run out.
bool CTaskManager::quarlScanningStep(QuarlClient& client, const REALTIME_INFO& rt, bool ready) {
    ScannerScanState& s = scannerScanState_;
    if (s.end == ScannerScanState::End::None) {
        const bool kv3 = probeMaths_ && probeMaths_->IsKV3();
        if (ready) {
            // The synchronisation tests apply to a KV3 only, and not in the first second. Other
            // probes scan on until the sample is no longer ready.
            if (!kv3 || sinceStepTick() <= kSettleMs) return true;
            const int32_t stale = countStaleStamp(rt.timeStamp, s.lastStamp, s.staleCount);
            // All four conditions must hold to go on. A stale count of 1000 still passes and 1001
            // stops the scan, as does a trigger count that differs between the two sides.
            if (stale <= kMaxStaleStamps && (rt.encoderStatus & kEncoderSound) == kEncoderSound &&
                rt.picStatus == kPicScanning && rt.triggerKV == rt.triggerTracker)
                return true;
            s.syncStop = true;
            s.kernelStopped = kernel_->StopScan() != 0;
            s.endStale = stale;
            s.endEncoderStatus = rt.encoderStatus;
        } else {
            s.syncStop = false;
            // settleScanEnd turns a kernel that did not stop into a failure on this path; after a
            // synchronisation stop it only decides on the warning beep.
            s.kernelStopped = kernel_->StopScan() != 0;
        }
        client.modeCommand(QuarlClient::kStopScanning);
        s.end = ScannerScanState::End::Results;
        s.drainDeadline = win32::GetTickCount() + (s.syncStop ? kSyncDrainMs : kReleaseDrainMs);
    }
    // The samples the probe-scan thread still pairs with lines, within the drain's bound.
    if (collection_->getAvailableSampleCount() > 1 && !passed(s.drainDeadline)) return true;
    s.end = ScannerScanState::End::None;
    stopProbeScanThread();
    setScanning(false);
    return settleScanEnd();
}

}  // namespace TVNSVII
