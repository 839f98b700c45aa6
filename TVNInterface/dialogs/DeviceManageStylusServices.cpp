/*
 * Gives a stylus management dialog its stylus list, the probe and task settings that go with a
 * chosen stylus, and the dialogs it can open. The probe type decides which list store() hands out.
 * The supplied objects may be null and are tested before being dereferenced, so a missing one
 * leads to a default, an error code or no action. The dialogs created here receive the same
 * pointers and event handle, so they work on the same device state as this object.
 */
#include "KVInterface/KelvanePRM.h"
#include "KVInterface/TvnKV.h"
#include "PrmFileReader/AccessorySettings.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNEnums.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "dialogs/DeviceDialogAccess.h"
#include "dialogs/KelvaneDlg.h"
#include "dialogs/KelvaneInfieldCalDlg.h"
#include "dialogs/KelvaneVerifyDlg.h"
#include "dialogs/ManageStylusServices.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {

// Owns only the two stylus stores, created when first asked for; the device objects are borrowed
// and must outlive it.
class FromDevice final : public ManageStylusServices {
public:
    FromDevice(CTVNSVIIDevice* device, CTvnKV* probe, CTaskManager* tm, ProbePrmReader* reader, CDataSampler* sampler,
               CDataCollection* collection, win32::EventHandle event)
        : device_(device), probe_(probe), tm_(tm), reader_(reader), sampler_(sampler), collection_(collection),
          event_(std::move(event)) {}

    // Chooses by probe type on each call: the reader's list for QL3 and NX2, the probe's parameter
    // object for others. The result is null when the source is missing. The pointer stays owned
    // here and, once created, a store is kept until this object ends.
    StylusStore* store() override {
        if (!probe_) return nullptr;
        if (probe_->IsQL3() || probe_->IsNX2()) {
            // If the reader is absent nothing is cached.
            if (!readerStore_ && reader_) readerStore_ = ReaderStylusStore(*reader_);
            return readerStore_.get();
        }
        // An existing store is reused without asking the probe for its parameters again, so it
        // stays the one built from the parameters found on the first successful call.
        if (!libraryStore_ && probe_->getProbePRM()) libraryStore_ = LibraryStylusStore(*probe_->getProbePRM());
        return libraryStore_.get();
    }

    bool isQL3() override { return probe_ && probe_->IsQL3(); }
    bool isNX2() override { return probe_ && probe_->IsNX2(); }
    bool isNexil() override { return probe_ && probe_->IsNexil(); }
    void setProbeTipOffset(const D_VECTOR3& offset) override {
        if (probe_) probe_->SetProbeTipOffset(offset);
    }
    D_VECTOR3 getProbeTipOffset() override {
        D_VECTOR3 offset{};
        if (probe_) probe_->GetProbeTipOffset(offset);
        return offset;
    }
    void setHeadTipInUse(bool on) override {
        if (probe_) probe_->setHeadTipInUse(on);
    }
    void updateTipOffset(const D_VECTOR3& offset) override {
        // A missing probe and a probe without parameters both end as a null prm, so one test
        // covers the two cases.
        if (CKelvanePRM* prm = probe_ ? probe_->getProbePRM() : nullptr) prm->updateTipOffset(offset);
    }

    bool isVirtualLevelApplied() override { return tm_ && tm_->isVirtualLevelApplied(); }
    bool isVirtualLevelDone() override { return tm_ && tm_->isVirtualLevelDone(); }
    void setTipOffset(float x, float y, float z) override {
        // The task manager takes a pointer to three values, so the coordinates are packed in x, y,
        // z order into an array that exists only during this call.
        const float three[3] = {x, y, z};
        if (tm_) tm_->setTipOffset(three);
    }
    void selectTipLed(uint32_t position) override {
        // The cast assumes the position fits in an int.
        if (tm_) tm_->selectTipLed(int(position));
    }
    void setOffsetCalibActive(bool on) override {
        if (tm_) tm_->setOffsetCalibActive(on);
    }
    // Tells only the sampler; the entry in the list behind store() isn't touched by this call.
    void removeTipOffset(uint32_t uniqueId) override {
        if (sampler_) sampler_->removeTipOffset(uniqueId);
    }

    int model() override {
        // Remains the answer when there is no device, or when getModel leaves its argument
        // unchanged.
        TVNDEVICE_MODEL model = TVN_NO_ACCESSORY;
        if (device_) device_->getModel(model);
        return int(model);
    }
    void showDeviceError(int code) override {
        if (device_) device_->DisplayTVNErrorMessage(code);
    }
    int openQLCalibDlg() override {
        if (!device_) return TVN_ERR_NOT_INITIALIZED;
        // A controller is made for this one call, after the null test, so none is ever built here
        // over a null device.
        CDevController controller(device_);
        return controller.openQLCalibDlg();
    }

    // Uses the same folder, accessory id and key as writeStylusSetting, which must change together
    // for a stored value to be found.
    int32_t readStylusSetting(int32_t defaultValue) override {
        if (!device_) return defaultValue;
        return prmfile::ReadAccessorySetting(DeviceDialogAccess::parameterFolder(*device_),
                                             DeviceDialogAccess::accessoryId(*device_), prmfile::kStylusKey,
                                             defaultValue);
    }
    void writeStylusSetting(int32_t value) override {
        if (!device_) return;
        prmfile::WriteAccessorySetting(DeviceDialogAccess::parameterFolder(*device_),
                                       DeviceDialogAccess::accessoryId(*device_), prmfile::kStylusKey, value);
    }

    std::unique_ptr<mfc::CDialog> calibrationDialog() override {
        // The caller owns the dialog. event_ is passed without being moved, so it remains usable
        // for the dialogs opened later.
        return std::make_unique<CKelvaneDlg>(device_, sampler_, probe_, tm_, reader_, event_, nullptr);
    }
    std::unique_ptr<mfc::CDialog> verificationDialog() override {
        return std::make_unique<CKelvaneVerifyDlg>(device_, sampler_, probe_, tm_, reader_, event_, nullptr);
    }
    int infieldDialog(std::unique_ptr<mfc::CDialog>& dialog) override {
        // The new dialog is built before the assignment destroys one the caller still held, so a
        // failed construction leaves the old one in place.
        dialog = std::make_unique<CKelvaneInfieldCalDlg>(device_, sampler_, probe_, tm_, collection_, reader_, event_,
                                                         nullptr);
        return TVN_OK;
    }

private:
    CTVNSVIIDevice* device_;
    CTvnKV* probe_;
    CTaskManager* tm_;
    ProbePrmReader* reader_;
    CDataSampler* sampler_;
    CDataCollection* collection_;
    win32::EventHandle event_;
    // Both can be filled if the probe type changes during this object's life; store() then
    // switches between them.
    std::unique_ptr<StylusStore> readerStore_, libraryStore_;
};

}  // namespace

std::unique_ptr<ManageStylusServices> DeviceManageStylusServices(CTVNSVIIDevice* device, CTvnKV* probe,
                                                                 CTaskManager* taskManager, ProbePrmReader* reader,
                                                                 CDataSampler* sampler, CDataCollection* collection,
                                                                 win32::EventHandle taskEvent) {
    return std::make_unique<FromDevice>(device, probe, taskManager, reader, sampler, collection, std::move(taskEvent));
}

}  // namespace TVNSVII
