// The controller's parameter-file, servo-block and diagnostic-log members.
#include <climits>
#include <cmath>
#include <filesystem>
#include <string>

#include "PrmFileReader/FTPManager.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNTracker/PrmManager.h"
#include "TVNTracker/Tracker.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/text.h"

namespace TVNSVII {

namespace {

// Blocks are checked and sent to the kernel by the controller's count, but read and saved by the
// parameter manager's. A difference would leave some blocks unchecked or unsaved, so it stops the
// build.
static_assert(CDevController::kServoBlocksPerKind == CPrmManager::kPidBlocksPerKind);
constexpr int kLogTargets = 4;
constexpr int kTypeNameCapacity = 16;

// Kinds 1..4 and 9..12 each have a servo loop in the kernel; 5..8 are parameters only.
bool selectsServoLoop(int kind) { return (kind >= 1 && kind <= 4) || (kind >= 9 && kind <= 12); }

// One NaN or infinity in any of the six fields rejects the whole set. Only finiteness is tested,
// not whether a gain or limit is sensible. The array must hold kServoBlocksPerKind blocks.
bool finiteBlocks(const PIDBLK* blocks) {
    for (int i = 0; i < CDevController::kServoBlocksPerKind; ++i) {
        const PIDBLK& b = blocks[i];
        for (const float v : {b.kp, b.ki, b.kd, b.kf, b.limitKp, b.limitRange})
            if (!std::isfinite(v)) return false;
    }
    return true;
}

}  // namespace

int CDevController::parsePRMFile() try {
    // The same parts as guard F, written out one by one. An open link is not required.
    if (!guarded(S | T | K) || !device->prmManager || !device->ftpManager) return TVN_ERR_NOT_INITIALIZED;
    return device->prmManager->ReadNewIniFile(win32::ToPath(device->workFolder));
} catch (...) {
    return unexpectedFailure();
}

int CDevController::uploadPRMFile() try {
    if (!guarded(F)) return TVN_ERR_NOT_INITIALIZED;
    // The file is named after the serial number: serial 1234 gives 1234.prm in the parameter
    // folder.
    const std::filesystem::path file =
        win32::ToPath(device->prmFolder) / (std::to_string(device->serial) + ".prm");
    // The text from FromPath is a temporary that lives until the end of this statement, so its
    // pointer is valid during the upload but must not be kept after it.
    return device->ftpManager->uploadTrackerPrmFile(win32::FromPath(file).c_str(), device->workFolder,
                                                    device->ipText.c_str(), device->serial);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::GetSystemParams(PIDBLK* blocks, int kind) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    if (!blocks) return TVN_ERR_PARAMETER_INVALID;
    return device->prmManager->GetSystemParams(blocks, kind);
} catch (...) {
    return unexpectedFailure();
}

// The blocks are checked before the kernel sees them, and saved only once it took them, so
// the servo loop and the file do not part over a bad value or a refusal.
int CDevController::SetSystemParams(PIDBLK* blocks, int kind) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    if (!blocks) return TVN_ERR_PARAMETER_INVALID;
    // Kinds count from 1, so 0 is refused. This also keeps an unknown kind from skipping the servo
    // loop and going straight to the file.
    if (kind < 1 || kind > CPrmManager::kMaxPidKind || !finiteBlocks(blocks)) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    wchar_t name[kTypeNameCapacity] = {};
    TRACKER_TYPE type = TRACKER_NONE;
    // Looked up before the kernel is changed, because the save below needs the tracker type. The
    // name is not used afterwards.
    device->getTrackerType(name, kTypeNameCapacity, type);
    // Kind 3 goes to the kernel first, and a refusal returns here with the file untouched. Kind 6
    // has no loop, so the kernel is not asked and the blocks are just saved. If the save itself
    // fails, its code is returned while the loop already runs with the new values.
    if (selectsServoLoop(kind) && !device->tracker->SetServoLoopParams(kind, blocks, kServoBlocksPerKind))
        return TVN_ERR_TIMED_OUT;
    return device->prmManager->SetSystemParams(blocks, kind, win32::ToPath(device->workFolder), type);
} catch (...) {
    return unexpectedFailure();
}

int CDevController::collectAll(bool* on, uint32_t* interval) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    // Both arrays must hold four entries, in the order tracker model, sampler, task manager,
    // kernel raw data. The checks stand before the first switch, so a missing part changes none of
    // the logs.
    if (!on || !interval) return TVN_ERR_PARAMETER_INVALID;
    CTracker* model = device->sampler->getTrackerModel();
    if (!model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    // The indexes below are written out by hand; changing kLogTargets without adding or removing a
    // line here fails to compile.
    static_assert(kLogTargets == 4);
    model->setDataFile(on[0], interval[0], true);
    device->sampler->setRTDataLog(on[1], interval[1]);
    device->taskManager->collectTaskManagerData(on[2], interval[2]);
    device->tracker->startDataLog(on[3], interval[3]);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::collectADMModuleData(bool on, uint32_t interval, bool flag) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    CTracker* model = device->sampler->getTrackerModel();
    if (!model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    // The same log as the first entry of collectAll, which fixes the last argument at true, while
    // here the caller chooses it.
    model->setDataFile(on, interval, flag);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::collectTaskManagerData(bool on, uint32_t interval) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    device->taskManager->collectTaskManagerData(on, interval);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::collectTckRawData(bool on, uint32_t interval) try {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    device->tracker->startDataLog(on, interval);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CDevController::collectADMRawData(bool) try {
    // The argument is ignored and no log is switched; the answer only tells whether the LP guard
    // holds.
    return guarded(LP) ? TVN_OK : TVN_ERR_NOT_INITIALIZED;
} catch (...) {
    return unexpectedFailure();
}

// The count is the caller's; no file is consulted for it.
int CDevController::setKalmanFilterDiscardNumber(unsigned int count) try {
    if (!guarded(T)) return TVN_ERR_NOT_INITIALIZED;
    // The task manager takes an int. Without this bound a count of 3000000000 would arrive as
    // -1294967296.
    if (count > static_cast<unsigned>(INT_MAX)) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    return device->taskManager->setKalmanFilterDiscardNumber(static_cast<int>(count));
} catch (...) {
    return unexpectedFailure();
}

}  // namespace TVNSVII
