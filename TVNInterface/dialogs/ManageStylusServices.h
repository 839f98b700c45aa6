#pragma once
// What the stylus selection dialog calls on the device's objects: the stylus store of the
// probe's kind, the probe's tip offset, the task manager's and the sampler's stylus state, the
// device's model, error box and scanner calibration, the accessory settings file and the child
// dialogs. The library serves it from the objects the dialog is given; tests give a scripted one.
#include <cstdint>
#include <memory>

#include "TVNSVII/TVNVectors.h"
#include "dialogs/StylusStore.h"
#include "mfc/Dialog.h"
#include "win32/sync.h"

class CTvnKV;
class ProbePrmReader;

namespace TVNSVII {

class CTVNSVIIDevice;
class CDataSampler;
class CDataCollection;
class CTaskManager;

class ManageStylusServices {
public:
    virtual ~ManageStylusServices() = default;

    // The reader's list for a QL3 or NX2 probe, the library's otherwise; chosen at each call by
    // the probe's kind. Null when that store is missing.
    virtual StylusStore* store() = 0;

    // Probe.
    virtual bool isQL3() = 0;
    virtual bool isNX2() = 0;
    virtual bool isNexil() = 0;
    virtual void setProbeTipOffset(const D_VECTOR3& offset) = 0;
    virtual D_VECTOR3 getProbeTipOffset() = 0;
    virtual void setHeadTipInUse(bool on) = 0;
    // The library's parameter object: the offset of its current stylus and the offset in use.
    virtual void updateTipOffset(const D_VECTOR3& offset) = 0;

    // Task manager and sampler.
    virtual bool isVirtualLevelApplied() = 0;
    virtual bool isVirtualLevelDone() = 0;
    virtual void setTipOffset(float x, float y, float z) = 0;
    virtual void selectTipLed(uint32_t position) = 0;
    virtual void setOffsetCalibActive(bool on) = 0;
    virtual void removeTipOffset(uint32_t uniqueId) = 0;

    // Device.
    virtual int model() = 0;
    virtual void showDeviceError(int code) = 0;
    virtual int openQLCalibDlg() = 0;

    // "Stylus" of the accessory settings file.
    virtual int32_t readStylusSetting(int32_t defaultValue) = 0;
    virtual void writeStylusSetting(int32_t value) = 0;

    // The modal child dialogs: the offset calibration and the offset verification.
    virtual std::unique_ptr<mfc::CDialog> calibrationDialog() = 0;
    virtual std::unique_ptr<mfc::CDialog> verificationDialog() = 0;
    // The modeless in-field calibration dialog, not yet created as a window: 0, or the code
    // that tells why there is none.
    virtual int infieldDialog(std::unique_ptr<mfc::CDialog>& dialog) = 0;
};

// The services of the objects the dialog is given (all borrowed).
std::unique_ptr<ManageStylusServices> DeviceManageStylusServices(CTVNSVIIDevice* device, CTvnKV* probe,
                                                                 CTaskManager* taskManager, ProbePrmReader* reader,
                                                                 CDataSampler* sampler, CDataCollection* collection,
                                                                 win32::EventHandle taskEvent);

}  // namespace TVNSVII
