#include "sampling/SamplingLoop.h"

#include <json/json.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "TVNTracker/Tracker.h"
#include "TvnUtility/curves.h"
#include "TvnUtility/filters.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "scanner/BlockingQueue.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {

using Guard = std::lock_guard<win32::CriticalSection>;

constexpr uint8_t kProbeEncoderIndexFound = 0x11;
constexpr uint8_t kScanStateScanning = 5;
constexpr uint8_t kScanStateStopRequest = 2;
constexpr double kTiny = 1e-20;
constexpr int32_t kMaxPendingTriggers = 1024;  // about one second of line-scanner triggers
constexpr double kSpeedFilterNew = 0.85;
constexpr double kMaxRadialSpeed = 3.0;
constexpr double kDiagScale = 3.0517578125e-05;  // 2^-15

// Byte ranges of REALTIME_INFO that come from the model unchanged: [offset, offset + size).
struct Range {
    uint16_t offset, size;
};
constexpr Range kModelFields[] = {
    {0, 5},     // flags 0..4
    {7, 1},     // face
    {8, 8},     // operation mode, time stamp
    {20, 72},   // distance .. PSD y (floats 20..88)
    {92, 16},   // environment extras as the model gives them; replaced at publish
    {108, 12},  // floats 108, 112, 116
    {120, 2},   // flags 120, 121
    {124, 24},  // ADM status record 124..139 and floats 140, 144
    {148, 8},   // u32 148, flags 152..155
    {200, 8},   // floats 200, 204
    {240, 32},  // accessory raw doubles
    {308, 12},  // position before the virtual level
    {328, 4},   // distance mode
    {363, 9},   // optical reference flag, offset, length
    {384, 8},   // optical-reference trend coefficients
};

void copyRanges(const void* from, void* to) {
    for (const Range& r : kModelFields)
        std::memcpy(static_cast<uint8_t*>(to) + r.offset, static_cast<const uint8_t*>(from) + r.offset,
                    r.size);
}

}  // namespace

int SamplingLoop::run() {
    begin();
    for (;;) {
        const Wake wake = waitForSample();
        if (wake == Wake::Stop) break;
        if (wake == Wake::Timeout && s_.m_newDataEvent) continue;
        if (s_.m_diagnosisMode.load()) {
            diagnosisStep();
            continue;
        }
        drain();
    }
    s_.m_started.store(false, std::memory_order_release);
    return 0;
}

void SamplingLoop::drain() {
    // Every pending frame before the next wait, so that a late wake-up loses nothing. Once a
    // stop is requested only the frames waiting at that moment are taken, so that a producer
    // faster than the loop cannot hold the stop off.
    size_t left = SIZE_MAX;
    while (left > 0 && retrieve()) {
        processFrame();
        if (left != SIZE_MAX) --left;
        else if (s_.m_stopEvent->IsSet()) left = s_.m_kernel->QueuedSamples();
    }
}

void SamplingLoop::begin() {
    std::memset(static_cast<void*>(&frame_), 0, sizeof frame_);
    {
        Guard guard(s_.m_sampleLock);
        s_.m_published = REALTIME_INFO{};
        s_.m_diag = TCKDIAGDATA{};
        s_.m_essential = DTCKESSENTIALDATA{};
        // The environment keeps its standard values until the first successful read: zeros
        // would reach the model as a measured atmosphere.
        s_.m_buttonLatch = false;
        s_.m_buttonHeld = false;
        intensityDivisor_ = s_.m_maxPhotoIntensity.v[0];
    }
    s_.m_started.store(true, std::memory_order_release);
}

SamplingLoop::Wake SamplingLoop::waitForSample() {
    win32::Event* stop = s_.m_stopEvent.get();
    win32::Event* data = s_.m_newDataEvent.get();
    // The stop event comes first, so that it wins when both are set.
    const uint32_t r = data ? win32::WaitForMultipleEvents({stop, data}, false, CDataSampler::kSampleWaitMs)
                            : stop->Wait(CDataSampler::kSampleWaitMs);
    if (r == win32::WAIT_OBJECT_0) return Wake::Stop;
    if (r == win32::WAIT_OBJECT_0 + 1) {
        data->Reset();  // manual reset; frames that arrive later set it again
        return Wake::Sample;
    }
    return Wake::Timeout;  // without a new-data event a time-out polls the kernel
}

bool SamplingLoop::retrieve() {
    if (!s_.m_kernel->RetrieveRTData(&frame_)) return false;
    // The model reads the latest environment from the frame.
    std::memcpy(&frame_.airTemperature, frameEnvironment_, sizeof frameEnvironment_);
    return true;
}

void SamplingLoop::processFrame() {
    candidate_ = REALTIME_INFO{};
    internal_ = REALTIMEINFOINTERNAL{};
    essential_ = DTCKESSENTIALDATA{};
    essential_.timeStamp = frame_.timeStamp;
    essential_.operationMode = frame_.operationMode;
    essential_.auxReading[0] = frame_.rawElevation;
    essential_.auxReading[1] = frame_.rawAzimuth;
    essential_.value104[0] = frame_.value60;
    essential_.value104[1] = frame_.value64;
    essential_.value104[2] = frame_.levelReading;

    const Accessory accessory = readAccessory();
    forwardLineScannerTrigger(accessory);
    s_.m_kernel->RetriveSVIIBatteryStatus(battery_);
    const int status = targetStatus(accessory);
    if (accessory.probeActive) candidate_.probeButtonBits = uint8_t((frame_.kv3ButtonByte >> 5) & 3);
    stopScanOnRequest(accessory);
    s_.m_kernel->RetriveSVIISignalStrength(signal_);
    if (!s_.m_trendFull.load() && s_.m_model->getCurrentTrendWindowSize() >= CDataSampler::kTrendFull)
        s_.m_trendFull.store(true);
    const Settings settings = readSettings();  // also hands the frame the latest float 104

    // Status hold: the held stamp and ADM value stand in for a QL3 or NX2 probe and while the
    // sensor reports through the frame's second block.
    if (s_.m_statusHold.load() &&
        ((accessory.probeActive && posePathProbe(accessory)) || s_.m_kernel->IsSensorSecondBlock())) {
        frame_.timeStamp = frame_.heldTimeStamp;
        frame_.admValue = frame_.heldAdmValue;
    }

    runModel(status);
    copyModelFields();
    if (accessory.probeActive) {
        probeCentroid(accessory);
        probeButton(accessory);
    }
    radialSpeed();
    deviationAndHome(settings);
    levelFilter(settings);
    // The probe's scan mode and encoder status, which the connect sequence and the stylus
    // dialogs wait on, then its raw record, counter watch and lock-on state. Without a probe
    // byte 354 stays 0.
    if (accessory.probeActive) {
        candidate_.picStatus = frame_.probeScanState;
        candidate_.encoderStatus = accessory.type == TVN_PROBE_NX2 ? kProbeEncoderIndexFound : frame_.kv3Status[0];
        probeInput(accessory);
    }
    trackerLed(status, settings);
    // The pose of a QL3 or NX2 probe comes from the probe pose path.
    if (accessory.probeActive) {
        if (posePathProbe(accessory)) s_.processProbeSample(&frame_, &candidate_, &internal_);
        probeResults(accessory);
        probeLed(accessory, status);
    }
    trackerTrigger(accessory);
    if (accessory.pntActive) trackingSensor(accessory, status);
    speedTrend();
    publish(accessory);
    // The frame carries the environment to the next sample's model step.
    frameEnvironment_[0] = candidate_.airTemperature;
    frameEnvironment_[1] = candidate_.airPressure;
    frameEnvironment_[2] = candidate_.humidity;
    std::memcpy(&frameEnvironment_[3], candidate_.materialTemperature, sizeof candidate_.materialTemperature);
    deliver(accessory);
    if (!candidate_.opticalReference) ledSequence();
    // Real-time text log and binary dumps: the real-time data files.
    s_.writeRTDataRow(candidate_, internal_);
}

SamplingLoop::Accessory SamplingLoop::readAccessory() {
    Guard guard(s_.m_accessoryLock);
    Accessory a;
    a.type = s_.m_accessoryType;
    a.probeActive = s_.m_probeActive && s_.m_probe;
    a.pntActive = s_.m_pntActive && s_.m_pnt;
    a.pnt = s_.m_pnt;
    a.probe = a.probeActive ? s_.m_probe : nullptr;
    a.buttonLevelMode = s_.m_buttonLevelMode;
    a.pntLimits[0] = s_.m_pntLimits[0];
    a.pntLimits[1] = s_.m_pntLimits[1];
    return a;
}

SamplingLoop::Settings SamplingLoop::readSettings() {
    Guard guard(s_.m_sampleLock);
    frame_.environmentExtra[3] = s_.m_environmentExtra[3];
    Settings st;
    st.atHome = s_.m_atHome;
    st.levelFilterOn = s_.m_levelFilterOn;
    st.trackingLimit = s_.m_trackingLimit;
    st.idleLimit = s_.m_idleLimit;
    st.referenceDistance = s_.m_referenceDistance;
    st.ledFollow = s_.m_ledFollow;
    if (s_.m_levelFilterVersion != levelVersion_) {
        // A new window from setLevelFilter: take it over whole (no allocation here) and start
        // counting again, so length and array always belong together.
        levelWindow_.swap(s_.m_levelWindow);
        levelWindowLength_ = int(levelWindow_.size());
        levelCount_ = 0;
        levelVersion_ = s_.m_levelFilterVersion;
    }
    return st;
}

void SamplingLoop::forwardLineScannerTrigger(const Accessory& accessory) {
    if (accessory.type != TVN_PROBE_QL3) return;
    if (frame_.probeScanState != kScanStateScanning) {
        lastLineTrigger_ = -1;
        return;
    }
    const uint32_t counter = frame_.probeTriggerCounter;
    if (lastLineTrigger_ != -1 && int64_t(counter) != lastLineTrigger_) {
        Json::Value message(Json::objectValue);
        message["is_line_1"] = int(frame_.lineScannerLineFlag()) == 1;
        message["trigger_counter"] = Json::UInt(counter);
        // Never waits: a reader that lags by more than the bound loses the newest triggers
        // rather than letting the queue grow at the trigger rate.
        if (s_.m_scannerLink->size() < kMaxPendingTriggers) s_.m_scannerLink->push(message);
    }
    lastLineTrigger_ = counter;
}

int SamplingLoop::targetStatus(const Accessory& accessory) const {
    if (accessory.pntActive && frame_.accessoryStatus == 2) return 1;
    if (s_.m_kernel->IsSensorSecondBlock() && frame_.pntStatus == 2) return 1;
    if (accessory.probeActive) return probeTargetStatus(accessory);
    return 0;
}

void SamplingLoop::stopScanOnRequest(const Accessory& accessory) {
    if (!accessory.probeActive || accessory.type != TVN_NEXIL ||
        frame_.probeScanState != kScanStateStopRequest)
        return;
    for (int i = 0; i < CDataSampler::kStopScanTries && !s_.m_kernel->StopScan(); ++i) {
    }
}

void SamplingLoop::runModel(int status) {
    CTracker& model = *s_.m_model;
    model.processFrame(&frame_, status);
    for (int i = 0; i < 4; ++i) essential_.photoSensor[i] = frame_.photoSensor[i];
    {
        Guard guard(s_.m_rawLock);
        model.getRealtimeRawData(s_.m_raw);
    }
    model.getRealtimeData(model_);
    model.getRealtimeDataInternal(internal_);
}

void SamplingLoop::copyModelFields() {
    copyRanges(&model_, &candidate_);
    candidate_.laserIntensity =
        intensityDivisor_ > 0.0f ? model_.laserIntensity / intensityDivisor_ : model_.laserIntensity;
    candidate_.admFrequency = frame_.admFrequency;
    candidate_.opticalTemperature[0] = frame_.value232;
    candidate_.opticalTemperature[1] = frame_.value236;
    candidate_.probeScanState = frame_.value118;
    // Camera centroid of an active probe: the probe pose path.
}

void SamplingLoop::radialSpeed() {
    if (candidate_.opticalReference) return;  // the model's speed stands, the stamps stay
    if (frame_.operationMode != TCK_MODE_TRACK || candidate_.laserDistanceError) {
        candidate_.speed = 0.0f;
        lastStamp_ = frame_.timeStamp;
        return;
    }
    const double distance = candidate_.laserDistance;
    const double dt = double(uint32_t(frame_.timeStamp - lastStamp_));  // survives the wrap
    if (dt != 0.0) {
        const double v = (distance - lastDistance_) / dt;
        const double base = std::fabs(model_.speed) > kTiny ? double(model_.speed) : v;
        filteredSpeed_ = kSpeedFilterNew * base + (1.0 - kSpeedFilterNew) * filteredSpeed_;
        candidate_.speed = float(filteredSpeed_);
        // Implausible either way: approaching as well as receding.
        if (std::fabs(distance) < kTiny || std::fabs(v) > kMaxRadialSpeed) candidate_.speed = 0.0f;
    }
    lastDistance_ = distance;
    lastStamp_ = frame_.timeStamp;
}

void SamplingLoop::deviationAndHome(const Settings& st) {
    const double d = std::fabs(double(st.referenceDistance) - candidate_.admReference);
    const uint32_t mode = candidate_.distanceMode;
    if (((mode == 1 || mode == 2) && d >= st.trackingLimit) || (mode == 0 && d >= st.idleLimit))
        candidate_.distanceDeviation = 1;
    candidate_.atHome = st.atHome ? 1 : 0;
}

void SamplingLoop::levelFilter(const Settings& st) {
    if (!st.levelFilterOn) return;
    candidate_.trackerLevel = float(KalmanFilter(candidate_.trackerLevel, kalmanEstimate_, kalmanVariance_));
    if (levelCount_ <= levelWindowLength_) ++levelCount_;  // stops at length + 1: the window shifts
    if (levelWindowLength_ > 0)
        candidate_.trackerLevel =
            float(MovingFilter(levelWindow_.data(), levelCount_, levelWindowLength_, candidate_.trackerLevel));
}

void SamplingLoop::trackerLed(int status, const Settings& st) {
    LedStateHolder& led = *s_.m_led;
    int state = 0;
    const bool wantLost = status != 2 || candidate_.laserDistanceError;
    if (status != 2) {
        if (candidate_.atHome) {
            Guard guard(s_.m_sampleLock);
            s_.m_atHome = false;
        }
    } else if (!st.ledFollow) {
        return;
    }
    if (wantLost) {
        if (led.getStatus(state) == 0 && state != 2) led.setStatus2();
    } else if (led.getStatus(state) == 0 && state != 1) {
        led.setStatus1();
    }
}

void SamplingLoop::trackerTrigger(const Accessory& accessory) {
    if (accessory.probeActive) return;  // the probe reports its own trigger counters
    const uint16_t counter = frame_.trackerTriggerCounter;
    candidate_.triggerTracker = counter;
    // One step forward, also across the wrap from 65535 to 0.
    s_.m_sequenceStep.store(uint16_t(counter - lastTrackerTrigger_) == 1);
    lastTrackerTrigger_ = counter;
}

void SamplingLoop::speedTrend() {
    if (candidate_.operationMode != TCK_MODE_TRACK || candidate_.laserDistanceError ||
        candidate_.timeStamp == lastStamp_)
        return;
    const double stamp = candidate_.timeStamp;
    const double values[3] = {candidate_.x, candidate_.y, candidate_.z};
    if (trendPairs_ < kTrendPairs) {
        for (int axis = 0; axis < 3; ++axis) {
            trend_[axis][2 * trendPairs_] = stamp;
            trend_[axis][2 * trendPairs_ + 1] = values[axis];
        }
        ++trendPairs_;
        trendWrite_ = (2 * trendPairs_) % (2 * kTrendPairs);
    } else {
        double sum = 0.0;
        for (int axis = 0; axis < 3; ++axis) {
            trend_[axis][trendWrite_] = stamp;
            trend_[axis][trendWrite_ + 1] = values[axis];
            double c[2] = {};
            JPolyfit(kTrendPairs, trend_[axis], 1, c);
            sum += c[1] * c[1];
        }
        trendWrite_ = (trendWrite_ + 2) % (2 * kTrendPairs);
        trendSpeed_ = std::sqrt(sum);
    }
    candidate_.speed = float(trendSpeed_);
    lastStamp_ = candidate_.timeStamp;
}

void SamplingLoop::publish(const Accessory& accessory) {
    candidate_.batteryStatus = battery_;
    candidate_.signalStrength = signal_;
    Guard guard(s_.m_sampleLock);
    candidate_.airTemperature = s_.m_airTemperature;
    candidate_.airPressure = s_.m_airPressure;
    candidate_.humidity = s_.m_humidity;
    std::memcpy(candidate_.materialTemperature, s_.m_environmentExtra, sizeof s_.m_environmentExtra);
    s_.m_auxReading.v[0] = frame_.rawElevation;
    s_.m_auxReading.v[1] = frame_.rawAzimuth;
    if (accessory.probeActive) s_.m_probeStalled = probeStalled_;
    latchProbeButton(accessory);
    REALTIME_INFO& pub = s_.m_published;
    pub = candidate_;
    s_.m_publishedInternal = internal_;
    if (accessory.pntActive && pub.status == kSensorMeasuring) sensorSpherical(pub);
    if (!s_.m_trendFull.load()) pub.notReady = 1;
    s_.m_essential = essential_;
    const bool defaults = std::fabs(pub.airTemperature - 20.0f) <= kTiny && std::fabs(pub.airPressure - 760.0f) <= kTiny;
    pub.environmentMeasured = defaults ? 0 : 1;
    s_.applyOverlay(pub);
    snapshot_ = pub;
}

void SamplingLoop::deliver(const Accessory& accessory) {
    if (s_.m_callback) s_.m_callback(&snapshot_, nullptr);
    CDataCollection* collection = s_.m_collection;
    // Samples with a distance error too: a lost beam interrupts a waiting measurement.
    if (collection->isRunning())
        collection->CollectData(&snapshot_, snapshot_, internal_, accessory.probeActive || accessory.pntActive);
}

void SamplingLoop::ledSequence() {
    int step = 0;
    uint32_t start = 0;
    {
        Guard guard(s_.m_sampleLock);
        if (!s_.m_ledSequence) return;
        step = s_.m_ledSequenceStep;
        start = s_.m_ledSequenceStart;
    }
    const bool tracking = candidate_.operationMode == TCK_MODE_TRACK;
    int next = step;
    bool done = false;
    if (step == 0) {
        s_.m_kernel->SwitchToTrack();
        next = 1;
    } else if (step == 1) {
        if (tracking) {
            start = win32::GetTickCount();
            next = 2;
        }
    } else if (!candidate_.laserPathError && tracking) {
        if (win32::TickDiff(win32::GetTickCount(), start) > CDataSampler::kLedSequenceSettleMs &&
            s_.m_led->setStatus1() == 0)
            done = true;
    } else {
        next = 1;
    }
    Guard guard(s_.m_sampleLock);
    if (!s_.m_ledSequence || s_.m_ledSequenceStep != step) return;  // cancelled or restarted meanwhile
    if (done) {
        s_.m_ledSequence = false;
        s_.m_ledSequenceStep = 0;
        s_.m_ledSequenceDone = false;
        return;
    }
    s_.m_ledSequenceStep = next;
    s_.m_ledSequenceStart = start;
}

void SamplingLoop::diagnosisStep() {
    s_.m_kernel->RetrieveRTDiagnosisData(&diag_);
    diag_.frame.admRaw[0] *= float(kDiagScale * 2.5);  // record bytes 216, 224, 228
    diag_.frame.admRaw[2] *= float(kDiagScale * 2.5);
    diag_.frame.admRaw[3] *= float(kDiagScale * 2.5);
    diag_.frame.admRaw[4] *= float(kDiagScale * 50.0);  // record byte 232
    {
        Guard guard(s_.m_sampleLock);
        diag_.airTemperature = s_.m_airTemperature;
        diag_.airPressure = s_.m_airPressure;
        diag_.humidity = s_.m_humidity;
        diag_.environment4 = s_.m_environmentExtra[0];
        s_.m_diag = diag_;
    }
    if (s_.m_collection->isRunning()) s_.m_collection->CollectDiagnosticData(&diag_);
}

}  // namespace TVNSVII
