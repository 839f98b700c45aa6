// The controller's distance-meter (ADM) members.
#include <mutex>

#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNTracker/AdmModule.h"
#include "TVNTracker/PrmManager.h"
#include "TVNTracker/Tracker.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"
#include "win32/sync.h"

namespace TVNSVII {

namespace {

// Callers size their distance table by the controller's constant while the parameter manager works
// with its own. If the two drift apart the build stops, rather than a buffer being overrun.
static_assert(CDevController::kAdmDistValues == CPrmManager::kMaxAdmTable);
// With the pause below, a command that is refused each time gives up after 21 pauses of 10 ms,
// about 210 ms.
constexpr int kFlyDisableTries = 21;
constexpr uint32_t kFlyDisablePauseMs = 10;

// {offset mm, scale, reserved, ABC offset mm} into the tracker model's ADM module.
int applyUserParams(CTracker* model, const float* params) {
    // The caller's array must hold four floats, of which index 2 is not used here.
    // setLinearFactors takes the scale before the offset, so {0.5, 1.0002, 0, 12} becomes
    // setABCInitialOffset(12) and setLinearFactors(1.0002, 0.5).
    if (!model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    CADMModule& adm = *model->getADMModule();
    adm.setABCInitialOffset(params[3]);
    adm.setLinearFactors(params[1], params[0]);
    return TVN_OK;
}

}  // namespace

// Carries the linear values from the parameter manager into the device, then the ABC offset from
// the task manager into the sampler. The first nonzero code ends the sequence and is returned.
int CDevController::call_InitADM() try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    CPrmManager& prm = *device->prmManager;
    float a = 0.0f, b = 0.0f;
    if (const int code = prm.getADMLinearParam(a, b)) return code;
    float coefs[3] = {};
    if (const int code = prm.getADMLinearCoefs(coefs)) return code;
    {
        // Both reads went into locals first, so a failed read leaves the device's values unchanged
        // and holders of this lock see the parameter and its coefficients change together. The
        // block ends before the next calls, which therefore run without the lock.
        std::lock_guard<win32::CriticalSection> guard(*device->lock);
        device->admLinearParam = b;
        for (int i = 0; i < 3; ++i) device->admLinearCoefs[i] = coefs[i];
    }
    float offset = 0.0f;
    // getABCOffset checks guard F, which also wants the FTP manager. If that is missing, the
    // sequence stops here with the linear values already stored.
    if (const int code = getABCOffset(offset)) return code;
    return device->sampler->setABCInitialOffset(offset);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::getABCOffset(float& offset) try {
    if (!guarded(F)) return TVN_ERR_NOT_INITIALIZED;
    return device->taskManager->getABCOffset(offset);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::instanceABCfromPrm(float* params) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    if (!params) return TVN_ERR_PARAMETER_INVALID;
    // The task manager takes the values first; if it refuses them, the tracker model keeps its old
    // ones.
    if (const int code = device->taskManager->setADMUserParam(params)) return code;
    return applyUserParams(device->sampler->getTrackerModel(), params);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::getAdmUserParam(float* params) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    if (!params) return TVN_ERR_PARAMETER_INVALID;
    return device->prmManager->getAdmUserParam(params);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::updateAdmUserParam(float* params) try {
    // Asks for the same parts as LP but not for an open link, so the parameters can be changed
    // while the link is closed.
    if (!guarded(S | T | K) || !device->prmManager) return TVN_ERR_NOT_INITIALIZED;
    if (!params) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // The parameter manager comes before the model. With no tracker model the call reports an
    // error although the manager already has the new values.
    if (const int code = device->prmManager->updateAdmUserParam(params)) return code;
    return applyUserParams(device->sampler->getTrackerModel(), params);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::getADMDistParam(float* params) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    if (!params) return TVN_ERR_PARAMETER_INVALID;
    // Tells the parameter manager how many floats the caller's array must have room for. The count
    // is local, so the caller does not see it afterwards.
    int count = kAdmDistValues;
    return device->prmManager->getADMDistParam(params, count);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::updateADMDistParam(float* params) try {
    if (!guarded(S | T | K) || !device->prmManager) return TVN_ERR_NOT_INITIALIZED;
    if (!params) return TVN_ERR_PARAMETER_INVALID;
    return device->prmManager->updateADMDistParam(params);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::isADMSplineFilePresent(bool& present) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    // Set only once the guard has passed; after an error code the caller's variable still holds
    // its old value.
    present = device->prmManager->isADMSplineFilePresent();
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::setADMCalibFlag(bool on) try {
    if (!guarded(F)) return TVN_ERR_NOT_INITIALIZED;
    return device->taskManager->setADMCalibFlag(on);
} catch (...) {
    return unexpectedFailure();
}

void CDevController::setADMCalibrationSwitch(bool on) try {
    if (!device) return;
    // The same lock that call_InitADM takes for the ADM values. A missing device makes the call do
    // nothing, with no report.
    std::lock_guard<win32::CriticalSection> guard(*device->lock);
    device->admCalibrationSwitch = on;
} catch (...) {
    unexpectedFailure();
}

int CDevController::AdmBirdbathCalibSwitch(bool on) try {
    if (!guarded(S | T)) return TVN_ERR_NOT_INITIALIZED;
    // Sets the same task manager switch as skipABCalibration. It is set before the sampler is
    // asked and stays set even if the sampler returns an error.
    device->taskManager->setSkipABCalibration(on);
    return device->sampler->admBirdbathCalibSwitch(on);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::skipABCalibration(bool on) try {
    if (!guarded(T)) return TVN_ERR_NOT_INITIALIZED;
    device->taskManager->setSkipABCalibration(on);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::AdmFlyPurge() try {
    if (!guarded(S)) return TVN_ERR_DEVICE_NOT_DETECTED;
    return device->sampler->admFlyPurge();
} catch (...) {
    return unexpectedFailure();
}

int CDevController::AdmFlyDisable(int command) try {
    if (!guarded(S | K)) return TVN_ERR_DEVICE_NOT_DETECTED;
    S_SIXDTRACKER& kernel = *device->tracker;
    // A pointer to member lets the five commands share one retry loop. A command outside 1 to 5
    // returns TVN_OK without reaching the kernel.
    int (S_SIXDTRACKER::*operation)() = nullptr;
    switch (command) {
    case 1: operation = &S_SIXDTRACKER::StopScan; break;
    case 2: operation = &S_SIXDTRACKER::ProbeTrigger; break;
    case 3: operation = &S_SIXDTRACKER::KV3StartDiagnosisData; break;
    case 4: operation = &S_SIXDTRACKER::KVScanReady; break;
    case 5: operation = &S_SIXDTRACKER::StartScan; break;
    default: return TVN_OK;
    }
    for (int i = 0; i < kFlyDisableTries; ++i) {
        // Any nonzero answer counts as accepted. The pause follows the accepted try too, so
        // success on the third try costs three pauses, about 30 ms.
        const bool accepted = (kernel.*operation)() != 0;
        win32::Sleep(kFlyDisablePauseMs);
        if (accepted) return TVN_OK;
    }
    return TVN_ERR_TIMED_OUT;
} catch (...) {
    return unexpectedFailure();
}

bool CDevController::AdmBBCalibration(bool& done, bool flag, float& offset, int& result, int position) try {
    // False can mean a missing part, a caught exception or the task manager's own answer. When a
    // part is missing, done, offset and result are left untouched.
    if (!guarded(F)) return false;
    return device->taskManager->AdmBBCalibration(&done, flag, &offset, &result, position);
} catch (...) {
    unexpectedFailure();
    return false;
}

}  // namespace TVNSVII
