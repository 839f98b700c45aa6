// Task 31 with a QL3 probe: the line-scanner scan. 0 ready sample -> 1 -> 2 the scanner
// application ready -> 3 the probe scan-ready -> 4 probe mode 4 and TTL trigger on -> 5 the
// consumers, the probe-scan thread, the scanner and the kernel scan started -> 6 scanning ->
// 7 end (task code 0, no completion record). Every wait is a step that returns: the end of a
// scan (the kernel's stop retried, the merge results drained) too, its deadlines kept in
// scannerScanState_.
#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
constexpr int32_t kLastStep = 7;
constexpr int32_t kScanningStep = 6;
constexpr uint32_t kScannerReadyMs = 60000;  // one ready query's answer
constexpr uint32_t kProbeReadyMs = 30000;    // ScanReady, probe mode 4 with the TTL trigger
constexpr uint32_t kSettleMs = 1000;         // scanning: the sync tests start after it
constexpr uint32_t kKernelStopMs = 1000;     // the kernel's stop retried this long
constexpr uint32_t kReleaseDrainMs = 1000;   // button released or tracking lost
constexpr uint32_t kSyncDrainMs = 6000;      // a synchronisation stop
constexpr int32_t kMaxStaleStamps = 1000;
constexpr int32_t kBeepStaleStamps = 100;
constexpr int kTtlTries = 4;
constexpr int kKernelStartTries = 4;
constexpr uint8_t kPicReady = 4, kPicScanning = 5;
constexpr uint8_t kEncoderSound = 0x11;
constexpr int kScanEndLed = 7;
constexpr int32_t kReplyReady = 1;

bool passed(uint32_t deadline) { return win32::TickDiff(win32::GetTickCount(), deadline) < 0x80000000u; }
}  // namespace

bool CTaskManager::TrackerQL3Scan(bool*, int* result) {
    if (!kernel_ || !sampler_ || !collection_) {
        *result = TVN_ERR_PARAMETER_INVALID;
        return false;
    }
    int32_t step = 0;
    {
        Guard guard(mainLock_);
        step = steps_.measuredPoints;
    }
    REALTIME_INFO rt;
    REALTIMEINFOINTERNAL internal;
    bool ok = true;
    if (const int r = readRealTime(rt)) {
        *result = r;
        ok = false;
    } else if (const int r2 = readRealTimeInternal(internal)) {
        *result = r2;
        ok = false;
    } else if (probeCounterStalled() || !isQuarlLinkUp()) {
        setMeasureStep(0);
        stopScannerScan();
        kernel_->StopScan();
        ok = false;
    } else if (int mode = 0; !probeLed_ || probeLed_->getMode(mode) != TVN_OK) {
        ok = false;
    } else if (step <= kLastStep) {
        ok = ql3ScanStep(step, rt, isScanSampleValid(rt, internal), result);
    }
    // The tail: consumers outside the scanning step (or of a failed step) are torn down; the
    // start tries of step 5 run with them.
    int32_t now = 0;
    {
        Guard guard(mainLock_);
        now = steps_.measuredPoints;
    }
    const bool starting = now == kScanningStep - 1 && scannerScanState_.consumersStarted;
    if ((!ok || (now != kScanningStep && !starting)) && probeScanThreadExists()) tearDownScanConsumers();
    if (!ok) scannerScanState_.consumersStarted = false;
    if (!ok) {
        // Started with the consumers, the merge thread would outlive a start that failed after it.
        stopMergePipeline();
        setMeasureStep(0);
        if (probeMaths_) probeMaths_->setScannerInUse(false);
    }
    return ok;
}

void CTaskManager::tearDownScanConsumers() {
    stopMergePipeline();
    stopProbeScanThread();
    setScanning(false);
    if (kernel_) kernel_->StopScan();
    stopScannerScan();
}

bool CTaskManager::ql3ScanStep(int32_t step, const REALTIME_INFO& rt, bool ready, int* result) {
    ScannerScanState& s = scannerScanState_;
    auto advance = [&] { setMeasureStep(step + 1); };
    switch (step) {
    case 0:
        if (!ready || ledSequencePending()) return holdOrFail(rt);
        s = ScannerScanState{};
        if (probeMaths_) probeMaths_->setScannerInUse(true);
        advance();
        storeStepTick();
        return true;
    case 1:
        storeStepTick();
        advance();
        return true;
    case 2: {
        // The ready query: sent once, then one bounded receive per step; any answer but ready,
        // or none by the deadline, asks again.
        if (!s.readyQueried) {
            if (!sendScannerReadyQuery()) return true;
            s.readyQueried = true;
            s.readyDeadline = win32::GetTickCount() + kScannerReadyMs;
        }
        int32_t reply = 0;
        if (receiveScannerReply(reply)) {
            s.readyQueried = false;
            if (reply == kReplyReady) {
                storeStepTick();  // the probe's own time limits start here
                advance();
            }
        } else if (passed(s.readyDeadline)) {
            s.readyQueried = false;
        }
        return true;
    }
    case 3:
        if (!ready) return false;
        if (ScanReady()) {
            storeStepTick();
            advance();
            return true;
        }
        if (sinceStepTick() >= kProbeReadyMs) {
            *result = TVN_ERR_SCANNER_NOT_READY;
            return false;
        }
        return true;
    case 4:
        if (isTrackingValid(rt) && rt.picStatus == kPicReady) {
            if (kernel_->IsTTLMode() != 0) {
                storeStepTick();
                advance();
                return true;
            }
            for (int i = 0; i < kTtlTries; ++i)
                if (kernel_->StartTTLTrigger(1) != 0) break;
            return true;
        }
        return sinceStepTick() < kProbeReadyMs;
    case 5:
        return ql3StartConsumers(rt, result);
    case 6:
        return ql3ScanningStep(rt, ready);
    default:  // 7
        collection_->resetCollection();
        {
            Guard guard(mainLock_);
            steps_.measuredPoints = 0;
            taskCode_ = TASK_IDLE;
        }
        return true;
    }
}

// The consumers and the probe-scan thread start once; the scanner application's start is then
// tried on up to four steps, and the kernel's scan up to four times after it.
bool CTaskManager::ql3StartConsumers(const REALTIME_INFO& rt, int* result) {
    ScannerScanState& s = scannerScanState_;
    if (!s.consumersStarted) {
        if (!isTrackingValid(rt)) return true;
        startMergePipeline();
        if (const int32_t code = loadQuarlCalibration()) {
            *result = code;
            return false;
        }
        setScanning(true);
        if (const int32_t code = startProbeScanThread()) {
            setScanning(false);
            *result = code;
            return false;
        }
        s.consumersStarted = true;
        s.scannerStartTries = 0;
        return true;
    }
    if (!startScannerScan()) return ++s.scannerStartTries < ScannerScanState::kStartTries;
    s.consumersStarted = false;
    for (int i = 0; i < kKernelStartTries; ++i) {
        if (kernel_->StartScan() != 0) {
            storeStepTick();
            setMeasureStep(kScanningStep);
            return true;
        }
    }
    return false;
}

bool CTaskManager::ql3ScanningStep(const REALTIME_INFO& rt, bool ready) {
    ScannerScanState& s = scannerScanState_;
    if (s.end != ScannerScanState::End::None) return continueScanEnd(rt);
    if (rt.picStatus == kPicReady) return true;
    if (!ready) {  // the button released or the beam lost: the scan ends normally
        s.end = ScannerScanState::End::KernelStop;
        s.syncStop = false;
        s.stopDeadline = win32::GetTickCount() + kKernelStopMs;
        return continueScanEnd(rt);
    }
    if (sinceStepTick() <= kSettleMs) return true;
    const int32_t stale = countStaleStamp(rt.timeStamp, s.lastStamp, s.staleCount);
    if (stale <= kMaxStaleStamps && (rt.encoderStatus & kEncoderSound) == kEncoderSound &&
        rt.picStatus == kPicScanning && rt.triggerKV == rt.triggerTracker)
        return true;
    beginScanEnd(true, kernel_->StopScan() != 0, stale, rt.encoderStatus);
    return true;
}

void CTaskManager::beginScanEnd(bool syncStop, bool kernelStopped, int32_t stale, uint8_t encoderStatus) {
    ScannerScanState& s = scannerScanState_;
    s.syncStop = syncStop;
    s.kernelStopped = kernelStopped;
    s.endStale = stale;
    s.endEncoderStatus = encoderStatus;
    stopScannerScan();
    stopMergePipeline();
    s.end = ScannerScanState::End::Results;
    s.drainDeadline = win32::GetTickCount() + (syncStop ? kSyncDrainMs : kReleaseDrainMs);
}

bool CTaskManager::continueScanEnd(const REALTIME_INFO& rt) {
    ScannerScanState& s = scannerScanState_;
    if (s.end == ScannerScanState::End::KernelStop) {
        const bool stopped = kernel_->StopScan() != 0;
        if (!stopped && !passed(s.stopDeadline)) return true;
        beginScanEnd(false, stopped, 0, rt.encoderStatus);
    }
    if (mergeResultCount() > 0 && !passed(s.drainDeadline)) return true;
    s.end = ScannerScanState::End::None;
    stopProbeScanThread();
    setQL3RGBLed(kScanEndLed);
    setScanning(false);
    return settleScanEnd();
}

// The last of a scanner scan's end, once its samples are drained: the warning of a
// synchronisation stop, or a failure when the kernel did not stop; then the end step.
bool CTaskManager::settleScanEnd() {
    ScannerScanState& s = scannerScanState_;
    if (s.syncStop) {
        if (s.endStale > kBeepStaleStamps || (s.endEncoderStatus & kEncoderSound) != kEncoderSound)
            probeWarningBeep();
    } else if (!s.kernelStopped) {
        return false;
    }
    {
        Guard guard(mainLock_);
        s.staleCount = 0;
    }
    setMeasureStep(kScanningStep + 1);
    return true;
}

}  // namespace TVNSVII
