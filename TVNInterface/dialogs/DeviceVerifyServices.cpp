/*
 * Serves a verification dialog by forwarding to the sampler, task manager, probe and device. The
 * factory returns null unless the first three are present, so the class uses them untested, while
 * the device, reader and event are checked at use. Sigma measurements run through the device:
 * started, triggered and then polled for a result. Other measurements can be awaited through the
 * event handed in, which should be reset before each new one. The active stylus comes from the
 * reader or the probe's parameters, depending on the probe type.
 */
#include "KVInterface/TvnKV.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "dialogs/AttAngle.h"
#include "dialogs/VerifyServices.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {

// Borrows its objects, which must outlive it, and keeps its own event handle.
class FromDevice final : public VerifyServices {
public:
    FromDevice(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe, CTaskManager* taskManager,
               ProbePrmReader* reader, win32::EventHandle event)
        : device_(device), sampler_(sampler), probe_(probe), tasks_(taskManager), reader_(reader),
          event_(std::move(event)) {}

    int getRTData(REALTIME_INFO& record) override { return sampler_->getRTData(record); }
    int getRTDataAndClearLatch(REALTIME_INFO& record) override { return sampler_->getRTDataAndClearLatch(record); }
    void setButtonLevelMode(bool on) override { sampler_->setButtonLevelMode(on); }
    void clearButtonLatch() override { sampler_->clearButtonLatch(); }

    int startSigmaMeasure(uint32_t count, int kind) override {
        if (!device_) return TVN_ERR_NOT_INITIALIZED;
        return device_->startSigmaMeasure(count, sigmaEvent_, kind, false);
    }
    int TrackerCommandTrigger() override { return device_ ? device_->TrackerCommandTrigger() : TVN_ERR_NOT_INITIALIZED; }
    int getSigmaMeasurement(D_VECTOR3& position) override {
        if (!device_) return TVN_ERR_NOT_INITIALIZED;
        bool done = false, valid = false;
        double mean = 0.0, max = 0.0, rms = 0.0;
        // The done and valid flags and the statistics are discarded, leaving the code as the
        // caller's only guide to whether position holds a result.
        return device_->getSigmaMeasurement(position, done, valid, mean, max, rms);
    }
    int stopMeasure() override { return device_ ? device_->stopMeasure() : TVN_ERR_NOT_INITIALIZED; }
    int AccMeasure(int count, bool flag) override {
        return device_ ? device_->AccMeasure(count, flag) : TVN_ERR_NOT_INITIALIZED;
    }
    // Goes through the device and fails without one; abortTaskManager below reaches the task
    // manager directly and needs no device.
    int AbortTask() override { return device_ ? device_->AbortTask() : TVN_ERR_NOT_INITIALIZED; }
    // Falls back on the task manager, so the current task can be read even without a device.
    int getCurrentTask() override { return device_ ? device_->getCurrentTask() : tasks_->getCurrentTask(); }
    int displayAttitudes() override { return device_ ? device_->displayAttitudes() : TVN_ERR_NOT_INITIALIZED; }
    void DisplayTVNErrorMessage(int code) override {
        if (device_) device_->DisplayTVNErrorMessage(code);
    }
    mfc::CWnd* attitudeWindow() override {
        CAttAngle* window = nullptr;
        // The temporary controller lasts only for this statement; the window pointer it fills in
        // is used after it is gone.
        if (device_) CDevController(device_).getAttAngle(window);
        return window;
    }

    int SetTask(int32_t code, const void* record) override { return tasks_->SetTask(code, record, nullptr, nullptr); }
    bool isVirtualLevelDone() override { return tasks_->isVirtualLevelDone(); }
    bool isVirtualLevelApplied() override { return tasks_->isVirtualLevelApplied(); }
    void clearScanFlags() override { tasks_->clearScanFlags(); }
    void clearAccMeasureFlag() override { tasks_->clearAccMeasureFlag(); }
    void stopKVScan() override { tasks_->stopKVScan(); }
    void setDialogMeasureMode(bool on) override { tasks_->setDialogMeasureMode(on); }
    bool isProbeTracked(const REALTIME_INFO& record) override { return tasks_->isProbeTracked(record); }
    int getAveragedTipPos(D_VECTOR3& tip, bool& fresh) override {
        // The call also fills a vector and a 16-element frame, which the dialog has no use for;
        // frame must keep all 16 elements.
        D_VECTOR3 vector;
        double frame[16];
        return tasks_->getAveragedTipPos(tip, vector, frame, fresh);
    }
    int abortTaskManager() override { return tasks_->AbortTask(); }
    VerifySmrLists& smrLists() override { return tasks_->verifySmrLists(); }

    bool waitMeasurement(uint32_t timeoutMs) override {
        // True only when the event was signalled within the time. A timeout or a failed wait gives
        // false, and so does a missing event, in that case without waiting at all.
        return event_ && event_->Wait(timeoutMs) == win32::WAIT_OBJECT_0;
    }
    void resetMeasurement() override {
        // A signal still set from an earlier measurement would end the next wait at once.
        if (event_) event_->Reset();
    }

    bool isQL3OrNX2() override { return probe_->IsQL3() || probe_->IsNX2(); }
    // Returns the stylus in use, or a default CTipOffset when there is no source, no valid index
    // or the lookup fails. No error is reported, so callers can't tell a default from a stored
    // entry that equals it.
    CTipOffset activeStylus() override {
        CTipOffset tip;
        if (isQL3OrNX2()) {
            if (!reader_) return tip;
            const int index = reader_->getCurrentStylusIndex();
            // With two styli, indexes 0 and 1 are copied; -1 and 2 leave the default.
            if (index >= 0 && index < int(reader_->stylusList.size())) tip = reader_->stylusList[std::size_t(index)];
            return tip;
        }
        const CKelvanePRM* prm = probe_->getProbePRM();
        if (!prm) return tip;
        // The block limits the lock to reading the index, so the mutex is free again before the
        // lookup below is called.
        int index = 0;
        {
            std::lock_guard<std::mutex> guard(prm->stylusLock());
            index = prm->currentStylus;
        }
        // Looking up into a separate object keeps a failed call from leaving partly written values
        // in the result.
        CTipOffset found;
        if (prm->getTipOffsetOEM(found, index) == TVN_OK) tip = found;
        return tip;
    }

private:
    CTVNSVIIDevice* device_;
    CDataSampler* sampler_;
    CTvnKV* probe_;
    CTaskManager* tasks_;
    ProbePrmReader* reader_;
    win32::EventHandle event_;
    void* sigmaEvent_ = nullptr;  // the collection's; the dialog polls the result instead
};

}  // namespace

std::unique_ptr<VerifyServices> DeviceVerifyServices(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe,
                                                     CTaskManager* taskManager, ProbePrmReader* reader,
                                                     win32::EventHandle measurementEvent) {
    // These three are dereferenced without tests throughout the class, so a missing one has to be
    // caught here. Callers must check for null; a missing device, reader or event still yields a
    // usable object with fewer working calls.
    if (!sampler || !probe || !taskManager) return nullptr;
    return std::make_unique<FromDevice>(device, sampler, probe, taskManager, reader, std::move(measurementEvent));
}

}  // namespace TVNSVII
