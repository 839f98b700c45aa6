#pragma once
// What the stylus verification dialog drives: the device's measurements and tasks, the sampler's
// records, the task manager's probe state and SMR lists, the measurement event and the active
// stylus. The library serves it from the device's objects; tests give a scripted one.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TVNTipOffset.h"
#include "TVNSVII/TVNVectors.h"
#include "tasks/VerifySmrLists.h"
#include "win32/sync.h"

class CTvnKV;
class ProbePrmReader;

namespace mfc {
class CWnd;
}

namespace TVNSVII {

class CTVNSVIIDevice;
class CDataSampler;
class CTaskManager;

class VerifyServices {
public:
    virtual ~VerifyServices() = default;
    // Sampler: 0 when the record was filled.
    virtual int getRTData(REALTIME_INFO& record) = 0;
    virtual int getRTDataAndClearLatch(REALTIME_INFO& record) = 0;
    virtual void setButtonLevelMode(bool on) = 0;
    virtual void clearButtonLatch() = 0;
    // Device.
    virtual int startSigmaMeasure(uint32_t count, int kind) = 0;
    virtual int TrackerCommandTrigger() = 0;
    // 0 exactly once per completed measurement, with its averaged position.
    virtual int getSigmaMeasurement(D_VECTOR3& position) = 0;
    virtual int stopMeasure() = 0;
    virtual int AccMeasure(int count, bool flag) = 0;
    virtual int AbortTask() = 0;
    virtual int getCurrentTask() = 0;
    virtual int displayAttitudes() = 0;
    virtual void DisplayTVNErrorMessage(int code) = 0;
    virtual mfc::CWnd* attitudeWindow() = 0;  // the device's, or null
    // Task manager.
    virtual int SetTask(int32_t code, const void* record) = 0;
    virtual bool isVirtualLevelDone() = 0;
    virtual bool isVirtualLevelApplied() = 0;
    virtual void clearScanFlags() = 0;
    virtual void clearAccMeasureFlag() = 0;
    virtual void stopKVScan() = 0;
    virtual void setDialogMeasureMode(bool on) = 0;
    virtual bool isProbeTracked(const REALTIME_INFO& record) = 0;
    virtual int getAveragedTipPos(D_VECTOR3& tip, bool& fresh) = 0;
    virtual int abortTaskManager() = 0;
    virtual VerifySmrLists& smrLists() = 0;
    // The measurement event (manual reset, set by the task manager's measuring step).
    virtual bool waitMeasurement(uint32_t timeoutMs) = 0;  // true when signalled
    virtual void resetMeasurement() = 0;
    // Probe.
    virtual bool isQL3OrNX2() = 0;
    virtual CTipOffset activeStylus() = 0;
};

// The device's objects (borrowed). Null when the sampler, the probe maths or the task manager
// is missing.
std::unique_ptr<VerifyServices> DeviceVerifyServices(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe,
                                                     CTaskManager* taskManager, ProbePrmReader* reader,
                                                     win32::EventHandle measurementEvent);

}  // namespace TVNSVII
