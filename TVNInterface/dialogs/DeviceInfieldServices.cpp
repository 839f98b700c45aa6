// The in-field calibration dialog's services on the device's objects, and its two folder
// settings.
#include <unistd.h>

#include <system_error>

#include "KVInterface/TvnKV.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "dialogs/InfieldServices.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "win32/files.h"
#include "win32/process.h"

namespace TVNSVII {

namespace {

// An unset variable and one set to an empty string give the same result, an empty path, so callers
// have a single condition to test before falling back.
std::filesystem::path FolderFromEnvironment(const char* name) {
    const std::optional<std::string> value = win32::Processes().getEnvironment(name);
    if (!value || value->empty()) return {};
    return std::filesystem::path(*value);
}

// Holds borrowed pointers, any of which may be null, and tests them before use. With the object
// missing, calls returning a code give TVN_ERR_NOT_INITIALIZED, yes/no questions give false,
// counts give 0 and commands do nothing. The objects passed in must outlive this one, since
// nothing here owns or copies them.
class FromDevice final : public InfieldServices {
public:
    // An explicitly passed collection wins; without one the sampler's own is used, and with
    // neither collection_ stays null. That choice reads the constructor parameters rather than the
    // members, so it doesn't depend on the order in which members are initialised.
    FromDevice(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe, CTaskManager* tm,
               CDataCollection* collection, ProbePrmReader* reader)
        : device_(device),
          sampler_(sampler),
          probe_(probe),
          tm_(tm),
          collection_(collection ? collection : (sampler ? sampler->dataCollection() : nullptr)),
          reader_(reader),
          controller_(device) {}

    bool isNexil() override { return probe_ && probe_->IsNexil(); }
    bool isNX2() override { return probe_ && probe_->IsNX2(); }
    bool isQL3() override { return probe_ && probe_->IsQL3(); }
    bool isAttitudeInRange(const D_VECTOR3& attitude) override { return probe_ && probe_->IsAttitudeInRange(attitude); }

    // When there is no sampler the record is left unwritten, so callers must look at the code
    // before reading it. The same holds for the next two readers.
    int getRTData(REALTIME_INFO& record) override {
        return sampler_ ? sampler_->getRTData(record) : TVN_ERR_NOT_INITIALIZED;
    }
    int getRTDataAndClearLatch(REALTIME_INFO& record) override {
        return sampler_ ? sampler_->getRTDataAndClearLatch(record) : TVN_ERR_NOT_INITIALIZED;
    }
    int getRTDataInternal(REALTIMEINFOINTERNAL& record) override {
        return sampler_ ? sampler_->getRTDataInternal(record) : TVN_ERR_NOT_INITIALIZED;
    }
    void invalidateProbeParameters() override {
        if (sampler_) sampler_->invalidateProbeParameters();
    }

    int accScan(int timeMs, bool flag) override {
        return device_ ? device_->AccScan(timeMs, flag, nullptr, nullptr) : TVN_ERR_NOT_INITIALIZED;
    }
    void showDeviceError(int code) override {
        if (device_) device_->DisplayTVNErrorMessage(code);
    }
    int trackerCommandTrigger() override {
        return device_ ? device_->TrackerCommandTrigger() : TVN_ERR_NOT_INITIALIZED;
    }
    int stopMeasure() override { return device_ ? device_->stopMeasure() : TVN_ERR_NOT_INITIALIZED; }
    int getKVButtonStatus(const REALTIME_INFO& record, TVN_KV_BUTTON_STATUS& button) override {
        return device_ ? device_->getKVButtonStatus(record, button) : TVN_ERR_NOT_INITIALIZED;
    }
    int startCapture(TCK_CAPTUREMODE mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask, uint32_t count,
                     uint32_t periodSeconds) override {
        // controller_ is built over device_ even when that is null, so this test has to come
        // before the controller is used. fifoInformation and attitudeWindow keep the same rule.
        if (!device_) return TVN_ERR_NOT_INITIALIZED;
        void* event = nullptr;  // the dialog polls the FIFO count
        return controller_.TrackerCapturingOperation(mode, buffer, mask, count, periodSeconds, event);
    }
    int fifoInformation(FIFO_INFO& info) override {
        return device_ ? controller_.TrackerFIFOinformation(info) : TVN_ERR_NOT_INITIALIZED;
    }
    CAttAngle* attitudeWindow() override {
        // Starting from null gives the caller null both without a device and when the controller
        // leaves the pointer unset; the controller call's own result is not looked at.
        CAttAngle* window = nullptr;
        if (device_) controller_.getAttAngle(window);
        return window;
    }
    int displayAttitudes() override { return device_ ? device_->displayAttitudes() : TVN_ERR_NOT_INITIALIZED; }

    void startSwitchedTriggeredCollection(uint32_t length, uint32_t target) override {
        if (collection_) collection_->startSwitchedTriggeredCollection(length, target);
    }
    void restartSwitchedTriggeredCollection() override {
        if (collection_) collection_->restartSwitchedTriggeredCollection();
    }
    void takeTriggeredRecords(std::vector<TriggeredRecord>& out) override {
        // Clearing comes before the collection test, so a caller that reuses its vector gets an
        // empty list, not the previous batch, when there is no collection.
        out.clear();
        if (collection_) collection_->takeTriggeredRecords(out);
    }
    uint32_t triggeredRecordCount() override { return collection_ ? collection_->getTriggeredRecordCount() : 0; }
    void resetCollection() override {
        if (collection_) collection_->resetCollection();
    }

    void clearScanFlags() override {
        if (tm_) tm_->clearScanFlags();
    }
    bool isProbeTracked(const REALTIME_INFO& record) override { return tm_ && tm_->isProbeTracked(record); }
    void abortTask() override {
        if (tm_) tm_->AbortTask();
    }
    void setInFieldCalibMode(bool on) override {
        if (tm_) tm_->setInFieldCalibMode(on);
    }
    void setInFieldCalibFile(const std::filesystem::path& file) override {
        if (tm_) tm_->setInFieldCalibFile(file);
    }
    // A reference can't be null, so the missing task manager is covered by a member that lives as
    // long as this object. Callers mustn't keep the reference beyond the life of whichever object
    // supplied it.
    InFieldExercise& inFieldExercise() override { return tm_ ? tm_->inFieldExercise() : ownExercise_; }

    ProbePrmReader* parameterReader() override { return reader_; }

    // Both folders are worked out again on each call, so a changed environment variable takes
    // effect without reopening the dialog.
    std::filesystem::path defaultWorkFolder() override { return InfieldWorkFolderSetting(); }
    std::filesystem::path analysisProgramFolder() override { return InfieldProgramFolderSetting(); }
    bool startProgram(const std::filesystem::path& program, const std::filesystem::path& folder) override {
        // Only a positive result from spawn counts as started; 0 and negative values become false.
        // The value itself is dropped, so this object can't later wait for the program.
        return win32::Processes().spawn(program, folder) > 0;
    }

private:
    CTVNSVIIDevice* device_;
    CDataSampler* sampler_;
    CTvnKV* probe_;
    CTaskManager* tm_;
    CDataCollection* collection_;
    ProbePrmReader* reader_;
    CDevController controller_;
    InFieldExercise ownExercise_;  // without a task manager nothing reads it
};

}  // namespace

// Tries three places in order: the environment variable, the executable's folder if it is
// writable, then the system's temporary folder. A folder named by the variable is returned as it
// stands, without a check that it exists or can be written.
std::filesystem::path InfieldWorkFolderSetting() {
    if (std::filesystem::path folder = FolderFromEnvironment("TVN_INFIELD_WORK_DIR"); !folder.empty()) return folder;
    const std::filesystem::path executable = win32::ExecutableFolder();
    // access returns 0 when the permission is granted, so a read-only installation folder falls
    // through to the temporary one.
    if (::access(executable.c_str(), W_OK) == 0) return executable;
    // The overload taking an error_code reports failure by returning an empty path instead of
    // throwing, so callers can still receive an empty path from here.
    std::error_code error;
    return std::filesystem::temp_directory_path(error);
}

// Has no fallback, unlike the work folder: an empty path tells the caller that no program folder
// is configured.
std::filesystem::path InfieldProgramFolderSetting() {
    return FolderFromEnvironment("TVN_INFIELD_PROGRAM_DIR");
}

std::unique_ptr<InfieldServices> DeviceInfieldServices(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe,
                                                       CTaskManager* taskManager, CDataCollection* collection,
                                                       ProbePrmReader* reader) {
    return std::make_unique<FromDevice>(device, sampler, probe, taskManager, collection, reader);
}

}  // namespace TVNSVII
