#pragma once
// What the in-field calibration dialog calls on the device's objects: the sampler's records,
// the controller's capture, the device's trigger, the data collection's triggered collection,
// the task manager's in-field members, the probe family, the probe parameter file, the two
// folders and the program start. The library serves it from the objects the dialog is given;
// tests give a scripted one.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TVNCommandRecords.h"
#include "TVNSVII/TVNEnums.h"
#include "TVNSVII/TVNVectors.h"
#include "sampling/DataCollection.h"
#include "tasks/InFieldRecordCheck.h"
#include "win32/sync.h"

class CTvnKV;
class ProbePrmReader;

namespace TVNSVII {

class CTVNSVIIDevice;
class CDataSampler;
class CTaskManager;
class CDataCollection;
class CAttAngle;

enum class InfieldMode { KV3, Nexil, NX2 };

class InfieldServices {
public:
    virtual ~InfieldServices() = default;

    // Probe family.
    virtual bool isNexil() = 0;
    virtual bool isNX2() = 0;
    virtual bool isQL3() = 0;
    virtual bool isAttitudeInRange(const D_VECTOR3& attitude) = 0;

    // Sampler.
    virtual int getRTData(REALTIME_INFO& record) = 0;
    virtual int getRTDataAndClearLatch(REALTIME_INFO& record) = 0;
    virtual int getRTDataInternal(REALTIMEINFOINTERNAL& record) = 0;
    virtual void invalidateProbeParameters() = 0;

    // Device and controller.
    virtual int accScan(int timeMs, bool flag) = 0;
    virtual void showDeviceError(int code) = 0;
    virtual int trackerCommandTrigger() = 0;
    virtual int stopMeasure() = 0;
    virtual int getKVButtonStatus(const REALTIME_INFO& record, TVN_KV_BUTTON_STATUS& button) = 0;
    // The averaged capture into `buffer` (count samples of the mask's values; the caller's size).
    virtual int startCapture(TCK_CAPTUREMODE mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask, uint32_t count,
                             uint32_t periodSeconds) = 0;
    virtual int fifoInformation(FIFO_INFO& info) = 0;
    virtual CAttAngle* attitudeWindow() = 0;
    virtual int displayAttitudes() = 0;

    // Data collection: the switched triggered collection of the NX2 exercises.
    virtual void startSwitchedTriggeredCollection(uint32_t length, uint32_t target) = 0;
    virtual void restartSwitchedTriggeredCollection() = 0;
    virtual void takeTriggeredRecords(std::vector<TriggeredRecord>& out) = 0;
    virtual uint32_t triggeredRecordCount() = 0;
    virtual void resetCollection() = 0;

    // Task manager.
    virtual void clearScanFlags() = 0;
    virtual bool isProbeTracked(const REALTIME_INFO& record) = 0;
    virtual void abortTask() = 0;
    virtual void setInFieldCalibMode(bool on) = 0;
    virtual void setInFieldCalibFile(const std::filesystem::path& file) = 0;
    virtual InFieldExercise& inFieldExercise() = 0;

    // Probe parameter file (NX2): its tables, the tip averaging window, the saves. Null without
    // a reader.
    virtual ProbePrmReader* parameterReader() = 0;

    // The work folder used while "default path" is checked, the folder of the analysis
    // programs, and their start (no shell, no arguments, in `folder`): true when it started.
    virtual std::filesystem::path defaultWorkFolder() = 0;
    virtual std::filesystem::path analysisProgramFolder() = 0;
    virtual bool startProgram(const std::filesystem::path& program, const std::filesystem::path& folder) = 0;
};

// The settings the library's services read: the in-field work folder (TVN_INFIELD_WORK_DIR; by
// default the executable's folder when it is writable, else the system's temporary folder) and
// the analysis programs' folder (TVN_INFIELD_PROGRAM_DIR; none by default).
std::filesystem::path InfieldWorkFolderSetting();
std::filesystem::path InfieldProgramFolderSetting();

// The services of the objects the dialog is given (all borrowed).
std::unique_ptr<InfieldServices> DeviceInfieldServices(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe,
                                                       CTaskManager* taskManager, CDataCollection* collection,
                                                       ProbePrmReader* reader);

}  // namespace TVNSVII
