/*
 * Gathers the sampler, the task manager, the probe maths and the parameter file behind the single
 * interface that global compensation works through. Most calls are passed straight on. The factory
 * at the end refuses a null sampler or task manager, so those two are used without a check, while
 * the probe, the parameter object and the event may be absent and are tested at each use. The four
 * pointers are borrowed and must outlive the adapter; the event handle is moved in and kept.
 */
#include "KVInterface/KelvanePRM.h"
#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "dialogs/GlobalCompServices.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {

class FromDevice final : public GlobalCompServices {
public:
    FromDevice(CDataSampler* sampler, CTvnKV* probe, CTaskManager* taskManager, CKelvanePRM* prm,
               win32::EventHandle event)
        : sampler_(sampler), probe_(probe), tasks_(taskManager), prm_(prm), event_(std::move(event)) {}

    int getRTDataAndClearLatch(REALTIME_INFO& record) override { return sampler_->getRTDataAndClearLatch(record); }
    void setButtonLevelMode(bool level) override { sampler_->setButtonLevelMode(level); }
    void clearButtonLatch() override { sampler_->clearButtonLatch(); }
    void setCompensationActive(bool on) override { sampler_->setCompensationActive(on); }
    bool isTrackLedSequencePending() override { return sampler_->isTrackLedSequencePending(); }

    void setGlobalCompActive(bool on) override { tasks_->setGlobalCompActive(on); }
    void clearScanFlags() override { tasks_->clearScanFlags(); }
    void clearAccMeasureFlag() override { tasks_->clearAccMeasureFlag(); }
    void stopKVScan() override { tasks_->stopKVScan(); }
    bool isVirtualLevelDone() override { return tasks_->isVirtualLevelDone(); }
    void resetGlobalCompPointIndex() override { tasks_->resetGlobalCompPointIndex(); }
    bool isProbeTracked(const REALTIME_INFO& record) override { return tasks_->isProbeTracked(record); }
    bool isAtReferencePoint(const REALTIME_INFO& record, int index) override {
        return tasks_->isAtReferencePoint(record, index);
    }
    // This interface offers just the code and the record, so the last two arguments are passed as
    // null.
    int SetTask(int32_t code, const void* record) override { return tasks_->SetTask(code, record, nullptr, nullptr); }
    bool IsTaskSuccessful(int& result, bool& aborted) override { return tasks_->IsTaskSuccessful(result, aborted); }
    int AbortTask() override { return tasks_->AbortTask(); }
    int RuledOptimization(double x, double y, double z, double* eight) override {
        return tasks_->RuledOptimization(x, y, z, eight);
    }
    int CheckAccuracy(double x, double y, double z, double* residuals, double* eight) override {
        return tasks_->CheckAccuracy(x, y, z, residuals, eight);
    }
    int setKVSysParam(const double* twenty) override { return tasks_->setKVSysParam(twenty); }

    // With no event this reports false each time, and the reset below does nothing.
    bool isTaskEventSet() override { return event_ && event_->IsSet(); }
    void resetTaskEvent() override {
        if (event_) event_->Reset();
    }

    bool hasProbe() override { return probe_ != nullptr; }
    void ResetCalibParam() override {
        // Without a probe the call is silently dropped; hasProbe lets the caller find out
        // beforehand.
        if (probe_) probe_->ResetCalibParam();
    }
    void getSysParam(double* twenty) override {
        // Zeroed first so the caller gets defined values even when there is no parameter object.
        // The array must hold kSystemParameters entries.
        for (int i = 0; i < kSystemParameters; ++i) twenty[i] = 0.0;
        if (prm_) prm_->getSysParam(twenty);
    }
    void updateGlbParam(const double* twenty) override {
        // This reaches the parameter object only. setSysParam feeds the probe maths and
        // setKVSysParam the task manager, so changing one leaves the others to their own calls.
        if (prm_) prm_->updateGlbParam(twenty);
    }
    void setSysParam(const double* twenty) override {
        if (probe_) probe_->setSysParam(twenty);
    }
    // Having nothing to write to is returned as an error, not as success, so the caller can tell
    // that nothing was saved.
    int UpdateCalibrateFile() override { return prm_ ? prm_->UpdateCalibrateFile(true) : TVN_ERR_PARAMETER_INVALID; }
    std::wstring prmFilePath() override { return prm_ ? prm_->prmFilePath().wstring() : std::wstring(); }
    void GlbLogInfo(const std::wstring& path) override {
        if (probe_) probe_->GlbLogInfo(path.c_str());
    }

private:
    CDataSampler* sampler_;
    CTvnKV* probe_;
    CTaskManager* tasks_;
    CKelvanePRM* prm_;
    win32::EventHandle event_;
};

}  // namespace

std::unique_ptr<GlobalCompServices> DeviceGlobalCompServices(CDataSampler* sampler, CTvnKV* probe,
                                                             CTaskManager* taskManager, CKelvanePRM* prm,
                                                             win32::EventHandle taskEvent) {
    // Callers must be ready for a null result; a missing probe, parameter object or event does not
    // cause one.
    if (!sampler || !taskManager) return nullptr;
    return std::make_unique<FromDevice>(sampler, probe, taskManager, prm, std::move(taskEvent));
}

}  // namespace TVNSVII
