#pragma once
// CDataSampler: the real-time sampler of one device. It owns the tracker model and the latest
// real-time records, and runs three threads: the sampling thread (every kernel sample becomes
// the published records, the application's callback and a data-collection step), the
// environment thread (weather sensors) and the kernel-request thread (one periodic request).
//
// Locks, in this order where two are taken: the sample lock, then the accessory lock. The raw
// lock is always taken alone. The sampling thread holds a lock only for short copies.
//
// Readers never see a torn record: getters copy under the sample lock; the callback and the
// data collection get the sampling thread's own copy of the sample it has just published.
//
// Results: 0 success, 26 while the sampling thread is not running or its link is lost (record
// getters), 310 when no tracker model exists, 20 for a bad argument, 25 for a missing link at
// Initialize, 10 when a thread or event cannot be created.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "TVNSVII/TaskCompletionRecord.h"
#include "win32/sync.h"
#include "win32/thread.h"

class S_SIXDTRACKER;
class CTracker;
class CMonitoringTool;     // monitoring library
class CTvnKV;              // probe maths (probe library)
class CPnt;                // tracking-sensor maths (sensor library)
class ProbePrmReader;
class MergePipeline;
namespace Json {
class Value;
}
template <typename T> class BlockingQueue;

namespace TVNSVII {

class LedStateHolder;
class ProbeLedStateHolder;
class CDataCollection;
class ButtonEventQueue;
class ProbePosePath;

// The scanner link's trigger-value queue: one JSON object per new line-scanner trigger,
// {"is_line_1": bool, "trigger_counter": unsigned}. The sampler never waits on it: while 1024
// triggers wait unread (about a second), further ones are dropped.
using ScannerTriggerQueue = BlockingQueue<Json::Value>;

class CDataSampler {
public:
    static constexpr uint32_t kEnvironmentPeriodMin = 500, kEnvironmentPeriodMax = 20000;
    static constexpr uint32_t kSamplingJoinMs = 5000, kSlowThreadJoinMs = 1000;
    static constexpr uint32_t kSampleWaitMs = 10;   // longest wait of the sampling thread
    static constexpr uint32_t kSlowThreadPollMs = 1;
    static constexpr int kTrendFull = 13;           // trend window entries before records are ready
    static constexpr int kProbeStallSamples = 5000;
    static constexpr int kStopScanTries = 5;
    static constexpr uint32_t kLedSequenceSettleMs = 1000;

    CDataSampler();
    virtual ~CDataSampler();
    CDataSampler(const CDataSampler&) = delete;
    CDataSampler& operator=(const CDataSampler&) = delete;

    // --- model and lifecycle
    int createTrackerModel(int family);  // 0; 10 when it cannot be made or the loop runs
    CTracker* getTrackerModel() const { return m_model; }
    TRACKER_FAMILY getTrackerFamily() const { return m_family; }
    // A null event keeps the event stored before. `unused` is accepted and ignored. The
    // scanner link is the link's trigger-value queue. 10 when the sampling thread runs already.
    int Initialize(win32::EventHandle newDataEvent, S_SIXDTRACKER* kernel, LedStateHolder* led,
                   CDataCollection* collection, ProbeLedStateHolder* probeLed,
                   ScannerTriggerQueue* scannerLink, const void* unused,
                   ApplicationCallback realTimeCallback);
    int startEnvironmentThread();   // 0 (also when it runs already), 10
    int startKernelRequestThread(); // 0 (also when it runs already), 10
    void setKernelRequestPeriod(int ms);
    void setEnvironmentPeriod(int ms);  // clamped to 500..20000
    uint32_t getEnvironmentPeriod() const { return m_environmentPeriod.load(); }
    int stopThreads();
    bool isStarted() const { return m_started.load(std::memory_order_acquire); }
    // Started, and its kernel link not lost: the records are live.
    bool isSampling() const;

    // --- record getters
    int getRTData(REALTIME_INFO& record);
    int getRTDataEssential(REALTIME_INFO& record, DTCKESSENTIALDATA& essential);
    int getRTDataAndClearLatch(REALTIME_INFO& record);
    int getRTDataInternal(REALTIMEINFOINTERNAL& record);
    CDataCollection* dataCollection() const { return m_collection; }  // bound at Initialize
    int getRTDiagData(TCKDIAGDATA& record);
    int getRealtimeRawData(REALTIME_RAWINFO& record);
    int getRawPosition(float position[4]);
    int getAuxReading(F_VECTOR2& reading);
    int getActiveTipOffset(CTipOffset& tip);

    // --- state getters and flags
    int getAccessoryType();
    bool isTrendBufferFull() const { return m_trendFull.load(); }
    bool isTrackLedSequencePending();
    bool isProbeCounterStalled();
    bool isSequenceStep() const { return m_sequenceStep.load(); }  // last trigger advanced by one
    bool getDataDumpToMemory() const { return m_dumpToMemory.load(); }
    bool getDiagnosisMode() const { return m_diagnosisMode.load(); }
    void setDiagnosisMode(bool on) { m_diagnosisMode.store(on); }
    int setAccessoryType(int type);
    int setProbe(CTvnKV* probe);
    int setPnt(CPnt* sensor);
    int clearAccessory();
    int setButtonLevelMode(bool level);
    int clearButtonLatch();
    int setButtonLedFollow(bool follow);
    int setAtHomeFlag(bool atHome);
    int startTrackLedSequence();
    int cancelTrackLedSequence();
    int setLevelFilter(bool on, int window);
    int setReferenceDistance(float distance);
    int setDistanceDeviationLimits(float tracking, float idle);
    int setDistanceDeviationFlag(bool on);
    int setModelStatusHold(bool on);
    int setSIUnit(bool on);
    bool getSIUnit();
    int setPntParameters(F_VECTOR2 firstLimits, F_VECTOR2 secondLimits);
    int restorePntLed();
    int setProbePoint(double x, double y, double z, double a, double b, double c);
    int setProbePosition(double x, double y, double z);
    int setCompensationActive(bool on);
    int setOffsetCalibrationActive(bool on);
    int setTaskCode(int code);
    int setT2V(float value);
    bool setDataDumpFreq(float frequency);
    int setDeviceTypeFlag(bool on);
    // Flags the task manager keeps in the sampler (nothing in the sampling loop reads them).
    void setButtonTriggerFlag(bool on) { m_buttonTrigger.store(on); }
    bool getButtonTriggerFlag() const { return m_buttonTrigger.load(); }
    void setExternalTriggerFlag(bool on) { m_externalTrigger.store(on); }
    bool getExternalTriggerFlag() const { return m_externalTrigger.load(); }

    // --- probe links (the probe pose path uses them)
    // A save of the reader replaced that is still waiting is dropped; one under way ends first.
    void setProbeObject(ProbePrmReader* reader);
    void setButtonEventQueue(ButtonEventQueue* queue) { m_buttonQueue.store(queue); }
    void setMergePipeline(MergePipeline* pipeline) { m_mergePipeline.store(pipeline); }
    void invalidateProbeParameters() { m_probeParametersLoaded.store(false); }
    int removeTipOffset(uint32_t id);
    int updateActiveTipOffset(double x, double y, double z);

    // --- probe pose path of the QL3 and NX2 probes (ProbePosePath.cpp), sampling thread
    void processProbeSample(const TCKRTDATA* frame, REALTIME_INFO* candidate, REALTIMEINFOINTERNAL* internal);
    void loadProbeParameters();
    // New styli written to the probe's file so far (by the save worker).
    uint32_t stylusSavesDone() const;

    // --- real-time data files, the trend file and the monitoring link
    // On: "RTData_<tick>.dat" in the working directory with the header of the accessory type at
    // opening (an open log is closed first), a row at most every `intervalMs` of the records'
    // own stamps, and the dumps "RTData.dat" and "RTInternalData.dat". Off closes all three.
    int setRTDataLog(bool on, uint32_t intervalMs);
    // Sampling thread, every sample: the dumps and, when due, a text row. No allocation.
    void writeRTDataRow(const REALTIME_INFO& record, const REALTIMEINFOINTERNAL& internal);
    // Reads the controller's trend file into the model's trend buffers; 0 in every case (a
    // missing, short or oversized file leaves the trend untouched).
    int loadORBFile(const std::filesystem::path& file);
    // The first true creates the monitoring tool; the flag follows `on`. Always true.
    bool writeToMemory(bool on);
    const CMonitoringTool* getMonitoringTool() const { return m_monitoringTool.load(); }

    // --- model forwarders (310 without a model)
    int applyVirtualLevel(bool on);
    int setVirtualLevel(int mode, const double matrix[9]);
    float getAzCalib(float raw);
    float getElCalib(float raw);
    int getRawAngles(double& elevation, double& azimuth, float distance);
    int resetDistance(float distance, bool atBirdBath);
    int resetDistanceError();
    int admBirdbathCalibSwitch(bool on);
    int loadADM2DCompPrm(const std::filesystem::path& file, float& cutoffIntensity);
    int initAdmFly(const std::filesystem::path& file);
    int admFlyDisable(int value);
    int admFlyPurge();
    int setBBTOffset(float offset);
    int setABCInitialOffset(float offset);
    int setABCOffset(float offset);
    int setAccADMOffset(float offset);
    int setSMRADMOffset(float offset);
    int setMaxWaitTime(float ms);
    int setTempThreshold(float value);
    int setThermRateBK(float value);
    int setADMCutoffIntensity(float cutoff);
    int setADMDistParam(const float* params, int count);
    int setADMIntensityParam(const float* params, int count);
    int setADMRotCoefs(const float* params, int count);
    int updateAzParam(const float* table, int harmonics);
    int updateElParam(const float* table, int harmonics);
    int setADMLinearParam(float a, float b);
    int setIntnBreakpts(float low, float high);
    int setThermalFactors(float a, float b);
    int setADMPiecewisePolyfitFactors(int& segments, const float* breakpoints, const float* coefs);
    int setHomeOffset(const F_VECTOR2& offsets);
    int setPhotoFactor(F_VECTOR2 factors);
    int setORTrendComp(bool on);
    int setThermalComp(bool on);
    int setOpticalRefParameters(const float* eight);
    int updateQvc(const float* six);
    int updateOnePointQVC(const float* two);
    int updateLevelXParam(const float* head, const float* corrections, int points);

private:
    friend class SamplingLoop;
    friend class ProbePosePath;
    struct PosePathDeleter {
        void operator()(ProbePosePath* path) const;
    };
    using PosePath = std::unique_ptr<ProbePosePath, PosePathDeleter>;
    PosePath newPosePath();

    void environmentThreadProc();
    void kernelRequestThreadProc();
    // Runs `work` every `period` ms (read anew each pass) until the stop event is set.
    template <typename Work> void runPeriodic(const std::atomic<uint32_t>& period, Work work);
    bool joinThread(win32::Thread& thread, uint32_t boundMs);
    void applyOverlay(REALTIME_INFO& record) const;  // sample lock held
    bool probeActiveLocked(CTvnKV** probe = nullptr);
    void closeRealTimeFiles();  // log lock held
    void releaseMonitoringTool();

    // Links, written before the threads start.
    win32::EventHandle m_newDataEvent;
    win32::EventHandle m_stopEvent;
    win32::Thread m_samplingThread, m_environmentThread, m_requestThread;
    std::atomic<bool> m_started{false};
    S_SIXDTRACKER* m_kernel = nullptr;
    LedStateHolder* m_led = nullptr;
    ProbeLedStateHolder* m_probeLed = nullptr;
    CDataCollection* m_collection = nullptr;
    ScannerTriggerQueue* m_scannerLink = nullptr;
    ApplicationCallback m_callback = nullptr;
    CTracker* m_model = nullptr;  // owned
    TRACKER_FAMILY m_family = TRACKER_FAMILY_V7;

    // Locks.
    win32::CriticalSection m_sampleLock;
    win32::CriticalSection m_rawLock;
    win32::CriticalSection m_accessoryLock;

    // Published records (sample lock; the raw record under the raw lock).
    REALTIME_INFO m_published{};
    REALTIMEINFOINTERNAL m_publishedInternal{};
    REALTIME_RAWINFO m_raw{};
    TCKDIAGDATA m_diag{};
    DTCKESSENTIALDATA m_essential{};
    REALTIME_INFO m_lastValid{};
    F_VECTOR2 m_auxReading{};

    // Environment (sample lock): bytes 44, 48, 52 and 92..104 of the record.
    float m_airTemperature = 20.0f, m_airPressure = 760.0f, m_humidity = 50.0f;
    float m_environmentExtra[4] = {20.0f, 0.0f, 0.0f, 20.0f};
    std::atomic<uint32_t> m_environmentPeriod{5000};
    std::atomic<uint32_t> m_requestPeriod{7000};

    // Probe point given by setProbePoint/setProbePosition (sample lock): laid over every
    // published sample until a getter has reported it.
    bool m_pointPending = false;
    bool m_pointHasTip = false;
    double m_point[3] = {};
    float m_pointTip[3] = {};
    float m_pointAngles[3] = {};
    bool m_pointHasAngles = false;

    // Settings read by the sampling thread (sample lock).
    bool m_levelFilterOn = true;
    std::vector<double> m_levelWindow;  // replaced by setLevelFilter, taken by the thread
    int m_levelWindowLength = 0;
    uint64_t m_levelFilterVersion = 0;
    float m_trackingLimit = 0.0f, m_idleLimit = 0.0f, m_referenceDistance = 0.0f;
    bool m_atHome = false;
    bool m_buttonLatch = false;
    bool m_buttonHeld = false;  // the latest sample's button; a clear keeps the latch of a held one
    bool m_ledFollow = true;
    bool m_ledSequence = false, m_ledSequenceDone = false;
    int m_ledSequenceStep = 0;
    uint32_t m_ledSequenceStart = 0;
    F_VECTOR4 m_maxPhotoIntensity{0.0f, 3.0f, 0.0f, 0.0f};
    bool m_probeStalled = false;
    bool m_siUnit = false;
    bool m_compensationActive = false, m_offsetCalibrationActive = false;
    std::unordered_map<uint32_t, CTipOffset> m_tipOffsets{8};
    CTipOffset m_activeTip;

    // Real-time files (log lock, shared by the on/off switch and the sampling thread's writer).
    win32::CriticalSection m_logLock;
    std::FILE* m_textLog = nullptr;
    std::FILE* m_recordDump = nullptr;
    std::FILE* m_internalDump = nullptr;
    bool m_textLogOn = false, m_dumpOn = false;
    int m_textLogType = TVN_NO_ACCESSORY;  // the layout of the header written
    uint32_t m_rowInterval = 0, m_lastRowStamp = 0;
    bool m_rowWritten = false;  // the first row after opening is always due
    std::atomic<CMonitoringTool*> m_monitoringTool{nullptr};  // owned
    std::atomic<bool> m_monitoringToolCreated{false};

    // Accessory lock.
    int m_accessoryType = TVN_NO_ACCESSORY;
    CTvnKV* m_probe = nullptr;
    bool m_probeActive = false;
    CPnt* m_pnt = nullptr;
    bool m_pntActive = false;
    bool m_buttonLevelMode = true;
    F_VECTOR2 m_pntLimits[2] = {};
    bool m_deviceTypeFlag = false;

    // Lock-free flags and values.
    std::atomic<bool> m_diagnosisMode{false};
    std::atomic<bool> m_statusHold{false};
    std::atomic<bool> m_trendFull{false};
    std::atomic<bool> m_sequenceStep{false};
    std::atomic<bool> m_dumpToMemory{false};
    std::atomic<bool> m_buttonTrigger{false}, m_externalTrigger{false};
    std::atomic<bool> m_probeParametersLoaded{false};
    std::atomic<int> m_taskCode{0};
    std::atomic<float> m_t2v{0.0f}, m_dumpFrequency{0.0f}, m_bbtOffset{0.0f};
    std::atomic<ProbePrmReader*> m_probeReader{nullptr};
    // Held by the pose path for a whole sample and by the reader's hand-over, so that a replaced
    // reader is never in use once setProbeObject returns and its owner frees it.
    win32::CriticalSection m_probeReaderUse;
    std::atomic<ButtonEventQueue*> m_buttonQueue{nullptr};
    std::atomic<MergePipeline*> m_mergePipeline{nullptr};
    // The probe pose path's state, used by the sampling thread alone; declared last, so that it
    // goes before the locks it uses.
    PosePath m_posePath = newPosePath();
};

}  // namespace TVNSVII
