// Mode switches and short actions of the task manager.
#include <cstdio>

#include "TVNSVII/TVNErrorCodes.h"
#include "device/LedStateHolders.h"
#include "sampling/DataSampler.h"
#include "scanner/Quarl3Client.h"
#include "tasks/ProbeSampleState.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
// Upper bounds for the retry loops below; each loop stops at the first call that returns non-zero,
// so these are the most attempts, not a fixed number.
constexpr int kCameraModeTries = 3, kRgbLedTries = 4;
constexpr uint32_t kOpticalSwitchMs = 1000;

// The camera mode as the dispatcher remembers it; -1 leaves the remembered one.
int32_t rememberedCameraModeFor(int mode) {
    switch (mode) {
    case 0: return 0;
    case 1: return 1;
    case 2:
    case 6: return 2;
    case 3: return 3;
    case 4: return 4;
    case 10: return 5;
    default: return -1;
    }
}
}  // namespace

int CTaskManager::enableADMAutoset() {
    if (!kernel_) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    Guard guard(mainLock_);
    admAutoSet_ = true;
    return TVN_OK;
}

int CTaskManager::disableADMAutoset() {
    if (!kernel_) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    Guard guard(mainLock_);
    admAutoSet_ = false;
    return TVN_OK;
}

int CTaskManager::enableButtonTrigger() {
    Guard guard(mainLock_);
    buttonTriggerMode_ = true;
    // The flag is stored even without a sampler, so the mode is remembered either way. The sampler
    // is told while the lock is still held, which keeps its flag and buttonTriggerMode_ changing
    // together.
    if (sampler_) sampler_->setButtonTriggerFlag(true);
    return TVN_OK;
}

int CTaskManager::disableButtonTrigger() {
    Guard guard(mainLock_);
    buttonTriggerMode_ = false;
    if (sampler_) sampler_->setButtonTriggerFlag(false);
    return TVN_OK;
}

int CTaskManager::clearAccMeasureFlag() {
    Guard guard(mainLock_);
    accMeasure_ = false;
    return TVN_OK;
}

bool CTaskManager::clearScanFlags() {
    Guard guard(mainLock_);
    probeScan_ = scannerScan_ = false;
    return true;
}

int CTaskManager::clearTriggeredMeasure() {
    Guard guard(mainLock_);
    triggeredMeasure_[0] = triggeredMeasure_[1] = false;
    // The samples are not removed here; this only raises an atomic request that the owner of the
    // deque has to act on. Both trigger flags are dropped first, under the same lock.
    probeSamples_->dequeClearRequested.store(true);
    return TVN_OK;
}

int CTaskManager::resetGlobalCompPointIndex() {
    Guard guard(mainLock_);
    globalCompPointIndex_ = 0;
    return TVN_OK;
}

// Starts a measurement at once. Only while no task runs: a running task is never overwritten.
int CTaskManager::TriggerProbe() {
    REALTIME_INFO record;
    // Tracking is checked on a fresh record before the lock is taken, so mainLock_ is not held
    // during the read. A read error is passed on unchanged and nothing has been altered by then.
    if (int r = readRealTime(record)) return r;
    if (!isProbeTracked(record)) return TVN_ERR_NOT_TRACKING_PROBE_CENTER;
    Guard guard(mainLock_);
    // The idle test and the start share one lock scope, so two callers cannot both find the task
    // manager idle and start a measurement.
    if (taskCode_ != TASK_IDLE) return TVN_ERR_TASK_RUNNING;
    triggeredMeasure_[0] = true;
    startNewTaskLocked(TASK_ACC_MEASURE);
    steps_.measuredPoints = 0;
    abort_ = false;  // a new run: an earlier abort is not this one's
    return TVN_OK;
}

// Button following is switched off before the status is set. The returned code is that of this
// first call; a state outside 1 to 4 leaves the LED status alone but still ends the following.
int CTaskManager::setLEDState(int state) {
    const int result = sampler_->setButtonLedFollow(false);
    switch (state) {
    case 1: led_->setStatus1(); break;
    case 2: led_->setStatus2(); break;
    case 3: led_->setStatus3(); break;
    case 4: led_->setStatus4(); break;
    default: break;
    }
    return result;
}

int CTaskManager::selectTipLed(int index) {
    // Callers count the tips from 0 and the command counts from 1, so index 0 is sent as 1.
    if (kernel_) kernel_->KVTipSelectLedCmd(index + 1);
    return TVN_OK;
}

int CTaskManager::setOpticalSwitchMode(int mode) {
    if (!kernel_) return 0;
    return kernel_->OpticalSwitchMode(mode, kOpticalSwitchMs);
}

void CTaskManager::setQL3RGBLed(int colour) {
    if (!kernel_) return;
    // Tries up to four times and ends at the first non-zero answer. The caller is not told whether
    // a try succeeded.
    for (int i = 0; i < kRgbLedTries; ++i)
        if (kernel_->setQL3RGBLed(colour) != 0) return;
}

int CTaskManager::setCameraMode(int mode) {
    if (!kernel_) return TVN_ERR_NOT_READY;
    // With the servo power off only mode 0 is let through; other modes are refused before the
    // kernel is asked and before the remembered mode changes.
    if (kernel_->IsServoPowerOff() && mode != 0) return TVN_ERR_SERVO_POWER_OFF;
    for (int i = 0; i < kCameraModeTries; ++i)
        if (kernel_->SetCameraMode(mode) != 0) break;
    const int32_t remembered = rememberedCameraModeFor(mode);
    // The lock is taken only now, so other users of mainLock_ do not wait for the camera commands
    // above.
    Guard guard(mainLock_);
    if (remembered >= 0) rememberedCameraMode_ = remembered;
    return TVN_OK;
}

void CTaskManager::setLineScannerOnProbe(bool on) {
    Guard guard(mainLock_);
    lineScannerOnProbe_ = on;
}

bool CTaskManager::setAccessoryMode(int mode) {
    // -1 means that no type was chosen. An unknown mode is still stored in accessoryMode_, but the
    // two active flags keep their values and the sampler is not told.
    int32_t type = -1;
    {
        Guard guard(mainLock_);
        accessoryMode_ = mode;
        switch (mode) {
        case 0:
            sensorActive_ = probeActive_ = false;
            type = TVN_NO_ACCESSORY;
            break;
        case 1:
            sensorActive_ = true;
            probeActive_ = false;
            // Needs the kernel to recognise the newer model; without a kernel the type falls back
            // to TVN_PNT.
            type = kernel_ && kernel_->isPntNew() ? TVN_PNT2 : TVN_PNT;
            break;
        case 2:
            probeActive_ = true;
            sensorActive_ = false;
            type = accessoryModel_ == TVN_PROBE_KV3 ? TVN_PROBE_KV3 : TVN_PROBE;
            break;
        default:
            break;
        }
    }
    // These follow-up steps run after the lock scope has closed and use only the local type and
    // mode. If the buffers cannot be allocated, the function returns before the sampler gets the
    // new type, although the mode and flags above are already stored.
    if (mode == 2) {
        setReferencePoints(type != TVN_PROBE_KV3);
        if (!allocProbeBuffers()) return false;
        if (probeLed_) probeLed_->setMode5();
    }
    if (type >= 0 && sampler_) sampler_->setAccessoryType(type);
    return true;
}

int CTaskManager::stopKVScan() {
    {
        Guard guard(mainLock_);
        // The flag is cleared in its own short lock scope, before the kernel is asked to stop, so
        // the stop command runs without mainLock_. stopQLScan sends the same command and differs
        // only in the flag it clears.
        probeScan_ = false;
    }
    if (kernel_) kernel_->StopScan();
    return TVN_OK;
}

int CTaskManager::stopQLScan() {
    {
        Guard guard(mainLock_);
        scannerScan_ = false;
    }
    if (kernel_) kernel_->StopScan();
    return TVN_OK;
}

void CTaskManager::QVCPick() {
    Guard guard(mainLock_);
    // A pick counts only while the QVC task is running; at other times it is dropped, so it cannot
    // linger and be taken by a later run.
    if (taskCode_ == TASK_QVC) qvcPick_ = true;
}

void CTaskManager::collectTaskManagerData(bool on, uint32_t) {
    Guard guard(mainLock_);
    dataCollection_ = on;
    if (!on) {
        // The file is closed and its pointer reset under the lock, so code that tests dataFile_
        // under the same lock never sees a closed handle. Switching off twice is harmless because
        // the pointer is null the second time.
        if (dataFile_) std::fclose(dataFile_);
        dataFile_ = nullptr;
        return;
    }
    if (dataFile_) return;  // already open: keep writing into it
    char name[64];
    // The tick count sets one recording apart from the next. Even the largest 32-bit value gives a
    // name of 28 characters, well within the buffer.
    std::snprintf(name, sizeof name, "TotalComp25Hz_%u.dat", win32::GetTickCount());
    dataFile_ = std::fopen((prmFolder_ / name).string().c_str(), "w+");
    if (!dataFile_) return;  // the flag stays set, nothing is written
    // Tab-separated header of 25 columns, written once per opened file. Rows appended later must
    // keep this order and number to line up with it.
    std::fputs("Case\tX\tY\tZ\tCamX\tCamY\tLevel\tEncYaw\tEncRoll\tTCKTS\tKVTS\tLaccx\tLaccy\tLaccz\tLatchPitch"
               "\tLatchYaw\tFrameCounter\tCompensate_roll[0]\tCompensate_roll[1]\tPitch\tYaw\tRoll\tTipX\tTipY\tTipZ\n",
               dataFile_);
}

// The scanner's maps, then (only when they were read) its camera file, from the parameter
// folder under the accessory id.
int CTaskManager::loadQuarlCalibrationFiles() {
    if (!scannerLink_ || !device_) return TVN_ERR_SCANNER_NOT_DETECTED;
    int id = 0;
    // No id, no file: never a guess such as 0.
    if (device_->getAccID(id) != TVN_OK) return TVN_ERR_SCANNER_NOT_DETECTED;
    std::filesystem::path folder;
    {
        Guard guard(mainLock_);
        // The folder is copied under the lock and used after it, so setPrmFolder may replace the
        // member while the files are being read.
        folder = prmFolder_;
    }
    if (const int code = scannerLink_->ReadQL3CalibrationMap(folder, id)) return code;
    return scannerLink_->ReadCameraCalibrationFile(folder, id);
}

}  // namespace TVNSVII
