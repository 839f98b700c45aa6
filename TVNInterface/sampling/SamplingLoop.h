#pragma once
// The body of the sampler's time-critical thread: waits for kernel samples, turns each into the
// published records, hands a stable copy to the application's callback and the data
// collection, and drains every pending sample before it waits again. All its working state
// lives here, on the sampling thread; what other threads read is copied into the sampler under
// its locks.
#include <cstdint>
#include <vector>

#include "KVInterface/KelvaneRecords.h"
#include "PNTInterface/PntRecords.h"
#include "TVNSVII/RealTimeRecords.h"
#include "sampling/DataSampler.h"
#include "TVNSVII/TckRtData.h"

class PNTPrmReader;

namespace TVNSVII {

class SamplingLoop {
public:
    explicit SamplingLoop(CDataSampler& sampler) : s_(sampler) {}
    SamplingLoop(const SamplingLoop&) = delete;
    SamplingLoop& operator=(const SamplingLoop&) = delete;

    // Runs until the stop event is set; answers 0.
    int run();

    // One frame from the kernel, and that frame through every step up to the callback and the
    // collection. Public so that the benchmark can time one sample without threads.
    bool retrieve();
    void processFrame();
    TCKRTDATA& frame() { return frame_; }
    const REALTIME_INFO& snapshot() const { return snapshot_; }
    void begin();  // the thread-start step

private:
    // Accessory state read once per sample under the accessory lock.
    struct Accessory {
        int type = TVN_NO_ACCESSORY;
        bool probeActive = false;
        bool pntActive = false;
        CPnt* pnt = nullptr;
        CTvnKV* probe = nullptr;
        bool buttonLevelMode = true;
        F_VECTOR2 pntLimits[2] = {};  // the two level limit pairs of setPntParameters
    };
    // Sampler settings read once per sample under the sample lock.
    struct Settings {
        bool atHome = false;
        bool levelFilterOn = true;
        float trackingLimit = 0.0f, idleLimit = 0.0f, referenceDistance = 0.0f;
        bool ledFollow = true;
    };

    enum class Wake { Stop, Sample, Timeout };
    Wake waitForSample();
    void drain();
    void diagnosisStep();

    Accessory readAccessory();
    Settings readSettings();
    void forwardLineScannerTrigger(const Accessory& accessory);
    int targetStatus(const Accessory& accessory) const;
    void stopScanOnRequest(const Accessory& accessory);
    void runModel(int status);
    void copyModelFields();
    void radialSpeed();
    void deviationAndHome(const Settings& settings);
    void levelFilter(const Settings& settings);
    void trackerLed(int status, const Settings& settings);
    void trackerTrigger(const Accessory& accessory);
    // Probe steps (SamplingLoopProbe.cpp). QL3 and NX2 samples go through the probe pose path.
    static bool posePathProbe(const Accessory& accessory);
    int probeTargetStatus(const Accessory& accessory) const;
    void probeCentroid(const Accessory& accessory);
    void probeButton(const Accessory& accessory);
    void latchProbeButton(const Accessory& accessory);
    void probeInput(const Accessory& accessory);
    void fillProbeRaw(const Accessory& accessory);
    void watchProbeCounter();
    void laserLockOnProbe(const Accessory& accessory);
    void probeResults(const Accessory& accessory);
    void probeLed(const Accessory& accessory, int status);
    // Tracking-sensor steps (SamplingLoopSensor.cpp).
    void trackingSensor(const Accessory& accessory, int status);
    void fillSensorRaw(CPnt& sensor, int status, bool secondBlock);
    void placeSensorAzimuth(const PNTPrmReader* reader);
    void sensorResultToCandidate();
    void sensorRangeAndLed(const Accessory& accessory, const PNTPrmReader* reader);
    void sensorRawValues(bool secondBlock);
    void sensorSpherical(REALTIME_INFO& published) const;
    void speedTrend();
    void publish(const Accessory& accessory);
    void deliver(const Accessory& accessory);
    void ledSequence();

    static constexpr uint16_t kSensorMeasuring = 2;  // tracking-sensor "Status" while it measures

    CDataSampler& s_;

    // Working records of the current sample.
    TCKRTDATA frame_{};
    TCKDIAGDATA diag_{};
    REALTIME_INFO model_{};
    REALTIME_INFO candidate_{};
    REALTIMEINFOINTERNAL internal_{};
    DTCKESSENTIALDATA essential_{};
    uint16_t battery_ = 0, signal_ = 0;
    // What the callback and the collection get: the sample as published, written only here.
    REALTIME_INFO snapshot_{};

    // Environment handed to the model through the frame (floats 80..104).
    float frameEnvironment_[7] = {20.0f, 760.0f, 50.0f, 20.0f, 0.0f, 0.0f, 20.0f};

    // State across samples.
    uint32_t lastStamp_ = 0;
    double lastDistance_ = 0.0;
    double filteredSpeed_ = 0.0;
    int64_t lastLineTrigger_ = -1;  // -1: none
    uint16_t lastTrackerTrigger_ = 0;

    // Tracking sensor: its raw and result records live across samples, so that a sample that
    // skips the sensor model publishes the last result; the angle limits stay as they were
    // while the sensor's calibration cannot be read.
    PNT_RAWINFO pntRaw_{};
    PNT_INFO pntResult_{};
    float pntAngleLimits_[4] = {0.0f, 3.0f, 0.0f, 0.0f};

    // Probe: the raw and result records of the probe maths, the counter watch and the lock-on
    // state, which holds across samples that say nothing about it.
    KELVANE_RAWINFO probeRaw_{};
    KELVANE_INFO probeResult_{};
    uint32_t lastProbeCounter_ = 0;
    int probeStallCount_ = 0;
    bool probeStalled_ = false;
    uint8_t laserLock_ = 0;
    int lastProbeLedMode_ = 0;
    bool buttonReleased_ = true;  // the raw button bit of the current sample
    static constexpr int kProbeStallSamples = 5000;

    // Level filter: the window is the sampler's last setLevelFilter array, taken over here.
    std::vector<double> levelWindow_;
    int levelWindowLength_ = 0;
    int levelCount_ = 0;
    uint64_t levelVersion_ = ~uint64_t(0);
    double kalmanEstimate_ = 0.0, kalmanVariance_ = 1.0;
    float intensityDivisor_ = 0.0f;

    // Speed trend: five (time, value) pairs per axis as a ring of ten doubles.
    static constexpr int kTrendPairs = 5;
    double trend_[3][2 * kTrendPairs] = {};
    int trendPairs_ = 0;
    int trendWrite_ = 0;
    double trendSpeed_ = 0.0;
};

}  // namespace TVNSVII
