// CDevController: the kernel's hardware settings and tests, the TTL trigger, the optical switch
// and the camera search distances.
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "device/ErrorMessages.h"
#include "device/KernelRetry.h"
#include "device/LedStateHolders.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {

// Kernel answers are compared with exactly 1 where this is used, so another nonzero answer counts
// as a refusal.
constexpr int kAccepted = 1;
// The first call and 20 more, 50 ms apart.
constexpr int kSettingCalls = 21;
// A setting that is refused each time is reported after 20 pauses of 50 ms, about one second plus
// the time of the calls.
constexpr uint32_t kSettingPauseMs = 50;
constexpr uint32_t kTtlStopSettleMs = 100;
constexpr uint32_t kOrdellLedBoundMs = 400, kOrdellLedPauseMs = 1;

// getLogicVersionNumber hands the caller's buffer straight to the kernel, so both sides must agree
// on its size.
static_assert(CDevController::kLogicVersionSize == S_SIXDTRACKER::kLogicVersionSize);

}  // namespace

int CDevController::OpticalSwitchMode(OPTICAL_SWITCH_MODE mode, uint32_t ms) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    // Asked once, with no retry; every answer but 1 is reported as no response.
    return device->tracker->OpticalSwitchMode(mode, ms) == kAccepted ? TVN_OK : TVN_ERR_NO_RESPONSE;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::CameraTargetSearch(float first, float second) try {
    if (!guarded(T | K)) return TVN_ERR_NOT_INITIALIZED;
    // A nonzero code from the homing check is returned unchanged, and the search distances are not
    // sent.
    if (const int code = device->homedCode()) return code;
    return device->tracker->SetCameraSearchDist(first, second) == kAccepted ? TVN_OK : TVN_ERR_NO_RESPONSE;
} catch (...) {
    return unexpectedFailure();
}

// --- TTL trigger

bool CDevController::isTTLMode() try {
    // False also covers a missing tracker, so it does not prove that the trigger is off.
    return guarded(K) && device->tracker->IsTTLMode() == kAccepted;
} catch (...) {
    unexpectedFailure();
    return false;
}

int CDevController::startTTL() try {
    if (!guarded(K)) return TVN_ERR_NOT_INITIALIZED;
    return device->tracker->StartTTLTrigger(1) == kAccepted ? TVN_OK : TVN_ERR_TRIGGER_MODE_701;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::stopTTL() try {
    if (!guarded(K)) return TVN_ERR_NOT_INITIALIZED;
    // The answer to the stop request is kept here and judged only at the end. The wait and the
    // query below are done even after a refusal.
    const int stopped = device->tracker->StartTTLTrigger(0);
    win32::Sleep(kTtlStopSettleMs);
    device->tracker->IsTTLMode();  // the controller settles its trigger state on this request
    return stopped == kAccepted ? TVN_OK : TVN_ERR_TRIGGER_MODE_702;
} catch (...) {
    return unexpectedFailure();
}

// --- hardware settings

int CDevController::SetDiagnostic(bool on) try {
    if (!guarded(K)) {
        // The device shows the message if there is one. Without a device the free function is
        // used, so the user sees the error either way.
        if (device) device->DisplayTVNErrorMessage(TVN_ERR_DIAGNOSTIC_MODE);
        else ShowErrorBox(TVN_ERR_DIAGNOSTIC_MODE, {});
        return TVN_ERR_DIAGNOSTIC_MODE;
    }
    S_SIXDTRACKER& kernel = *device->tracker;
    if (CallUntilAccepted(kSettingCalls, kSettingPauseMs, [&] { return kernel.SetDiagnostic(on); }) != kAccepted) {
        // The sampler keeps its records: switching it to diagnosis records the controller
        // does not send would freeze the real-time data.
        device->DisplayTVNErrorMessage(TVN_ERR_DIAGNOSTIC_MODE);
        return TVN_ERR_DIAGNOSTIC_MODE;
    }
    // Reached only after the kernel accepted the mode, so the sampler does not switch ahead of it.
    // The guard asked for the tracker alone, hence the separate test.
    if (device->sampler) device->sampler->setDiagnosisMode(on);
    // Success is 1 here, not TVN_OK, and callers must compare accordingly.
    return kAccepted;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::SetEncoderMode(ENCODER_MODE mode) try {
    if (!guarded(K | S)) return TVN_ERR_DIAGNOSTIC_MODE;
    // The kernel's answer is passed back unmapped, as in SetHD, SetPreload and SetUart. Callers
    // have to read it as a kernel answer, not as one of the TVN codes.
    return device->tracker->SetEncoderMode(mode);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::SetHD(HDPARAMS params) try {
    if (!guarded(S | K)) return TVN_ERR_NOT_INITIALIZED;
    return device->tracker->SetHD(params);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::SetPreload(I_VECTOR2 preload) try {
    if (!guarded(S | K)) return TVN_ERR_NOT_INITIALIZED;
    return device->tracker->SetPreload(preload);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::SetUart(int value) try {
    if (!guarded(S | K)) return TVN_ERR_NOT_INITIALIZED;
    return device->tracker->SetUart(value);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::SwitchOnOff(bool on) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    S_SIXDTRACKER& kernel = *device->tracker;
    const int answer = CallUntilAccepted(kSettingCalls, kSettingPauseMs, [&] { return kernel.SwitchOnOff(on); });
    return answer == kAccepted ? TVN_OK : TVN_ERR_TIMED_OUT;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::GetXbeeData(char* buffer, int32_t& length) try {
    if (!guarded(S | K)) return TVN_ERR_NOT_INITIALIZED;
    // Checked before the kernel gets the buffer, so a negative length cannot reach it as a size.
    if (!buffer || length < 0) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    return device->tracker->RetriveXbeeBuffer(buffer, length);
} catch (...) {
    return unexpectedFailure();
}

bool CDevController::getLogicVersionNumber(unsigned char* version) try {
    if (!version || !guarded(LP)) return false;
    S_SIXDTRACKER& kernel = *device->tracker;
    // The version is fetched only after the request for it was accepted. If the request is
    // refused, the && stops there and the caller's buffer stays as it was.
    return kernel.RequestLogicVersion() == kAccepted && kernel.RetriveSVIILogicVersionNumber(version) != 0;
} catch (...) {
    unexpectedFailure();
    return false;
}

int CDevController::TckSetOrdellLED_HIGH(bool on) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    S_SIXDTRACKER& kernel = *device->tracker;
    // Bounded by time, not by a number of calls as the settings above are: up to 400 ms with
    // pauses of 1 ms. Here any true answer ends the wait.
    return CallWithin(kOrdellLedBoundMs, kOrdellLedPauseMs, [&] { return kernel.TckSetOrdellLED_HIGH(on); })
               ? TVN_OK
               : TVN_ERR_TIMED_OUT;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::PNTLedTest(ACC_LEDSTATUS first, ACC_LEDSTATUS second) try {
    // Guard S does not cover the LED holder, so it is tested separately. Its code is returned as
    // it is.
    if (!guarded(S) || !device->ledState) return TVN_ERR_NOT_INITIALIZED;
    return device->ledState->setAccLEDPair(first, second);
} catch (...) {
    return unexpectedFailure();
}

}  // namespace TVNSVII
