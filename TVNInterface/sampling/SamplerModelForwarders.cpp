// The sampler's forwarders to its tracker model: 310 while no model exists, else the model's
// result (0 where the model's operation has none). They take no sampler lock except where the
// sampler's own values are read, and rely on the model's locks.
#include <mutex>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNTracker/Tracker.h"
#include "sampling/DataSampler.h"

namespace TVNSVII {

namespace {
}  // namespace

// Both branches return, so the macro has to be a forwarder's last statement. The call text is
// pasted behind m_model->, which means its arguments are evaluated only once the model is known to
// exist. The do/while turns the expansion into one statement that takes the caller's semicolon.
#define TVN_FORWARD(call)              \
    do {                               \
        if (!m_model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY; \
        return m_model->call;          \
    } while (0)
// Whatever the call yields is dropped, so a 0 from these forwarders says only that a model
// existed, not that the operation succeeded.
#define TVN_FORWARD_NO_RESULT(call)    \
    do {                               \
        if (!m_model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY; \
        m_model->call;                 \
        return 0;                      \
    } while (0)

int CDataSampler::applyVirtualLevel(bool on) { TVN_FORWARD(applyVirtualLevel(on)); }

// The virtual level is switched on before the matrix goes in. The caller gets the result of the
// matrix call alone; that of the switch is not looked at.
int CDataSampler::setVirtualLevel(int mode, const double matrix[9]) {
    if (!m_model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    m_model->applyVirtualLevel(true);
    return m_model->SetVirtualLevelMtx(mode, matrix);
}

// A float result leaves no room for an error code that could not be mistaken for an angle, so
// without a model the input comes back unchanged: a raw 1.25 gives 1.25, not 310.
float CDataSampler::getAzCalib(float raw) { return m_model ? m_model->getAzCalib(raw) : raw; }
float CDataSampler::getElCalib(float raw) { return m_model ? m_model->getElCalib(raw) : raw; }

// Without a model both references stay untouched, so a caller must check the result before using
// the angles.
int CDataSampler::getRawAngles(double& elevation, double& azimuth, float distance) {
    TVN_FORWARD(GetRawAngles(elevation, azimuth, distance));
}

int CDataSampler::resetDistance(float distance, bool atBirdBath) {
    if (!m_model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    float t, p, h;
    {
        // Taking all three values under one lock keeps them from being a mix of two updates. The
        // block ends before the model is called, because the sampling loop needs this lock to
        // publish each frame and would otherwise wait for the whole reset.
        std::lock_guard<win32::CriticalSection> guard(m_sampleLock);
        t = m_airTemperature;
        p = m_airPressure;
        h = m_humidity;
    }
    m_model->setResetDistanceAmbient(t, p, h);
    return m_model->ResetDistance(distance, atBirdBath);
}

int CDataSampler::resetDistanceError() { TVN_FORWARD_NO_RESULT(resetDistanceError()); }
int CDataSampler::admBirdbathCalibSwitch(bool on) { TVN_FORWARD_NO_RESULT(AdmBirdbathCalibSwitch(on)); }

// Here the sample lock is held across the load itself, so the sampling loop waits in readSettings
// or publish until the model returns.
int CDataSampler::loadADM2DCompPrm(const std::filesystem::path& file, float& cutoffIntensity) {
    if (!m_model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    std::lock_guard<win32::CriticalSection> guard(m_sampleLock);
    m_model->loadADM2DCompPrm(file, cutoffIntensity);
    return 0;
}

int CDataSampler::initAdmFly(const std::filesystem::path& file) {
    if (!m_model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    CADMModule* adm = m_model->getADMModule();
    // A failed init is followed by a disable with -1. The answer is 0 either way, so it does not
    // tell the caller which of the two happened.
    if (adm->AdmFlyInit(file) != 0) adm->AdmFlyDisable(-1);
    return 0;
}

int CDataSampler::admFlyDisable(int value) {
    if (!m_model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    m_model->getADMModule()->AdmFlyDisable(value);
    return 0;
}

int CDataSampler::admFlyPurge() {
    if (!m_model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    return m_model->getADMModule()->AdmFlyPurge();
}

// The model check comes before the store, so a call refused with 310 leaves the sampler's own
// offset as it was, and that copy changes only when the module is also given the value.
int CDataSampler::setBBTOffset(float offset) {
    if (!m_model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    m_bbtOffset.store(offset);
    m_model->getADMModule()->setBBTOffset(offset);
    return 0;
}

int CDataSampler::setABCInitialOffset(float offset) { TVN_FORWARD(setABCInitialOffset(offset)); }
int CDataSampler::setABCOffset(float offset) { TVN_FORWARD(setABCOffset(offset)); }
int CDataSampler::setAccADMOffset(float offset) { TVN_FORWARD(setAccADMOffset(offset)); }
int CDataSampler::setSMRADMOffset(float offset) { TVN_FORWARD(setSMRADMOffset(offset)); }
int CDataSampler::setMaxWaitTime(float ms) { TVN_FORWARD(setMaxWaitTime(ms)); }
int CDataSampler::setTempThreshold(float value) { TVN_FORWARD(setTempThreshold(value)); }
int CDataSampler::setThermRateBK(float value) { TVN_FORWARD(setThermRateBK(value)); }
int CDataSampler::setADMCutoffIntensity(float cutoff) { TVN_FORWARD_NO_RESULT(setADMCutoffIntensity(cutoff)); }
// Pointer and count go through as given; the null test in the macro concerns the model, not p.
int CDataSampler::setADMDistParam(const float* p, int n) { TVN_FORWARD(setADMDistParam(p, n)); }
int CDataSampler::setADMIntensityParam(const float* p, int n) { TVN_FORWARD(setADMIntensityParam(p, n)); }
int CDataSampler::setADMRotCoefs(const float* p, int n) { TVN_FORWARD(setADMRotCoefs(p, n)); }
int CDataSampler::updateAzParam(const float* t, int n) { TVN_FORWARD(updateAzParam(t, n)); }
int CDataSampler::updateElParam(const float* t, int n) { TVN_FORWARD(updateElParam(t, n)); }
int CDataSampler::setADMLinearParam(float a, float b) { TVN_FORWARD(setADMLinearParam(a, b)); }
int CDataSampler::setIntnBreakpts(float low, float high) { TVN_FORWARD(setIntnBreakpts(low, high)); }
int CDataSampler::setThermalFactors(float a, float b) { TVN_FORWARD(setThermalFactors(a, b)); }

// segments is a non-const reference, so the model can write to it; without a model it keeps the
// caller's value.
int CDataSampler::setADMPiecewisePolyfitFactors(int& segments, const float* breakpoints, const float* coefs) {
    TVN_FORWARD_NO_RESULT(setADMPiecewisePolyfitFactors(segments, breakpoints, coefs));
}

int CDataSampler::setHomeOffset(const F_VECTOR2& offsets) { TVN_FORWARD(setHomeOffset(offsets)); }
int CDataSampler::setPhotoFactor(F_VECTOR2 factors) { TVN_FORWARD(setPhotoFactor(factors)); }
int CDataSampler::setORTrendComp(bool on) { TVN_FORWARD_NO_RESULT(setORTrendComp(on)); }
int CDataSampler::setThermalComp(bool on) { TVN_FORWARD_NO_RESULT(setThermalComp(on)); }
// No length travels with the pointer, so a short array cannot be noticed here.
int CDataSampler::setOpticalRefParameters(const float* eight) { TVN_FORWARD_NO_RESULT(setOpticalRefParameters(eight)); }
int CDataSampler::updateQvc(const float* six) { TVN_FORWARD_NO_RESULT(updateQvc(six)); }
int CDataSampler::updateOnePointQVC(const float* two) { TVN_FORWARD_NO_RESULT(UpdateOnePointQVC(two)); }

int CDataSampler::updateLevelXParam(const float* head, const float* corrections, int points) {
    if (!m_model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    // A missing model is reported first, so a null head without a model gives 310 rather than the
    // range error. With a model, points = 0 is refused and points = 1 is the smallest count passed
    // on.
    if (!head || !corrections || points < 1) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    return m_model->updateLevelXParam(head, corrections, points);
}

#undef TVN_FORWARD
#undef TVN_FORWARD_NO_RESULT

}  // namespace TVNSVII
