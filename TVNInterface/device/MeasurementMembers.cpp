// The facade's measurement members: they prepare the tracker, end whatever measurement runs
// and call the data collection's starters on the caller's thread (no task is posted).
#include <filesystem>
#include <string>

#include "PrmFileReader/FTPManager.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TVNTracker/PrmManager.h"
#include "device/ErrorMessages.h"
#include "device/Logger.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskCodes.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

// Inclusive limit: 5000 passes and 5001 is refused.
constexpr int32_t kRateFilterMaxInterval = 5000;
// Zero-based index into the calibration factors, used for position 0 on devices other than the SV
// type.
constexpr int32_t kBirdBathFactor = 14;
constexpr uint32_t kSvDeviceType = 1;

// A macro rather than a function, so that the line number and function name in the record are
// those of the member that uses it.
#define TVN_ENTERED() TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.")

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared steps

void CTVNSVIIDevice::abortMeasureTask() {
    TVN_ENTERED();
    // Neither manager is checked here: callers must have made sure that taskManager and
    // dataCollection exist.
    CTaskManager& tasks = *taskManager;
    tasks.disableButtonTrigger();
    tasks.clearTriggeredMeasure();
    if (tasks.isAccMeasureActive()) tasks.clearAccMeasureFlag();
    if (tasks.isKVScanActive()) tasks.stopKVScan();
    if (tasks.isQLScanActive()) tasks.stopQLScan();
    // The reset is only for a running collection, but the stop below is made in any case. Its
    // result is dropped, so a starter goes on even when the stop reports an error.
    if (dataCollection->isRunning()) dataCollection->resetCollection();
    dataCollection->stopDataCollection();
}

int CTVNSVIIDevice::askToStopBackground(bool ask) {
    // Without ask the caller gets TVN_OK at once, and its later abortMeasureTask ends the
    // background work with no question.
    if (!ask) return TVN_OK;
    CTaskManager& tasks = *taskManager;
    // Only the accessory measurement and the two scans are worth a question; an ordinary running
    // collection is replaced without one.
    if (!tasks.isAccMeasureActive() && !tasks.isKVScanActive() && !tasks.isQLScanActive()) return TVN_OK;
    // The box holds up the calling thread until it is answered. Nothing is stopped here, Yes
    // merely lets the caller go on.
    const int answer = win32::MessageBoxW(nullptr, StringTableText(TVN_ASK_STOP_MEASUREMENT), L"TVN Error Message",
                                          win32::MB_YESNO);
    // Anything but Yes counts as a refusal, including a box that could not be shown.
    return answer == win32::IDYES ? TVN_OK : TVN_ERR_OTHER_MEASUREMENT_ONGOING;
}

int CTVNSVIIDevice::nestReadingCode() {
    // TVN_OK is zero, which is what lets callers write the check as an if that returns any
    // non-zero code.
    return taskManager->getCurrentTask() == TASK_NEST_READ ? TVN_ERR_OTHER_MEASUREMENT_ONGOING : TVN_OK;
}

// ---------------------------------------------------------------------------------------------
// Starters

int CTVNSVIIDevice::startDynaDisMeasure(float step, bool ask) try {
    TVN_ENTERED();
    // This check must stay first, since nestReadingCode, askToStopBackground and abortMeasureTask
    // use the managers without looking.
    if (!dataCollection || !taskManager) return TVN_ERR_NOT_INITIALIZED;
    if (const int code = nestReadingCode()) return code;
    if (const int code = askToStopBackground(ask)) return code;
    // Readiness and homing are checked after the question but before anything is changed. When one
    // of them fails, the running measurement goes on even though the user answered Yes.
    if (const int code = readinessCode(Readiness::TrendAndFlag)) return code;
    if (const int code = homedCode()) return code;
    switchOptics(OPTICAL_SWITCH_MEASURE);
    // Placed after the last check and directly before the start, so a refused call never ends the
    // measurement in progress.
    abortMeasureTask();
    return dataCollection->startDynaDisMeasure(step);
} catch (...) {
    return unexpectedFailure();
}

// Keeps the same order of steps as startDynaDisMeasure: the checks that can refuse come first,
// then the optics, the abort and the start.
int CTVNSVIIDevice::startDynaTempMeasure(int value, bool ask) try {
    TVN_ENTERED();
    if (!dataCollection || !taskManager) return TVN_ERR_NOT_INITIALIZED;
    if (const int code = nestReadingCode()) return code;
    if (const int code = askToStopBackground(ask)) return code;
    if (const int code = readinessCode(Readiness::TrendAndFlag)) return code;
    if (const int code = homedCode()) return code;
    switchOptics(OPTICAL_SWITCH_MEASURE);
    abortMeasureTask();
    return dataCollection->startDynaTempMeasure(value);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::startRateFilterMeasure(int value, bool ask) try {
    TVN_ENTERED();
    if (!dataCollection || !taskManager) return TVN_ERR_NOT_INITIALIZED;
    // Checked before the question, so the user is not asked to give up a measurement for a value
    // that would be refused anyway. There is no lower limit at this point; zero and negative
    // values are passed on.
    if (value > kRateFilterMaxInterval) return TVN_ERR_COLLECTION_PARAMETER_473;
    if (const int code = nestReadingCode()) return code;
    if (const int code = askToStopBackground(ask)) return code;
    if (const int code = readinessCode(Readiness::TrendAndFlag)) return code;
    if (const int code = homedCode()) return code;
    switchOptics(OPTICAL_SWITCH_MEASURE);
    abortMeasureTask();
    return dataCollection->startRateFilterMeasure(value);
} catch (...) {
    return unexpectedFailure();
}

// Unlike the distance, time and rate starters, this one does not touch the optical switch.
int CTVNSVIIDevice::startSigmaMeasure(uint32_t count, void*& event, int kind, bool ask) try {
    TVN_ENTERED();
    if (!dataCollection || !taskManager) return TVN_ERR_NOT_INITIALIZED;
    if (const int code = nestReadingCode()) return code;
    if (const int code = askToStopBackground(ask)) return code;
    if (const int code = readinessCode(Readiness::TrendAndFlag)) return code;
    if (const int code = homedCode()) return code;
    // Refused arguments leave the running measurement alone.
    if (count < 1 || count > 10000) return TVN_ERR_COLLECTION_PARAMETER_473;
    // Kinds 1 to 5 are accepted. A wrong count is reported first when both arguments are out of
    // range.
    if (kind < 1 || kind > 5) return TVN_ERR_NEST_READING_40;
    abortMeasureTask();
    return dataCollection->startSigmaMeasure(count, event, kind);
} catch (...) {
    return unexpectedFailure();
}

// Has no ask parameter, so background work that is running is ended without a question.
int CTVNSVIIDevice::startPNTDynamicMeasurement() try {
    TVN_ENTERED();
    if (!dataCollection || !taskManager) return TVN_ERR_NOT_INITIALIZED;
    if (const int code = homedCode()) return code;
    // Tested before the optics and the abort, so without an active PNT the current measurement is
    // left as it is.
    if (!pntActive) return TVN_ERR_PNT_NOT_DETECTED;
    switchOptics(OPTICAL_SWITCH_MEASURE);
    abortMeasureTask();
    return dataCollection->startPntDynamicMeasurement();
} catch (...) {
    return unexpectedFailure();
}

// Hands the capture to the data collection without calling abortMeasureTask, so background tasks
// are not ended from here. The readiness level is TrendOnly, where the starters above ask for
// TrendAndFlag.
int CTVNSVIIDevice::TrackerCapturingOperation(TCK_CAPTUREMODE mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask,
                                              float a, float b, uint32_t c, uint32_t d, int32_t e, void*& event) try {
    TVN_ENTERED();
    if (!linked() || !prmManager || !dataCollection) return TVN_ERR_NOT_INITIALIZED;
    if (const int code = readinessCode(Readiness::TrendOnly)) return code;
    if (const int code = homedCode()) return code;
    // Only these six modes move the optics to the measuring position; for the others the switch
    // stays where it is.
    switch (mode) {
    case TCK_MEASURE_DYNAMIC_TIME: case TCK_CAPTURE_DISTANCE: case TCK_MEASURE_DYNAMIC_DISTANCE:
    case TCK_CAPTURE_TIME_INTERVAL: case TCK_CAPTURE_RATE_FILTERED: case TCK_MEASURE_RATE_FILTER:
        switchOptics(OPTICAL_SWITCH_MEASURE);
        break;
    default: break;
    }
    return dataCollection->startCapture(mode, buffer, mask, a, b, c, d, e, event);
} catch (...) {
    return unexpectedFailure();
}

// Acts on the collection that is already set up. It must not go through abortMeasureTask like the
// starters, because that would reset a running collection before the trigger reached it.
int CTVNSVIIDevice::TrackerCommandTrigger() try {
    TVN_ENTERED();
    if (!dataCollection) return TVN_ERR_NOT_INITIALIZED;
    if (const int code = readinessCode(Readiness::TrendAndFlag)) return code;
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    if (const int code = homedCode()) return code;
    return dataCollection->triggerCollection();
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::stopMeasure() try {
    TVN_ENTERED();
    if (!dataCollection || !taskManager) return TVN_ERR_NOT_INITIALIZED;
    // A running nest reading is refused before anything changes.
    if (const int code = nestReadingCode()) return code;
    // The counterpart of the starters' OPTICAL_SWITCH_MEASURE.
    switchOptics(OPTICAL_SWITCH_STARTUP);
    sampler->setThermalComp(false);
    // Reset and stop come in the same order as in abortMeasureTask, but here the reset is
    // unconditional and the result of the stop is the caller's answer.
    dataCollection->resetCollection();
    return dataCollection->stopDataCollection();
} catch (...) {
    return unexpectedFailure();
}

// ---------------------------------------------------------------------------------------------
// Read-outs

bool CTVNSVIIDevice::getMeasurement(D_VECTOR4& point) try {
    TVN_ENTERED();
    // False stands for a missing data collection as well as for a pop that delivered nothing; the
    // caller cannot tell them apart.
    return dataCollection && dataCollection->popMeasurement(point);
} catch (...) {
    // The error code has no way out through a bool, so it is dropped and the caller sees false.
    unexpectedFailure();
    return false;
}

// Draws on the same records as getMeasurement: a record popped through one is not there for the
// other.
bool CTVNSVIIDevice::getRateFilterMeasurement(D_VECTOR4& point) { return getMeasurement(point); }

bool CTVNSVIIDevice::getMeasurement(D_VECTOR3& point) try {
    TVN_ENTERED();
    // Popped into a local first, so point keeps its old value when false is returned. The fourth
    // component is lost with the record; a caller who needs it must use the D_VECTOR4 form.
    D_VECTOR4 record;
    if (!dataCollection || !dataCollection->popMeasurement(record)) return false;
    point = {record.v[0], record.v[1], record.v[2]};
    return true;
} catch (...) {
    unexpectedFailure();
    return false;
}

int CTVNSVIIDevice::getSigmaMeasurement(D_VECTOR3& position, bool& done, bool& valid, double& mean, double& max,
                                        double& rms) try {
    TVN_ENTERED();
    if (!dataCollection) return TVN_ERR_NOT_INITIALIZED;
    return dataCollection->getSigmaMeasurement(position, done, valid, mean, max, rms);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getSigmaMeasurement(D_VECTOR3& position, bool& done, bool& valid, double& mean, double& max,
                                        double& rms, D_VECTOR3& angles, bool& accessoryValid) try {
    TVN_ENTERED();
    if (!dataCollection) return TVN_ERR_NOT_INITIALIZED;
    return dataCollection->getSigmaMeasurementFull(position, done, valid, mean, max, rms, angles, accessoryValid);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getPNTDynamicMeasurement(D_VECTOR8& record) try {
    TVN_ENTERED();
    if (!dataCollection) return TVN_ERR_NOT_INITIALIZED;
    // This code is the answer for a pop that delivered no record, whatever its name suggests.
    return dataCollection->popPntDynamicMeasurement(record) ? TVN_OK : TVN_ERR_PLACE_SMR_AT_SCANNER_CALIBRATION;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::TrackerFIFOinformation(FIFO_INFO& info) try {
    TVN_ENTERED();
    if (!dataCollection) return TVN_ERR_NOT_INITIALIZED;
    return dataCollection->getFIFOInformation(info);
} catch (...) {
    return unexpectedFailure();
}

// ---------------------------------------------------------------------------------------------
// Bird-bath calibration

int CTVNSVIIDevice::updateBirdBathCalib(float value, int position) try {
    // uploadBirdBath uses the file, task and FTP managers unchecked, so they are tested here
    // before the first change.
    if (!sampler || !taskManager || !tracker || !prmManager || !ftpManager) return TVN_ERR_NOT_INITIALIZED;
    if (!prmManager->getBirdbathCalibUpdateFlag()) return TVN_ERR_FUNCTION_REMOVED;
    // The meaning of value depends on the branch: for a non-zero position it is passed on as
    // given, for position 0 it is a correction to what is stored.
    if (position != 0) {
        if (const int code = prmManager->updateBirdBathCalib(value, position)) return code;
    } else if (deviceType == kSvDeviceType) {
        float offset = 0.0f;
        if (const int code = prmManager->getSVBirdbathOffset(offset)) return code;
        // The correction is subtracted: a stored offset of 0.5 and a value of 0.2 give 0.3.
        if (const int code = prmManager->setSVBirdbathOffset(offset - value)) return code;
    } else {
        float factors[CPrmManager::kCalibrationFactorCount] = {};
        // Passed in as the room in the array and read afterwards as the number of factors
        // delivered.
        int count = CPrmManager::kCalibrationFactorCount;
        if (const int code = prmManager->getCalibrationFactors(factors, count)) return code;
        // Factor 14 is there only when at least 15 came back.
        if (count <= kBirdBathFactor) return TVN_ERR_BIRDBATH_UNAVAILABLE;
        // Here the correction is added: a factor of 0.5 and a value of 0.2 give 0.7.
        if (const int code = prmManager->updateBirdBathCalib(factors[kBirdBathFactor] + value, 0)) return code;
    }
    // Reached only when the parameter update succeeded.
    return uploadBirdBath(position);
} catch (...) {
    return unexpectedFailure();
}

// The temperature value is passed on unchanged for every position, with no case for position 0 or
// the device type.
int CTVNSVIIDevice::updateBirdBathCalibTemp(float value, int position) try {
    if (!sampler || !taskManager || !tracker || !prmManager || !ftpManager) return TVN_ERR_NOT_INITIALIZED;
    if (!prmManager->getBirdbathCalibUpdateFlag()) return TVN_ERR_FUNCTION_REMOVED;
    if (const int code = prmManager->updateBirdBathCalibTemp(value, position)) return code;
    return uploadBirdBath(position);
} catch (...) {
    return unexpectedFailure();
}

// Expects the managers to be checked and the parameters already updated. The first failing step
// ends it and earlier ones are not undone, so an error code can come back after the file has been
// uploaded.
int CTVNSVIIDevice::uploadBirdBath(int position) {
    // The file is named after the serial number: 1234 gives 1234.prm in prmFolder.
    const std::filesystem::path file = std::filesystem::path(prmFolder) / (std::to_wstring(serial) + L".prm");
    if (const int code = ftpManager->uploadTrackerPrmFile(file.wstring().c_str(), workFolder, ipText.c_str(), serial))
        return code;
    POLAR_REF home;
    // Read after the update, so the task manager gets the home position that goes with the new
    // calibration.
    if (const int code = prmManager->getHomePosition(home, position)) return code;
    if (const int code = taskManager->setHomePosition(home.azimuth, home.elevation, home.distance, position))
        return code;
    // The task manager and the tracker model go on with what the file now holds.
    std::filesystem::path name;
    if (const int code = prmManager->getFileName(name)) return code;
    if (const int code = prmManager->OpenFile(name)) return code;
    if (trackerFamily == 0) {
        float distances[3] = {};
        // Goes in as the size of the array; setResetDistance then gets the count that
        // getResetDistance left in it.
        int count = 3;
        if (const int code = prmManager->getResetDistance(distances, count)) return code;
        if (const int code = taskManager->setResetDistance(distances, count)) return code;
    }
    return TVN_OK;
}

}  // namespace TVNSVII
