// The controller's nest-reading and QVC members.
#include <cmath>

#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNTracker/PrmManager.h"
#include "TVNTracker/Tracker.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskCodes.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskParameters.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {
// This is 180 divided by pi, so 0.01 radian becomes about 0.573 degrees.
constexpr double kDegreesPerRadian = 57.29577951308;
// Valid modes are 0, 1 and 2; startQVC refuses anything else.
constexpr int kQvcModes = 3;
// updateQVC reads values[0] to values[6], so its caller must supply seven floats.
constexpr int kQvcValues = 7;

// Answers false at the first NaN or infinity. The caller guarantees that values holds at least n
// floats.
bool allFinite(const float* values, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}
}  // namespace

// Both ranges include their ends: count 10 to 1500, kind 1 to 5. They are tested before the
// question is asked, so a request that would be refused anyway never makes the user decide about
// the running measurement.
int CDevController::nestReading(int count, int kind, bool ask) {
    if (!guarded(T | D)) return TVN_ERR_NOT_INITIALIZED;
    if (count < 10 || count > 1500) return TVN_ERR_NEST_READING_42;
    if (kind < 1 || kind > 5) return TVN_ERR_NEST_READING_40;
    // With ask false, the request is posted without looking at whether a measurement is running.
    // With ask true, the message box blocks the calling thread until it is answered, and any
    // answer but Yes leaves the running measurement alone.
    if (ask && !device->dataCollection->isIdle()) {
        const int answer = win32::MessageBoxW(
            nullptr, L"Other measurement is on-going. This command will stop the current measurement. Continue?",
            L"TVN Error Message", win32::MB_YESNO);
        if (answer != win32::IDYES) return TVN_ERR_OTHER_MEASUREMENT_ONGOING;
    }
    const NestReadingRequest request{count, kind};
    return device->taskManager->SetTask(TASK_NEST_READ, &request, nullptr, nullptr);
}

int CDevController::getNestReading(D_VECTOR3& position, double& first, double& second, double& third,
                                   bool& fresh) {
    if (!guarded(T)) return TVN_ERR_NOT_INITIALIZED;
    return device->taskManager->getNestReading(position, first, second, third, fresh);
}

int CDevController::startQVC(int mode) {
    if (!guarded(L)) return TVN_ERR_NOT_INITIALIZED;
    // A mode the procedure does not know would wait for ever: refused when posted.
    if (mode < 0 || mode >= kQvcModes) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    const int32_t word = mode;
    return device->taskManager->SetTask(TASK_QVC, &word, nullptr, nullptr);
}

// TVN_OK means only that the call was passed on; the task manager's reaction to the pick is not
// reported here.
int CDevController::QVCPick() {
    if (!guarded(L)) return TVN_ERR_NOT_INITIALIZED;
    device->taskManager->QVCPick();
    return TVN_OK;
}

int CDevController::getQVCResult(float* results, float* repeatability) {
    if (!guarded(L)) return TVN_ERR_NOT_INITIALIZED;
    if (!results || !repeatability) return TVN_ERR_PARAMETER_INVALID;
    return device->taskManager->getQVCResult(results, repeatability);
}

int CDevController::getQVCStatus(int& step, bool& flag, bool& waiting) {
    if (!guarded(L)) return TVN_ERR_NOT_INITIALIZED;
    return device->taskManager->getQVCStatus(step, flag, waiting);
}

// A controller that is not ready is reported before a null pointer, so the caller sees the
// initialization error first when both apply.
int CDevController::getQVCTolerance(float* tolerance) const {
    if (!guarded(L) || !device->prmManager) return TVN_ERR_NOT_INITIALIZED;
    if (!tolerance) return TVN_ERR_PARAMETER_INVALID;
    return device->prmManager->getQVCTolerance(tolerance);
}

// Brings the parameter manager, the sampler, the task manager and the tracker model to the same
// correction. Every step returns the first non-zero code at once and nothing is rolled back, so
// after an error some of them may already hold new values. All inputs are therefore checked before
// the first change.
int CDevController::updateQVC(const float* values) {
    if (!guarded(L) || !device->prmManager) return TVN_ERR_NOT_INITIALIZED;
    if (!values) return TVN_ERR_PARAMETER_INVALID;
    // The new elevation angle offset (values[6]) is written to the parameter file as well:
    // it must be a number too.
    if (!allFinite(values, kQvcValues)) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    CPrmManager& prm = *device->prmManager;
    CDataSampler& sampler = *device->sampler;
    CTaskManager& tasks = *device->taskManager;

    F_VECTOR2 offsets;
    // The stored pair is read first because the setter takes both offsets: values[6] replaces the
    // first, and the second is handed back unchanged.
    if (int r = prm.getHomeAngleOffset(offsets, 0)) return r;
    if (int r = prm.setHomeAngleOffset(values[6], offsets.v[1], 0)) return r;
    // Read again after the change, so that the sampler and the task manager receive what the
    // parameter manager now holds rather than the raw input.
    if (int r = prm.getHomeAngleOffset(offsets, 0)) return r;
    if (int r = sampler.setHomeOffset(offsets)) return r;
    if (int r = tasks.setHomeAngleOffset(offsets.v)) return r;

    // The slopes come from the task manager. The tracker model gets them only when the
    // compensation is on, while the parameter manager is given the flag and slopes in either case.
    bool on = false;
    float slopes[2] = {0.0f, 0.0f};
    if (int r = tasks.getQVCCompSlopeValues(on, slopes[0], slopes[1])) return r;
    if (on) {
        CTracker* model = sampler.getTrackerModel();
        if (!model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
        if (int r = model->setQVCCompSlopeValues(slopes[0], slopes[1])) return r;
    }
    if (int r = sampler.updateQvc(values)) return r;
    if (on) {
        if (int r = tasks.setQVCCompSlopeValues(on, slopes[0], slopes[1])) return r;
    }
    if (int r = tasks.updateQVC(values)) return r;
    if (int r = prm.setQVCCompSlopeValues(on, slopes[0], slopes[1])) return r;
    // Only six values are passed here, because the seventh went in earlier through
    // setHomeAngleOffset.
    return prm.updateQvc(values, 6);
}

// Reads just two floats, which are increments to the stored factors and not new factors.
int CDevController::updateOnePointQVC(const float* values) {
    if (!guarded(L) || !device->prmManager) return TVN_ERR_NOT_INITIALIZED;
    if (!values) return TVN_ERR_PARAMETER_INVALID;
    if (!allFinite(values, 2)) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // Both corrections are added to factors 6 and 23: without all 24 factors there is nothing
    // to add to.
    float factors[CPrmManager::kCalibrationFactorCount];
    int count = CPrmManager::kCalibrationFactorCount;
    if (int r = device->prmManager->getCalibrationFactors(factors, count)) return r;
    // The stored factor is converted to degrees before the increment is added: a factor of 0.01
    // with values[0] of 0.002 gives about 0.573 + 0.002 = 0.575. The three calls below all receive
    // these sums, not the increments.
    const float updated[2] = {float(factors[6] * kDegreesPerRadian) + values[0],
                              float(factors[23] * kDegreesPerRadian) + values[1]};
    // The parameter manager comes last, so a failure in the sampler or the task manager leaves the
    // stored factors as they were.
    if (int r = device->sampler->updateOnePointQVC(updated)) return r;
    if (int r = device->taskManager->updateOnePointQVC(updated)) return r;
    return device->prmManager->updateOnePointQVC(updated);
}

}  // namespace TVNSVII
