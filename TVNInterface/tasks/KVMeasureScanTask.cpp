// Tasks 28, 32 and 41 with a KV3 or an older probe: the probe scan that the sample processing
// turns into measured points. 0 ready sample (filters reset, TTL off) -> 1 ready -> 2 the probe
// is ready to scan -> 3 it reports so while tracking -> 4 TTL trigger on -> 5 TTL seen, kernel
// scan and scan collection started -> 6 scanning -> 7 end (task code 0, no completion record).
// Every wait is a step that returns; its deadline is the step tick or lies in kvMeasure_.
#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/HighResTimer.h"
#include "tasks/ProbeSampleState.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {
constexpr int32_t kLastStep = 7;
constexpr uint32_t kReadyMs = 1000;      // ScanReady, the probe's ready report, the TTL limit
constexpr uint32_t kTtlPollMs = 2000;    // the whole wait for the TTL mode
constexpr uint32_t kTtlPollStepMs = 10;
constexpr uint32_t kSettleMs = 1000;     // scanning: the sync tests start after it
constexpr int32_t kMaxStaleStamps = 500;
constexpr uint8_t kPicScanning = 5;
constexpr uint8_t kEncoderSound = 0x11;
constexpr uint8_t kKV3ScanReadyBit = 0x04;    // byte 361
constexpr uint16_t kProbeScanReadyBit = 0x08;  // word 158, older probes
constexpr uint8_t kNexilStyli[2] = {0, 2};     // reported index -> 2, 3; any other -> 5
}  // namespace

void CTaskManager::setMeasureStep(int32_t step) {
    Guard guard(mainLock_);
    steps_.measuredPoints = step;
}

bool CTaskManager::holdOrFail(const REALTIME_INFO& rt) {
    return rt.operationMode == TCK_MODE_TRACK && !rt.laserDistanceError && isMeasureTriggered(rt);
}

bool CTaskManager::stopKVMeasureScan() {
    setMeasureStep(0);
    StopScan();
    return false;
}

void CTaskManager::probeWarningBeep() { win32::PlaySoundW(L"SystemExclamation"); }

// A new stylus on the probe while it scans and its button is up: the task ends (code 0, no
// record), the stylus index moves on and its default offset is taken. True when it changed.
bool CTaskManager::changeStylus(const REALTIME_INFO& rt) {
    if (rt.probeButtonBits == lastTipId_ || rt.picStatus != kPicScanning || rt.probeButtonPress != 0) return false;
    win32::PlaySoundW(L"TVN_Sound/ProbeChanged.wav");
    {
        Guard guard(mainLock_);
        steps_.measuredPoints = 0;
        taskCode_ = TASK_IDLE;
    }
    StopScan();
    if (collection_) collection_->resetCollection();
    clearTriggeredMeasure();
    CTvnKV* maths = nullptr;
    int32_t index = 0;
    {
        Guard guard(mainLock_);
        kvMeasure_.ttlStarted = false;
        lastTipId_ = rt.probeButtonBits;
        maths = probeMaths_;
        const bool nexil = maths && maths->IsNexil();
        if (nexil) {
            index = rt.probeButtonBits == kNexilStyli[0] ? 2 : rt.probeButtonBits == kNexilStyli[1] ? 3 : 5;
        } else {
            index = (stylusIndex_ + 1) % 3;
        }
        stylusIndex_ = index;
    }
    if (maths && maths->useDefaultTip(static_cast<unsigned>(index)) == TVN_OK && maths->getProbePRM()) {
        CTipOffset tip;
        maths->getProbePRM()->getDefaultTip(tip, index);
        const float offset[3] = {tip.x, tip.y, tip.z};
        setTipOffset(offset);
        if (!maths->IsNexil() && kernel_) kernel_->KVTipSelectLedCmd(index + 1);
    }
    Guard guard(mainLock_);
    kvMeasure_.shownStylus = static_cast<uint8_t>(index);
    return true;
}

bool CTaskManager::TrackerKVMeasureScan(bool*, int* result) {
    if (!kernel_ || !sampler_ || !collection_) {
        *result = TVN_ERR_PARAMETER_INVALID;
        return false;
    }
    int32_t step = 0;
    {
        Guard guard(mainLock_);
        step = steps_.measuredPoints;
    }
    if (probeCounterStalled()) {
        setMeasureStep(0);
        stopStalledScan();
        return false;
    }
    REALTIME_INFO rt;
    if (int r = readRealTime(rt)) {
        *result = r;
        return false;
    }
    if (changeStylus(rt)) step = 0;
    if (step > kLastStep) return stopKVMeasureScan();
    return kvMeasureScanStep(step, rt, result);
}

bool CTaskManager::kvMeasureScanStep(int32_t step, const REALTIME_INFO& rt, int* result) {
    auto readyNow = [&] {
        REALTIMEINFOINTERNAL internal;
        return readRealTimeInternal(internal) == TVN_OK && isScanSampleValid(rt, internal);
    };
    auto advance = [&] { setMeasureStep(step + 1); };
    const bool kv3 = probeMaths_ && probeMaths_->IsKV3();
    switch (step) {
    case 0: {
        if (!readyNow()) return true;
        probeSamples_->resetForMeasure();
        if (ledSequencePending()) return holdOrFail(rt) || stopKVMeasureScan();
        releaseExternalTtl();
        advance();
        return true;
    }
    case 1:
        if (!readyNow()) return holdOrFail(rt) || stopKVMeasureScan();
        storeStepTick();
        advance();
        return true;
    case 2:
        if (!readyNow()) {
            StopScan();
            setMeasureStep(2);  // the stop clears the counter; this step stays
            return true;
        }
        if (ScanReady()) {
            storeStepTick();
            advance();
            return true;
        }
        if (sinceStepTick() >= kReadyMs) {
            *result = TVN_ERR_SCANNER_NOT_READY;
            return stopKVMeasureScan();
        }
        return true;
    case 3: {
        const bool reportsReady = kv3 ? (rt.picStatus & kKV3ScanReadyBit) != 0 : (rt.status & kProbeScanReadyBit) != 0;
        if (reportsReady && rt.operationMode == TCK_MODE_TRACK && !rt.laserDistanceError) {
            storeStepTick();
            advance();
            return true;
        }
        return sinceStepTick() >= kReadyMs ? stopKVMeasureScan() : true;
    }
    case 4:
        if (!isTrackingValid(rt)) return stopKVMeasureScan();
        if (kernel_->IsTTLMode() == 0) kernel_->StartTTLTrigger(1);
        storeStepTick();
        {
            Guard guard(mainLock_);
            kvMeasure_.ttlWaiting = false;
        }
        advance();
        return true;
    case 5: {
        bool requested = false;
        {
            Guard guard(mainLock_);
            requested = triggeredMeasure_[0];
        }
        if (!isTrackingValid(rt) && !requested) return stopKVMeasureScan();
        const uint32_t now = win32::GetTickCount();
        {
            Guard guard(mainLock_);
            if (!kvMeasure_.ttlWaiting) {
                kvMeasure_.ttlWaiting = true;
                kvMeasure_.ttlDeadline = now + kTtlPollMs;
                kvMeasure_.nextTtlPoll = now;
            }
            if (static_cast<int32_t>(now - kvMeasure_.nextTtlPoll) < 0) return true;
            kvMeasure_.nextTtlPoll = now + kTtlPollStepMs;
        }
        if (kernel_->IsTTLMode() == 0) {
            // The TTL mode must come within the poll; by then the ready limit has passed too.
            bool expired = false;
            {
                Guard guard(mainLock_);
                expired = static_cast<int32_t>(now - kvMeasure_.ttlDeadline) >= 0;
            }
            if (expired || (sinceStepTick() >= kReadyMs && rt.picStatus == kPicScanning)) return stopKVMeasureScan();
            kernel_->StartTTLTrigger(1);
            return true;
        }
        kernel_->StartScan();
        collection_->startScanDataCollection(kv3);
        storeStepTick();
        openInFieldRecord();
        {
            Guard guard(mainLock_);
            kvMeasure_.ttlWaiting = false;
            kvMeasure_.staleCount = 0;
            kvMeasure_.lastStamp = rt.timeStamp;
        }
        advance();
        probeSamples_->motion.reset();
        probeSamples_->lowPass.reset();
        setScanning(true);
        return true;
    }
    case 6: {
        if (!readyNow()) {
            const bool stopped = kernel_->StopScan() != 0;
            if (stopped) {
                advance();
                storeStepTick();
                Guard guard(mainLock_);
                kvMeasure_.staleCount = 0;
                scanning_ = false;
            }
            probeSamples_->resetForMeasure();
            return stopped || stopKVMeasureScan();
        }
        if (kv3 && sinceStepTick() > kSettleMs) {
            const int32_t stale = countStaleStamp(rt.timeStamp, kvMeasure_.lastStamp, kvMeasure_.staleCount);
            const bool encodersSound = (rt.encoderStatus & kEncoderSound) == kEncoderSound;
            if (!(stale <= kMaxStaleStamps && encodersSound && rt.picStatus == kPicScanning &&
                  rt.triggerKV == rt.triggerTracker)) {
                // The synchronisation stop: the task fails without the Stop path.
                kernel_->StopScan();
                {
                    Guard guard(mainLock_);
                    scanning_ = false;
                    kvMeasure_.staleCount = 0;
                }
                if (stale > kMaxStaleStamps || !encodersSound) probeWarningBeep();
                advance();
                return false;
            }
        }
        // The KV3 processing takes the KV3's samples only; an older probe's go through its tip step.
        if (probeMaths_ && probeMaths_->IsAttitudeInRange({rt.finalPitch, rt.finalYaw, rt.finalRoll})) {
            if (kv3) processKV3Samples();
            else processOlderProbeSample();
        }
        return true;
    }
    default:  // 7
        {
            Guard guard(mainLock_);
            steps_.measuredPoints = 0;
            taskCode_ = TASK_IDLE;
        }
        StopScan();
        collection_->resetCollection();
        return true;
    }
}

// An in-field exercise's rows go to the temporary record file that the scan stop checks.
void CTaskManager::openInFieldRecord() {
    bool inField = false;
    std::string name;
    {
        Guard guard(mainLock_);
        inField = inFieldCalibMode_;
        name = inFieldTempFileName_;
    }
    if (!inField || !scanLog_.open(scanLogFile(name.c_str()), "w+")) return;
    inFieldExercise_.recordingStarted.store(true);
    scanLog_.write("start KV scanning at %d.\n", static_cast<int>(HighResTimer::library().elapsedMs()));
    scanLog_.write("matched\tKVTS\tSMRX\tSMRY\tSMRZ\tTIPX\tTIPY\tTIPZ\tC_X\tC_Y\tTilt\tPitch\tYaw\tTilt1\tEncYaw\tEncRoll\t");
    scanLog_.write("AccX\tAccY\tAccZ\tTipX_NC\tTipY_NC\tTipZ_NC\tRaw_Tilt\tRaw_RollEnc\tCompensated_Level\tAcc_Comp\n");
}

}  // namespace TVNSVII
