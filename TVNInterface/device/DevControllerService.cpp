// CDevController: the connection, the task posts kept for service use, the settings it hands to
// the task manager, the sampler and the tracker model, and the real-time records.
#include <algorithm>
#include <mutex>

#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNTracker/AdmModule.h"
#include "TVNTracker/PrmManager.h"
#include "TVNTracker/Tracker.h"
#include "KVInterface/TvnKV.h"
#include "device/PhotoRaw.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/sync.h"

namespace TVNSVII {

namespace {

// Both limits are accepted values themselves; setKVMeasPoints pulls anything outside them to the
// nearer one.
constexpr unsigned int kKVMeasPointsMin = 10, kKVMeasPointsMax = 100;

}  // namespace

// The last argument is unnamed and has no effect. The function try block turns an exception from
// the connection into an error code, so none of them leaves through this interface; the methods
// below follow the same pattern.
int CDevController::Connect(const wchar_t* folder, int interfaceFlag, ApplicationCallback callback, void* context,
                            const wchar_t* ip, bool) try {
    if (!device) return TVN_ERR_NOT_INITIALIZED;
    return device->Connect(folder, interfaceFlag, callback, context, ip);
} catch (...) {
    return unexpectedFailure();
}

// --- task posts

int CDevController::SwitchToTckTune() try {
    // The task takes no parameters, hence the null request. The return value is that of the post,
    // or the initialization error when the guard fails.
    if (!guarded(T)) return TVN_ERR_NOT_INITIALIZED;
    return device->post(TASK_SWITCH_TO_TCK_TUNE, nullptr);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::SwitchToPreload() try {
    if (!guarded(T)) return TVN_ERR_NOT_INITIALIZED;
    return device->post(TASK_SWITCH_TO_PRELOAD, nullptr);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::GetWirelessLoopBack() try {
    if (!guarded(T)) return TVN_ERR_NOT_INITIALIZED;
    return device->post(TASK_WIRELESS_LOOPBACK, nullptr);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::StopWirelessLoopBack() try {
    if (!guarded(T)) return TVN_ERR_NOT_INITIALIZED;
    return device->post(TASK_STOP_WIRELESS_LOOPBACK, nullptr);
} catch (...) {
    return unexpectedFailure();
}

// --- scan records: the task manager's scan-record ring.

bool CDevController::getNextQuarlData(QuarlData* record) try {
    // Passing a pointer selects this overload, which goes to popQuarlData; passing a reference
    // selects the one below, which goes to peekQuarlData. A change from &record to record at a
    // call site therefore changes the operation without a compile error.
    return guarded(T) && device->taskManager->popQuarlData(record);
} catch (...) {
    unexpectedFailure();
    return false;
}

bool CDevController::getNextQuarlData(QuarlData& record) try {
    // The guard stands first so that the task manager is reached only when it passes. False covers
    // a failed guard as well as a false answer from the ring.
    return guarded(T) && device->taskManager->peekQuarlData(record);
} catch (...) {
    unexpectedFailure();
    return false;
}

// --- task manager settings

int CDevController::startProbeScanFilter() try {
    if (!guarded(T)) return TVN_ERR_NOT_INITIALIZED;
    // The filter is switched by a number, 1 here and 0 in stopProbeScanFilter.
    device->taskManager->setProbeScanFilter(1);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::stopProbeScanFilter() try {
    if (!guarded(T)) return TVN_ERR_NOT_INITIALIZED;
    device->taskManager->setProbeScanFilter(0);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::setKVMeasPoints(unsigned int points) try {
    if (!guarded(T)) return TVN_ERR_NOT_INITIALIZED;
    // Out-of-range counts are adjusted, not refused: 0 becomes 10, 250 becomes 100, and the caller
    // still gets TVN_OK. Clamping happens while the value is unsigned, so a caller's -1, which
    // arrives as a huge number, ends as 100 and the cast to int cannot overflow.
    device->taskManager->setKVMeasPoints(static_cast<int>(std::clamp(points, kKVMeasPointsMin, kKVMeasPointsMax)));
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::setDivideByNum(float value) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    device->taskManager->setDivideByNum(value);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::setErrorBand(float shaking, float error) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    // The two tolerances are set by separate calls, so they do not change as one step.
    device->taskManager->setShakingTolerance(shaking);
    device->taskManager->setErrorTolerance(error);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::setHomingOverride(bool on) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    device->taskManager->setHomingOverride(on);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

// --- sampler and tracker model

int CDevController::setSIUnit(bool on) try {
    // Only the device object is needed, so the unit can be chosen before a sampler exists. The
    // choice is kept in siUnit in either case and passed on at once when there is a sampler.
    if (!device) return TVN_ERR_NOT_INITIALIZED;
    device->siUnit = on;
    if (device->sampler) device->sampler->setSIUnit(on);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::setSMRADMOffset(float offset) try {
    if (!guarded(S)) return TVN_ERR_NOT_INITIALIZED;
    return device->sampler->setSMRADMOffset(offset);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::getSMRADMOffset(float& offset) try {
    if (!guarded(S)) return TVN_ERR_NOT_INITIALIZED;
    CTracker* model = device->sampler->getTrackerModel();
    // A sampler can be present without a tracker model, so the model is tested separately and has
    // an error code of its own. The output is left unchanged on both error returns.
    if (!model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    offset = static_cast<float>(model->getADMModule()->getSMROffset());
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::getThermalCompStage(int& stage) try {
    // The guard asks for three flags together, although only the sampler is used directly below.
    if (!guarded(S | T | K)) return TVN_ERR_NOT_INITIALIZED;
    CTracker* model = device->sampler->getTrackerModel();
    if (!model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    stage = model->getADMModule()->getThermalCompStage();
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::disableTrendComp(bool on) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    CTracker* model = device->sampler->getTrackerModel();
    if (!model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    // The flag is passed on as it is: true disables the compensation and false allows it again.
    model->disableTrendComp(on);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::isTrendBufferFull(bool& full) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    // The answer is in full; the return code tells only whether it could be asked for.
    full = device->sampler->isTrendBufferFull();
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

bool CDevController::isNexil() const try {
    if (!device) return false;
    std::lock_guard<win32::CriticalSection> guard(*device->lock);  // the accessory set-up replaces the probe
    // The null test and the call must stay under one lock, otherwise the probe could be replaced
    // between them. False also stands for no device, no probe or an exception.
    return device->probe && device->probe->IsNexil();
} catch (...) {
    return false;
}

int CDevController::getAttAngle(CAttAngle*& window) try {
    // Cleared first, so that a caller who ignores the error code finds null and not an old
    // pointer.
    window = nullptr;
    if (!device) return TVN_ERR_NOT_INITIALIZED;
    std::lock_guard<win32::CriticalSection> guard(*device->lock);
    // The device keeps ownership, so the caller must not delete the window. The lock covers only
    // the reading of the pointer, not its later use, and the pointer can be null even with TVN_OK.
    window = device->attitudeWindow.get();
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::updateBirdBathCalib(float value, int position) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    CPrmManager* prm = device->prmManager;
    // The flag has to be up while the device does the update and down again afterwards, whatever
    // the result. That is why the result is stored first instead of being returned directly.
    prm->setBirdbathCalibUpdateFlag(true);
    const int result = device->updateBirdBathCalib(value, position);
    prm->setBirdbathCalibUpdateFlag(false);
    return result;
} catch (...) {
    // An exception skips the normal reset, so the flag is lowered here too. The locals of the body
    // are out of scope in this handler, which is why the manager is fetched from the device again
    // after null tests.
    if (device && device->prmManager) device->prmManager->setBirdbathCalibUpdateFlag(false);
    return unexpectedFailure();
}

// Follows the same raise, update and lower sequence as updateBirdBathCalib; a change to the flag
// handling in one belongs in the other as well.
int CDevController::updateBirdBathCalibTemp(float value, int position) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    CPrmManager* prm = device->prmManager;
    prm->setBirdbathCalibUpdateFlag(true);
    const int result = device->updateBirdBathCalibTemp(value, position);
    prm->setBirdbathCalibUpdateFlag(false);
    return result;
} catch (...) {
    if (device && device->prmManager) device->prmManager->setBirdbathCalibUpdateFlag(false);
    return unexpectedFailure();
}

// The argument is ignored and the answer is the same in every state, connected or not.
int CDevController::ADMVelComp(bool) { return TVN_ERR_FUNCTION_REMOVED; }

// --- real-time records

int CDevController::GetRTData(REALTIME_INFO& record, DTCKESSENTIALDATA& essential) try {
    if (!guarded(S)) return TVN_ERR_NOT_INITIALIZED;
    return device->sampler->getRTDataEssential(record, essential);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::GetRTDataInternal(REALTIMEINFOINTERNAL& record) try {
    if (!guarded(S)) return TVN_ERR_NOT_INITIALIZED;
    return device->sampler->getRTDataInternal(record);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::GetRTDiagData(TCKDIAGDATA& record) try {
    if (!guarded(S)) return TVN_ERR_NOT_INITIALIZED;
    return device->sampler->getRTDiagData(record);
} catch (...) {
    return unexpectedFailure();
}

// Fills three of the four slots: v[0] from sensor 2, v[1] from sensor 3 and v[3] from sensor 0.
// Slot v[2] is not written and keeps the caller's value. Nothing is written when the raw record
// cannot be read.
bool CDevController::GetPhotoRaw(LVECTOR4* raw) try {
    if (!raw || !guarded(LP)) return false;
    const CTracker* model = device->sampler->getTrackerModel();
    REALTIME_RAWINFO record;
    if (!model || model->getRealtimeRawData(record) != TVN_OK) return false;
    raw->v[0] = PhotoCount(record.photoSensor[2]);
    raw->v[1] = PhotoCount(record.photoSensor[3]);
    raw->v[3] = PhotoCount(record.photoSensor[0]);
    return true;
} catch (...) {
    unexpectedFailure();
    return false;
}

bool CDevController::GetDiagnosticMode() try {
    // False means either that the mode is off or that the guard failed; callers cannot tell the
    // two apart.
    return guarded(K | S) && device->sampler->getDiagnosisMode();
} catch (...) {
    unexpectedFailure();
    return false;
}

bool CDevController::getDataSamplerDataDumpFlag() try {
    return guarded(S) && device->sampler->getDataDumpToMemory();
} catch (...) {
    unexpectedFailure();
    return false;
}

int CDevController::TckWriteMemory(bool on) try {
    if (!guarded(K)) return TVN_ERR_NOT_INITIALIZED;
    return device->tracker->setDataForMonitoring(on);
} catch (...) {
    return unexpectedFailure();
}

bool CDevController::getTckDataDumpFlag() try {
    return guarded(K) && device->tracker->getDataForMonitoring();
} catch (...) {
    unexpectedFailure();
    return false;
}

// The sampler and the tracker must be given the same frequency, so both have to be present before
// either is changed. The code returned is the tracker's, and if that call fails the sampler has
// already been given the new value.
int CDevController::setDataDumpFreq(float frequency) try {
    if (!guarded(S | K)) return TVN_ERR_NOT_INITIALIZED;
    device->sampler->setDataDumpFreq(frequency);
    return device->tracker->setDataDumpFreq(frequency);
} catch (...) {
    return unexpectedFailure();
}

// --- probe entries kept for old callers

int CDevController::callKVInFieldCal() { return TVN_OK; }
// Answers success without looking at the device, so TVN_OK here does not show that a tip offset
// was measured or that a probe is connected.
int CDevController::callKVTipOffset() { return TVN_OK; }
int CDevController::callKVTipOffsetVerify() { return TVN_OK; }

}  // namespace TVNSVII
