// The code-0 step: the kernel-request thread once after connection, the relock after a beam
// loss with ADM auto-set on, the held-back completion of an ADM reset once the tracker tracks
// again, the stylus change of a KV3 or Nexil probe, and the probe button that starts the armed
// measurement or scan (and stops a scan when it is let go).
//
// Choices: the stylus rule runs for Nexil probes as well as KV3 (the Nexil slots 2, 3 and 5 are
// its own); a code is written only while no task has been posted meanwhile; the scan stop runs
// when a scan flag is set, the button is up or button-trigger mode is off, and the probe reports
// scan state 4 or 5. With button-trigger mode on, a KV3 accessory measure arms at one step and
// writes 28 at the next step that sees the button up.
#include <filesystem>
#include <string>

#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNEnums.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {
constexpr uint16_t kSensorRelocking = 3, kSensorLocked = 2;
constexpr uint8_t kPicProbeReady = 1, kPicScanReady = 4, kPicScanning = 5;
constexpr uint16_t kStatusButtonUp = 0x01;  // "Status" bit 0 is clear while the button is pressed
constexpr uint16_t kOlderStatusButtonUp = 0x02;  // an older probe's button: bit 1
constexpr int kOpticalSwitchTries = 3;
constexpr uint32_t kOpticalSwitchMs = 1000;
constexpr int kButtonReleased = 0, kButtonDoubleClick = 2;
constexpr int32_t kNexilSlots[3] = {2, 3, 5};  // tip id 0, tip id 2, any other
constexpr int32_t kTipSlots = 3;               // other probes cycle 0, 1, 2

// The sound of a stylus change, relative to where the sound service keeps its sounds.
const std::wstring& probeChangedSound() {
    static const std::wstring file = (std::filesystem::path(L"TVN_Sound") / L"ProbeChanged.wav").wstring();
    return file;
}
}  // namespace

void CTaskManager::IdleMonitorStep(const REALTIME_INFO& record, const REALTIMEINFOINTERNAL& internal) {
    bool autoSet, connected, requestStarted;
    {
        Guard guard(mainLock_);
        autoSet = admAutoSet_;
        connected = connected_;
        requestStarted = idle_.kernelRequestStarted;
    }
    if (!sampler_) return;
    if (connected && !requestStarted && sampler_->startKernelRequestThread() == 0) {
        Guard guard(mainLock_);
        idle_.kernelRequestStarted = true;
    }
    const bool tracking = record.operationMode == TCK_MODE_TRACK;
    if (autoSet) {
        const bool lost = record.operationMode == TCK_MODE_SEARCH_PAUSE || (tracking && record.laserPathError);
        if (lost && !sampler_->isTrackLedSequencePending()) {
            sampler_->startTrackLedSequence();
            return;
        }
        if (kernel_ && kernel_->isPntNew()) {
            bool relock = false;
            {
                Guard guard(mainLock_);
                relock = tracking && !record.laserPathError && idle_.sensorStatus == kSensorRelocking &&
                         record.status == kSensorLocked && !sampler_->isTrackLedSequencePending();
                idle_.sensorStatus = record.status;
            }
            if (relock) {
                sampler_->startTrackLedSequence();
                return;
            }
        }
    }
    PendingCompletion pending;
    {
        Guard guard(mainLock_);
        pending = pendingCompletion_;
    }
    if (pending.pending && pending.code != 0 && tracking && !record.laserPathError && !record.laserDistanceError) {
        notifyTaskDone(pending.code, pending.result, true);
        {
            Guard guard(mainLock_);
            pendingCompletion_ = PendingCompletion{};
        }
        sampler_->setTaskCode(0);
    }
    idleStylusChange(record);
    idleProbeButton(record, internal);
}

void CTaskManager::idleStylusChange(const REALTIME_INFO& record) {
    CTvnKV* probe;
    uint8_t lastTip;
    int32_t index;
    {
        Guard guard(mainLock_);
        probe = probeMaths_;
        lastTip = lastTipId_;
        index = idle_.tipIndex;
    }
    if (!probe || !(probe->IsKV3() || probe->IsNexil())) return;
    const uint8_t tip = record.probeButtonBits;
    if (tip == lastTip || record.picStatus != kPicProbeReady) return;
    {
        Guard guard(mainLock_);
        lastTipId_ = tip;
    }
    if (probe->IsNexil()) index = kNexilSlots[tip == 0 ? 0 : tip == 2 ? 1 : 2];
    else index = (index + 1) % kTipSlots;
    if (probe->useDefaultTip(unsigned(index)) == 0) {
        CTipOffset stylus;
        probe->getProbePRM()->getDefaultTip(stylus, index);
        const float offset[3] = {stylus.x, stylus.y, stylus.z};
        setTipOffset(offset);
        if (kernel_) kernel_->KVTipSelectLedCmd(index + 1);
    }
    {
        Guard guard(mainLock_);
        idle_.tipIndex = index;
        stylusIndex_ = index;
    }
    win32::PlaySoundW(probeChangedSound().c_str());
}

void CTaskManager::idleProbeButton(const REALTIME_INFO& record, const REALTIMEINFOINTERNAL& internal) {
    CTvnKV* probe;
    bool active, trigger, accMeasure, probeScan, scannerScan, pending;
    int32_t subMode, model;
    {
        Guard guard(mainLock_);
        model = accessoryModel_;
        probe = probeMaths_;
        active = probeActive_;
        trigger = buttonTriggerMode_;
        subMode = buttonTriggerSubMode_;
        accMeasure = accMeasure_;
        probeScan = probeScan_;
        scannerScan = scannerScan_;
        pending = pendingAttitudeCheck_;
    }
    if (!probe || !active || record.operationMode != TCK_MODE_TRACK || record.laserDistanceError) return;
    const bool headLed = probe->IsQL3() || probe->IsNX2();
    // An older probe's armed measure or scan starts as the KV3's does: nothing else runs it.
    const bool older = !headLed && !probe->IsKV3() && (model == TVN_PROBE || model == TVN_NEXIL);
    if (!headLed && !probe->IsKV3() && !older) return;
    const uint16_t buttonUpBit = older ? kOlderStatusButtonUp : kStatusButtonUp;
    const bool pressed = headLed ? isMeasureTriggered(record) : (record.status & buttonUpBit) == 0 || trigger;
    const bool locked = record.laserLockOnKV != 0;
    // Writes a code unless a task was posted meanwhile; the measured points start anew.
    const auto start = [this](int32_t code) {
        if (taskCode_ != TASK_IDLE) return;
        startNewTaskLocked(code);
        steps_.measuredPoints = 0;
    };

    if (!pending && pressed && locked) {
        if (probeScan) {
            if (!trigger) idleMeasureSwitch();
            Guard guard(mainLock_);
            if (!trigger) {
                buttonTriggerSubMode_ = 2;
                start(TASK_ACC_SCAN);
            } else if (subMode == 0 || subMode == 2) {
                start(TASK_ACC_SCAN);
            } else if (subMode == 1) {
                start(TASK_ACC_MEASURE);
            }
            return;
        }
        if (scannerScan) {
            idleMeasureSwitch();
            Guard guard(mainLock_);
            start(TASK_QL_SCAN);
            return;
        }
        if (accMeasure) {
            Guard guard(mainLock_);
            pendingAttitudeCheck_ = headLed ? probeStatusLatch_.load() != 0 : true;
        }
    } else if (pending && accMeasure) {
        if (headLed) {
            {
                Guard guard(mainLock_);
                pendingAttitudeCheck_ = false;
            }
            const D_VECTOR3 attitude{internal.pitch2d, internal.yaw2d, 0.0};
            probeStatusLatch_.exchange(0);
            Guard guard(mainLock_);
            if (locked && probe->IsAttitudeInRange(attitude)) {
                start(TASK_ACC_MEASURE);
                return;
            }
        } else {
            int state = -1, unused1, unused2;
            latchKVButtonStatus(record, state, unused1, unused2);
            if (state == kButtonDoubleClick || state == kButtonReleased) {
                Guard guard(mainLock_);
                pendingAttitudeCheck_ = false;
                if (state == kButtonReleased && accMeasure_ && locked &&
                    probe->IsAttitudeInRange(D_VECTOR3{record.finalPitch, record.finalYaw, record.finalRoll})) {
                    start(TASK_ACC_MEASURE);
                    return;
                }
            }
        }
    }

    if (older) return;  // its scans end in their procedure
    const bool buttonUp = (record.status & kStatusButtonUp) != 0;
    if ((probeScan || scannerScan) && (buttonUp || !trigger) &&
        (record.picStatus == kPicScanReady || record.picStatus == kPicScanning))
        idleStopScan();
}

void CTaskManager::idleMeasureSwitch() {
    if (!kernel_) return;
    for (int i = 0; i < kOpticalSwitchTries; ++i)
        if (kernel_->OpticalSwitchMode(OPTICAL_SWITCH_MEASURE, kOpticalSwitchMs) != 0) return;
}

void CTaskManager::idleStopScan() {
    if (!kernel_) return;
    kernel_->StopScan();
    bool headLed;
    {
        Guard guard(mainLock_);
        headLed = isHeadLedModel();
        steps_.measuredPoints = 0;
        scanning_ = false;
    }
    if (!headLed) kernel_->StartTTLTrigger(0);
    if (sampler_) sampler_->resetDistanceError();
    for (int i = 0; i < kOpticalSwitchTries; ++i)
        if (kernel_->OpticalSwitchMode(OPTICAL_SWITCH_STARTUP, kOpticalSwitchMs) != 0) return;
}

}  // namespace TVNSVII
