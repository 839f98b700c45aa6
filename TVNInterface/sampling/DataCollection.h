#pragma once
// CDataCollection: the measurement engine of one connected tracker. It has no thread of its
// own: the sampling thread hands it every sample (CollectData), while application, dialog and
// task threads start, trigger, stop and read out collections. One collection runs at a time;
// its kind is the collection mode (TCK_CAPTUREMODE).
//
// `lock` guards the control block, counters, sums, the sample window, the results and
// `poseRing`; it is held only for copies and small updates. Kernel, LED and event calls run
// outside it (the switched triggered starters call the optical switch under it).
// `sampleLock` is held by the sampling thread for the whole of one sample and by the
// starters, the software trigger, reset, stop, pause and resume: a sample that a mode is
// handling finishes before the next collection is prepared, so it can neither end the new
// collection nor set its event.
//
// Sample window rule: the averaging modes add one entry per sample and stop adding at
// kWindowSize entries (the period or interval then ends on the entries it holds).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "sampling/CircularQueue.h"
#include "sampling/KV3CircularQueue.h"
#include "sampling/KVMeasurement.h"
#include "sampling/MeasurementQueues.h"
#include "sampling/RingBuffer.h"
#include "scanner/BlockingQueue.h"
#include "tasks/KalmanFilters.h"
#include "tasks/PointWindowSmoother.h"
#include "win32/sync.h"

class S_SIXDTRACKER;

namespace TVNSVII {

class LedStateHolder;
class CDataSampler;

// One 112-byte probe point of the probe dynamic collection.
struct ProbePointRecord {
    float point[3] = {};      // 0: filtered tip
    uint8_t reserved12[12] = {};
    float pose[16] = {};      // 24: [R t; 0 0 0 1] row by row
    double probeTip[3] = {};  // 88: the sample's doubles at 272..288
};
static_assert(sizeof(ProbePointRecord) == 112);
static_assert(offsetof(ProbePointRecord, pose) == 24);
static_assert(offsetof(ProbePointRecord, probeTip) == 88);

// One 92-byte record of the switched triggered collection.
struct TriggeredRecord {
    float level[6] = {};         // 0
    float angles2d[2] = {};      // 24: pitch, yaw
    float translation[3] = {};   // 32: second pose
    float rotation[9] = {};      // 44: second pose, row by row
    float tipOffset[3] = {};     // 80: the stylus tip offset, filled by the in-field calibration
};
static_assert(sizeof(TriggeredRecord) == 92);
static_assert(offsetof(TriggeredRecord, angles2d) == 24);
static_assert(offsetof(TriggeredRecord, translation) == 32);
static_assert(offsetof(TriggeredRecord, rotation) == 44);
static_assert(offsetof(TriggeredRecord, tipOffset) == 80);

// Translation and the three angles of one calibration pose.
struct CalibrationPose {
    double translation[3] = {};
    double angles[3] = {};
};
static_assert(sizeof(CalibrationPose) == 48);
static_assert(offsetof(CalibrationPose, angles) == 24);

class CDataCollection {
public:
    static constexpr uint32_t kWindowSize = 15000;
    // Words of the widest sample: all 32 bits of mask 1, 13 single-word bits of mask 2 and
    // its blocks of 6, 3, 2, 9 and 12 words.
    static constexpr uint32_t kMaxSampleWords = 77;
    static constexpr int32_t kPoseHistorySize = 600;

    // The named completion event is "TVNV7_DATA_COL_<trackerId>", opened when it exists.
    explicit CDataCollection(int trackerId = 0, unsigned int modelNumber = 0, float minAdmIntensity = 0.0f);
    ~CDataCollection();
    CDataCollection(const CDataCollection&) = delete;
    CDataCollection& operator=(const CDataCollection&) = delete;

    // 25 when any argument is null.
    int Initialize(S_SIXDTRACKER* tracker, LedStateHolder* led, CDataSampler* sampler);

    // --- common control
    int resetCollection();
    int stopDataCollection();  // 0, or 489 while a controller capture runs
    int pauseMeasure();
    int resumeMeasure();
    void setControllerAction(float value, uint32_t param, int kind);
    void setProbingDynamicDistance(double d) { probingDistance = d; }

    // --- starters (0 or an error code; `event` receives the completion event)
    int startCaptureWithoutData(int mode, void*& event);
    int startCaptureByRate(int mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask, uint32_t count, int32_t pointer,
                           float a, float b, uint32_t rate, void*& event);
    int startCaptureByPeriod(int mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask, uint32_t count, uint32_t period,
                             void*& event);
    int startCaptureByDistance(int mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask, uint32_t count, float step,
                               void*& event);
    int startCapture(int mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask, float a, float b, uint32_t count,
                     uint32_t rate, int32_t pointer, void*& event);
    int startKernelCapture(int mode, TCKDATAMASK mask, GDATCAP_TYPE* buffer, uint32_t count, uint32_t rate,
                           void*& event);
    int startDynaTempMeasure(int value);
    int startDynaDisMeasure(float step);
    int startRateFilterMeasure(int value);
    int startPntDynamicMeasurement();
    int startSigmaMeasure(uint32_t count, void*& event, int kind);
    int startNestReading(int count, void*& event, int kind);
    int startScanDataCollection(bool kv3);
    int startProbeDynamicCollection(bool staticProbe, uint32_t source, uint32_t length, void*& event,
                                    void (*callback)(void*, void*), void* user);
    int startTriggeredCollection(uint32_t source, uint32_t length, void*& event);
    void startSwitchedTriggeredCollection(uint32_t length, uint32_t target);
    void restartSwitchedTriggeredCollection();

    int triggerCollection();
    int getFIFOInformation(FIFO_INFO& info);
    static uint32_t countMaskWords(TCKDATAMASK mask);
    static void mapKernelDataMask(TCKDATAMASK mask, uint32_t& controllerMask, uint32_t& count);

    // --- per sample (sampling thread)
    void CollectData(const REALTIME_INFO* published, REALTIME_INFO record, REALTIMEINFOINTERNAL internal,
                     bool accessoryActive);
    void CollectDiagnosticData(const TCKDIAGDATA* record);
    // Appends the selected fields of the sample to `words`; answers the number written.
    uint32_t captureSampleFields(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal,
                                 GDATCAP_TYPE* words);
    uint32_t captureDiagnosticFields(const TCKDIAGDATA& record, GDATCAP_TYPE* words);
    // One sample of the probe dynamic collection: smoothed, filtered, distance-gated.
    void ProbeDataProcessing(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal, uint32_t source);
    // Takes the oldest probe point, waiting at most one second.
    bool popProbePoint(ProbePointRecord& out) { return probePoints.pop(out); }
    // Forgets the last trigger stamp, so the next trigger starts anew.
    void resetTriggerStamp() {
        std::lock_guard<win32::CriticalSection> guard(lock);
        lastStamp = UINT32_MAX;
    }
    uint32_t triggerStamp() {
        std::lock_guard<win32::CriticalSection> guard(lock);
        return lastStamp;
    }
    // Copies of what the static probe collection gathered, taken under the lock.
    std::vector<F_VECTOR3> copyTipPoints();
    std::vector<CalibrationPose> copyCalibrationPoses();
    void copyProbeFrame(double frame[16], double vector[3]);

    // --- data files
    void setDataLog(bool on, uint32_t interval);
    void setPntDataLog(bool on);

    // --- accessors
    bool isRunning();
    bool isIdle();
    int32_t getMode();  // without the lock: may be one sample old
    int getResultCount();
    bool popMeasurement(D_VECTOR4& out);
    bool popPntDynamicMeasurement(D_VECTOR8& out);
    int getAvailableSampleCount();
    void dropOldestSample();
    int getStoredPoseCount();
    virtual bool popQueuedSample(D_VECTOR16& out);
    virtual bool peekQueuedSample(D_VECTOR16& out, int index);
    virtual bool peekRingBuffer(D_VECTOR8& out, int i);
    int getSigmaMeasurement(D_VECTOR3& pos, bool& done, bool& valid, double& mean, double& max, double& rms);
    int getSigmaMeasurementFull(D_VECTOR3& pos, bool& done, bool& valid, double& mean, double& max, double& rms,
                                D_VECTOR3& angles, bool& accessoryValid);
    int getNestReadingResult(D_VECTOR3& pos, bool& done, bool& valid, double& a, double& b, double& c);
    void takeTriggeredRecords(std::vector<TriggeredRecord>& out);
    uint32_t getTriggeredRecordCount();

    // Read directly by the probe task procedures.
    std::vector<F_VECTOR3> tipPoints;
    std::vector<CalibrationPose> calibrationPoses;
    double probeFrame[16] = {};
    double probeVector[3] = {};
    CKV3CircularQueue<D_VECTOR16> scanQueues[3];  // collecting, matched, third
    CircularQueue<CKVMeasurement> poseQueue;

private:
    struct Snapshot;  // the control values read under `lock` at the start of a sample
    struct SampleWords;

    // Common pieces.
    void prepare(bool clearSecond = true);  // under `lock`
    void beginPointMeasurement(int32_t pointMode);  // under `lock`
    void handOutEvent(void*& event);
    void setEvent();
    void ledsIdle();     // button LED follows, status 1
    void ledsRunning();  // button LED fixed, status 3
    void clearWindow();  // under `lock`
    bool usable(const REALTIME_INFO& rt) const;
    static bool valid(const REALTIME_INFO& rt);
    // A capture: the words into the slot of collectedCount, then both counters + 1.
    void capture(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal);
    void writeSlot(const GDATCAP_TYPE* words, uint32_t n);
    bool completeIfDone(bool clearStarted);  // under `lock`; true when the target is reached
    void pushWindow(double a, double b, double c);  // under `lock`
    // rateFilter, then the mean of the entries it kept (under `lock`).
    static double filteredMean(const std::vector<double>& values, bool* flags, uint32_t n, int kind);

    // Mode handlers.
    void collectTimeInterval(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal);  // 10
    void collectRateFiltered(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal);  // 14
    void collectDistance(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal);      // 7
    void collectEvent(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal, bool accessoryActive);  // 13
    void collectAveraged(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal);      // 2
    void measureDynamicTime(const REALTIME_INFO& rt);      // 6
    void measureDynamicDistance(const REALTIME_INFO& rt);  // 9
    void measureRateFilter(const REALTIME_INFO& rt);       // 15
    void measurePntDynamic(const REALTIME_INFO& rt);       // 16
    // meanPosition and meanAngles from the spherical, rate-filtered means of the first n
    // window entries (the current sample when n is 0), and the deviations of sigmaPoints
    // about it (under `lock`).
    void averageWindow(uint32_t n, const REALTIME_INFO& rt, int kind);
    // Mode 8 and mode 11 share the sampling; `nest` selects the result flags.
    void measureSinglePoint(const REALTIME_INFO& rt, bool nest);

    // The probe and scan modes (sampling thread).
    void collectScanData(const REALTIME_INFO& rt);                                           // 12
    void collectKV3ScanData(const REALTIME_INFO& rt);                                        // 12, kv3Scan
    void collectProbeDynamic(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal);  // 18
    void collectTriggered(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal);     // 19

    // Data log lines (sampling thread).
    void logRow(const REALTIME_INFO& rt);
    void logLineEnd();
    void logStamp(uint32_t stamp);

    // Collection control (under `lock`).
    TCKDATAMASK captureMask{};
    int32_t mode = 0;
    GDATCAP_TYPE* captureBuffer = nullptr;
    win32::CriticalSection lock{300};
    win32::CriticalSection sampleLock;
    uint32_t wordsPerSample = 0;
    bool running = false;
    bool started = false;
    int32_t triggerKind = 0;
    uint32_t triggerParam = 0;
    float triggerValue = 0.0f;
    uint32_t targetCount = 0;
    float captureInterval = 0.0f;
    uint32_t windowLength = 0;
    uint32_t collectedCount = 0;
    uint32_t secondCount = 0;
    uint32_t controllerTask = 0;
    bool controllerCapture = false;
    S_SIXDTRACKER* tracker = nullptr;
    win32::EventHandle completionEvent;
    uint32_t startTick = 0;
    uint32_t startStamp = 0;
    float referencePoint[3] = {};
    uint32_t windowCount = 0;
    uint32_t lastStamp = 0;
    double fieldSums[kMaxSampleWords] = {};
    LedStateHolder* ledHolder = nullptr;
    CDataSampler* sampler = nullptr;
    int32_t filterKind = 2;

    // The sample window.
    std::vector<double> windowA, windowB, windowC;            // coordinates
    std::vector<double> windowRange, windowEl, windowAz;      // derived
    std::unique_ptr<bool[]> validA, validB, validC;
    std::vector<double> windowPitch, windowYaw, windowRoll;
    std::unique_ptr<bool[]> validPitch, validYaw, validRoll;

    double meanPosition[3] = {};
    bool resultValid = false;
    bool resultDone = false;
    double meanAngles[3] = {};
    bool nestValid = false;
    bool nestDone = false;
    bool sampleAccessoryValid = false;
    bool pntLogOn = false;
    CMeasurementQueues results;
    float distanceStep = 0.0f;
    int32_t pointInterval = 2;
    bool kv3Scan = false;
    std::vector<D_VECTOR8> poseHistory;
    int32_t lastTrigger = 0;
    int32_t historyReadIndex = 0, historyWriteIndex = 0, historyCount = 0, lagIndex = 0;
    int32_t triggerDivisor = 4;
    ringbuffer<D_VECTOR8> poseRing;
    // Bounded so that a consumer that stops reading cannot exhaust memory (about 11 MB).
    static constexpr std::size_t kMaxProbePoints = 100000;
    BlockingQueue<ProbePointRecord> probePoints{kMaxProbePoints};
    bool hasKeptPoint = false;  // lastKeptPoint holds a point of this run
    std::vector<D_VECTOR3> sigmaPoints;  // reserved to kWindowSize: no allocation per sample
    double meanDeviation = 0.0, maxDeviation = 0.0, rmsDeviation = 0.0;
    bool dataLogOn = false;
    std::FILE* dataLog = nullptr;
    std::FILE* pntLog = nullptr;
    std::mutex logMutex;  // one mutex for the rows and the switches
    int32_t lastEventStamp = 0, staleCount = 0, lastTrackerTrigger = 0;
    win32::EventHandle auxEvent;
    uint32_t poseSource = 0;
    bool staticProbe = false;
    void (*pointCallback)(void*, void*) = nullptr;
    void* pointUser = nullptr;
    uint32_t smoothedCount = 0;
    double probingDistance = 0.0;
    float lastKeptPoint[3] = {};
    std::unique_ptr<PointWindowSmoother> smoother;  // windows 51 and 31
    MyKalman1D tipFilters[3];                       // x, y, z
    uint32_t skipCount = 4;
    float minAdmIntensity = 0.0f;
    bool switchedCollection = false;
    std::vector<TriggeredRecord> triggeredRecords;
    // Rate captures (modes 4 and 5): their parameters and the 28-byte records of mode 5.
    std::vector<uint8_t> rateRecords;
    int32_t ratePointer = 0;
    float rateA = 0.0f, rateB = 0.0f;
    uint32_t modelNumber = 0;
    uint32_t logInterval = 0;
    uint32_t lastLogTick = 0;  // names of two logs never share a millisecond
    bool lastLogTickSet = false;
    int32_t trackerId = 0;
};

}  // namespace TVNSVII
