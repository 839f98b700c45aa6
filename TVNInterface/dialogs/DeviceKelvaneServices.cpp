/*
 * Carries the calls of an offset calibration dialog to the sampler, task manager, probe and data
 * collection, most of them as plain forwards. Callers must see complete() return true first,
 * because the sampler, probe and task manager are then used without a null test. The device,
 * reader, collection and event may be missing and are tested at each use. A sigma measurement is
 * started on the collection, triggered there and polled for its result, with no event involved.
 * The active stylus comes from the reader or from the probe's own parameters, depending on the
 * probe type.
 */
#include <mutex>

#include "KVInterface/KelvanePRM.h"
#include "KVInterface/TvnKV.h"
#include "PrmFileReader/AccessorySettings.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "TVNSVII/TVNEnums.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "dialogs/DeviceDialogAccess.h"
#include "dialogs/KelvaneServices.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {

// Keeps raw pointers to objects owned elsewhere, which must outlive it. The event handle is the
// one thing it was given to hold.
class FromDevice final : public KelvaneServices {
public:
    FromDevice(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe, CTaskManager* tm, ProbePrmReader* reader,
               win32::EventHandle event)
        : device_(device), sampler_(sampler), probe_(probe), tm_(tm), reader_(reader), event_(std::move(event)),
          collection_(sampler ? sampler->dataCollection() : nullptr) {}

    // Names the three objects the forwards below can't do without. A missing device, reader or
    // collection doesn't make it false; the methods needing those answer with an error, a default
    // or no action.
    bool complete() override { return sampler_ && probe_ && tm_; }

    int getRTData(REALTIME_INFO& record) override { return sampler_->getRTData(record); }
    int getRTDataAndClearLatch(REALTIME_INFO& record) override { return sampler_->getRTDataAndClearLatch(record); }
    int getRTDataInternal(REALTIMEINFOINTERNAL& record) override { return sampler_->getRTDataInternal(record); }
    void setButtonLevelMode(bool level) override { sampler_->setButtonLevelMode(level); }
    void clearButtonLatch() override { sampler_->clearButtonLatch(); }
    void setOffsetCalibrationActive(bool on) override { sampler_->setOffsetCalibrationActive(on); }

    int startSigmaMeasure(uint32_t count, int kind) override {
        // The collection was taken from the sampler at construction, so a sampler without one is
        // reported here rather than by complete().
        if (!collection_) return TVN_ERR_NOT_INITIALIZED;
        void* event = nullptr;  // the dialog polls the result instead
        return collection_->startSigmaMeasure(count, event, kind);
    }
    int getSigmaMeasurement(D_VECTOR3& position) override {
        // Without a collection, polling answers that there is no data, while starting a
        // measurement answers that nothing is initialised.
        if (!collection_) return TVN_ERR_SINGLE_POINT_NO_DATA;
        bool done = false, valid = false;
        double mean = 0.0, max = 0.0, rms = 0.0;
        // The done and valid flags and the three statistics are dropped, so the returned code is
        // all a caller has for deciding whether position can be used.
        return collection_->getSigmaMeasurement(position, done, valid, mean, max, rms);
    }
    bool isSigmaMode() override { return collection_ && collection_->getMode() == TCK_MEASURE_SIGMA; }
    void triggerCollection() override {
        if (collection_) collection_->triggerCollection();
    }
    void resetCollection() override {
        if (collection_) collection_->resetCollection();
    }

    void clearScanFlags() override { tm_->clearScanFlags(); }
    bool isVirtualLevelApplied() override { return tm_->isVirtualLevelApplied(); }
    bool isVirtualLevelDone() override { return tm_->isVirtualLevelDone(); }
    void clearAccMeasureFlag() override { tm_->clearAccMeasureFlag(); }
    void stopKVScan() override { tm_->stopKVScan(); }
    void setDialogMeasureMode(bool on) override { tm_->setDialogMeasureMode(on); }
    bool isProbeTracked(const REALTIME_INFO& record) override { return tm_->isProbeTracked(record); }
    // The task gets the caller's array by pointer, with no length; the two trailing arguments are
    // unused here and passed as null.
    int SetTask(int32_t code, const double* three) override { return tm_->SetTask(code, three, nullptr, nullptr); }
    bool IsTaskSuccessful(int& result, bool& aborted) override { return tm_->IsTaskSuccessful(result, aborted); }
    void AbortTask() override { tm_->AbortTask(); }
    void getOffsetCalibSigma(double* three) override { tm_->getOffsetCalibSigma(three); }
    bool verifyTipStability(const D_VECTOR3& o) override { return tm_->verifyTipStability(o.x, o.y, o.z); }
    void setTipOffset(const float* three) override { tm_->setTipOffset(three); }
    void setOpticalSwitchMode(int mode) override { tm_->setOpticalSwitchMode(mode); }
    void setOffsetCalibActive(bool on) override { tm_->setOffsetCalibActive(on); }
    void selectCalibCriteria(float& shaking, float& error, float length, int kind, bool& overridden) override {
        tm_->selectCalibCriteria(shaking, error, length, kind, overridden);
    }
    void setCalibCriteria(float shaking, float error, float length, int kind, bool overridden) override {
        tm_->setCalibCriteria(shaking, error, length, kind, overridden);
    }
    void getErrorBand(float& shaking, float& error) override { tm_->getErrorBand(shaking, error); }
    int referenceCount() override { return tm_->getReferencePointCount(); }
    bool referencePoint(int index, F_VECTOR3& point) override { return tm_->getReferencePoint(index, point); }
    void addReferencePoint(const F_VECTOR3& point) override { tm_->addReferencePoint(point); }
    void removeReferencePoint(int index) override { tm_->removeReferencePoint(index); }

    bool isKV3() override { return probe_->IsKV3(); }
    // Besides answering the dialog, this test decides in activeStylus which of the two stylus
    // lists is consulted.
    bool isQL3OrNX2() override { return probe_->IsQL3() || probe_->IsNX2(); }
    bool isAttitudeInRange(const D_VECTOR3& attitude) override { return probe_->IsAttitudeInRange(attitude); }
    D_VECTOR3 getProbeTipOffset() override {
        // The offset starts as zeros because the probe call's result isn't checked; if the call
        // writes nothing, the caller gets 0, 0, 0 rather than indeterminate values.
        D_VECTOR3 offset{};
        probe_->GetProbeTipOffset(offset);
        return offset;
    }
    void setProbeTipOffset(const D_VECTOR3& offset) override { probe_->SetProbeTipOffset(offset); }
    void updateTipOffset(const D_VECTOR3& offset) override {
        // Reaches the probe's parameter object, where setProbeTipOffset above addresses the probe
        // itself. A probe without parameters is skipped silently.
        if (CKelvanePRM* prm = probe_->getProbePRM()) prm->updateTipOffset(offset);
    }
    // Copies the stylus in use into tip and returns false when there is none. QL3 and NX2 probes
    // use the reader's list; others use the probe's parameter object. Callers should ignore tip
    // after false.
    bool activeStylus(CTipOffset& tip) override {
        if (isQL3OrNX2()) {
            if (!reader_) return false;
            const int index = reader_->getCurrentStylusIndex();
            // The lock covers both the bounds check and the copy, so the list can't shrink between
            // them under another holder of the same lock.
            std::lock_guard<win32::CriticalSection> guard(reader_->stylusListLock);
            // With three styli, indexes 0 to 2 pass, while -1 and 3 return false. An empty list
            // refuses every index.
            if (index < 0 || std::size_t(index) >= reader_->stylusList.size()) return false;
            tip = reader_->stylusList[std::size_t(index)];
            return true;
        }
        const CKelvanePRM* prm = probe_->getProbePRM();
        if (!prm) return false;
        // The index is copied out in a block of its own so that the mutex is released before
        // getTipOffsetOEM runs. A std::mutex can't be locked twice by one thread, so the call must
        // not be moved inside the block without knowing what it locks.
        int index = 0;
        {
            std::lock_guard<std::mutex> guard(prm->stylusLock());
            index = prm->currentStylus;
        }
        return prm->getTipOffsetOEM(tip, index) == TVN_OK;
    }
    // Changes the reader's current stylus first and saves second. A nonzero code from the first
    // step returns at once, so the file isn't saved after a refused offset; otherwise the result
    // of saving is returned.
    int storeReaderOffset(const D_VECTOR3& offset) override {
        if (!reader_) return TVN_ERR_NOT_INITIALIZED;
        if (const int code = reader_->setCurrentStylusOffset(offset.x, offset.y, offset.z)) return code;
        return reader_->SavePrmFile();
    }

    void resetTaskEvent() override {
        // Without an event, resetting does nothing and taskEventSet answers false, so a caller
        // polling for completion would never see it.
        if (event_) event_->Reset();
    }
    bool taskEventSet() override { return event_ && event_->IsSet(); }

    // Reads the point count kept for the device's current accessory. The folder, accessory id and
    // key must match those in writePointCount, or a stored value would not be found again. Without
    // a device the default comes back and a write is dropped.
    int32_t readPointCount(int32_t defaultValue) override {
        if (!device_) return defaultValue;
        return prmfile::ReadAccessorySetting(DeviceDialogAccess::parameterFolder(*device_),
                                             DeviceDialogAccess::accessoryId(*device_),
                                             prmfile::kOffsetCalibrationPointsKey, defaultValue);
    }
    void writePointCount(int32_t value) override {
        if (!device_) return;
        prmfile::WriteAccessorySetting(DeviceDialogAccess::parameterFolder(*device_),
                                       DeviceDialogAccess::accessoryId(*device_),
                                       prmfile::kOffsetCalibrationPointsKey, value);
    }

    CAttAngle* attitudeWindow() override { return device_ ? DeviceDialogAccess::attitudeWindow(*device_) : nullptr; }
    int displayAttitudes() override { return device_ ? device_->displayAttitudes() : TVN_ERR_NOT_INITIALIZED; }
    void showDeviceError(int code) override {
        if (device_) device_->DisplayTVNErrorMessage(code);
    }

private:
    CTVNSVIIDevice* device_;
    CDataSampler* sampler_;
    CTvnKV* probe_;
    CTaskManager* tm_;
    ProbePrmReader* reader_;
    win32::EventHandle event_;
    // Belongs to the sampler and is fetched once, in the constructor; a collection the sampler
    // acquired later would not be noticed.
    CDataCollection* collection_;
};

}  // namespace

// Builds the services even when required objects are null, leaving it to the caller to ask
// complete() before anything else.
std::unique_ptr<KelvaneServices> DeviceKelvaneServices(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe,
                                                       CTaskManager* taskManager, ProbePrmReader* reader,
                                                       win32::EventHandle taskEvent) {
    return std::make_unique<FromDevice>(device, sampler, probe, taskManager, reader, std::move(taskEvent));
}

}  // namespace TVNSVII
