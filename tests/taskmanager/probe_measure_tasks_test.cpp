// The probe measure and scan procedures stepped by the dispatcher with a fake kernel and the
// virtual clock: the KV3 measure and scan (its steps, time-outs, synchronisation stop and stylus
// change) and the head-LED probes' accessory measure (result, time-out, too few points); and
// the exported cross-correlation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNCrossCorrelation.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TaskManagerHarness.h"
#include "TvnUtility/matrix.h"
#include "TvnUtility/rotation.h"
#include "win32/ui.h"

namespace tvntest {
namespace {

// The sampler's probe tests answer as scripted.
class ProbeTaskManager : public ScriptedTaskManager {
public:
    bool stalled = false;
    REALTIMEINFOINTERNAL internalSample{};

protected:
    bool probeCounterStalled() override { return stalled; }
    bool ledSequencePending() override { return false; }
    int readRealTimeInternal(REALTIMEINFOINTERNAL& record) override {
        record = internalSample;
        return readError;
    }
};

struct SoundRecorder : win32::UiService {
    SoundRecorder() { win32::SetUiService(this); }
    ~SoundRecorder() override { win32::SetUiService(nullptr); }
    int messageBox(const std::wstring&, const std::wstring&, uint32_t) override { return 1; }
    bool playSound(const std::wstring& file) override {
        sounds.push_back(file);
        return true;
    }
    std::vector<std::wstring> sounds;
};

class ProbeTaskTest : public ::testing::Test {
protected:
    ProbeTaskTest() : clockInstall(clock) {}

    void SetUp() override {
        peer.bind(&kernel, taskEvent, &sampler, &led, &device, &probeLed, &collection, 2);
        collection.Initialize(&kernel, &led, &sampler);
        ASSERT_EQ(tm.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 0);
        peer.setCode(TASK_IDLE);
        peer.setConnectSequence(false);
        tm.setProbeMathObject(&maths);
    }
    void step(int times = 1, uint32_t ms = 1) {
        for (int i = 0; i < times; ++i) {
            tm.TaskDispatchStep(&stop);
            clock.advance(ms);
        }
    }
    int32_t measureStep() {
        int s = 0, n = 0;
        tm.getTaskStatus(s, n);
        return s;
    }
    static void expectRecord(const TaskCompletionRecord& r, uint32_t code, uint8_t success, int32_t result) {
        EXPECT_EQ(r.size, 36u);
        EXPECT_EQ(r.taskCode, code);
        EXPECT_EQ(r.success, success);
        EXPECT_EQ(r.result, result);
    }
    bool succeeded(int& result) {
        bool aborted = false;
        return tm.IsTaskSuccessful(result, aborted);
    }

    win32::VirtualClock clock{1000};
    win32::ScopedClock clockInstall;
    FakeKernel kernel;
    CDataSampler sampler;
    LedStateHolder led{&kernel};
    ProbeLedStateHolder probeLed{&kernel};
    CDataCollection collection{ProbeTaskTest::nextId()};
    RecordingDevice device;
    win32::EventHandle taskEvent = win32::CreateEvent(true, false);
    ProbeTaskManager tm;
    CTaskManagerTestPeer peer{tm};
    Received received;
    CTvnKV maths;
    bool stop = false;

    static int nextId() {
        static int id = 910000;
        return ++id;
    }
};

// --- KV3 measure and scan

class KVMeasureScanTest : public ProbeTaskTest {
protected:
    void SetUp() override {
        ProbeTaskTest::SetUp();
        maths.SetKV3(true);
        peer.setAccessory(TVN_PROBE_KV3, 2);
        tm.setAccessoryMode(2);
        REALTIME_INFO& rt = tm.sample;
        rt.operationMode = TCK_MODE_TRACK;
        rt.centroidX = rt.centroidY = 1.0f;
        rt.cameraIntensity = 500.0f;
        rt.picStatus = 4;  // ready to scan (bit 2)
        rt.encoderStatus = 0x11;
        rt.probeButtonBits = 0xFF;  // the stylus seen last
        peer.setCode(TASK_ACC_MEASURE);
    }
};

TEST_F(KVMeasureScanTest, StepsToScanningThenEndsWithoutARecordWhenTheSamplesStop) {
    struct Row {
        int32_t stepAfter;
        const char* what;
    };
    const Row rows[] = {{1, "ready sample"}, {2, "tick"}, {3, "scan ready"}, {4, "probe reports ready"},
                        {5, "TTL on (already)"}, {6, "kernel scan and collection started"}, {6, "scanning"}};
    for (const Row& r : rows) {
        step();
        EXPECT_EQ(measureStep(), r.stepAfter) << r.what;
    }
    EXPECT_EQ(kernel.count(tck3::Op::StartScan), 1u);
    EXPECT_EQ(collection.getMode(), TCK_COLLECT_SCAN_DATA);
    int s = 0, steps = 0;
    tm.getTaskStatus(s, steps);
    EXPECT_EQ(steps, 8);
    EXPECT_TRUE(tm.isScanning());
    EXPECT_EQ(kernel.count(tck3::Op::StartTTLTrigger), 0u);

    tm.sample.operationMode = 0;  // the beam is gone: the scan ends
    step();
    EXPECT_EQ(measureStep(), 7);
    EXPECT_FALSE(tm.isScanning());
    step();
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_EQ(collection.getMode(), TCK_CAPTURE_IDLE);
    EXPECT_EQ(received.records.size(), 0u);  // the procedure ends the task itself
}

// In the in-field calibration the scan records its exercise in the temporary file that its stop
// checks (here against a missing calibration file, which leaves the record as it is).
TEST_F(KVMeasureScanTest, InTheInFieldCalibrationTheScanRecordsItsExerciseForTheStopsCheck) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tvn-infield-scan-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto temp = folder / "IFCTempFile.txt";
    peer.setInFieldTempFile(temp.string());
    tm.setInFieldCalibFile(folder / "missing" / "infield.txt");
    tm.setInFieldCalibMode(true);
    tm.inFieldExercise().recordingStarted = false;
    step(6);
    ASSERT_EQ(measureStep(), 6);
    EXPECT_TRUE(tm.inFieldExercise().recordingStarted);
    EXPECT_TRUE(peer.scanLog().isOpen());
    tm.sample.operationMode = 0;  // the scan ends
    step(2);
    EXPECT_FALSE(peer.scanLog().isOpen());
    std::ifstream in(temp);
    std::string first, header, end;
    std::getline(in, first);
    std::getline(in, header);
    std::getline(in, end);
    EXPECT_EQ(first.rfind("start KV scanning at ", 0), 0u) << first;
    EXPECT_EQ(header.rfind("matched\tKVTS\tSMRX", 0), 0u) << header;
    EXPECT_NE(header.find("\tEncRoll\tAccX\t"), std::string::npos) << header;
    EXPECT_NE(header.find("\tRaw_Tilt\tRaw_RollEnc\tCompensated_Level\tAcc_Comp"), std::string::npos) << header;
    EXPECT_EQ(end.rfind("stop scanning at ", 0), 0u) << end;
    std::filesystem::remove_all(folder);
}

TEST_F(KVMeasureScanTest, WaitsAreBoundedStepsWithTheirCodes) {
    struct Case {
        const char* what;
        std::function<void()> script;
        int32_t waitingStep;
        uint32_t limitMs;
        int32_t result;
    };
    const Case cases[] = {
        {"never scan ready", [this] { kernel.setResult(tck3::Op::KVScanReady, 0); }, 2, 1000,
         TVN_ERR_SCANNER_NOT_READY},
        {"probe never reports ready", [this] { tm.sample.picStatus = 0; }, 3, 1000, TVN_OK},
        {"TTL never on", [this] { kernel.setResult(tck3::Op::IsTTLMode, 0); }, 5, 2000, TVN_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.script();
        // The time from entering the waiting step to the end of the task.
        uint32_t entered = 0;
        bool waiting = false;
        for (int k = 0; k < 400 && peer.code() == TASK_ACC_MEASURE; ++k) {
            step(1, 10);
            if (!waiting && measureStep() == c.waitingStep) waiting = true, entered = clock.ticks();
        }
        EXPECT_TRUE(waiting);
        EXPECT_EQ(peer.code(), TASK_IDLE);
        const uint32_t waited = clock.ticks() - entered;
        EXPECT_GE(waited, c.limitMs - 30);
        EXPECT_LE(waited, c.limitMs + 30);
        int result = -1;
        EXPECT_FALSE(succeeded(result));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(measureStep(), 0);
        // The next case from the start.
        kernel.setResult(tck3::Op::KVScanReady, 1);
        kernel.setResult(tck3::Op::IsTTLMode, 1);
        tm.sample.picStatus = 4;
        peer.setCode(TASK_ACC_MEASURE);
    }
    EXPECT_GT(kernel.count(tck3::Op::StartTTLTrigger), 10u);  // kept asking while it waited
}

TEST_F(KVMeasureScanTest, ASynchronisationFaultWhileScanningFailsWithAWarning) {
    SoundRecorder ui;
    step(6);
    ASSERT_EQ(measureStep(), 6);
    tm.sample.picStatus = 5;
    tm.sample.triggerKV = 10, tm.sample.triggerTracker = 11;
    step(50, 10);  // within the first second the counters are not compared
    EXPECT_EQ(peer.code(), TASK_ACC_MEASURE);
    step(60, 10);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    int result = -1;
    EXPECT_FALSE(succeeded(result));
    EXPECT_TRUE(ui.sounds.empty());  // counters apart with sound encoders: no beep

    peer.setCode(TASK_ACC_MEASURE);
    tm.sample.triggerTracker = 10;
    tm.sample.picStatus = 4;
    step(6);
    ASSERT_EQ(measureStep(), 6);
    tm.sample.picStatus = 5;
    tm.sample.encoderStatus = 0x01;  // an encoder without its index
    step(110, 10);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    ASSERT_EQ(ui.sounds.size(), 1u);
    EXPECT_EQ(ui.sounds[0], L"SystemExclamation");
}

TEST_F(KVMeasureScanTest, AStylusChangeEndsTheTaskAndSelectsTheNextStylus) {
    SoundRecorder ui;
    TVNSVII::CTipOffset first;
    first.id = 1;
    first.z = 120.0f;
    maths.getProbePRM()->setDefaultTipSelectionNum(first, true, 0);
    step(6);
    ASSERT_EQ(measureStep(), 6);
    tm.sample.picStatus = 5;
    tm.sample.probeButtonBits = 0x20;  // another stylus, button up
    step();
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_EQ(received.records.size(), 0u);
    ASSERT_EQ(ui.sounds.size(), 1u);
    EXPECT_EQ(ui.sounds[0], L"TVN_Sound/ProbeChanged.wav");
    // Index 2 -> 0: its LED is 1.
    const auto leds = kernel.callsOf(tck3::Op::KVTipSelectLedCmd);
    ASSERT_EQ(leds.size(), 1u);
    EXPECT_EQ(leds[0].intArg(0), 1);
    // The same stylus again changes nothing.
    peer.setCode(TASK_ACC_MEASURE);
    step();
    EXPECT_EQ(ui.sounds.size(), 1u);
}


// An older probe's button-triggered measure: armed as the facade arms it, it starts once the
// beam is on the probe (as a KV3's does), its scan samples go through its own tip step (the KV3
// processing takes KV3 samples only), and the release averages them into a fresh tip; in the
// dialogs' measure mode the device's task event tells it instead of a record.
TEST_F(ProbeTaskTest, AnOlderProbesArmedMeasureStartsAndItsReleaseGivesTheAveragedTip) {
    peer.setAccessory(TVN_PROBE, 2);
    tm.setAccessoryMode(2);
    const float offset[3] = {0.0f, 0.0f, -50.0f};
    tm.setTipOffset(offset);
    tm.setDialogMeasureMode(true);
    constexpr uint16_t kScanReady = 0x08, kReleased = 0x02;  // its status word
    REALTIME_INFO& rt = tm.sample;
    rt.operationMode = TCK_MODE_TRACK;
    rt.x = 1500.0f, rt.y = 20.0f, rt.z = -30.0f;
    rt.laserDistance = rt.admDistance = 1500.0f;
    rt.admIntensity = 1.0f;
    rt.centroidX = rt.centroidY = 1.0f;
    rt.accessoryValue[0] = 0.5f;
    rt.status = kScanReady | kReleased;
    rt.probeButtonBits = 0xFF;  // the stylus seen last
    tm.enableButtonTrigger();
    tm.setButtonTriggerSubMode(1);
    const int32_t measure[2] = {750, 0};
    ASSERT_EQ(tm.SetTask(TASK_ACC_MEASURE, measure, nullptr, nullptr), 0);
    step(3);
    EXPECT_EQ(peer.code(), TASK_IDLE);  // armed, the beam not on the probe
    rt.laserLockOnKV = 1;
    step(7);
    ASSERT_EQ(peer.code(), TASK_ACC_MEASURE);
    ASSERT_EQ(measureStep(), 6);
    ASSERT_EQ(collection.getMode(), TCK_COLLECT_SCAN_DATA);

    // Each scan sample measured on its trigger; held for 20 samples, then let go.
    rt.probeScanState = 2;
    uint16_t trigger = 0;
    auto sample = [&](uint16_t status) {
        rt.status = status;
        rt.triggerKV = ++trigger;
        collection.CollectData(&rt, rt, REALTIMEINFOINTERNAL{}, true);
        step();
    };
    for (int i = 0; i < 20; ++i) sample(kScanReady);
    for (int i = 0; i < 60 && taskEvent->Wait(0) != win32::WAIT_OBJECT_0; ++i) sample(kScanReady | kReleased);
    ASSERT_EQ(taskEvent->Wait(0), win32::WAIT_OBJECT_0);
    EXPECT_EQ(received.records.size(), 0u);
    EXPECT_EQ(peer.code(), TASK_ACC_MEASURE);  // still scanning for the next press

    // The still probe's tip: its pose with the stylus offset.
    D_VECTOR8 raw;
    raw.v[0] = rt.x, raw.v[1] = rt.y, raw.v[2] = rt.z;
    raw.v[3] = rt.centroidX, raw.v[4] = rt.centroidY, raw.v[5] = rt.accessoryValue[0];
    double t[3], R[9], angles[3];
    ASSERT_EQ(maths.CalculateProbePose(raw.v, 0.0, t, R, angles), TVN_OK);
    D_VECTOR3 pos, vector;
    double frame[16];
    bool fresh = false;
    ASSERT_EQ(tm.getAveragedTipPos(pos, vector, frame, fresh), TVN_OK);
    EXPECT_TRUE(fresh);
    const double expected[3] = {t[0] + R[2] * offset[2], t[1] + R[5] * offset[2], t[2] + R[8] * offset[2]};
    EXPECT_NEAR(pos.x, expected[0], 1e-4);
    EXPECT_NEAR(pos.y, expected[1], 1e-4);
    EXPECT_NEAR(pos.z, expected[2], 1e-4);
}
// --- head-LED probes: the accessory measure

class AccessoryMeasureTest : public ProbeTaskTest {
protected:
    void SetUp() override {
        ProbeTaskTest::SetUp();
        maths.SetNX2(true);
        peer.setAccessory(TVN_PROBE_NX2, 2);
        tm.setAccessoryMode(2);
        tm.sample.operationMode = TCK_MODE_TRACK;
    }
    void post(int32_t ms) {
        ASSERT_EQ(tm.SetTask(TASK_ACC_MEASURE, &ms, RecordCallback, &received), 0);
        peer.setCode(TASK_ACC_MEASURE);
    }
    // A probe sample of the static collection with its tip at x.
    void feed(uint16_t trigger, float x) {
        REALTIME_INFO rt{};
        rt.operationMode = TCK_MODE_TRACK;
        rt.laserDistance = rt.admDistance = 1000.0f;
        rt.admIntensity = 1.0f;
        rt.triggerKV = trigger;
        rt.tipX = x, rt.tipY = 2.0f, rt.tipZ = 3.0f;
        rt.probePoint[2] = -1.0;
        REALTIMEINFOINTERNAL internal{};
        internal.f3Translation[0] = 7.0;  // stylus 0 selects the first pose
        internal.f3Rotation[0] = internal.f3Rotation[4] = internal.f3Rotation[8] = 1.0;
        collection.CollectData(&rt, rt, internal, true);
    }
};

TEST_F(AccessoryMeasureTest, AveragesTheStaticPointAndReportsTaskTwentyEight) {
    post(100);  // 10 tip positions, then the frame
    step();
    EXPECT_EQ(measureStep(), 1);
    int s = 0, steps = 0;
    tm.getTaskStatus(s, steps);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(kernel.callsOf(tck3::Op::OpticalSwitchMode).at(0).intArg(0), OPTICAL_SWITCH_MEASURE);
    step(5);  // no result yet
    feed(0, 0.0f);
    feed(1, 100.0f);  // the first position is not part of the mean
    for (uint16_t t = 2; t <= 11; ++t) feed(t, 5.0f);
    step();
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records.back(), TASK_ACC_MEASURE, 1, 0);
    step();
    EXPECT_EQ(peer.code(), TASK_IDLE);
    int result = -1;
    EXPECT_TRUE(succeeded(result));
    EXPECT_EQ(kernel.callsOf(tck3::Op::OpticalSwitchMode).back().intArg(0), OPTICAL_SWITCH_STARTUP);

    D_VECTOR3 pos, vector;
    double frame[16];
    bool fresh = false;
    ASSERT_EQ(tm.getAveragedTipPos(pos, vector, frame, fresh), TVN_OK);
    EXPECT_TRUE(fresh);
    EXPECT_NEAR(pos.x, 5.0, 1e-6);
    EXPECT_NEAR(pos.z, 3.0, 1e-6);
    EXPECT_EQ(vector.z, -1.0);
    EXPECT_EQ(frame[3], 7.0);
}

TEST_F(AccessoryMeasureTest, NoResultInTimeOrTooFewPointsFail) {
    post(100);
    step();
    const uint32_t started = clock.ticks();
    while (peer.code() == TASK_ACC_MEASURE && clock.ticks() - started < 5000) step(1, 10);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_NEAR(static_cast<double>(clock.ticks() - started), 1100.0, 30.0);  // measuring time + 1 s
    expectRecord(received.records.back(), TASK_ACC_MEASURE, 0, TVN_ERR_TIMED_OUT);
    int result = -1;
    EXPECT_FALSE(succeeded(result));
    EXPECT_EQ(result, TVN_ERR_TIMED_OUT);
    EXPECT_EQ(kernel.callsOf(tck3::Op::OpticalSwitchMode).back().intArg(0), OPTICAL_SWITCH_STARTUP);

    // Two positions, the first of them skipped: no spread to take.
    post(20);
    step();
    for (uint16_t t = 0; t <= 3; ++t) feed(t, 5.0f);
    const size_t before = received.records.size();
    step();
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_FALSE(succeeded(result));
    EXPECT_EQ(result, TVN_ERR_PROBE_DATA_NOT_COLLECTED);
    EXPECT_EQ(received.records.size(), before);  // no success record
}

// --- head-LED probes: the stylus offset calibration

class QLNXOffsetCalibTest : public AccessoryMeasureTest {
protected:
    void SetUp() override {
        AccessoryMeasureTest::SetUp();
        tm.sample.centroidX = tm.sample.centroidY = 100.0f;
        tm.sample.probeButtonBits = 2;  // a stylus whose pose is the second one
    }
    // Posts task 29 and steps it to the collection; true when it got there.
    bool startCalibration() {
        const double reference[3] = {kReference[0], kReference[1], kReference[2]};
        if (tm.SetTask(TASK_ACC_OFFSET_CALIB, reference, nullptr, nullptr) != 0) return false;
        step(3);
        return collection.getMode() == TCK_COLLECT_TRIGGERED;
    }
    // A pose that holds the tip offset `offset` on the reference point.
    void feedPose(uint16_t trigger, const double offset[3]) {
        double rz[9], rx[9], R[9];
        rotation_z(rz, 0.01 * trigger);
        rotation_x(rx, 0.2 * std::sin(0.1 * trigger));
        MatrixMultiply(rz, rx, 3, 3, 3, R);
        REALTIME_INFO rt{};
        rt.operationMode = TCK_MODE_TRACK;
        rt.laserDistance = rt.admDistance = 1000.0f;
        rt.admIntensity = 1.0f;
        rt.triggerKV = trigger;
        REALTIMEINFOINTERNAL internal{};
        for (int r = 0; r < 3; ++r) {
            double Rp = 0.0;
            for (int c = 0; c < 3; ++c) Rp += R[3 * r + c] * offset[c];
            internal.o1[r] = kReference[r] - Rp;
        }
        std::copy(R, R + 9, internal.f1);
        collection.CollectData(&rt, rt, internal, true);
    }
    static constexpr double kReference[3] = {1500.0, -200.0, 300.0};
};

TEST_F(QLNXOffsetCalibTest, RecoversTheStylusOffsetFromThePoses) {
    ASSERT_TRUE(startCalibration());
    EXPECT_EQ(kernel.callsOf(tck3::Op::OpticalSwitchMode).back().intArg(0), OPTICAL_SWITCH_MEASURE);
    const double offset[3] = {5.0, -3.0, 120.0};
    for (uint16_t t = 0; t <= 201; ++t) feedPose(t, offset);
    step(2);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    int result = -1;
    EXPECT_TRUE(succeeded(result));
    double three[3];
    tm.getOffsetCalibSigma(three);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(three[i], offset[i], 1e-6) << i;
    EXPECT_EQ(kernel.callsOf(tck3::Op::OpticalSwitchMode).back().intArg(0), OPTICAL_SWITCH_STARTUP);
    EXPECT_EQ(collection.getMode(), TCK_CAPTURE_IDLE);
}

TEST_F(QLNXOffsetCalibTest, NoPosesWithinThreeSecondsFailWith352AndRestoreTheSwitch) {
    ASSERT_TRUE(startCalibration());
    const uint32_t started = clock.ticks();
    while (peer.code() == TASK_ACC_OFFSET_CALIB && clock.ticks() - started < 10000) step(1, 10);
    EXPECT_NEAR(static_cast<double>(clock.ticks() - started), 3000.0, 30.0);
    int result = -1;
    EXPECT_FALSE(succeeded(result));
    EXPECT_EQ(result, TVN_ERR_TIMED_OUT);
    EXPECT_EQ(kernel.callsOf(tck3::Op::OpticalSwitchMode).back().intArg(0), OPTICAL_SWITCH_STARTUP);
    EXPECT_EQ(collection.getMode(), TCK_CAPTURE_IDLE);
}

// --- KV3: the stylus offset calibration

// Pose t = the reflector, R = identity; the first pass places the reference point at t.
class StillKV3Maths : public CTvnKV {
public:
    StillKV3Maths() { SetKV3(true); }
    int CalculateKV3Pose(double* sample, double* t, double* R, double* tip, double* latch, double* reference, double,
                         double, double, double*, double*, double*) override {
        for (int i = 0; i < 3; ++i) t[i] = tip[i] = sample[5 + i];
        for (int i = 0; i < 9; ++i) R[i] = (i % 4 == 0) ? 1.0 : 0.0;
        latch[0] = latch[1] = 0.0;
        if (reference) std::copy(t, t + 3, reference);
        return 0;
    }
};

class KV3OffsetCalibTest : public KVMeasureScanTest {
protected:
    void SetUp() override {
        KVMeasureScanTest::SetUp();
        tm.setProbeMathObject(&still);
        peer.setCode(TASK_IDLE);
        tm.sample.status = 0x01;  // the trigger bit set: not a measure trigger
    }
    // Posts task 29 and steps it to scanning, then queues `samples` probe samples.
    void startScanning(uint32_t samples) {
        const double reference[3] = {kReference[0], kReference[1], kReference[2]};
        ASSERT_EQ(tm.SetTask(TASK_ACC_OFFSET_CALIB, reference, nullptr, nullptr), 0);
        step(6);
        ASSERT_TRUE(tm.isScanning());
        for (uint32_t k = 1; k <= samples; ++k) {
            D_VECTOR16 r;
            r.x = kReflector[0], r.y = kReflector[1], r.z = kReflector[2];
            r.kvTs = k;
            r.match = 1;
            ASSERT_TRUE(collection.scanQueues[1].push(r));
        }
    }
    static constexpr double kReference[3] = {2000.0, 100.0, -50.0};
    static constexpr double kReflector[3] = {1990.0, 103.0, 70.0};
    StillKV3Maths still;
};

TEST_F(KV3OffsetCalibTest, TheEstimatesGiveTheTipOffsetThatTheStabilityCheckAccepts) {
    startScanning(300);
    for (int k = 0; k < 400 && peer.code() == TASK_ACC_OFFSET_CALIB; ++k) step();
    EXPECT_EQ(peer.code(), TASK_IDLE);
    int result = -1;
    EXPECT_TRUE(succeeded(result));
    EXPECT_EQ(result, 0);
    D_VECTOR3 offset;
    still.GetProbeTipOffset(offset);
    EXPECT_NEAR(offset.x, kReference[0] - kReflector[0], 1e-9);
    EXPECT_NEAR(offset.y, kReference[1] - kReflector[1], 1e-9);
    EXPECT_NEAR(offset.z, kReference[2] - kReflector[2], 1e-9);
    EXPECT_FALSE(tm.isScanning());
    // A wrong offset misses the reference; the kept poses are used once.
    EXPECT_FALSE(tm.verifyTipStability(offset.x + 1.0, offset.y, offset.z));
    EXPECT_TRUE(tm.verifyTipStability(offset.x + 1.0, offset.y, offset.z));
}

// The scan log goes to its folder, and only in the in-field calibration.
class KV3OffsetCalibLogTest : public KV3OffsetCalibTest {
protected:
    void SetUp() override {
        KV3OffsetCalibTest::SetUp();
        std::filesystem::create_directories(folder);
        tm.setScanLogFolder(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void calibrate() {
        startScanning(300);
        for (int k = 0; k < 400 && peer.code() == TASK_ACC_OFFSET_CALIB; ++k) step();
        int result = -1;
        EXPECT_TRUE(succeeded(result));
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tvn-scan-log-" + std::to_string(::getpid()));
    const std::filesystem::path log = folder / "scan_dat.log";
};

TEST_F(KV3OffsetCalibLogTest, TheInFieldCalibrationLogsTheStartAndTheTipOffset) {
    tm.setInFieldCalibMode(true);
    calibrate();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("start offset calibration at "), 0u) << text;
    EXPECT_NE(text.find("\nmatched\tKVTS\tSMRX"), std::string::npos);
    EXPECT_NE(text.find("Acc_Comp\n"), std::string::npos);
    EXPECT_NE(text.find("tip offset =\t10.000000\t-3.000000\t-120.000000\n"), std::string::npos) << text;
}

TEST_F(KV3OffsetCalibLogTest, OtherwiseNothingIsLogged) {
    calibrate();
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(KV3OffsetCalibTest, TooFewEstimatesWithinTheSampleLimitFailWith518) {
    startScanning(130);  // a few compensated poses only
    const uint32_t started = clock.ticks();
    while (peer.code() == TASK_ACC_OFFSET_CALIB && clock.ticks() - started < 20000) step(1, 10);
    int result = -1;
    EXPECT_FALSE(succeeded(result));
    EXPECT_EQ(result, TVN_ERR_PROBE_DATA_NOT_COLLECTED);
    EXPECT_NEAR(static_cast<double>(clock.ticks() - started), 5000.0, 100.0);  // sample limit + 2 s
}

TEST_F(KV3OffsetCalibTest, TheGlobalCompensationRefusesAPointIndexOutsideTheNine) {
    for (int32_t index : {-1, 9})
        EXPECT_EQ(tm.SetTask(TASK_ACC_GLOBAL_COMP, &index, nullptr, nullptr), TVN_ERR_PARAMETER_OUT_OF_RANGE) << index;
    EXPECT_EQ(peer.code(), TASK_IDLE);
    const int32_t last = 8;
    EXPECT_EQ(tm.SetTask(TASK_ACC_GLOBAL_COMP, &last, nullptr, nullptr), 0);
}

TEST(CrossCorrelation, SlidesTheShortSequenceAlongTheLongOne) {
    struct Case {
        std::vector<double> a, b, appended;
    };
    const Case cases[] = {{{1, 2, 3}, {1, 1}, {3, 5}}, {{1}, {1, 1}, {}}, {{1}, {1, 1, 1, 1}, {}}, {{2, 4}, {}, {0, 0, 0}}};
    for (const Case& c : cases) {
        std::vector<double> out{9.0};
        TVNSVII::CrossCorrelation(c.a, c.b, out);
        std::vector<double> expected{9.0};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(out, expected);
    }
}

}  // namespace
}  // namespace tvntest
