// The controller's PSD gain members: the gains on the controller, in its settings file, and
// the correction report.
#include <filesystem>

#include "PrmFileReader/FTPManager.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNTracker/PrmManager.h"
#include "device/PsdGainReport.h"
#include "tck3/SixdTracker.h"
#include "win32/text.h"

namespace TVNSVII {

namespace {
// Upper limit on the calls per request. Both gain methods stop at the first non-zero answer from
// the tracker, so six calls are made only when the first five have failed.
constexpr int kGainTries = 6;
constexpr wchar_t kSettingsFile[] = L"ralvoon.ini";
}  // namespace

// The three outputs are assigned only after a successful read, so on false the caller's variables
// keep their former values.
bool CDevController::GetGainParams(float& x, float& y, float& intensity) try {
    if (!guarded(LP)) return false;
    F_VECTOR3 gains{};
    bool ok = false;
    // The test of ok in the loop condition ends the retries. If every try fails, ok is still false
    // and the method gives up without touching the outputs.
    for (int i = 0; i < kGainTries && !ok; ++i) ok = device->tracker->GetGainParams(gains) != 0;
    if (!ok) return false;
    x = gains.v[0];
    y = gains.v[1];
    intensity = gains.v[2];
    return true;
} catch (...) {
    unexpectedFailure();
    return false;
}

bool CDevController::SetGainParams(float x, float y, float intensity) try {
    if (!guarded(LP)) return false;
    // The order x, y, intensity must match the order in which GetGainParams unpacks v[0], v[1] and
    // v[2].
    const F_VECTOR3 gains{{x, y, intensity}};
    bool ok = false;
    for (int i = 0; i < kGainTries && !ok; ++i) ok = device->tracker->SetGainParams(gains) != 0;
    return ok;
} catch (...) {
    unexpectedFailure();
    return false;
}

// The steps run in order: the gains go into the parameter manager, then into the settings file
// under the work folder, and last comes the upload. The first failure ends the sequence, and
// nothing here undoes the steps already done.
bool CDevController::UpdatePsdGainParamsInIniFile(F_VECTOR3 gains) try {
    if (!guarded(LP) || !device->ftpManager) return false;
    CPrmManager& prm = *device->prmManager;
    if (prm.SetPsdGainParams(gains.v[0], gains.v[1], gains.v[2]) != TVN_OK) return false;
    if (prm.UpdatePsdGainParamsInIniFile(win32::ToPath(device->workFolder)) != TVN_OK) return false;
    const std::filesystem::path file = win32::ToPath(device->prmFolder) / kSettingsFile;
    return device->ftpManager->uploadTrackerIniFile(win32::FromPath(file).c_str(), device->workFolder,
                                                    device->ipText.c_str(), device->serial) == TVN_OK;
} catch (...) {
    unexpectedFailure();
    return false;
}

bool CDevController::GeneratePsdGainReportFile(F_VECTOR2 jog, LVECTOR4 raw, F_VECTOR3 initial, F_VECTOR3 final,
                                               int correction) try {
    // Only the device object is required here, with no guarded() check, because the report can
    // also be written while no tracker is linked.
    if (!device) return false;
    PsdGainReport report;
    device->getTrackerID(report.trackerId);  // 0 when not linked
    report.jog = jog;
    report.raw = raw;
    report.initial = initial;
    report.final = final;
    report.correction = correction;
    return WritePsdGainReport(device->workFolder, report);
} catch (...) {
    unexpectedFailure();
    return false;
}

}  // namespace TVNSVII
