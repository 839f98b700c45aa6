#pragma once
// What the global compensation dialog drives: the sampler's records and flags, the task
// manager's global-compensation task and fit, the task event, and the probe's parameters. The
// library serves it from the device's objects; tests give a scripted one.
#include <cstdint>
#include <memory>
#include <string>

#include "TVNSVII/RealTimeRecords.h"
#include "win32/sync.h"

class CTvnKV;
class CKelvanePRM;

namespace TVNSVII {

class CDataSampler;
class CTaskManager;

class GlobalCompServices {
public:
    static constexpr int kSystemParameters = 20;
    virtual ~GlobalCompServices() = default;
    // Sampler.
    virtual int getRTDataAndClearLatch(REALTIME_INFO& record) = 0;  // 0 when filled
    virtual void setButtonLevelMode(bool level) = 0;
    virtual void clearButtonLatch() = 0;
    virtual void setCompensationActive(bool on) = 0;
    virtual bool isTrackLedSequencePending() = 0;
    // Task manager.
    virtual void setGlobalCompActive(bool on) = 0;
    virtual void clearScanFlags() = 0;
    virtual void clearAccMeasureFlag() = 0;
    virtual void stopKVScan() = 0;
    virtual bool isVirtualLevelDone() = 0;
    virtual void resetGlobalCompPointIndex() = 0;
    virtual bool isProbeTracked(const REALTIME_INFO& record) = 0;
    virtual bool isAtReferencePoint(const REALTIME_INFO& record, int index) = 0;
    virtual int SetTask(int32_t code, const void* record) = 0;
    virtual bool IsTaskSuccessful(int& result, bool& aborted) = 0;
    virtual int AbortTask() = 0;
    virtual int RuledOptimization(double x, double y, double z, double* eight) = 0;
    virtual int CheckAccuracy(double x, double y, double z, double* residuals, double* eight) = 0;
    virtual int setKVSysParam(const double* twenty) = 0;
    // The task event (manual reset, set at the end of every task).
    virtual bool isTaskEventSet() = 0;  // tested without waiting
    virtual void resetTaskEvent() = 0;
    // Probe.
    virtual bool hasProbe() = 0;
    virtual void ResetCalibParam() = 0;
    virtual void getSysParam(double* twenty) = 0;     // the probe parameters' record
    virtual void updateGlbParam(const double* twenty) = 0;
    virtual void setSysParam(const double* twenty) = 0;  // the probe maths'
    virtual int UpdateCalibrateFile() = 0;               // the parameter file, with the styli
    virtual std::wstring prmFilePath() = 0;
    virtual void GlbLogInfo(const std::wstring& path) = 0;
};

// The device's objects (borrowed); `prm` is the probe's parameter object.
std::unique_ptr<GlobalCompServices> DeviceGlobalCompServices(CDataSampler* sampler, CTvnKV* probe,
                                                             CTaskManager* taskManager, CKelvanePRM* prm,
                                                             win32::EventHandle taskEvent);

}  // namespace TVNSVII
