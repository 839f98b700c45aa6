// The sampler's record getters, state flags and the setters that steer the sampling loop.
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNTracker/Tracker.h"
#include "device/LedStateHolders.h"
#include "sampling/DataSampler.h"
#include "sampling/TrackerModelSV.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

namespace {
using Guard = std::lock_guard<win32::CriticalSection>;
// Returned by restorePntLed when it leaves the LEDs alone because the kernel reports
// IsSensorSecondBlock() as false.
constexpr int kSensorFlagClear = -1;
}  // namespace

// A probe point given by setProbePoint or setProbePosition stays in every published record
// until a getter has reported it once; the next sample would otherwise wipe it unseen.
void CDataSampler::applyOverlay(REALTIME_INFO& record) const {
    // Works on the shared point fields without locking; setProbePoint and setProbePosition call it
    // with m_sampleLock held.
    if (!m_pointPending) return;
    std::memcpy(record.probePoint, m_point, sizeof m_point);
    // After setProbePosition both flags are false, so the record keeps the tip and angles it
    // already has and takes only the point.
    if (m_pointHasTip) {
        record.tipX = m_pointTip[0];
        record.tipY = m_pointTip[1];
        record.tipZ = m_pointTip[2];
    }
    if (m_pointHasAngles) std::memcpy(record.probeAngle, m_pointAngles, sizeof m_pointAngles);
    record.newProbePoint = 1;
}

// --- record getters

bool CDataSampler::isSampling() const { return isStarted() && !(m_kernel && m_kernel->IsLinkLost()); }

// Returns the published record, but with the last valid tracker position in place of an invalid
// one. When sampling is off it returns before touching the record, and a pending probe point stays
// pending.
int CDataSampler::getRTData(REALTIME_INFO& record) {
    if (!isSampling()) return TVN_ERR_DEVICE_NOT_DETECTED;
    Guard guard(m_sampleLock);
    record = m_published;
    // A record is valid when its optical reference flag is clear and its ADM distance is a number.
    // This getter itself refreshes m_lastValid, so the fallback is the last valid record it handed
    // out, not necessarily the last one sampled.
    if (!record.opticalReference && !std::isnan(record.admDistance)) {
        m_lastValid = record;
    } else {
        // Only these seven position values are replaced. The time stamp, status and the rest stay
        // current, so the caller can get a new stamp with an older position.
        record.laserDistance = m_lastValid.laserDistance;
        record.trackerAz = m_lastValid.trackerAz;
        record.trackerEl = m_lastValid.trackerEl;
        record.x = m_lastValid.x;
        record.y = m_lastValid.y;
        record.z = m_lastValid.z;
        record.admDistance = m_lastValid.admDistance;
    }
    // Cleared after the copy, so the caller still sees newProbePoint set while the next getter
    // does not. Dropping the pending flag also stops applyOverlay from putting the point into
    // further records.
    m_published.newProbePoint = 0;
    m_pointPending = false;
    return 0;
}

// Unlike getRTData it passes an invalid position on as it is and leaves m_lastValid alone. It does
// use up a pending probe point, so whichever of the two getters runs first reports it.
int CDataSampler::getRTDataEssential(REALTIME_INFO& record, DTCKESSENTIALDATA& essential) {
    if (!isSampling()) return TVN_ERR_DEVICE_NOT_DETECTED;
    Guard guard(m_sampleLock);
    record = m_published;
    essential = m_essential;
    m_published.newProbePoint = 0;
    m_pointPending = false;
    return 0;
}

// Fills the record and resets the latch even when sampling is off; the error code then says that
// the data is old. A pending probe point is not used up here.
int CDataSampler::getRTDataAndClearLatch(REALTIME_INFO& record) {
    const bool started = isSampling();
    Guard guard(m_sampleLock);
    record = m_published;
    // The latch falls back to the present button state rather than to false: a press that is over
    // is forgotten, a button still held stays latched.
    m_buttonLatch = m_buttonHeld;
    return started ? 0 : TVN_ERR_DEVICE_NOT_DETECTED;
}

int CDataSampler::getRTDataInternal(REALTIMEINFOINTERNAL& record) {
    if (!isSampling()) return TVN_ERR_DEVICE_NOT_DETECTED;
    Guard guard(m_sampleLock);
    // The fields only: the 4-byte tail is never copied out.
    std::memcpy(static_cast<void*>(&record), &m_publishedInternal, REALTIMEINFOINTERNAL::kCopiedSize);
    return 0;
}

int CDataSampler::getRTDiagData(TCKDIAGDATA& record) {
    if (!isSampling()) return TVN_ERR_DEVICE_NOT_DETECTED;
    Guard guard(m_sampleLock);
    record = m_diag;
    return 0;
}

// The raw record has its own lock, so this does not wait for m_sampleLock. There is no sampling
// check: after a stop it returns the last values held.
int CDataSampler::getRealtimeRawData(REALTIME_RAWINFO& record) {
    Guard guard(m_rawLock);
    record = m_raw;
    return 0;
}

int CDataSampler::getRawPosition(float position[4]) {
    if (!position) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(m_rawLock);
    // The size comes from the member, since the parameter is a plain pointer despite its [4]; the
    // caller must provide room for the whole of rawPosition.
    std::memcpy(position, m_raw.rawPosition, sizeof m_raw.rawPosition);
    return 0;
}

int CDataSampler::getAuxReading(F_VECTOR2& reading) {
    Guard guard(m_sampleLock);
    reading = m_auxReading;
    return 0;
}

int CDataSampler::getActiveTipOffset(CTipOffset& tip) {
    Guard guard(m_sampleLock);
    tip = m_activeTip;
    return 0;
}

// --- state getters and flags

int CDataSampler::getAccessoryType() {
    Guard guard(m_accessoryLock);
    return m_accessoryType;
}

bool CDataSampler::isTrackLedSequencePending() {
    Guard guard(m_sampleLock);
    return m_ledSequence;
}

bool CDataSampler::isProbeCounterStalled() {
    Guard sample(m_sampleLock);
    Guard accessory(m_accessoryLock);  // inside the sample lock, as everywhere
    // Also true when no probe is active, so true alone does not prove that a counter stopped.
    return !(m_probeActive && m_probe) || m_probeStalled;
}

// A text log already running keeps the type it captured at its start; the new type takes effect
// there when the log is switched on again.
int CDataSampler::setAccessoryType(int type) {
    Guard guard(m_accessoryLock);
    m_accessoryType = type;
    return 0;
}

// The probe and the PNT sensor exclude each other: setting one switches the other's active flag
// off but keeps its pointer.
int CDataSampler::setProbe(CTvnKV* probe) {
    if (!probe) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(m_accessoryLock);
    m_probe = probe;
    m_probeActive = true;
    m_pntActive = false;
    return 0;
}

int CDataSampler::setPnt(CPnt* sensor) {
    if (!sensor) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Guard guard(m_accessoryLock);
    m_pnt = sensor;
    m_pntActive = true;
    m_probeActive = false;
    return 0;
}

// Only the flags are cleared. Since m_probe stays set, setCompensationActive and
// setOffsetCalibrationActive, which test the pointer, still accept a call afterwards.
int CDataSampler::clearAccessory() {
    Guard guard(m_accessoryLock);
    m_probeActive = false;
    m_pntActive = false;
    return 0;
}

int CDataSampler::setButtonLevelMode(bool level) {
    Guard guard(m_accessoryLock);
    m_buttonLevelMode = level;
    return 0;
}

int CDataSampler::clearButtonLatch() {
    Guard guard(m_sampleLock);
    m_buttonLatch = m_buttonHeld;
    return 0;
}

int CDataSampler::setButtonLedFollow(bool follow) {
    Guard guard(m_sampleLock);
    m_ledFollow = follow;
    return 0;
}

int CDataSampler::setAtHomeFlag(bool atHome) {
    Guard guard(m_sampleLock);
    m_atHome = atHome;
    return 0;
}

// Calling it during a running sequence starts again from step 0.
int CDataSampler::startTrackLedSequence() {
    Guard guard(m_sampleLock);
    m_ledSequence = true;
    m_ledSequenceStep = 0;
    m_ledSequenceDone = false;
    return 0;
}

int CDataSampler::cancelTrackLedSequence() {
    Guard guard(m_sampleLock);
    m_ledSequence = false;
    m_ledSequenceStep = 0;
    m_ledSequenceDone = false;
    return 0;
}

// The window must be at least 1 to switch on. Switching off accepts any value, and zero or less
// leaves an empty window.
int CDataSampler::setLevelFilter(bool on, int window) {
    if (on && window < 1) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::vector<double> fresh;
    try {
        // Allocated before the lock is taken, so the sampling thread does not wait for it and a
        // failure leaves the old filter untouched.
        fresh.assign(window > 0 ? size_t(window) : 0u, 0.0);
    } catch (const std::bad_alloc&) {
        return TVN_ERR_CANNOT_CONNECT;
    }
    Guard guard(m_sampleLock);
    m_levelFilterOn = on;
    // After the swap `fresh` holds the old window. It was declared before the guard, so it is
    // freed after the lock is released.
    m_levelWindow.swap(fresh);  // the sampling thread takes it over with its length
    m_levelWindowLength = window > 0 ? window : 0;
    // Marks a change that the length cannot show: replacing a window of 8 by another of 8 still
    // raises the version.
    ++m_levelFilterVersion;
    return 0;
}

int CDataSampler::setReferenceDistance(float distance) {
    Guard guard(m_sampleLock);
    m_referenceDistance = distance;
    return 0;
}

int CDataSampler::setDistanceDeviationLimits(float tracking, float idle) {
    Guard guard(m_sampleLock);
    m_trackingLimit = tracking;
    m_idleLimit = idle;
    return 0;
}

int CDataSampler::setDistanceDeviationFlag(bool on) {
    Guard guard(m_sampleLock);
    m_published.distanceDeviation = on ? 1 : 0;  // until the next sample
    return 0;
}

int CDataSampler::setModelStatusHold(bool on) {
    if (!m_model) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    // For this family the call reports success without storing the hold. An SV tracker gets it in
    // the model as well as in m_statusHold, other families in m_statusHold alone.
    if (m_family == TRACKER_FAMILY_V7) return 0;
    if (m_family == TRACKER_FAMILY_SV)
        if (auto* sv = dynamic_cast<CTvnSV*>(m_model)) sv->setStatusHold(on);
    m_statusHold.store(on);
    return 0;
}

int CDataSampler::setSIUnit(bool on) {
    Guard guard(m_sampleLock);
    m_siUnit = on;
    return 0;
}

bool CDataSampler::getSIUnit() {
    Guard guard(m_sampleLock);
    return m_siUnit;
}

int CDataSampler::setPntParameters(F_VECTOR2 firstLimits, F_VECTOR2 secondLimits) {
    {
        Guard guard(m_accessoryLock);
        m_pntLimits[0] = firstLimits;
        m_pntLimits[1] = secondLimits;
    }
    // Runs after the accessory lock is released, so the LED call does not hold up other users of
    // that lock. Without an LED holder the limits are still stored and the call succeeds.
    if (m_led) m_led->setAccLEDPair(ACC_LED_OFF, ACC_LEDSTATUS(1));
    return 0;
}

int CDataSampler::restorePntLed() {
    // With no kernel set there is nothing to ask, and the LEDs are set to the same pair as in
    // setPntParameters.
    if (m_kernel && !m_kernel->IsSensorSecondBlock()) return kSensorFlagClear;
    if (m_led) m_led->setAccLEDPair(ACC_LED_OFF, ACC_LEDSTATUS(1));
    return 0;
}

// The coordinates are kept twice, as doubles for the point and as floats for the tip. A second
// call before a getter has reported the first replaces it.
int CDataSampler::setProbePoint(double x, double y, double z, double a, double b, double c) {
    Guard guard(m_sampleLock);
    m_point[0] = x;
    m_point[1] = y;
    m_point[2] = z;
    // QL3 and NX2 probes keep their own tip (the probe pose path decides that with the probe).
    m_pointHasTip = true;
    m_pointTip[0] = float(x);
    m_pointTip[1] = float(y);
    m_pointTip[2] = float(z);
    m_pointHasAngles = true;
    m_pointAngles[0] = float(a);
    m_pointAngles[1] = float(b);
    m_pointAngles[2] = float(c);
    // Must be set before applyOverlay, which returns at once without it. The direct call puts the
    // point into the current record, so a getter need not wait for the next sample.
    m_pointPending = true;
    applyOverlay(m_published);
    return 0;
}

int CDataSampler::setProbePosition(double x, double y, double z) {
    Guard guard(m_sampleLock);
    m_point[0] = x;
    m_point[1] = y;
    m_point[2] = z;
    // Drops the tip and angles of an earlier setProbePoint, which applyOverlay would otherwise
    // write again beside the new position.
    m_pointHasTip = false;
    m_pointHasAngles = false;
    m_pointPending = true;
    applyOverlay(m_published);
    return 0;
}

int CDataSampler::setCompensationActive(bool on) {
    Guard sample(m_sampleLock);
    {
        // The accessory lock is taken inside the sample lock, as in isProbeCounterStalled, and
        // covers just the pointer test; the flag belongs to the sample lock. Without a probe,
        // switching off is refused as well.
        Guard accessory(m_accessoryLock);
        if (!m_probe) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    }
    m_compensationActive = on;
    return 0;
}

int CDataSampler::setOffsetCalibrationActive(bool on) {
    Guard sample(m_sampleLock);
    {
        Guard accessory(m_accessoryLock);
        if (!m_probe) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    }
    m_offsetCalibrationActive = on;
    return 0;
}

int CDataSampler::setTaskCode(int code) {
    m_taskCode.store(code);
    return 0;
}

int CDataSampler::setT2V(float value) {
    m_t2v.store(value);
    return 0;
}

bool CDataSampler::setDataDumpFreq(float frequency) {
    m_dumpFrequency.store(frequency);
    return true;
}

int CDataSampler::setDeviceTypeFlag(bool on) {
    Guard guard(m_accessoryLock);
    m_deviceTypeFlag = on;
    return 0;
}

int CDataSampler::removeTipOffset(uint32_t id) {
    if (id == 0) return 0;
    Guard guard(m_sampleLock);
    // Erasing an id that has no entry does nothing, so removing twice also returns 0.
    m_tipOffsets.erase(id);
    return 0;
}

int CDataSampler::updateActiveTipOffset(double x, double y, double z) {
    Guard guard(m_sampleLock);
    // The stylus is the one in the last published internal record, not one the caller names. With
    // id 0 nothing is stored and the result is still 0.
    const uint32_t id = m_publishedInternal.stylusId;
    if (id == 0) return 0;
    // Creates the entry if the stylus has none yet. Only x, y and z are overwritten, and
    // m_activeTip is not touched here, so getActiveTipOffset does not show the change through this
    // call alone.
    CTipOffset& entry = m_tipOffsets[id];
    entry.x = float(x);
    entry.y = float(y);
    entry.z = float(z);
    return 0;
}

}  // namespace TVNSVII
