#pragma once
// Drives a task manager step by step: scripted samples, scriptable procedures, a fake kernel,
// a recording device and callback, and a virtual clock. The task thread is not started here
// (binding goes through the peer), so nothing moves between two steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "FakeKernel.h"
#include "TVNSVII/TaskCompletionRecord.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/ButtonEventQueue.h"
#include "tasks/TaskManager.h"
#include "win32/clock.h"

namespace TVNSVII {

class CTaskManagerTestPeer {
public:
    explicit CTaskManagerTestPeer(CTaskManager& tm) : tm_(tm) {}
    // What Initialize binds, without starting the thread.
    void bind(S_SIXDTRACKER* kernel, win32::EventHandle event, CDataSampler* sampler, LedStateHolder* led,
              TaskDeviceHooks* device, ProbeLedStateHolder* probeLed, CDataCollection* collection,
              int32_t family) {
        tm_.kernel_ = kernel;
        tm_.deviceTaskEvent_ = std::move(event);
        tm_.sampler_ = sampler;
        tm_.led_ = led;
        tm_.device_ = device;
        tm_.probeLed_ = probeLed;
        tm_.collection_ = collection;
        tm_.trackerFamily_ = family;
        tm_.run_.store(true);
    }
    int32_t code() { return tm_.taskCode_; }
    void setCode(int32_t code) {
        std::lock_guard<win32::CriticalSection> g(tm_.mainLock_);
        tm_.startNewTaskLocked(code);
    }
    TaskCompletionRecord lastRecord() { return tm_.lastRecord_; }
    void setLastRecord(const TaskCompletionRecord& r) { tm_.lastRecord_ = r; }
    void setAccessory(int32_t model, int32_t mode, int32_t id = 0) {
        tm_.accessoryModel_ = model;
        tm_.accessoryMode_ = mode;
        tm_.accessoryId_ = id;
    }
    void setConnected(bool on) { tm_.connected_ = on; }
    bool connectSequence() { return tm_.connectSequence_; }
    void setConnectSequence(bool on) { tm_.connectSequence_ = on; }
    bool accMeasure() { return tm_.accMeasure_; }
    bool probeScan() { return tm_.probeScan_; }
    bool scannerScan() { return tm_.scannerScan_; }
    void setProbeScan(bool on) { tm_.probeScan_ = on; }
    void setCartesianTarget(bool on) { tm_.cartesianTarget_ = on; }
    bool cartesianTarget() { return tm_.cartesianTarget_; }
    bool abortFlag() { return tm_.abort_; }
    bool lastSuccess() { return tm_.lastSuccess_; }
    int32_t lastResult() { return tm_.lastResult_; }
    int32_t points() { return tm_.pointsPerMeasurement_; }
    ApplicationCallback callback() { return tm_.callback_; }
    void* context() { return tm_.context_; }
    JogRecord jogRecord() { return tm_.jogRecord_; }
    bool jogThenSearch() { return tm_.jogThenSearch_; }
    SearchParameters search() { return tm_.searching_.parameters; }
    bool spiral() { return tm_.searching_.spiral; }
    int32_t pendingCode() { return tm_.pendingCompletion_.pending ? tm_.pendingCompletion_.code : -1; }
    ButtonEventQueue* makeButtonQueue() {
        tm_.buttonEvents_ = std::make_unique<ButtonEventQueue>();
        return tm_.buttonEvents_.get();
    }
    bool threadRunning() { return tm_.thread_.Running(); }
    void setRememberedCameraMode(int32_t mode) { tm_.rememberedCameraMode_ = mode; }
    int32_t homeStep() { return tm_.steps_.home; }
    int32_t searchStep() { return tm_.steps_.search; }
    int32_t admResetStep() { return tm_.steps_.admReset; }
    int32_t bkSightStep() { return tm_.steps_.bkSight; }
    int32_t bkSightMeasureStep() { return tm_.bkSight_.measureStep; }
    uint32_t jogTimeout() { return tm_.jogTimeoutMs_; }
    bool kernelRequestStarted() { return tm_.idle_.kernelRequestStarted; }
    void setPendingCompletion(int32_t code, int32_t result) { tm_.pendingCompletion_ = {true, code, result}; }
    int32_t connectStep() { return tm_.steps_.connect; }
    bool homed() { return tm_.homing_.homed; }
    float abcOffset() { return tm_.homing_.abcOffset; }
    int32_t serial() { return tm_.connect_.serialNumber; }
    void setSerial(int32_t serial) { tm_.connect_.serialNumber = serial; }
    void setQvcPointElevations(float c, float d) {
        tm_.qvc_.pointElevation[0] = c;
        tm_.qvc_.pointElevation[1] = d;
    }
    int32_t accessoryModel() { return tm_.accessoryModel_; }
    void setSensorActive(bool on) { tm_.sensorActive_ = on; }
    // The idle monitor's probe rules.
    int32_t stylusIndex() { return tm_.stylusIndex_; }
    int32_t buttonTriggerSubMode() { return tm_.buttonTriggerSubMode_; }
    bool pendingAttitudeCheck() { return tm_.pendingAttitudeCheck_; }
    void setProbeActive(bool on) { tm_.probeActive_ = on; }
    void setAccMeasure(bool on) { tm_.accMeasure_ = on; }
    void setScannerScan(bool on) { tm_.scannerScan_ = on; }
    void setButtonTrigger(bool on, int32_t subMode) {
        tm_.buttonTriggerMode_ = on;
        tm_.buttonTriggerSubMode_ = subMode;
    }
    uint8_t probeStatusLatch() { return tm_.probeStatusLatch_.load(); }
    void latchProbeStatus(const REALTIME_INFO& record) { tm_.latchProbeStatus(record); }  // the status thread
    void forgetTipId() { tm_.lastTipId_ = 0xFF; }  // as a completed connect does
    void setScannerLink(CQuarl3Client* client) { tm_.scannerLink_ = client; }
    int32_t quarlAttempts() {
        std::lock_guard<std::recursive_mutex> g(tm_.quarlLinkMutex_);
        return tm_.quarlLink_.attempts;
    }
    // The scanner scans.
    void setQuarlLinkUp(bool on) { tm_.quarlLinkUp_.store(on); }
    void setInFieldTempFile(const std::string& name) { tm_.inFieldTempFileName_ = name; }
    ScanLog& scanLog() { return tm_.scanLog_; }
    void stopScan() { tm_.StopScan(); }
    void quarlMatrices(float calib[16], float m[16]) {
        std::copy(tm_.quarlCalibMatrix_, tm_.quarlCalibMatrix_ + 16, calib);
        std::copy(tm_.quarlMMatrix_, tm_.quarlMMatrix_ + 16, m);
    }
    // The scan path.
    void setScannerScanCallback(ApplicationCallback callback, void* context) {
        std::lock_guard<win32::CriticalSection> g(tm_.mainLock_);
        tm_.scannerScanCallback_ = callback;
        tm_.scannerScanContext_ = context;
    }
    ProbeScanState& scanPath() { return *tm_.scanPath_; }

private:
    CTaskManager& tm_;
};

}  // namespace TVNSVII

namespace tvntest {

using namespace TVNSVII;

// Records what the task manager asks of the facade.
class RecordingDevice : public TaskDeviceHooks {
public:
    int ConnDone() override {
        std::lock_guard<std::mutex> g(m);
        ++connDone;
        return connDoneResult;
    }
    void ConnFail(int code) override {
        {
            std::lock_guard<std::mutex> g(m);
            failCodes.push_back(code);
        }
        failed->Set();
    }
    int getAccID(int& id) override {
        id = 0;
        return 0;
    }
    int setModel(int32_t model) override {
        std::lock_guard<std::mutex> g(m);
        models.push_back(model);
        return setModelResult;
    }
    std::vector<int> fails() {
        std::lock_guard<std::mutex> g(m);
        return failCodes;
    }

    std::mutex m;
    int connDone = 0;
    int connDoneResult = 0;
    std::vector<int32_t> models;
    int setModelResult = 0;
    std::vector<int> failCodes;
    win32::EventHandle failed = win32::CreateEvent(true, false);
};

// A task manager whose samples and procedures the test scripts.
class ScriptedTaskManager : public CTaskManager {
public:
    // A procedure step: (code of the procedure's task, done, result) -> ok.
    using Step = std::function<bool(bool* done, int* result)>;

    REALTIME_INFO sample{};
    REALTIME_RAWINFO raw{};
    float rawElevation = 0.0f, rawAzimuth = 0.0f;
    float rawPosition[4] = {};  // the sampler's four raw values
    int readError = 0;
    int environmentResult = 0;
    bool sampleAfterMark = true;  // false: the sample predates the kernel's latest answer
    std::map<int32_t, Step> procedures;  // by the task code the procedure belongs to

protected:
    int readRealTime(REALTIME_INFO& record) override {
        record = sample;
        return readError;
    }
    int readRealTimeInternal(REALTIMEINFOINTERNAL& record) override {
        record = REALTIMEINFOINTERNAL{};
        return readError;
    }
    int readRawRecord(REALTIME_RAWINFO& record) override {
        record = raw;
        return readError;
    }
    int readRawAngles(float& elevation, float& azimuth) override {
        elevation = rawElevation;
        azimuth = rawAzimuth;
        return readError;
    }
    int readRawPosition(float position[4]) override {
        // A test that writes rawPosition sets all four values; otherwise the movers' angles.
        if (std::any_of(rawPosition, rawPosition + 4, [](float v) { return v != 0.0f; })) {
            std::copy(rawPosition, rawPosition + 4, position);
        } else {
            position[0] = position[2] = rawElevation;
            position[1] = position[3] = rawAzimuth;
        }
        return readError;
    }
    int startEnvironmentThread() override { return environmentResult; }
    uint64_t sampleMark() override { return 0; }
    bool publishedAfter(uint64_t) override { return sampleAfterMark; }
    bool run(int32_t code, bool* done, int* result, const std::function<bool()>& placeholder) {
        auto it = procedures.find(code);
        return it == procedures.end() ? placeholder() : it->second(done, result);
    }
    bool TrackerConnect(bool* d, bool a, int* r) override {
        return run(1, d, r, [&] { return CTaskManager::TrackerConnect(d, a, r); });
    }
    bool AccessorySearch(bool* d, int* r) override {
        return run(10, d, r, [&] { return CTaskManager::AccessorySearch(d, r); });
    }
    bool TrackerHome(bool* d, int* r, int p) override {
        return run(3, d, r, [&] { return CTaskManager::TrackerHome(d, r, p); });
    }
    bool TrackerJogBy(bool* d, bool a, const void* rec, int* r, int s) override {
        return run(s ? 26 : 4, d, r, [&] { return CTaskManager::TrackerJogBy(d, a, rec, r, s); });
    }
    bool TrackerJogTo(bool* d, bool a, const TARGET_EXTENDED* t, int* r, int s) override {
        return run(s ? 27 : 5, d, r, [&] { return CTaskManager::TrackerJogTo(d, a, t, r, s); });
    }
    bool TrackerPointTo(bool* d, bool a, const STARGET_Cartesian* t, int x, int y, int* r) override {
        return run(6, d, r, [&] { return CTaskManager::TrackerPointTo(d, a, t, x, y, r); });
    }
    bool TrackerSpiralSearch(bool* d, float a, float b, float c, int* r) override {
        return run(7, d, r, [&] { return CTaskManager::TrackerSpiralSearch(d, a, b, c, r); });
    }
    bool TrackerADMReset(bool* d, int* r) override {
        return run(8, d, r, [&] { return CTaskManager::TrackerADMReset(d, r); });
    }
    bool TrackerKVMeasureScan(bool* d, int* r) override {
        return run(28, d, r, [&] { return CTaskManager::TrackerKVMeasureScan(d, r); });
    }
    bool TrackerRemoteHome(bool* d, bool a, const RESET_CARTESIAN* t, int* r) override {
        return run(14, d, r, [&] { return CTaskManager::TrackerRemoteHome(d, a, t, r); });
    }
    bool TrackerPntIndexSearch(bool* d, int* r) override {
        return run(25, d, r, [&] { return CTaskManager::TrackerPntIndexSearch(d, r); });
    }
    bool TrackerVirtualLevel(bool* d, int* r) override {
        return run(11, d, r, [&] { return CTaskManager::TrackerVirtualLevel(d, r); });
    }
};

inline ScriptedTaskManager::Step completesWith(int result) {
    return [result](bool* done, int* r) {
        *done = true;
        *r = result;
        return true;
    };
}
inline ScriptedTaskManager::Step failsWith(int result) {
    return [result](bool*, int* r) {
        *r = result;
        return false;
    };
}

struct Received {
    std::vector<TaskCompletionRecord> records;
    std::function<void(const TaskCompletionRecord&)> onRecord;
};

extern "C" inline void RecordCallback(void* record, void* context) {
    auto* received = static_cast<Received*>(context);
    const auto& r = *static_cast<const TaskCompletionRecord*>(record);
    received->records.push_back(r);
    if (received->onRecord) received->onRecord(r);
}

class TaskManagerTest : public ::testing::Test {
protected:
    TaskManagerTest() : clockInstall(clock) {}

    void SetUp() override {
        peer.bind(&kernel, taskEvent, &sampler, &led, &device, &probeLed, &collection, family);
        sampler_ready();
    }
    void sampler_ready() { tm.sample.operationMode = 2; }

    // Posts the connect task so that the callback is registered, then returns to idle.
    void registerCallback() {
        ASSERT_EQ(tm.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 0);
        peer.setCode(TASK_IDLE);
        peer.setConnectSequence(false);
    }
    void step(int times = 1) {
        for (int i = 0; i < times; ++i) tm.TaskDispatchStep(&stop);
    }
    static void expectRecord(const TaskCompletionRecord& r, uint32_t code, uint8_t success, int32_t result) {
        EXPECT_EQ(r.size, 36u);
        EXPECT_EQ(r.taskCode, code);
        EXPECT_EQ(r.success, success);
        EXPECT_EQ(r.result, result);
        EXPECT_EQ(r.reserved9[0] | r.reserved9[1] | r.reserved9[2], 0);
        EXPECT_EQ(r.word1 | r.word2 | r.word3 | r.word4 | r.word5, 0u);
    }

    win32::VirtualClock clock{1000};
    win32::ScopedClock clockInstall;
    FakeKernel kernel;
    CDataSampler sampler;
    LedStateHolder led{&kernel};
    ProbeLedStateHolder probeLed{&kernel};
    CDataCollection collection;
    RecordingDevice device;
    win32::EventHandle taskEvent = win32::CreateEvent(true, false);
    int32_t family = 2;
    ScriptedTaskManager tm;
    CTaskManagerTestPeer peer{tm};
    Received received;
    bool stop = false;
};

}  // namespace tvntest
