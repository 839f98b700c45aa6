// Parameters taken from the tracker and probe parameter files, loaded by the connection's
// initialisation and later by the controller service and the dialogs. A refused argument
// stores nothing.
#include <algorithm>
#include <cmath>
#include <string>
#include <cstring>

#include "TVNSVII/TVNErrorCodes.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "win32/text.h"

namespace TVNSVII {

namespace {
constexpr double kRadiansPerDegree = 0.01745329251994;
constexpr int kCalibrationFactors = 24;
constexpr int32_t kDefaultMeasuringPoints = 25, kDefaultSampleLimit = 3000;

// The record chosen by the stylus length (mm) and the kind; 5 (the sixth) when the length is
// not a number.
int criteriaIndex(float length, int kind) {
    // NaN has to be caught first: every comparison with it is false, so it would otherwise end up
    // in record 2 or 4 as if it were a long stylus.
    if (std::isnan(length)) return 5;
    // Kinds other than 0 use records 0 to 2: 50 mm gives 0, 50.1 mm gives 1 and 300 mm gives 2.
    // Kind 0 uses records 3 and 4: 99.9 mm gives 3 and 100 mm gives 4. Negative lengths land in
    // the first record of their group.
    if (kind != 0) return length <= 50.0f ? 0 : length < 300.0f ? 1 : 2;
    return length < 100.0f ? 3 : 4;
}
}  // namespace

int CTaskManager::setADMCalibFlag(bool on) {
    Guard guard(mainLock_);
    admCalibFlag_ = on;
    return TVN_OK;
}

void CTaskManager::setADMCutoffIntensity(float cutoff) {
    Guard guard(mainLock_);
    admCutoff_ = cutoff;
}

int CTaskManager::setADMJogOffset(const float* two) {
    if (!two) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    // The byte count comes from the member array, so the caller's array must be at least that
    // large. The same holds for the other setters here that copy with sizeof of the member.
    std::memcpy(admJogOffset_, two, sizeof admJogOffset_);
    return TVN_OK;
}

int CTaskManager::setAccADMOffset(float offset) {
    Guard guard(mainLock_);
    accAdmOffset_ = offset;
    return TVN_OK;
}

int CTaskManager::setADMTargetOffset(float offset) {
    Guard guard(mainLock_);
    admTargetOffset_ = offset;
    return TVN_OK;
}

int CTaskManager::setADMUserParam(const float* four) {
    if (!four) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    std::memcpy(admUserParam_, four, sizeof admUserParam_);
    return TVN_OK;
}

int CTaskManager::setBirdBathCalibParam(const float* six) {
    if (!six) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    // The input is interleaved as reference, coefficient, reference, coefficient. For i = 1 the
    // pair is six[2] and six[3].
    for (int i = 0; i < kHomePositions; ++i) {
        birdBathReference_[i] = six[2 * i];
        birdBathCoefficient_[i] = six[2 * i + 1];
    }
    return TVN_OK;
}

int CTaskManager::setCalibrationFactors(const float* factors, int count) {
    // The count must match exactly; a shorter or longer table is refused whole rather than copied
    // in part. A later call replaces the slots that updateQVC and updateOnePointQVC have written.
    if (!factors || count != kCalibrationFactors) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    std::memcpy(calibrationFactors_, factors, sizeof calibrationFactors_);
    return TVN_OK;
}

void CTaskManager::setShakingTolerance(float tolerance) {
    Guard guard(mainLock_);
    shakingTolerance_ = tolerance;
}

void CTaskManager::setErrorTolerance(float tolerance) {
    Guard guard(mainLock_);
    errorTolerance_ = tolerance;
}

// Stores the limits in the record for this stylus and also makes them the tolerances in force, so
// values given earlier to setShakingTolerance and setErrorTolerance are replaced.
void CTaskManager::setCalibCriteria(float shaking, float error, float length, int kind, bool override) {
    Guard guard(mainLock_);
    CalibCriteria& c = calibCriteria_[criteriaIndex(length, kind)];
    c.shaking = shaking;
    c.error = error;
    // The record keeps the switch as a number. selectCalibCriteria compares it with exactly 1.0,
    // so a value other than 1.0 reads back as false.
    c.override = override ? 1.0 : 0.0;
    shakingTolerance_ = shaking;
    errorTolerance_ = error;
}

// Not a plain read: besides filling the three references it puts the chosen record's limits into
// force as the current tolerances. The record itself is left unchanged.
void CTaskManager::selectCalibCriteria(float& shaking, float& error, float length, int kind, bool& override) {
    Guard guard(mainLock_);
    const CalibCriteria& c = calibCriteria_[criteriaIndex(length, kind)];
    shaking = float(c.shaking);
    error = float(c.error);
    override = c.override == 1.0;
    shakingTolerance_ = shaking;
    errorTolerance_ = error;
}

int CTaskManager::setHomeAngleOffset(const float* two) {
    if (!two) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    homeAngleOffset_[0] = two[0];
    homeAngleOffset_[1] = two[1];
    return TVN_OK;
}

// Positions are {azimuth, elevation, distance} triples; at most three are kept.
int CTaskManager::setHomePositions(const float* xyz, int count) {
    if (!xyz || count < 1) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    // Fewer than three triples update only the leading slots: with a count of 2, the third
    // position keeps its earlier values. Triples beyond the third are ignored without an error.
    for (int i = 0; i < count && i < kHomePositions; ++i) {
        homeAzimuth_[i] = xyz[3 * i];
        homeElevation_[i] = xyz[3 * i + 1];
        homeDistance_[i] = xyz[3 * i + 2];
    }
    return TVN_OK;
}

int CTaskManager::setHomePosition(float azimuth, float elevation, float distance, int index) {
    // The index is checked before the lock and before any write, because it addresses three
    // parallel arrays that describe the same position.
    if (index < 0 || index >= kHomePositions) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    homeAzimuth_[index] = azimuth;
    homeElevation_[index] = elevation;
    homeDistance_[index] = distance;
    return TVN_OK;
}

int CTaskManager::setResetDistance(const float* three, int count) {
    if (!three || count != kHomePositions) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    std::memcpy(resetDistances_, three, sizeof resetDistances_);
    return TVN_OK;
}

// The sample limit follows the points: a smaller count restores the default rather than keep
// a limit made for a larger one.
int CTaskManager::setKVMeasPoints(int points) {
    if (points <= 0) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    measuringPoints_ = points;
    // Multiplying before dividing keeps the proportion in integer arithmetic: 26 points give 26 *
    // 3000 / 25 = 3120, while 26 / 25 first would give 1 and lose the increase. 50 points give
    // 6000; 25 or fewer give 3000.
    sampleLimit_ = points > kDefaultMeasuringPoints ? points * kDefaultSampleLimit / kDefaultMeasuringPoints
                                                    : kDefaultSampleLimit;
    return TVN_OK;
}

int CTaskManager::setProbeMathObject(CTvnKV* probe) {
    if (!probe) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    // Only the pointer is kept, so the object must outlive its use here. Its owner should call
    // clearProbeMathObject before destroying it; that call resets the pointer and does not delete
    // the object. Null is refused here, which leaves clearing to that separate method.
    probeMaths_ = probe;
    return TVN_OK;
}

void CTaskManager::clearProbeMathObject() {
    Guard guard(mainLock_);
    probeMaths_ = nullptr;
}

int CTaskManager::setPosCriteria(const float* two) {
    if (!two) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    positionCriteria_[0] = two[0];
    positionCriteria_[1] = two[1];
    return TVN_OK;
}

int CTaskManager::setJogOffset(float offset) {
    Guard guard(mainLock_);
    jogOffset_ = offset;
    return TVN_OK;
}

int CTaskManager::setTrackerSLimits(const float* four) {
    if (!four) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    std::memcpy(trackerLimits_, four, sizeof trackerLimits_);
    return TVN_OK;
}

int CTaskManager::setPntSLimits(const float* four) {
    if (!four) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    std::memcpy(pntLimits_, four, sizeof pntLimits_);
    return TVN_OK;
}

void CTaskManager::setT2V(float value) {
    Guard guard(mainLock_);
    t2v_ = value;
}

void CTaskManager::setTrackThreshold(float value) {
    Guard guard(mainLock_);
    trackThreshold_ = value;
}

void CTaskManager::setSkipABCalibration(bool on) {
    Guard guard(mainLock_);
    skipABCalibration_ = on;
}

void CTaskManager::setPntEncoderOffset(float first, float second) {
    Guard guard(mainLock_);
    pntEncoderOffset_[0] = first;
    pntEncoderOffset_[1] = second;
}

int CTaskManager::updateOnePointQVC(const float* two) {
    if (!two) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    // The inputs are in degrees and the factors are stored in radians, so 2 degrees becomes about
    // 0.0349. These are the same two slots that updateQVC fills from six[3] and six[4]; the other
    // 22 factors stay as they are.
    calibrationFactors_[5] = float(two[0] * kRadiansPerDegree);
    calibrationFactors_[22] = float(two[1] * kRadiansPerDegree);
    return TVN_OK;
}

// Factors counted from 1 as the parameter file numbers them.
int CTaskManager::updateQVC(const float* six) {
    if (!six) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // All six values are checked before the first one is stored, so a single NaN or infinity
    // leaves the whole set untouched instead of half updated.
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(six[i])) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    // The input order differs from the slot order: the last value goes to slot 1. six[0], six[3]
    // and six[4] are angles in degrees and are converted, while six[1], six[2] and six[5] are
    // stored as given.
    calibrationFactors_[1] = six[5];
    calibrationFactors_[2] = float(six[0] * kRadiansPerDegree);
    calibrationFactors_[3] = six[1];
    calibrationFactors_[4] = six[2];
    calibrationFactors_[5] = float(six[3] * kRadiansPerDegree);
    calibrationFactors_[22] = float(six[4] * kRadiansPerDegree);
    return TVN_OK;
}

int CTaskManager::setQVCCompSlopeValues(bool on, float first, float second) {
    Guard guard(mainLock_);
    // The slopes are stored even when the compensation is switched off, so both must be passed on
    // each call or the earlier ones are lost.
    qvcCompensation_ = on;
    qvcSlopes_[0] = first;
    qvcSlopes_[1] = second;
    return TVN_OK;
}

int CTaskManager::setButtonTriggerSubMode(int subMode) {
    Guard guard(mainLock_);
    buttonTriggerSubMode_ = subMode;
    // Triggers still pending under the previous sub mode are dropped together with the change.
    // Unlike clearTriggeredMeasure, this does not request that the collected samples be cleared.
    triggeredMeasure_[0] = triggeredMeasure_[1] = false;
    return TVN_OK;
}

void CTaskManager::setScanTriggered(bool on) {
    Guard guard(mainLock_);
    scanTriggered_ = on;
}

void CTaskManager::setModelRangeFlag(bool on) {
    Guard guard(mainLock_);
    modelRangeFlag_ = on;
}

// The sigmas are divided by it: zero, negative or non-finite values are refused.
void CTaskManager::setDivideByNum(float value) {
    // Written as a negated comparison so that NaN is caught here too; the second test then only
    // has to stop infinity. A refused value is not reported, and the previous divisor stays in
    // use.
    if (!(value > 0.0f) || !std::isfinite(value)) return;
    Guard guard(mainLock_);
    divideByNum_ = value;
}

int CTaskManager::setKVSysParam(const void* record160) {
    if (!record160) return TVN_ERR_PARAMETER_INVALID;
    Guard guard(mainLock_);
    // The record is copied as raw bytes, without a look at its contents. The caller must supply at
    // least as many bytes as the member holds, in the same layout.
    std::memcpy(probeSystemParameters_, record160, sizeof probeSystemParameters_);
    return TVN_OK;
}

void CTaskManager::setDialogMeasureMode(bool on) {
    Guard guard(mainLock_);
    dialogMeasureMode_ = on;
}

int CTaskManager::setKalmanFilterDiscardNumber(int count) {
    Guard guard(mainLock_);
    kalmanDiscardNumber_ = count;
    return TVN_OK;
}

int CTaskManager::setLevelLimits(float first, float second) {
    Guard guard(mainLock_);
    levelLimits_[0] = first;
    levelLimits_[1] = second;
    return TVN_OK;
}

int CTaskManager::setOpticalRefParameters(const float* eight) {
    if (!eight) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(mainLock_);
    std::memcpy(opticalReference_, eight, sizeof opticalReference_);
    // The working set and the saved set are written under one lock, so they start out equal after
    // each load and a reader holding the lock cannot see one without the other.
    std::memcpy(opticalReferenceSaved_, eight, sizeof opticalReferenceSaved_);
    return TVN_OK;
}

void CTaskManager::setProbeScanFilter(int on) {
    Guard guard(mainLock_);
    probeScanFilter_ = on;
}

// Kept for the probe collection, which takes it when its probe modes exist.
void CTaskManager::setProbingDynamicDistance(double distance) {
    // NaN is replaced first because std::clamp would hand it back unchanged. Otherwise the range
    // is 0 to 1000: -3 becomes 0, 1500 becomes 1000, and infinities go to the nearer end.
    const double clamped = std::isnan(distance) ? 0.0 : std::clamp(distance, 0.0, 1000.0);
    Guard guard(mainLock_);
    probingDynamicDistance_ = clamped;
}

int CTaskManager::setTipOffset(const float* three) {
    if (!three) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    {
        Guard guard(mainLock_);
        for (int i = 0; i < 3; ++i) tipOffset_[i] = three[i];
    }
    // The sampler is told after the lock is released, and from the caller's array rather than the
    // member, so tipOffset_ is not read outside the lock. Without a sampler the offset is still
    // kept.
    if (sampler_) sampler_->updateActiveTipOffset(three[0], three[1], three[2]);
    return TVN_OK;
}

// At most 255 characters are kept, as the folder buffers of the facade hold.
int CTaskManager::setPrmFolder(const wchar_t* folder) {
    if (!folder) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::wstring text(folder);
    // A longer folder is cut without an error, so the stored path then names a different place
    // from the one passed in. Copying and cutting work on a local string before the lock is taken.
    if (text.size() > 255) text.resize(255);
    Guard guard(mainLock_);
    prmFolder_ = win32::ToPath(text);  // UTF-8: a locale conversion would throw on non-ASCII
    return TVN_OK;
}

// The scan statistics and the point smoother come with the probe scans.
void CTaskManager::setScanning(bool on) {
    Guard guard(mainLock_);
    scanning_ = on;
}

}  // namespace TVNSVII
