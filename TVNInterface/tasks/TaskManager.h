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
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "TVNSVII/TaskCompletionRecord.h"
#include "tasks/InFieldRecordCheck.h"
#include "tasks/QuarlFilterSettings.h"
#include "tasks/ScanLineHandout.h"
#include "tasks/TaskCodes.h"
#include "tasks/TaskDeviceHooks.h"
#include "tasks/ProbeStatusPoller.h"
#include "tasks/ProbeCalibrationStore.h"
#include "tasks/ScanLog.h"
#include "tasks/TaskParameters.h"
#include "tasks/VerifySmrLists.h"
#include "win32/sync.h"
#include "win32/thread.h"

class S_SIXDTRACKER;
class CQuarl3Client;  // the line-scanner link
class CTvnKV;         // the probe maths
class MergePipeline;  // the scanner frames merged with the probe poses

namespace TVNSVII {

class CLogger;
class CDataSampler;
class CDataCollection;
class LedStateHolder;
class ProbeLedStateHolder;
class ButtonEventQueue;
struct ProbeSampleState;
struct ProbeScanState;
class QuarlClient;
struct QuarlData;
struct ScanLine;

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
    static constexpr uint32_t kDefaultJogTimeoutMs = 10000;
    static constexpr int kHomePositions = 3;
    static constexpr int kCalibrationValues = 1500;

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
    // Posts a task. 0, or the refusal: 10 once the kernel link is lost, 359 while another task
    // is current, 364 while a calibration runs, 20 for a code that names no task or a missing
    // record, and the per-code refusals (353, 40, 42, 515, 542). A refused post changes nothing.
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
    // Marks the next task 27 record as a TARGET_CARTESIAN (the facade's Cartesian PointTo).
    void setCartesianTargetFlag(bool on);
    void setOffsetCalibActive(bool on);
    void setGlobalCompActive(bool on);
    bool isConnected();
    bool getAccID(int& id);
    void setLogger(CLogger* logger);

    // --- task state and results (TaskStateReaders.cpp)
    int32_t getCurrentTask();
    int getTaskStatus(int& step, int& steps);
    bool isIdle();
    bool isScanning();
    bool getButtonTriggerMode(int& subMode);
    int32_t GetNumberOfLines();
    bool getADMAutosetStatus();
    int getABCOffset(float& offset);
    void getErrorBand(float& shaking, float& error);
    bool isAccMeasureActive();
    bool isKVScanActive();
    bool isQLScanActive();
    bool isVirtualLevelDone();
    bool isVirtualLevelApplied();
    bool isHomed();
    // The service switch the homed test also accepts (set by the controller service object).
    void setHomingOverride(bool on) { homingOverride_.store(on); }
    bool getHomingOverride() const { return homingOverride_.load(); }
    bool IsTaskSuccessful(int& result, bool& aborted);
    int getQVCCompSlopeValues(bool& on, float& first, float& second);
    int getQVCStatus(int& step, bool& status, bool& waiting);
    int getTipVector(D_VECTOR3& tip);
    int getTipPos(D_VECTOR3& pos, D_VECTOR3& vector, double* frame, bool& fresh);
    int getAveragedTipPos(D_VECTOR3& pos, D_VECTOR3& vector, double* frame, bool& fresh);
    int getKVButtonStatus(const REALTIME_INFO& record, int& first, int& second, int& third);
    // As getKVButtonStatus, and remembers the word (and a double click) for every reader.
    int latchKVButtonStatus(const REALTIME_INFO& record, int& first, int& second, int& third);
    int getBKCheckingResult(D_VECTOR4& angles, D_VECTOR2& differences, bool& ok);
    int getNestReading(D_VECTOR3& position, double& first, double& second, double& third, bool& fresh);
    int getQVCResult(float* seven, float* eight);
    int getV7VirtualLevelFrame(double* six, double* frame, double* angles);
    void getOffsetCalibSigma(double* three);
    void getQuarlCalibMatrix(double* sixteen);
    void getQuarlMMatrix(double* sixteen);
    bool isMeasureTriggered(const REALTIME_INFO& record);
    bool ScanReady();
    bool stopKernelScan();

    // --- parameter setters (TaskParameterSetters.cpp): 0, or 20 for a bad argument
    int setADMCalibFlag(bool on);
    void setADMCutoffIntensity(float cutoff);
    int setADMJogOffset(const float* two);
    int setAccADMOffset(float offset);
    int setADMTargetOffset(float offset);
    int setADMUserParam(const float* four);
    int setBirdBathCalibParam(const float* six);
    int setCalibrationFactors(const float* factors, int count);
    void setShakingTolerance(float tolerance);
    void setErrorTolerance(float tolerance);
    void setCalibCriteria(float shaking, float error, float length, int kind, bool override);
    void selectCalibCriteria(float& shaking, float& error, float length, int kind, bool& override);
    int setHomeAngleOffset(const float* two);
    int setHomePositions(const float* xyz, int count);
    int setHomePosition(float azimuth, float elevation, float distance, int index);
    int setResetDistance(const float* three, int count);
    int setKVMeasPoints(int points);
    int setProbeMathObject(CTvnKV* probe);
    void clearProbeMathObject();  // the probe maths object is going away
    int setPosCriteria(const float* two);
    int setJogOffset(float offset);
    int setTrackerSLimits(const float* four);
    int setPntSLimits(const float* four);
    void setT2V(float value);
    void setTrackThreshold(float value);
    void setSkipABCalibration(bool on);
    void setPntEncoderOffset(float first, float second);
    int updateOnePointQVC(const float* two);
    int updateQVC(const float* six);
    int setQVCCompSlopeValues(bool on, float first, float second);
    int setButtonTriggerSubMode(int subMode);
    void setScanTriggered(bool on);
    void setModelRangeFlag(bool on);
    void setDivideByNum(float value);
    int setKVSysParam(const void* record160);
    void setDialogMeasureMode(bool on);
    int setKalmanFilterDiscardNumber(int count);
    int setLevelLimits(float first, float second);
    int setOpticalRefParameters(const float* eight);
    void setProbeScanFilter(int on);
    void setProbingDynamicDistance(double distance);
    int setTipOffset(const float* three);
    int setPrmFolder(const wchar_t* folder);
    void setScanning(bool on);

    // --- mode switches and actions (TaskModeSwitches.cpp)
    int enableADMAutoset();
    int disableADMAutoset();
    int enableButtonTrigger();
    int disableButtonTrigger();
    int clearAccMeasureFlag();
    bool clearScanFlags();
    int clearTriggeredMeasure();
    int resetGlobalCompPointIndex();
    int TriggerProbe();
    int setLEDState(int state);
    int selectTipLed(int index);
    int setOpticalSwitchMode(int mode);
    void setQL3RGBLed(int colour);
    int setCameraMode(int mode);
    bool closeTrackerPort();
    bool setAccessoryMode(int mode);
    // The application's model change to the line scanner on the found KV3 (setModel(350)): the
    // scanner scan is accepted for that KV3.
    void setLineScannerOnProbe(bool on);
    int stopKVScan();
    int stopQLScan();
    void QVCPick();
    // Opens ("w+") or closes the task manager's data file; `interval` is not used.
    void collectTaskManagerData(bool on, uint32_t interval);
    int loadQuarlCalibrationFiles();
    int CheckAccuracy(double x, double y, double z, void* output, void* input);
    int RuledOptimization(double x, double y, double z, double* eight);

    // --- motion tests (MotionChecks.cpp)
    // 372 azimuth above, 373 azimuth below, 374 elevation above, 375 elevation below; 0 inside.
    int checkTrackerTargetRange(float elevation, float azimuth);
    // 0 for the new sensor; else 376..379 in the same order.
    int checkPntTargetRange(float azimuth, float elevation);
    bool isProbeTracked(const REALTIME_INFO& record);
    bool isTrackingValid(const REALTIME_INFO& record);
    bool isAtReferencePoint(const REALTIME_INFO& record, int index);
    // Sends the failure record of `code` with `error`; answers 0.
    int OperationSimpleFail(int code, int error, bool resetCode);
    // Sets the level frame from angles (rad, about x and y; the z angle is only kept) when
    // `apply` is set and angles are given, or only switches the level off; the second word is
    // not read. The sampler's answer to applyVirtualLevel(apply).
    int applyVirtualLevel(int apply, int unused, const double* angles);
    // Computes the QVC values of one cycle's readings (section 1..3: that cycle; 0: cycle 0,
    // the medians) into results[7], updates the compensation slopes when switched on, and
    // appends a section to "<serial>.log" in the parameter folder.
    void writeQVCReport(int section, const float* readings, float* results, const float* repeatability);
    // Sends the held-back success record {36, code, 1, result} and keeps it as the last record;
    // with clearCode the task code returns to 0. Task thread only.
    void notifyTaskDone(int code, int result, bool clearCode);

    // --- probe sample processing (KV3SampleProcessing.cpp, ProbeTipUpdate.cpp)
    // One KV3 sample: its sequence number, or -1 .. -6 when it publishes nothing.
    int32_t processKV3Samples();
    // One sample of another probe: the counter word of the oldest sample used, or -1.
    int32_t updateProbeTip();
    // One sample of an older probe in a probe measure or scan: updateProbeTip's answer, its
    // tip published as the KV3's are.
    int32_t processOlderProbeSample();
    // After a KV3 offset calibration: whether the poses it kept place the tip (x, y, z) on the
    // reference within the error tolerance. Empties the kept poses; true without any.
    bool verifyTipStability(double x, double y, double z);
    // An offset calibration or a global compensation runs (posts are refused with 364).
    bool isCalibrationActive();

    // One step of the ADM bird-bath calibration (HomingTasks.cpp); also run by the controller
    // service on its own thread, never together with a home.
    bool AdmBBCalibration(bool* done, bool abort, float* offset, int* result, int position);

    // --- the scanner application and its link (ScannerLink.cpp, ProbeDataLink.cpp)
    // Starts "<QUARL_APP_DIR>/QuarlApplication" after ending our own running copies. False when
    // the folder is missing, empty or too long, or the start failed (RGB LED 1).
    bool launchQuarlApplication();
    // Launch, then the command channel (11 attempts, 1 s apart): true when the link is up (at
    // once when it is). Blocking: the watchdog's; the accessory search steps quarlLinkStep.
    bool startQuarlLink(bool restart);
    bool startProbeDataLink();
    bool isQuarlLinkUp() const { return quarlLinkUp_.load(); }
    bool isQuarlCommandConnected() const { return quarlCommandConnected_.load(); }
    int quarlApplicationPid();
    // The merge pipeline of the scanner scans: made once, when the link first comes up, and
    // handed to the sampler and the scanner link; null before.
    MergePipeline* mergePipeline() const { return mergePipeline_.get(); }

    // --- the stylus offset calibration's reference points (ReferencePoints.cpp): an ordered
    // list kept as long as the task manager lives, so that a later opening offers them again
    int getReferencePointCount();
    bool getReferencePoint(int index, F_VECTOR3& point);
    void addReferencePoint(const F_VECTOR3& point);
    bool removeReferencePoint(int index);

    // The stylus verification dialog's SMR points (UI thread only).
    VerifySmrLists& verifySmrLists() { return verifySmrLists_; }

    // --- the scan path: buffers, the scan-record ring, the probe-scan thread and the shared
    // queues (ProbeScanBuffers.cpp, ProbeScanThread.cpp, ProbePointWriter.cpp, ProbeScanStop.cpp)
    // The point buffer and the ring: 1 (at once when both exist), or 0 after a failed allocation.
    int allocScanBuffers();
    void freeScanBuffers();
    bool peekQuarlData(QuarlData& record);
    bool popQuarlData(QuarlData* record);
    // The start of a scanner scan: the ring empty; for a QL3 scan the line queue as well.
    void resetScanRecords(bool lines);
    // Clears the scan-record ring, then starts the probe-scan thread with its stop event (the
    // scanning flag is set before): 0; TVN_ERR_OTHER_MEASUREMENT_ONGOING while one runs,
    // TVN_ERR_CANNOT_CONNECT when it could not be started.
    // Virtual, as the other consumers of a scanner scan, so that step tests can script them.
    virtual int32_t startProbeScanThread();
    // Signals the probe-scan thread and joins it; it looks at its event every millisecond, and
    // the lines still in the line queue reach the callback before it ends. Safe on every stop
    // path, the thread's own callback included (it then only signals).
    virtual void stopProbeScanThread();
    virtual bool probeScanThreadExists();
    void StopScanAndNotify();
    // The older line scanner's client; none unless one is attached. Not owned.
    void attachQuarlClient(QuarlClient* client);
    // The "ScannerData" queue and "ScannerEvent", when missing (feature 3, scanner-link start).
    void openScannerDataQueue();
    // The "ProbeData" queue and "ProbeEvent" when missing, and the probe-point writer when none
    // runs; false when the writer cannot be started.
    bool startProbePointWriter();
    void stopProbePointWriter();
    // The probe dynamic collection's point callback: the newest probe point into the latch.
    static void onProbePoint(void* record, void* unused);
    // One delivery step of a QL3 scan: true when a line reached the callback step.
    bool mergeProbeScannerData();
    // Its first half: one merged line into the line queue and the shared queue; false when none.
    bool queueMergedLine();
    // One record step of a KV3 scan (trigger offset) and of other probes (line offset).
    bool buildKV3ScanRecord(const int* offset);
    bool buildProbeScanRecord(const int* offset);
    static int ProbeScanThreadProc(void* param);
    // Lines the bounded line queue dropped, and lines the full shared queue dropped.
    uint64_t droppedScanLines();
    uint64_t droppedSharedLines();

protected:
    // Sample reads of the dispatcher and the procedures (the sampler's records).
    virtual int readRealTime(REALTIME_INFO& record);
    virtual int readRealTimeInternal(REALTIMEINFOINTERNAL& record);
    virtual int readRawRecord(REALTIME_RAWINFO& record);
    virtual int startEnvironmentThread();
    // The raw head angles of the limit checks and of arrival: 0, or the sampler's error.
    virtual int readRawAngles(float& elevation, float& azimuth);
    // The four raw head angles (elevation and azimuth of the movers, then of the two-face
    // arithmetic): 0, or the sampler's error; zeros without a sampler.
    virtual int readRawPosition(float position[4]);
    // The kernel's latest received sample, and whether the sampler has published one received
    // after it: it takes frames one by one, so once it retrieved the second after the mark,
    // the first after it has been published.
    virtual uint64_t sampleMark();
    virtual bool publishedAfter(uint64_t mark);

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
    // One compensated line of the merge pipeline's results; false at once when none waits.
    virtual bool takeCompensatedLine(QuarlData& line);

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

    struct StepCounters {
        int32_t connect = 0, home = 0, jogBy = 0, jogTo = 0, pointTo = 0, search = 0, admReset = 0,
                accSearch = 0, virtualLevel = 0, nestRead = 0, remoteHome = 0, qvc = 0, bkSight = 0,
                indexSearch = 0, pntIndexSearch = 0, offsetCalib = 0, globalComp = 0, measuredPoints = 0,
                admCalib = 0;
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
    // Fails the current task at once with `code` (the connect sequence through ConnFail): for a
    // lost kernel link (10) and for a step that threw (1).
    void failCurrentTask(int32_t code, bool* stop);
    bool linkLost() const;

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

    // Step-machine helpers (main lock inside).
    int32_t readStep(int32_t StepCounters::*counter);
    void advanceStep(int32_t StepCounters::*counter, int32_t by = 1);
    void clearStep(int32_t StepCounters::*counter);
    void recordOutcome(bool success, int32_t result);
    // Ends a mover's task with success: done, its step counter cleared, the outcome kept; true.
    bool succeedStep(bool* done, int32_t StepCounters::*counter);
    void storeStepTick();
    uint32_t sinceStepTick();
    uint32_t jogTimeout();

    // Motion (MotionTasks.cpp). The embedded jog-to of connect, homing and the sensor index
    // search uses the same machine; it never touches the task code.
    bool jogToStep(bool* done, bool abort, const TARGET_EXTENDED& target, int* result, bool sensor);
    bool jogByStep(bool* done, const JogRecord& rec, int* result, bool sensor);
    bool pointToStep(bool* done, const STARGET_Cartesian& target, int* result);
    // The arrival test of jog-to and point-to; true when the move has settled.
    bool arrivalStep(float currentEl, float currentAz, uint32_t stamp, int* result, bool* failed);
    void logPosition(int32_t counter, float az, float el);
    int readSensorAngles(float& elevation, float& azimuth);
    bool switchToPositionMode(int tries);

    // Connect (ConnectTasks.cpp).
    bool connectStep(bool* done, int* result);
    bool accessorySearchStep(bool* done, int* result);
    bool pntIndexSearchStep(bool* done, int* result);
    bool finishAccessorySearch(bool* done, int* result, int32_t state);
    bool readAccessoryId(int tries, int32_t& id);
    void createButtonEvents();
    bool accessorySearchLinkStep(bool* done, int* result);
    bool applyAccessoryModel(int* result, int32_t model, int32_t id);

    // Scanner link (ScannerLink.cpp). The start machine, the process and the client's commands
    // are under quarlLinkMutex_ (the task thread and the watchdog both step it).
    enum class LinkProgress { Pending, Up, Failed };
    struct QuarlLinkState {
        enum Phase { Idle, Connect } phase = Idle;
        int32_t attempts = 0;   // connection attempts of this start
        uint32_t nextTick = 0;  // the next attempt
    };
    LinkProgress quarlLinkStep();
    void configureQuarlAddress();
    void finishQuarlLink();
    void QuarlAppWatchdogThreadProc();
    void stopQuarlWatchdog();
    void endQuarlApplication();  // teardown: the application ends, or is ended after 2000 ms
    std::recursive_mutex quarlLinkMutex_;
    QuarlLinkState quarlLink_;
    int quarlPid_ = -1;
    std::atomic<bool> quarlLinkUp_{false}, quarlCommandConnected_{false};
    std::mutex watchdogMutex_;
    std::condition_variable watchdogWake_;
    bool watchdogStop_ = false, watchdogEnded_ = false;  // under watchdogMutex_
    std::thread quarlWatchdog_;
    struct AccessorySearchLink {
        bool active = false;  // the search waits for the scanner link of a QL3 probe
        int32_t id = 0;
    } accSearchLink_;

    // Homing (HomingTasks.cpp).
    bool homeStep(bool* done, int* result, int position);
    bool admCalibrationStep(bool* done, float* offset, int* result, int position, float* velocity,
                            bool* restarted);
    bool remoteHomeStep(bool* done, const RESET_CARTESIAN& target, int* result);
    bool trackingWithoutPathError(const REALTIME_INFO& record) const;
    void retryOpticalSwitch(int tries);

    // ADM reset (AdmResetTask.cpp).
    bool admResetStep(bool* done, int* result);

    // Back-sight checks (BackSightTasks.cpp).
    bool bkSightCommonStep(int32_t step, bool checking, int* result);
    bool BKSightMeasure(int* result);
    bool bkSightCollect(const REALTIME_INFO& record, float r3, float r4);
    int readFaceAngles(float raw[4]);

    // Virtual level (VirtualLevelTask.cpp).
    bool virtualLevelStep(bool* done, int32_t step, const REALTIME_INFO& record, int* result);
    bool computeLevelFrame(bool* done, int* result);

    // QVC (QvcTask.cpp).
    bool qvcStep(bool* done, int* result);
    bool finishQvc(bool* done, int* result);  // main lock taken inside
    // One step of the point under way; *pointDone when its measurement ended.
    bool measureQVCPoint(bool* pointDone, int* result);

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
    std::unique_ptr<ProbeStatusPoller> probeStatus_;  // the probe data link's status thread
    std::unique_ptr<MergePipeline> mergePipeline_;    // created by the first link start
    void createMergePipeline();
    void releaseMergePipeline();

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
    std::atomic<bool> homingOverride_{false};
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

    StepCounters steps_;

    // Step state per procedure family (the step counters aside): what its steps hand on to the
    // next, and the deadlines of its waits, which are steps that return and come back. The
    // probe and scan procedures add their own families when they are built.
    struct ConnectState {
        int32_t samples = 0;       // new records counted in the wait for position mode
        int32_t serialNumber = 0;  // the tracker's, read by the connect task
    } connect_;
    struct MotionState {
        float commandedEl = 0.0f, commandedAz = 0.0f;  // the move under way
        int32_t arrivalCount = 0;
        float pointToMove[4] = {};
    } motion_;
    struct HomingState {
        int32_t index = 0;  // the home position posted
        bool homed = false;
        int32_t stabilityCount = 0;
        float abcOffset = 0.0f, bbtOffset = 0.0f, lastResetDistance = 0.0f, remoteHomeDistance = 0.0f;
        struct AdmCalibration {
            float values[kCalibrationValues] = {};
            int32_t count = 0, lowCount = 0;
            float savedOffset = 0.0f;
            uint32_t stamp = 0;
            uint32_t tick = 0;
        } admCalibration;
    } homing_;
    struct SearchState {
        SearchParameters parameters{};
        bool spiral = false;
        uint32_t postTick = 0;
        bool admResetPosted = false;
        int32_t trackingCount = 0, mode3Count = 0;
        float startAz = 0.0f, startEl = 0.0f;  // where the spiral started
        uint32_t startStamp = 0;
    } searching_;
    struct AdmResetState {
        double distance = 0.0;  // taken at step 4, corrected once at step 6
        float intensity = 0.0f;
        bool corrected = false;
        bool pausing = false;  // the short pause after the kernel took the distance
        uint64_t setMark = 0;  // the kernel's latest sample when it took the distance
        TARGET_EXTENDED jogTarget{};
    } admReset_;
    struct IdleState {
        bool kernelRequestStarted = false;
        uint16_t sensorStatus = 0;  // the last "Status" of a new-type tracking sensor
        int32_t tipIndex = 2;       // the tip-change rule's stylus slot
    } idle_;
    // The idle monitor's probe rules (IdleMonitor.cpp).
    void idleStylusChange(const REALTIME_INFO& record);
    void idleProbeButton(const REALTIME_INFO& record, const REALTIMEINFOINTERNAL& internal);
    void idleMeasureSwitch();  // the optical switch to measuring, at most three tries
    void idleStopScan();
    // Set by the probe status thread when the latched button state turns non-zero; taken by the
    // idle monitor.
    std::atomic<uint8_t> probeStatusLatch_{0};
    std::atomic<int> latchedButtonState_{0};  // the status thread's last latched state
    void latchProbeStatus(const REALTIME_INFO& record);  // on the status thread (ProbeDataLink.cpp)
    // The two-face measurement and its averaging store.
    struct BackSightState {
        bool face = false, zenith = false;
        double frontEl = 0.0, frontAz = 0.0, backEl = 0.0, backAz = 0.0;
        float targetEl = 0.0f, targetAz = 0.0f;  // the measurement's current target
        double searchAngle = 0.0;
        float move[4] = {};
        int32_t measureStep = 0;
        std::vector<double> azimuths, elevations;
        double sumAz = 0.0, sumEl = 0.0;
        float count = 1.0f;
        int32_t samples = 0;
        double firstAz = 0.0, firstEl = 0.0;  // the averaged first-face angles
        uint32_t deadline = 0;                 // tick count
        bool measured = false;
        float differences[2] = {};  // azimuth, elevation
        float angles[4] = {};       // first face az, el; second face az, el
        float keptAngles[4] = {};   // task 16: those of the back face
    } bkSight_;
    struct VirtualLevelState {
        double sum = 0.0;  // of the level readings at the current azimuth
        int32_t count = 0;
    } virtualLevel_;
    struct QvcState {
        static constexpr int kFields = 5;  // distance, front angles 1 and 2, back angles 1 and 2
        float readings[3 * 4 * kFields] = {};  // cycle c, point p at 4c + p
        float pointElevation[2] = {};          // tracker elevation at the picks of C and D (deg)
        int32_t pointStep = 0, pointIndex = 0, cycle = 0, stepIndex = 0;
        bool positionOk = false, pointFinished = false, resultsReady = false;
        double frontReturn[2] = {}, backTarget[2] = {};  // elevation, azimuth
        double azimuthShift = 0.0;
        bool frontFace = false, zenith = false;
        float lastRawElevation = 0.0f, arrivalTolerance = 0.0f, rawDistance = 0.0f;
        std::vector<double> lists[3];
        double sums[3] = {}, count = 0.0;
    } qvc_;
    struct NestReadingState {
        win32::Event* completion = nullptr;  // the data collection's, polled by the wait step
    } nestReadingState_;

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
    bool lineScannerOnProbe_ = false;  // main lock
    int32_t accessoryMode_ = 0;  // 0 none, 1 tracking sensor, 2 hand-held probe
    uint8_t lastTipId_ = 0xFF;
    int32_t stylusIndex_ = 2;
    int32_t pointsPerMeasurement_ = 38;
    int32_t sampleRateDivisor_ = 4;
    int32_t rememberedCameraMode_ = 0;  // 0: none to switch off
    bool triggerHandled_ = false;       // task 36: the first pulse was taken

    // Sample state the procedures share.
    uint32_t stepTick_ = 0;      // the step-start tick of the timed steps
    uint32_t dispatchTick_ = 0;  // the time of the latest dispatcher step
    uint32_t lastStamp_ = 0;     // the last real-time time stamp a procedure took
    CTvnKV* probeMaths_ = nullptr;
    CLogger* logger_ = nullptr;
    bool sensorActive_ = false, probeActive_ = false;
    float pntEncoderOffset_[2] = {};  // rad

    // Motion parameters and the move under way.
    float trackerLimits_[4] = {};  // azimuth max, min, elevation max, min
    float pntLimits_[4] = {};
    float positionCriteria_[2] = {0.001f, 0.001f};  // elevation, azimuth
    float jogOffset_ = 0.0f;
    float homeAngleOffset_[2] = {};  // elevation, azimuth
    uint32_t jogTimeoutMs_ = kDefaultJogTimeoutMs;
    double levelFrame_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool virtualLevelDone_ = false, virtualLevelApplied_ = true;
    bool lastAborted_ = false;

    // Homing.
    double homeAzimuth_[kHomePositions] = {}, homeElevation_[kHomePositions] = {},
           homeDistance_[kHomePositions] = {};
    float birdBathReference_[kHomePositions] = {}, birdBathCoefficient_[kHomePositions] = {};
    float homeDistanceOffset_[kHomePositions] = {};  // no setter: zero
    float resetDistances_[kHomePositions] = {};
    float trackThreshold_ = 0.0f, t2v_ = 0.0f;
    float admTargetOffset_ = 0.0f, accAdmOffset_ = 0.0f, admCutoff_ = 0.15f;
    float admJogOffset_[2] = {}, admUserParam_[4] = {};
    bool admCalibFlag_ = false, skipABCalibration_ = false;

    // Calibration and probe parameters.
    float calibrationFactors_[24] = {};
    bool qvcCompensation_ = false;
    float qvcSlopes_[2] = {};
    int32_t measuringPoints_ = 25, sampleLimit_ = 3000;
    struct CalibCriteria {
        double shaking = 0.0, error = 0.0, override = 0.0;
    } calibCriteria_[6];
    float shakingTolerance_ = 0.1f, errorTolerance_ = 0.1f;
    bool scanning_ = false, scanTriggered_ = false;
    bool modelRangeFlag_ = false, dialogMeasureMode_ = false;
    float divideByNum_ = 2.0f;
    uint8_t probeSystemParameters_[160] = {};
    int32_t kalmanDiscardNumber_ = 4, probeScanFilter_ = 0;
    float levelLimits_[2] = {};
    float opticalReference_[8] = {}, opticalReferenceSaved_[8] = {};
    double probingDynamicDistance_ = 0.0;
    double tipOffset_[3] = {};
    bool qvcPick_ = false;
    std::FILE* dataFile_ = nullptr;
    bool dataCollection_ = false;

    // Results the later procedures write (back-sight check, nest reading, QVC, virtual level,
    // offset calibration, scanner calibration).
    float bkSightAngles_[4] = {};
    double bkSightDifferences_[2] = {};
    bool nestReadingWaiting_ = false;
    D_VECTOR3 nestPosition_{};
    double nestValues_[3] = {};
    float qvcResults_[7] = {}, qvcRepeatability_[8] = {};
    double virtualLevelValues_[6] = {}, virtualLevelAngles_[3] = {};  // tilts and readings (rad)
    double keptLevelFrame_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // the computed frame, applied or not
    double offsetCalibSigma_[3] = {};
    float quarlCalibMatrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float quarlMMatrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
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
    NestReadingRequest nestReading_{};
    double calibrationReference_[3] = {};
    int32_t globalCompPointIndex_ = 0;
    int32_t measuringTime_ = 0;
    bool jogThenSearch_ = false;
    bool virtualLevelThenHome_ = false;
    uint8_t virtualLevelArgument_ = 0;
    int32_t qvcArgument_ = 0;
    bool bkSightStart_ = false;
    int32_t sendRecordWords_[2] = {};
    void* notification_ = nullptr;
    struct PendingCompletion {
        bool pending = false;
        int32_t code = 0;
        int32_t result = 0;
    } pendingCompletion_;

    // The probe measure and scan of KV3 and older probes (KVMeasureScanTask.cpp) and what it
    // shares with the other probe procedures (ProbeScanStop.cpp).
    bool isScanSampleValid(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal);
    // The sampler's probe tests (virtual so that step tests can script them).
    virtual bool probeCounterStalled();
    virtual bool ledSequencePending();
    void StopScan();
    void stopStalledScan();     // the kernel scan stopped and the TTL trigger off, no other reset
    void releaseExternalTtl();  // the TTL trigger the external-trigger task left on, off
    // Under the main lock: counts the same time stamp seen again; the count so far.
    int32_t countStaleStamp(uint32_t stamp, uint32_t& lastStamp, int32_t& staleCount);
    bool holdOrFail(const REALTIME_INFO& rt);
    bool kvMeasureScanStep(int32_t step, const REALTIME_INFO& rt, int* result);
    bool changeStylus(const REALTIME_INFO& rt);
    bool stopKVMeasureScan();  // the Stop path: step 0, the scan stopped, false
    void setMeasureStep(int32_t step);
    void probeWarningBeep();
    struct KVMeasureScanState {
        bool ttlStarted = false;   // the TTL trigger the external-trigger task left on
        uint32_t ttlDeadline = 0;  // step 5: the TTL mode must be seen by then
        bool ttlWaiting = false;
        uint32_t nextTtlPoll = 0;
        uint32_t lastStamp = 0;    // the stall count of the scanning step
        int32_t staleCount = 0;
        uint8_t shownStylus = 2;   // the stylus index shown to the application
    } kvMeasure_;

    // The measure and scan of the head-LED probes (ProbeMeasureTask.cpp).
    int computeMeasureStatistics();  // 0, or 518 with fewer than two points
    bool probeMeasureStep(int32_t step, const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal, bool* done,
                          int* result);
    // The optical switch (after an accessory measure) and the probe LED back as before the measure.
    void endProbeMeasure(bool accessoryMeasure);
    bool probeMeasureAborted();
    struct ProbeMeasureState {
        bool ledHeld = false;
        uint32_t lastStamp = 0;
        int32_t staleCount = 0;
        void* collectionEvent = nullptr;  // handed out by the collection
    } probeMeasure_;

    // The stylus offset calibration of the KV3 probe (KV3OffsetCalibTask.cpp).
    bool kv3OffsetCalibStep(int32_t step, const REALTIME_INFO& rt, bool* done, int* result);
    bool endKV3OffsetCalib(bool* done);  // the failure end: step 0, the scan stopped, LED mode 1
    bool finishKV3OffsetCalib(bool* done, int* result);
    void probeLedMode1();
    struct KV3OffsetCalibState {
        static constexpr size_t kMaxEstimates = 1000;
        std::vector<D_VECTOR3> estimates;  // R^-1 (reference - t), one per processed step
        bool ttlWaiting = false;
        uint32_t ttlDeadline = 0, nextTtlPoll = 0;
    } kv3Calib_;

    // The stylus offset calibration of the head-LED probes (QLNXOffsetCalibTask.cpp).
    bool failQLNXOffsetCalib(bool* done, int* result, int code);
    struct QLNXOffsetCalibState {
        void* collectionEvent = nullptr;  // the triggered collection's
        uint32_t deadline = 0;            // step 3: the poses must be there by then
    } qlnxCalib_;

    // Probe sample processing (created with the task manager).
    std::unique_ptr<ProbeSampleState> probeSamples_;
    // Under the main lock; a null frame keeps the latest one, no `fresh` keeps the flag.
    void publishLatest(const double* tip, const double* frame, std::optional<bool> fresh);
    void stepTriggeredMeasure(const double* tip, const double* frame, bool pressed);
    void stepStaticAverage(const double* tip, const double* frame);
    void stepDynamicPoint(const double* tip, const double* frame, bool ready);
    void switchOpticalForButton(int mode);
    // A probe measure or scan's tip (smoothed in place), then its triggered, static or dynamic
    // point; `buttonReleasedBit` is the probe's button bit in the status word.
    void publishMeasuredTip(double* tip, const double* frame, uint16_t buttonReleasedBit);

    // The scan path (ProbeScanState.h); created with the task manager.
    std::unique_ptr<ProbeScanState> scanPath_;
    void storeScanRecord(const float rotation[9], const float translation[3], uint32_t count,
                         std::optional<uint32_t> counter);
    void writeSharedLine(const ScanLine& line, uint32_t lineCounter);
    void deliverScanLine(const ScanLine& line);
    void closeSharedQueues();  // teardown
    void ProbePointWriterThreadProc();

    std::filesystem::path prmFolder_;  // given by the facade; no platform default
    std::string inFieldTempFileName_ = "IFCTempFile.txt";
    std::vector<F_VECTOR3> referencePoints_;  // under the main lock

    // --- the scanner scans (QL3ScanTask.cpp, QuarlScanTask.cpp), what they load when they start
    // (ScannerScanSetup.cpp) and the in-field record check at their stop (InFieldRecordCheck.cpp)
public:
    // The scanner calibration file of the accessory, its transform handed to the merge pipeline:
    // 0; TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND or TVN_ERR_SCANNER_CALIBRATION_FORMAT, both
    // matrices then the identity and the pipeline not told.
    int32_t loadQuarlCalibration();
    // Reads "QuarlFilterSetting.txt" of the parameter folder into the hand-out's filters.
    void readScannerFilterSettings();
    QuarlFilterSettings scannerFilterSettings();
    // After the in-field temporary file was closed at scan stop (in-field calibration mode).
    void checkInFieldRecord();
    // While the in-field calibration runs, a KV3 probe scan records its rows for that check.
    void openInFieldRecord();
    InFieldExercise& inFieldExercise() { return inFieldExercise_; }
    void setInFieldCalibFile(const std::filesystem::path& file);
    // The next placed and thinned line of the scan-record ring (ScanLineHandout): points
    // (kScanLinePoints x 4 floats), their count and the direction with its fourth word.
    bool getNextScanLine(float (*points)[4], uint32_t& count, float direction[4]);

protected:
    // What a scanner scan drives besides the kernel: the merge pipeline with its line queue, the
    // probe-scan thread with the scan-record ring, the scanner application's commands. Virtual
    // so that step tests can script them.
    virtual void startMergePipeline();  // started; the working lists and the line queue emptied
    virtual void stopMergePipeline();
    virtual int32_t mergeResultCount();
    virtual void handScannerTransform(const double rotation[9], const double translation[3]);
    virtual bool sendScannerReadyQuery();
    virtual bool receiveScannerReply(int32_t& reply);  // one bounded receive; true with a reply
    virtual bool startScannerScan();
    virtual bool stopScannerScan();
    // The KV3 scanner's client's link check (false while none is attached).
    virtual bool quarlClientLinkUp();
    // Runs `use` on the scan-record ring's records under the ring lock; false without a ring.
    virtual bool withScanRecordRing(const std::function<bool(ScanRecordSource&)>& use);

private:
    bool ql3ScanStep(int32_t step, const REALTIME_INFO& rt, bool ready, int* result);
    bool ql3ScanningStep(const REALTIME_INFO& rt, bool ready);
    bool ql3StartConsumers(const REALTIME_INFO& rt, int* result);
    bool continueScanEnd(const REALTIME_INFO& rt);
    void beginScanEnd(bool syncStop, bool kernelStopped, int32_t stale, uint8_t encoderStatus);
    bool settleScanEnd();  // both scanner scans' last end step (QL3ScanTask.cpp)
    // The KV3 scan with a line scanner's client (QuarlScanTask.cpp).
    bool quarlScanStep(QuarlClient& client, int32_t step, const REALTIME_INFO& rt, bool ready, int ledMode, int* result);
    bool quarlStartConsumers(QuarlClient& client, const REALTIME_INFO& rt, int* result);
    bool quarlScanningStep(QuarlClient& client, const REALTIME_INFO& rt, bool ready);
    void tearDownScanConsumers();  // the tail of a step that left scanning
    struct ScannerScanState {
        static constexpr int kStartTries = 4;
        uint32_t lastStamp = 0;  // the stall count of the scanning step
        int32_t staleCount = 0;
        bool readyQueried = false;  // step 2: the ready query is out, answered by this tick
        uint32_t readyDeadline = 0;
        int32_t ttlTries = 0;           // step 4
        bool consumersStarted = false;  // step 5: the start tries follow
        int32_t scannerStartTries = 0;
        // Step 6: the end of the scan, as steps. KernelStop: the kernel's stop repeated until
        // stopDeadline; Results: the merge results taken until drainDeadline.
        enum class End { None, KernelStop, Results } end = End::None;
        uint32_t stopDeadline = 0, drainDeadline = 0;
        bool kernelStopped = false, syncStop = false;
        int32_t endStale = 0;
        uint8_t endEncoderStatus = 0;
    } scannerScanState_;
    QuarlFilterSettings scannerFilters_;  // main lock
    InFieldExercise inFieldExercise_;
    std::filesystem::path inFieldCalibFile_;  // main lock
    std::unique_ptr<ScanLineHandout> handout_ = std::make_unique<ScanLineHandout>();  // ring lock
    VerifySmrLists verifySmrLists_;

    // The older probes' offset calibration and the global compensation (OffsetCalibTask.cpp,
    // GlobalCompTask.cpp) with their sample stores and reference attitudes
    // (ProbeReferencePoints.cpp).
    bool allocProbeBuffers();
    // The reference tolerance, and with `attitudes` the nine attitudes (the KV3 probe has none).
    void setReferencePoints(bool attitudes);
    // LED mode `mode` unless the probe shows it already; getMode's answer (0 when it read).
    int probeLedModeUnlessAlready(int mode);
    bool olderOffsetCalibStep(int32_t step, const REALTIME_INFO& rt, int32_t limit, bool* done, int* result);
    bool finishOlderOffsetCalib(bool* done, int* result);
    // isProbeTracked and at the reference point; a seventh failure in a row gives 519.
    enum class PositionCheck { Passed, Retry, Failed };
    PositionCheck checkReferencePosition(const REALTIME_INFO& rt, int32_t index);
    bool evaluateGlobalComp(const REALTIME_INFO& rt, int32_t index, int32_t limit, bool* done, int* result);
    void publishGlobalCompLists();  // the resampled points as the accuracy checks read them
    struct ProbeCalibState {
        int32_t sampleCount = 0, retryCount = 0;
        bool spreadFailed = false;   // an evaluation found the spread too large...
        uint32_t spreadDeadline = 0;  // ...and fails with 517 once this tick has passed
    } probeCalib_;
    std::unique_ptr<ProbeCalibrationStore> calibrationStore_ = std::make_unique<ProbeCalibrationStore>();
    double referenceAttitudes_[ProbeCalibrationStore::kReferencePoints][3] = {};  // degrees (main lock)
    double referenceTolerance_ = 0.0;

    // The in-field calibration's scan log: the mode flag the in-field dialog sets, and the
    // folder of the log (a setting; the work folder, else the system's temporary folder).
public:
    void setInFieldCalibMode(bool on);
    void setScanLogFolder(const std::filesystem::path& folder);
    std::filesystem::path scanLogFile(const char* name);

private:
    void openCalibrationScanLog();  // in in-field calibration mode, with its header lines
    void endInFieldRecord();        // at scan stop, in in-field calibration mode (ProbeScanStop.cpp)
    bool inFieldCalibMode_ = false;
    std::filesystem::path scanLogFolder_;
    ScanLog scanLog_;
};

}  // namespace TVNSVII
