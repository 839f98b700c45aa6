// The facade's motion, mode and search commands: thin checks on the latest real-time record and
// the homing state, then a task posted to the task manager, whose procedure reports the outcome
// to the Connect callback.
#include <mutex>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "device/Logger.h"
#include "device/SearchValues.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskCodes.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskParameters.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"
#include "win32/sync.h"

namespace TVNSVII {

namespace {

constexpr uint32_t kOpticalSwitchMs = 1000;
constexpr int kOpticalSwitchTries = 3;
constexpr int kScanStopTries = 3;
constexpr uint32_t kScanStopPauseMs = 10;
constexpr uint8_t kProbeScanIdle = 1;  // picStatus while the probe does not scan
constexpr int kHomePositionCount = 3;



// Tracker kernel calls return nonzero for success, the reverse of the TVN codes, where zero
// (TVN_OK) is success. Passing kernel results through here keeps the two conventions apart.
bool Accepted(int result) { return result != 0; }

}  // namespace

// --- shared steps

int CTVNSVIIDevice::readinessCode(const REALTIME_INFO& record, Readiness test) const {
    // Only the SV model publishes the optical-reference trend; the V7 model leaves it 0, and
    // testing it there would refuse every such command for ever.
    const bool trendMissing = trackerFamily == TRACKER_FAMILY_SV && record.opticalReferenceTrend[0] == 0.0f &&
                              record.opticalReferenceTrend[1] == 0.0f;
    // TrendOnly ignores notReady. On an SV tracker a trend of {0, 0.3} passes, because both values
    // must be zero to count as missing.
    const bool flagged = test == Readiness::TrendAndFlag && record.notReady != 0;
    return trendMissing || flagged ? TVN_ERR_NOT_READY : TVN_OK;
}

// Fetches its own record for callers that need nothing else from it. Home uses the other overload
// because it also looks at the scan state in the same record.
int CTVNSVIIDevice::readinessCode(Readiness test) {
    // A record that could not be read stays zero and fails the test.
    REALTIME_INFO record{};
    getRTData(record);
    return readinessCode(record, test);
}

// Passes when the tracker is homed or when the homing override is set. Callers return any nonzero
// code at once, so this test and readinessCode rely on TVN_OK being zero.
int CTVNSVIIDevice::homedCode() {
    return taskManager->isHomed() || taskManager->getHomingOverride() ? TVN_OK : TVN_ERR_NOT_HOMED;
}

// Stops at the first accepted call. After three refusals it only logs, so callers carry on and
// cannot learn from it that the optics stayed as they were.
void CTVNSVIIDevice::switchOptics(int32_t mode) {
    for (int attempt = 0; attempt < kOpticalSwitchTries; ++attempt)
        if (Accepted(tracker->OpticalSwitchMode(mode, kOpticalSwitchMs))) return;
    TVN_LOG(GetDeviceLogger(), LOG_ERR, L"The optical switch refused mode %d.", mode);
}

// Returns what SetTask says about the posting itself. TVN_OK here does not mean that the task has
// finished or succeeded.
int CTVNSVIIDevice::post(int32_t code, const void* record) {
    return taskManager->SetTask(code, record, nullptr, nullptr);
}

// --- posts without tests

int CTVNSVIIDevice::ADMAutoSet(bool on) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    // Calls the task manager directly instead of going through post(), so no task code is
    // involved.
    return on ? taskManager->enableADMAutoset() : taskManager->disableADMAutoset();
} catch (...) {
    // The function try block also covers the logging and the task manager call, so an exception
    // becomes a return code instead of reaching the application.
    return unexpectedFailure();
}

// Defines a member without parameters that tests only for a task manager and posts its code with
// no record. Readiness and homing are not tested here, so a command that needs those tests must be
// written out like BKSightChecking.
#define TVN_PLAIN_POST(member, code)                                   \
    int CTVNSVIIDevice::member() try {                                 \
        TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");              \
        if (!taskManager) return TVN_ERR_NOT_INITIALIZED;              \
        return post(code, nullptr);                                    \
    } catch (...) {                                                    \
        return unexpectedFailure();                                    \
    }
TVN_PLAIN_POST(ADMReset, TASK_ADM_RESET)
TVN_PLAIN_POST(AccSearch, TASK_ACC_SEARCH)
TVN_PLAIN_POST(IndexSearch, TASK_INDEX_SEARCH)
TVN_PLAIN_POST(PowerEnable, TASK_POWER_ON)
TVN_PLAIN_POST(PowerDisable, TASK_POWER_OFF)
TVN_PLAIN_POST(SwitchToIdle, TASK_SWITCH_TO_IDLE)
TVN_PLAIN_POST(SwitchToPosition, TASK_SWITCH_TO_POSITION)
TVN_PLAIN_POST(SwitchToTrack, TASK_SWITCH_TO_TRACK)
#undef TVN_PLAIN_POST

int CTVNSVIIDevice::JogBy(TARGET_JOG& step) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    return post(TASK_JOG_BY, &step);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::JogTo(TARGET_EXTENDED& target) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    // Written into the caller's own structure, so the caller finds calibratedMove set to 1 after
    // the call, whatever it held before. PntJogTo leaves the field as given.
    target.calibratedMove = 1;
    return post(TASK_JOG_TO, &target);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::PntJogBy(TARGET_JOG& step) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    // The sensor variants need an active PNT and are refused before anything is posted; JogBy and
    // JogTo have no such test.
    if (!pntActive) return TVN_ERR_PNT_NOT_DETECTED;
    return post(TASK_PNT_JOG_BY, &step);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::PntJogTo(TARGET_EXTENDED& target) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    if (!pntActive) return TVN_ERR_PNT_NOT_DETECTED;
    return post(TASK_PNT_JOG_TO, &target);
} catch (...) {
    return unexpectedFailure();
}

// --- posts after the readiness and homed tests

int CTVNSVIIDevice::BKSightChecking() try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    // Readiness comes first, so a tracker that is neither ready nor homed reports
    // TVN_ERR_NOT_READY. The homing code appears only once this test passes.
    if (const int code = readinessCode(Readiness::TrendAndFlag)) return code;
    if (const int code = homedCode()) return code;
    return post(TASK_BKSIGHT_CHECKING, nullptr);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::BKSightOperation() try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    // TrendOnly lets this command through while notReady is set, where BKSightChecking would be
    // refused.
    if (const int code = readinessCode(Readiness::TrendOnly)) return code;
    if (const int code = homedCode()) return code;
    return post(TASK_BKSIGHT_OPERATION, nullptr);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::PointTo(STARGET_Cartesian& target) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    if (const int code = readinessCode(Readiness::TrendAndFlag)) return code;
    if (const int code = homedCode()) return code;
    return post(TASK_POINT_TO, &target);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::PointTo(TARGET_CARTESIAN& target) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    if (!pntActive) return TVN_ERR_PNT_NOT_DETECTED;
    if (const int code = readinessCode(Readiness::TrendAndFlag)) return code;
    if (const int code = homedCode()) return code;
    // Shares TASK_PNT_JOG_TO with PntJogTo but passes a different record type, and the flag tells
    // the two apart. It must be set before the post, because the task may start before post()
    // returns.
    taskManager->setCartesianTargetFlag(true);
    const int result = post(TASK_PNT_JOG_TO, &target);
    // A refused post must not leave the flag for the next sensor jog-to to misread.
    if (result != TVN_OK) taskManager->setCartesianTargetFlag(false);
    return result;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::RemoteHome(const RESET_CARTESIAN& target) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    // There is no homed test here, so this command also works on a tracker that has not been homed
    // yet.
    if (const int code = readinessCode(Readiness::TrendAndFlag)) return code;
    return post(TASK_RESET_POINT_HOME, &target);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::VirtualLevel(bool apply) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    if (const int code = readinessCode(Readiness::TrendAndFlag)) return code;
    // The task's record is a single byte holding 1 or 0, not a bool.
    const uint8_t flag = apply ? 1 : 0;
    return post(TASK_VIRTUAL_LEVEL, &flag);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::TargetSearch(float first, float second, float third) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    if (const int code = homedCode()) return code;
    // Zero and negative values are refused before the request is built. With third = 5 the search
    // is refused, with 60 it goes on.
    if (first <= 0.0f || second <= 0.0f || !SearchTimeAccepted(third)) return TVN_ERR_COLLECTION_PARAMETER_473;
    SearchRequest request;
    // A first value of 1500 is taken as millimetres and becomes 1.5, while 150 is kept as 150
    // metres.
    request.distance = SearchDistanceMetres(first);
    request.maxDistance = second;
    request.timeLimit = third;
    request.fourth = 0.0f;
    return post(TASK_TARGET_SEARCH, &request);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::Home(int position) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    // The ADM coefficient table holds the three home positions only.
    if (position < 0 || position >= kHomePositionCount) return TVN_ERR_PARAMETER_OUT_OF_RANGE;

    // One record serves both the scan test and the readiness test below, so readiness is judged on
    // the state read before any scan was stopped.
    REALTIME_INFO record{};
    getRTData(record);
    // A scanning probe is stopped before homing. If all three tries are refused, homing still goes
    // on to the readiness test.
    if (probeActive && record.picStatus != kProbeScanIdle) {
        for (int attempt = 0; attempt < kScanStopTries; ++attempt) {
            const bool stopped = Accepted(tracker->StopScan());
            // The pause comes before the result is looked at, so an accepted stop is also followed
            // by 10 ms. Three refusals cost 30 ms of pauses.
            win32::Sleep(kScanStopPauseMs);
            if (stopped) break;
        }
    }
    if (const int code = readinessCode(record, Readiness::TrendAndFlag)) return code;

    // From here on state changes. Keeping this below the range and readiness tests means that a
    // Home refused by them leaves homeMode, the sampler and the optics untouched.
    homeMode = position;
    bool calibrating = false;
    {
        // The switch is copied under the lock and the lock is released at once, so it is not held
        // during the sampler call and the optical switch tries.
        std::lock_guard<win32::CriticalSection> guard(*lock);
        calibrating = admCalibrationSwitch;
    }
    // During ADM calibration both linear terms are zero, so no earlier correction enters the
    // measurement. Otherwise position 2, for example, takes admLinearCoefs[2]; the range test
    // above keeps this index inside the table.
    sampler->setADMLinearParam(calibrating ? 0.0f : admLinearCoefs[position], calibrating ? 0.0f : admLinearParam);
    // The sampler parameters and the optics are set before the post, so they are in place when the
    // homing task starts.
    switchOptics(OPTICAL_SWITCH_HOMING);
    const int32_t index = position;
    return post(TASK_HOME, &index);
} catch (...) {
    return unexpectedFailure();
}

// --- abort, outcome and kernel switches

int CTVNSVIIDevice::AbortTask() try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // A closed link counts as success because there is nothing to abort. Testing it first means
    // that a device without a connection gets TVN_OK rather than the not-initialized code.
    if (!linkOpen) return TVN_OK;
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    // Home puts the optics into homing mode, so an abort requests the startup mode before the task
    // ends. This and the thermal compensation reset happen whether or not a task is running.
    switchOptics(OPTICAL_SWITCH_STARTUP);
    sampler->setThermalComp(false);
    return taskManager->AbortTask();
} catch (...) {
    return unexpectedFailure();
}

bool CTVNSVIIDevice::IsTaskSuccessful(int& result, bool& aborted) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // Without a task manager, result and aborted are left as the caller passed them, so they
    // should be read only when true is returned.
    if (!taskManager) return false;
    return taskManager->IsTaskSuccessful(result, aborted);
} catch (...) {
    unexpectedFailure();
    return false;
}

int CTVNSVIIDevice::EnableCameraMode(bool on) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    const int32_t mode = on ? 1 : 0;
    if (const int code = taskManager->setCameraMode(mode)) return code;
    // Stored only after the task manager has accepted the mode, so a refusal keeps the previous
    // value.
    cameraMode = mode;
    // A refused switch to track mode is logged but does not undo the camera mode, and the call
    // still returns TVN_OK.
    if (!Accepted(tracker->SwitchToTrack()))
        TVN_LOG(GetDeviceLogger(), LOG_ERR, L"The kernel refused the switch to track mode.");
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::EnableOpticalReferencing() try {
    // The three optical referencing calls talk to the tracker directly and post no task, so they
    // need the tracker object rather than the task manager. Their TVN_OK also covers a refused
    // switch, which is visible only in the log.
    if (!tracker) return TVN_ERR_NOT_INITIALIZED;
    switchOptics(OPTICAL_SWITCH_STARTUP);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::DisableOpticalReferencing() try {
    if (!tracker) return TVN_ERR_NOT_INITIALIZED;
    switchOptics(OPTICAL_SWITCH_MEASURE);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::ForceOpticalReferencing() try {
    if (!tracker) return TVN_ERR_NOT_INITIALIZED;
    switchOptics(OPTICAL_SWITCH_FORCED);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::applyVirtualLevel(bool apply, bool second, double* angles) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    // Runs within the call and hands angles straight on, whereas VirtualLevel posts a task and
    // returns before its outcome is known.
    return taskManager->applyVirtualLevel(apply, second, angles);
} catch (...) {
    return unexpectedFailure();
}

}  // namespace TVNSVII
