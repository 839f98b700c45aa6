#pragma once
// CTaskManager: the command engine of one device. Every motion, search, mode switch and
// accessory measurement is posted to it as a numbered task (TaskCodes.h) with a small parameter
// record; its task thread runs one dispatcher step about every millisecond, and each task ends
// with a completion record to the application's callback, with the device task event, or by
// chaining a follow-on code.
//
// Locking: one recursive main lock guards the task state. SetTask tests and writes the code in
// one section. Callbacks run on the task thread without the main lock, except where the
// connect sequence says otherwise.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "TVNSVII/TaskCompletionRecord.h"
#include "tasks/TaskCodes.h"
#include "tasks/TaskDeviceHooks.h"
#include "tasks/TaskParameters.h"
#include "win32/sync.h"
#include "win32/thread.h"

class S_SIXDTRACKER;
class CQuarl3Client;  // the line-scanner link

namespace TVNSVII {

class CDataSampler;
class CDataCollection;
class LedStateHolder;
class ProbeLedStateHolder;
class ButtonEventQueue;

class CTaskManager {
public:
    // Result of the procedures that later work provides; until then they fail with it at once.
    static constexpr int32_t kProcedureNotAvailable = 6;  // "This function is not supported."
    static constexpr uint32_t kThreadStopBoundMs = 2000;
    static constexpr uint32_t kPollMs = 1;
    static constexpr uint32_t kAbortButtonTriggerPauseMs = 90;
    static constexpr uint32_t kHomePauseMs = 100;
    // Steps per task as getTaskStatus reports them.
    static constexpr int kConnectSteps = 8, kHomeSteps = 8, kMoveSteps = 5, kSearchSteps = 19,
                         kVirtualLevelSteps = 15, kRemoteHomeSteps = 3, kShortTaskSteps = 2;

    CTaskManager();
    virtual ~CTaskManager();
    CTaskManager(const CTaskManager&) = delete;
    CTaskManager& operator=(const CTaskManager&) = delete;

    // Binds the device's objects and starts the task thread (it only sleeps until
    // startTaskLoop). 0; 20 at the first null argument (those before it are kept); 10 when the
    // thread or its stop event cannot be created.
    int Initialize(S_SIXDTRACKER* kernel, win32::EventHandle deviceTaskEvent, CDataSampler* sampler,
                   LedStateHolder* led, TaskDeviceHooks* device, ProbeLedStateHolder* probeLed,
                   CDataCollection* collection, CQuarl3Client* scannerLink, int32_t trackerFamily);
    // Lets the task thread dispatch. 0.
    int startTaskLoop();
    // Posts a task. 0, or the refusal: 359 while another task is current, 364 while a
    // calibration runs, 20 for a code that names no task or a missing record, and the per-code
    // refusals (353, 40, 42, 515, 542). A refused post changes nothing.
    int SetTask(int32_t code, const void* record, ApplicationCallback callback, void* context);
    // Ends whatever runs. 0, or 361 when nothing runs.
    int AbortTask();
    // Ends the task thread within kThreadStopBoundMs (called on the task thread itself it only
    // asks the thread to end). 0.
    int stopTaskThread();
    // Closes the handles the task manager holds; the destructor calls it.
    void releaseResources();
    // Sets the task code to 0.
    void clearTaskCode();
    // One dispatcher step (the task thread's body). Sets *stop when the task thread must end.
    void TaskDispatchStep(bool* stop);
    // The task thread's function; `param` is the task manager. 0, or 1 without a stop event.
    static int TaskThreadProc(void* param);

    // State the facade and the dialogs set and read.
    void setConnectAbortFlag(bool on);
    void setOffsetCalibActive(bool on);
    void setGlobalCompActive(bool on);
    bool isConnected();
    bool getAccID(int& id);

protected:
    // Sample reads of the dispatcher and the procedures (the sampler's records).
    virtual int readRealTime(REALTIME_INFO& record);
    virtual int readRealTimeInternal(REALTIMEINFOINTERNAL& record);

    // Task procedures, one step per call: false = failed (*result holds the code); true =
    // still running, or completed when *done is set.
    virtual bool TrackerConnect(bool* done, bool abort, int* result);
    virtual bool AccessorySearch(bool* done, int* result);
    virtual bool TrackerPntIndexSearch(bool* done, int* result);
    virtual bool TrackerHome(bool* done, int* result, int position);
    virtual bool TrackerJogBy(bool* done, bool abort, const void* rec, int* result, int sensor);
    virtual bool TrackerJogTo(bool* done, bool abort, const TARGET_EXTENDED* target, int* result, int sensor);
    virtual bool TrackerPointTo(bool* done, bool abort, const STARGET_Cartesian* target, int, int, int* result);
    virtual bool TrackerSpiralSearch(bool* done, float d, float r, float fourth, int* result);
    virtual bool TrackerADMReset(bool* done, int* result);
    virtual bool TrackerVirtualLevel(bool* done, int* result);
    virtual bool TrackerNestReading(bool* done, int* result);
    virtual bool TrackerRemoteHome(bool* done, bool abort, const RESET_CARTESIAN* target, int* result);
    virtual bool TrackerBKSightOperation(bool* done, bool abort, int* result);
    virtual bool TrackerBKSightChecking(bool* done, bool abort, int* result);
    virtual bool TrackerQVC(bool* done, int* result);
    virtual bool TrackerProbeMeasure(bool* done, int* result);    // QL3 and NX2 probes
    virtual bool TrackerKVMeasureScan(bool* done, int* result);   // other probes
    virtual bool TrackerKV3OffsetCalib(bool* done, int* result);
    virtual bool TrackerQLNXOffsetCalib(bool* done, int* result);
    virtual bool TrackerOffsetCalib(bool* done, int* result);
    virtual bool TrackerGlobalComp(bool* done, int* result);
    virtual bool TrackerQuarlScan(bool* done, int* result);       // KV3 with a line scanner
    virtual bool TrackerQL3Scan(bool* done, int* result);
    // The code-0 step.
    virtual void IdleMonitorStep(const REALTIME_INFO& record, const REALTIMEINFOINTERNAL& internal);

private:
    friend class CTaskManagerTestPeer;
    using Guard = std::lock_guard<win32::CriticalSection>;

    // What a dispatcher step works on: the code and abort flag at its start, and the post epoch,
    // so that a completion ends or chains only the task that ran.
    struct StepContext {
        int32_t code = 0;
        uint64_t epoch = 0;
        bool abort = false;
        bool done = false;
        int result = 0;
    };

    // What SetTask decided for one post.
    struct PostDecision {
        int32_t result = 0;
        bool refused = false;    // nothing changes
        int32_t codeToWrite = 0;
    };
    static PostDecision accepted(int32_t code) { return {0, false, code}; }
    static PostDecision refused(int32_t result) { return {result, true, TASK_IDLE}; }

    int runTaskLoop();
    bool onTaskThread() const;

    // Posting (TaskPosting.cpp).
    PostDecision storeTaskParameters(int32_t code, const void* record, ApplicationCallback callback,
                                     void* context);
    PostDecision armProbeMeasure(int32_t code, const void* record, ApplicationCallback callback,
                                 void* context);
    void runPostActions(int32_t code, bool headLed);
    void startNewTaskLocked(int32_t code);

    // Completions (TaskCompletions.cpp).
    void sendRecord(const TaskCompletionRecord& record);
    static TaskCompletionRecord makeRecord(int32_t code, bool success, int32_t result);
    void standardFailure(const StepContext& step, int32_t reportCode, int32_t result);
    void standardSuccess(const StepContext& step, int32_t reportCode, int32_t result);
    void clearTaskCodeIf(const StepContext& step);
    void chainTo(const StepContext& step, int32_t code);
    void endThroughEvent(const StepContext& step, bool success, bool clearPoints);

    // Dispatching (TaskDispatcher.cpp).
    void runTask(StepContext& step, const REALTIME_INFO& record, const REALTIMEINFOINTERNAL& internal, bool* stop);
    void runProcedureTask(StepContext& step);
    void runHome(StepContext& step);
    void runSearch(StepContext& step);
    void runAdmReset(StepContext& step);
    void runEventTask(StepContext& step);
    void switchCameraOffWithoutServo();
    void deliverButtonEvent();

    // Inline tasks (InlineModeTasks.cpp).
    void runKernelModeTask(StepContext& step);
    void runIndexSearch(StepContext& step);
    void superviseExternalTrigger(const REALTIME_INFO& record);

    // Connect sequence (ConnectSequence.cpp).
    void runConnectSequence(StepContext& step, bool* stop);
    void failConnectSequence(const StepContext& step, int32_t code, bool* stop);
    void completeAccessorySearch(const StepContext& step, bool* stop);
    void completeSensorIndexSearch(const StepContext& step, bool* stop);
    bool reportConnectionDone(const StepContext& step, bool* stop);  // main lock held
    void startScannerAfterConnect();  // main lock held

    bool isHeadLedModel() const { return accessoryModel_ == TVN_PROBE_QL3 || accessoryModel_ == TVN_PROBE_NX2; }

    // Bound objects (none owned).
    S_SIXDTRACKER* kernel_ = nullptr;
    win32::EventHandle deviceTaskEvent_;
    CDataSampler* sampler_ = nullptr;
    LedStateHolder* led_ = nullptr;
    TaskDeviceHooks* device_ = nullptr;
    ProbeLedStateHolder* probeLed_ = nullptr;
    CDataCollection* collection_ = nullptr;
    CQuarl3Client* scannerLink_ = nullptr;
    int32_t trackerFamily_ = 0;

    // Owned.
    win32::Thread thread_;
    std::mutex threadMutex_;  // serialises the stops of the owner's threads
    bool threadCreated_ = false;
    win32::EventHandle stopEvent_;
    std::unique_ptr<ButtonEventQueue> buttonEvents_;  // created by the accessory search

    win32::CriticalSection mainLock_{300};
    win32::CriticalSection scanRingLock_{300};

    // Task state (main lock, unless atomic).
    int32_t taskCode_ = TASK_IDLE;
    // Advances when a post or an abort replaces the task; the task thread's own writes of the
    // code (chaining, a procedure restoring its code) leave it.
    uint64_t postEpoch_ = 0;
    bool abort_ = false;
    std::atomic<bool> run_{false}, exit_{false}, threadRegistered_{false};
    std::atomic<uint32_t> taskThreadId_{0};
    bool connected_ = false;
    bool connectAbort_ = true;
    bool connectSequence_ = false;
    ApplicationCallback callback_ = nullptr;
    void* context_ = nullptr;
    ApplicationCallback probeScanCallback_ = nullptr;
    void* probeScanContext_ = nullptr;
    ApplicationCallback scannerScanCallback_ = nullptr;
    void* scannerScanContext_ = nullptr;
    TaskCompletionRecord lastRecord_{};
    int32_t lastResult_ = 0;   // tasks that end through the device task event
    bool lastSuccess_ = false;

    // Step counters.
    struct StepCounters {
        int32_t connect = 0, home = 0, jogBy = 0, jogTo = 0, pointTo = 0, search = 0, admReset = 0,
                accSearch = 0, virtualLevel = 0, nestRead = 0, remoteHome = 0, qvc = 0, bkSight = 0,
                indexSearch = 0, pntIndexSearch = 0, offsetCalib = 0, globalComp = 0, measuredPoints = 0;
    } steps_;

    // Background and mode flags.
    bool accMeasure_ = false, probeScan_ = false, scannerScan_ = false;
    bool offsetCalibActive_ = false, globalCompActive_ = false;
    bool buttonTriggerMode_ = false;
    int32_t buttonTriggerSubMode_ = 0;
    bool triggeredMeasure_[2] = {};
    bool cartesianTarget_ = false;
    bool admAutoSet_ = true;
    bool pendingAttitudeCheck_ = false;
    int32_t accessoryModel_ = 0;
    int32_t accessoryId_ = 0;
    int32_t accessoryMode_ = 0;  // 0 none, 1 tracking sensor, 2 hand-held probe
    uint8_t lastTipId_ = 0xFF;
    int32_t stylusIndex_ = 2;
    int32_t pointsPerMeasurement_ = 38;
    int32_t sampleRateDivisor_ = 4;
    int32_t rememberedCameraMode_ = 0;  // 0: none to switch off
    bool triggerHandled_ = false;       // task 36: the first pulse was taken

    // Sample state the procedures share.
    uint32_t stepTick_ = 0;
    uint32_t indexSearchTick_ = 0;
    int32_t operationMode_ = 0, previousOperationMode_ = 0;
    uint8_t distanceError_ = 0, previousDistanceError_ = 0;

    // Parameter records kept per task.
    TARGET_JOG targetJog_{};
    JogRecord jogRecord_{};
    TARGET_EXTENDED jogToTarget_{};
    STARGET_Cartesian pointToTarget_{};
    TARGET_CARTESIAN cartesianRecord_{};
    RESET_CARTESIAN remoteHomeTarget_{};
    SearchParameters search_{};
    bool spiral_ = false;
    uint32_t searchPostTick_ = 0;
    bool admResetPosted_ = false;
    int32_t searchTrackingCount_ = 0, searchMode3Count_ = 0;
    int32_t homeIndex_ = 0;
    NestReadingRequest nestReading_{};
    double calibrationReference_[3] = {};
    int32_t globalCompPointIndex_ = 0;
    int32_t measuringTime_ = 0;
    bool jogThenSearch_ = false;
    bool virtualLevelThenHome_ = false;
    uint8_t virtualLevelArgument_ = 0;
    int32_t qvcArgument_ = 0;
    bool qvcStatus_ = false;
    bool bkSightStart_ = false;
    int32_t sendRecordWords_[2] = {};
    void* notification_ = nullptr;
    struct PendingCompletion {
        bool pending = false;
        int32_t code = 0;
        int32_t result = 0;
    } pendingCompletion_;

    std::filesystem::path prmFolder_;  // given by the facade; no platform default
    std::string inFieldTempFileName_ = "IFCTempFile.txt";
};

}  // namespace TVNSVII
