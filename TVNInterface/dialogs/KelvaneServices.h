#pragma once
// What the stylus offset calibration dialog calls on the device's objects: the sampler's
// records and flags, the data collection's sigma measurement, the task manager's tasks,
// criteria and reference list, the probe maths and its parameter stores, the task event and
// the accessory settings. The library serves it from the seven objects the dialog is given;
// tests give a scripted one.
#include <cstdint>
#include <memory>

#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TVNTipOffset.h"
#include "TVNSVII/TVNVectors.h"

class CTvnKV;
class ProbePrmReader;

#include "win32/sync.h"

namespace TVNSVII {

class CTVNSVIIDevice;
class CDataSampler;
class CTaskManager;
class CAttAngle;

class KelvaneServices {
public:
    virtual ~KelvaneServices() = default;
    // Missing sampler, probe or task manager: the dialog opens empty.
    virtual bool complete() = 0;

    // Sampler.
    virtual int getRTData(REALTIME_INFO& record) = 0;
    virtual int getRTDataAndClearLatch(REALTIME_INFO& record) = 0;
    virtual int getRTDataInternal(REALTIMEINFOINTERNAL& record) = 0;
    virtual void setButtonLevelMode(bool level) = 0;
    virtual void clearButtonLatch() = 0;
    virtual void setOffsetCalibrationActive(bool on) = 0;

    // Data collection: the reference measurement.
    virtual int startSigmaMeasure(uint32_t count, int kind) = 0;
    virtual int getSigmaMeasurement(D_VECTOR3& position) = 0;  // 0, 580, 581
    virtual bool isSigmaMode() = 0;
    virtual void triggerCollection() = 0;
    virtual void resetCollection() = 0;

    // Task manager.
    virtual void clearScanFlags() = 0;
    virtual bool isVirtualLevelApplied() = 0;
    virtual bool isVirtualLevelDone() = 0;
    virtual void clearAccMeasureFlag() = 0;
    virtual void stopKVScan() = 0;
    virtual void setDialogMeasureMode(bool on) = 0;
    virtual bool isProbeTracked(const REALTIME_INFO& record) = 0;
    virtual int SetTask(int32_t code, const double* three) = 0;
    virtual bool IsTaskSuccessful(int& result, bool& aborted) = 0;
    virtual void AbortTask() = 0;
    virtual void getOffsetCalibSigma(double* three) = 0;
    virtual bool verifyTipStability(const D_VECTOR3& offset) = 0;
    virtual void setTipOffset(const float* three) = 0;
    virtual void setOpticalSwitchMode(int mode) = 0;
    virtual void setOffsetCalibActive(bool on) = 0;
    virtual void selectCalibCriteria(float& shaking, float& error, float length, int kind, bool& overridden) = 0;
    virtual void setCalibCriteria(float shaking, float error, float length, int kind, bool overridden) = 0;
    virtual void getErrorBand(float& shaking, float& error) = 0;
    // The reference-point list, kept as long as the task manager lives.
    virtual int referenceCount() = 0;
    virtual bool referencePoint(int index, F_VECTOR3& point) = 0;
    virtual void addReferencePoint(const F_VECTOR3& point) = 0;
    virtual void removeReferencePoint(int index) = 0;

    // Probe maths and the stores of its offset.
    virtual bool isKV3() = 0;
    virtual bool isQL3OrNX2() = 0;
    virtual bool isAttitudeInRange(const D_VECTOR3& attitude) = 0;
    virtual D_VECTOR3 getProbeTipOffset() = 0;
    virtual void setProbeTipOffset(const D_VECTOR3& offset) = 0;
    virtual void updateTipOffset(const D_VECTOR3& offset) = 0;  // the probe's parameter object
    virtual bool activeStylus(CTipOffset& tip) = 0;
    virtual int storeReaderOffset(const D_VECTOR3& offset) = 0;  // QL3, NX2: offset, then the file

    // The task event.
    virtual void resetTaskEvent() = 0;
    virtual bool taskEventSet() = 0;

    // The accessory settings file.
    virtual int32_t readPointCount(int32_t defaultValue) = 0;
    virtual void writePointCount(int32_t value) = 0;

    // The attitude window (the device's), and the device's error box.
    virtual CAttAngle* attitudeWindow() = 0;
    virtual int displayAttitudes() = 0;
    virtual void showDeviceError(int code) = 0;
};

// The services of the seven objects the dialog is given (all borrowed).
std::unique_ptr<KelvaneServices> DeviceKelvaneServices(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe,
                                                       CTaskManager* taskManager, ProbePrmReader* reader,
                                                       win32::EventHandle taskEvent);

}  // namespace TVNSVII
