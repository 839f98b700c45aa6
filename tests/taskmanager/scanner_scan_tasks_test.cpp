// The scanner scans (task 31) stepped by the dispatcher with the fake kernel, the virtual clock
// and scripted consumers: the QL3 scan's steps, its normal and synchronisation ends (the kernel
// stop and the merge drain are steps with deadlines), its start failures and the scanner
// application going away; the KV3 scanner scan without a client.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "KVInterface/TvnKV.h"
#include "PrmFolder.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TaskManagerHarness.h"
#include "win32/ui.h"

namespace tvntest {
namespace {

// The consumers of a scan and the scanner application's commands, scripted and counted.
class ScanTaskManager : public ScriptedTaskManager {
public:
    bool stalled = false;
    REALTIMEINFOINTERNAL internalSample{};
    // Decides both what startProbeScanThread() returns and whether threadRunning becomes true, so
    // a scripted failure also leaves no thread behind for a later stop to find.
    int32_t threadStartResult = TVN_OK;
    bool threadRunning = false;
    int threadStarts = 0, threadStops = 0;
    // Snapshot of isScanning() taken inside the thread start. It lets a test prove the order: the
    // scanning flag has to be up before the thread is started, which the final state alone could
    // not show.
    bool scanningAtThreadStart = false;
    int pipelineStarts = 0, pipelineStops = 0;
    bool pipelineRunning = false;
    int32_t results = 0;  // merge results still to be taken
    std::deque<int32_t> replies;  // answers of the ready query; none: no answer yet
    int readyQueries = 0;
    bool scannerStartResult = true;
    int scannerStarts = 0, scannerStops = 0;
    int transforms = 0;
    double translation[3] = {};

protected:
    bool probeCounterStalled() override { return stalled; }
    bool ledSequencePending() override { return false; }
    int readRealTimeInternal(REALTIMEINFOINTERNAL& record) override {
        record = internalSample;
        return readError;
    }
    void startMergePipeline() override {
        ++pipelineStarts;
        pipelineRunning = true;
    }
    void stopMergePipeline() override {
        ++pipelineStops;
        pipelineRunning = false;
    }
    int32_t mergeResultCount() override { return results; }
    int32_t startProbeScanThread() override {
        ++threadStarts;
        scanningAtThreadStart = isScanning();
        threadRunning = threadStartResult == TVN_OK;
        return threadStartResult;
    }
    void stopProbeScanThread() override {
        // Counts only stops that found a thread running, so a repeated stop is harmless and leaves
        // the count alone. stopMergePipeline() differs: it counts each call, running or not.
        if (threadRunning) ++threadStops;
        threadRunning = false;
    }
    bool probeScanThreadExists() override { return threadRunning; }
    void handScannerTransform(const double*, const double* t) override {
        ++transforms;
        std::copy(t, t + 3, translation);
    }
    bool sendScannerReadyQuery() override {
        ++readyQueries;
        return true;
    }
    bool receiveScannerReply(int32_t& reply) override {
        // An empty queue means no answer yet: false is returned and `reply` stays untouched.
        // Otherwise each call uses up one answer, so {1} answers a single query and a second query
        // would go unanswered.
        if (replies.empty()) return false;
        reply = replies.front();
        replies.pop_front();
        return true;
    }
    bool startScannerScan() override {
        ++scannerStarts;
        return scannerStartResult;
    }
    bool stopScannerScan() override {
        ++scannerStops;
        return true;
    }
};

// Installs itself as the UI service for its own lifetime. The destructor sets the service to null
// instead of restoring an earlier one, so two recorders must not overlap: the end of the inner one
// would leave the outer one without calls.
struct BeepRecorder : win32::UiService {
    BeepRecorder() { win32::SetUiService(this); }
    ~BeepRecorder() override { win32::SetUiService(nullptr); }
    int messageBox(const std::wstring& text, const std::wstring&, uint32_t) override {
        messages.push_back(text);
        return 1;
    }
    bool playSound(const std::wstring& file) override {
        sounds.push_back(file);
        return true;
    }
    std::vector<std::wstring> sounds, messages;
};

// Wires the task manager to the fakes and leaves a QL3 scan set up but not yet stepped. Nothing
// moves by itself: a test changes `tm.sample`, the replies or the kernel results, then calls
// step(), and time passes only as far as step() advances the clock.
class QL3ScanTest : public ::testing::Test {
protected:
    QL3ScanTest() : clockInstall(clock) {}

    void SetUp() override {
        peer.bind(&kernel, taskEvent, &sampler, &led, &device, &probeLed, &collection, 2);
        collection.Initialize(&kernel, &led, &sampler);
        maths.SetQL3(true);
        tm.setProbeMathObject(&maths);
        peer.setAccessory(TVN_PROBE_QL3, 2);
        peer.setQuarlLinkUp(true);
        ASSERT_EQ(tm.setPrmFolder(prm.path().wstring().c_str()), TVN_OK);
        writeCalibration();
        // One positive answer, enough for the single ready query of a smooth start.
        tm.replies = {1};
        REALTIME_INFO& rt = tm.sample;
        // These values let the start run through to scanning. The tests break them one at a time:
        // operationMode 0 is the released button, picStatus 0 never becomes ready, and
        // encoderStatus 0x01 is 0x11 with the 0x10 bit gone.
        rt.operationMode = TCK_MODE_TRACK;
        rt.centroidX = rt.centroidY = 1.0f;
        rt.cameraIntensity = 500.0f;
        rt.picStatus = 4;  // ready to scan
        rt.encoderStatus = 0x11;
        peer.setCode(TASK_QL_SCAN);
    }
    void writeCalibration() {
        std::ofstream out(prm.path() / "0-Quarl.txt");
        // A 4x4 matrix written row by row, with the translation (5, 6, 7) in the last column.
        // There is no [M-Matrix] section, and the scan must start without one.
        out << "1 0 0 5\n0 1 0 6\n0 0 1 7\n0 0 0 1\n";
    }
    void step(int times = 1, uint32_t ms = 1) {
        for (int i = 0; i < times; ++i) {
            // The dispatch comes before the advance, so a step sees the time left by the step
            // before it. A long `ms` therefore takes effect only at the next dispatch.
            tm.TaskDispatchStep(&stop);
            clock.advance(ms);
        }
    }
    int32_t scanStep() {
        int s = 0, n = 0;
        tm.getTaskStatus(s, n);
        return s;
    }
    // Steps into scanning, with the probe in mode 5 past the first second.
    void startScanning() {
        // Seven dispatches, because step 5 takes two of them: 1, 2, 3, 4, 5, 5, 6.
        step(7);
        ASSERT_EQ(scanStep(), 6);
        tm.sample.picStatus = 5;
        // This dispatch sees mode 5 at the old time; the 1001 ms are added afterwards, so the
        // test's next dispatch is the first one beyond the second.
        step(1, 1001);
    }
    int taskResult(bool& success) {
        bool aborted = false;
        int result = -1;
        // `result` starts at -1, a value none of the tests expect, so a call that failed to fill
        // it in would show up. Success is handed back separately because some failures carry the
        // code TVN_OK.
        success = tm.IsTaskSuccessful(result, aborted);
        return result;
    }
    // Nothing of the scan is left running.
    void expectNothingStranded() {
        EXPECT_FALSE(tm.threadRunning);
        EXPECT_FALSE(tm.pipelineRunning);
        EXPECT_FALSE(tm.isScanning());
        // At least one stop, not exactly one: more than one path may ask for it while a scan is
        // being ended.
        EXPECT_GE(tm.scannerStops, 1);
        EXPECT_GE(kernel.count(tck3::Op::StopScan), 1u);
    }

    win32::VirtualClock clock{1000};
    // Members are constructed in the order of declaration and destroyed in reverse. This one needs
    // `clock` above it, and the objects below it are created after the virtual clock is installed
    // and destroyed before this member goes.
    win32::ScopedClock clockInstall;
    FakeKernel kernel;
    CDataSampler sampler;
    LedStateHolder led{&kernel};
    ProbeLedStateHolder probeLed{&kernel};
    CDataCollection collection{971000};
    RecordingDevice device;
    win32::EventHandle taskEvent = win32::CreateEvent(true, false);
    ScanTaskManager tm;
    CTaskManagerTestPeer peer{tm};
    PrmFolder prm;
    CTvnKV maths;
    bool stop = false;
};

TEST_F(QL3ScanTest, StepsToScanningThenReleasingTheButtonEndsItNormally) {
    // The step reported after each dispatch. The repeated 5 is a dispatch that stays in its step,
    // so a changed number of dispatches breaks this list and the step(7) of startScanning()
    // together.
    const int32_t after[] = {1, 2, 3, 4, 5, 5, 6};
    for (int32_t expected : after) {
        step();
        ASSERT_EQ(scanStep(), expected);
    }
    EXPECT_EQ(tm.readyQueries, 1);
    EXPECT_EQ(tm.pipelineStarts, 1);
    EXPECT_EQ(tm.threadStarts, 1);
    EXPECT_TRUE(tm.scanningAtThreadStart);
    EXPECT_EQ(tm.scannerStarts, 1);
    EXPECT_EQ(kernel.count(tck3::Op::StartScan), 1u);
    EXPECT_EQ(tm.transforms, 1);  // the calibration file's transform
    EXPECT_DOUBLE_EQ(tm.translation[2], 7.0);

    tm.sample.picStatus = 5;
    // Two virtual seconds with an unchanged sample. The time stamp stands still here as well, but
    // 20 repeats are far below the more than 1000 that end a scan as stale.
    step(20, 100);
    EXPECT_EQ(scanStep(), 6);
    EXPECT_TRUE(tm.isScanning());

    // Released: the kernel stop, then the drain waits for the merge results, at most 1000 ms.
    tm.results = 3;
    tm.sample.operationMode = 0;
    step();
    EXPECT_EQ(tm.pipelineStops, 1);
    // The pipeline is told to stop in the very dispatch that sees the release, while the
    // probe-scan thread lives on until the drain is over.
    EXPECT_TRUE(tm.threadRunning);
    // About 500 ms pass with three results outstanding, inside the 1000 ms limit, so the step must
    // still be 6. Once the count is 0, a single dispatch ends the drain without waiting for the
    // limit.
    step(5, 100);
    EXPECT_EQ(scanStep(), 6);
    tm.results = 0;
    step();
    EXPECT_EQ(scanStep(), 7);
    expectNothingStranded();
    EXPECT_EQ(kernel.callsOf(tck3::Op::SetQL3RGBLed).back().intArg(0), 7);
    step();
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_EQ(scanStep(), 0);
}

TEST_F(QL3ScanTest, TheScanEndsAreBoundedSteps) {
    struct Case {
        const char* what;
        // Run after startScanning(), since SetUp() would overwrite any change made to the sample
        // before it.
        std::function<void()> end;  // what ends the scan
        // The longest the drain may wait for merge results: 1000 ms after a normal release, 6000
        // ms for the other ends.
        uint32_t drainMs;
        bool beep;
    };
    const Case cases[] = {
        {"released", [this] { tm.sample.operationMode = 0; }, 1000, false},
        {"stale time stamps", [] {}, 6000, true},  // the time stamp never moves
        {"probe and tracker triggers differ", [this] { tm.sample.triggerKV = 9; }, 6000, false},
        {"encoder status lost", [this] { tm.sample.encoderStatus = 0x01; }, 6000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BeepRecorder ui;
        tm.sample = {};
        // Called by hand to start the task afresh for each case. The sample is cleared first
        // because SetUp() sets only some of its fields; without that, the triggerKV of 9 from one
        // case would leak into the next.
        SetUp();
        tm.results = 5;  // never taken: the drain ends at its limit
        startScanning();
        c.end();
        uint32_t started = clock.ticks();
        // The bound is 3000 dispatches of 10 ms, or 30 s. The slowest case needs about 16 s: over
        // 1000 unchanged stamps at 10 ms each, then the 6000 ms drain.
        for (int k = 0; k < 3000 && scanStep() == 6; ++k) step(1, 10);
        const uint32_t waited = clock.ticks() - started;
        EXPECT_EQ(scanStep(), 7);
        // The stale case first counts past 1000 unchanged stamps, then drains.
        if (std::string(c.what) != "stale time stamps") {
            EXPECT_GE(waited, c.drainMs);
            // The 30 ms of slack are three dispatches, as a deadline can only be noticed when a
            // step runs.
            EXPECT_LE(waited, c.drainMs + 30);
        } else {
            EXPECT_GE(waited, 10000u + c.drainMs);
        }
        EXPECT_EQ(!ui.sounds.empty(), c.beep);
        expectNothingStranded();
        step();
        EXPECT_EQ(peer.code(), TASK_IDLE);
    }
}

TEST_F(QL3ScanTest, StartFailuresEndTheTaskWithNothingLeftRunning) {
    struct Case {
        const char* what;
        std::function<void()> script;
        // The expected code, which can be TVN_OK although the task failed. That is why the loop
        // also checks `success` on its own.
        int32_t result;
        // The two start counts show where the sequence broke off. A refusing application is asked
        // 4 times and the kernel never; a refusing kernel is asked 4 times while the application
        // is started just once. When the thread fails, both counts are 0, because the thread comes
        // before either start.
        int scannerStarts;
        size_t kernelStarts;
    };
    const Case cases[] = {
        {"calibration file missing",
         [this] { std::filesystem::remove(prm.path() / "0-Quarl.txt"); }, TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND, 0, 0},
        {"calibration file short",
         [this] { std::ofstream(prm.path() / "0-Quarl.txt") << "1 2 3"; }, TVN_ERR_SCANNER_CALIBRATION_FORMAT, 0, 0},
        {"the application refuses to start", [this] { tm.scannerStartResult = false; }, TVN_OK, 4, 0},
        {"the kernel refuses to scan", [this] { kernel.setResult(tck3::Op::StartScan, 0); }, TVN_OK, 1, 4},
        {"the probe-scan thread does not start", [this] { tm.threadStartResult = TVN_ERR_NOT_SUPPORTED; },
         TVN_ERR_NOT_SUPPORTED, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so what an earlier script broke is put back here and the
        // counts begin at zero. The script has to run after this block, or its fault would be
        // undone.
        tm.scannerStartResult = true;
        tm.threadStartResult = TVN_OK;
        tm.scannerStarts = tm.scannerStops = 0;
        kernel.setResult(tck3::Op::StartScan, 1);
        kernel.clearCalls();
        writeCalibration();
        peer.setCode(TASK_QL_SCAN);
        tm.replies = {1};
        tm.sample.picStatus = 4;
        c.script();
        for (int k = 0; k < 20 && peer.code() == TASK_QL_SCAN; ++k) step();
        EXPECT_EQ(peer.code(), TASK_IDLE);
        bool success = true;
        EXPECT_EQ(taskResult(success), c.result);
        EXPECT_FALSE(success);
        EXPECT_EQ(tm.scannerStarts, c.scannerStarts);
        EXPECT_EQ(kernel.count(tck3::Op::StartScan), c.kernelStarts);
        EXPECT_EQ(scanStep(), 0);
        EXPECT_FALSE(tm.threadRunning);
        EXPECT_FALSE(tm.pipelineRunning);
        EXPECT_FALSE(tm.isScanning());
    }
}

TEST_F(QL3ScanTest, TheApplicationGoingAwayMidScanFailsTheScan) {
    startScanning();
    ASSERT_TRUE(tm.threadRunning);
    peer.setQuarlLinkUp(false);
    // One dispatch is enough to reach idle: with the link down, the task does not go through step
    // 7 as a released scan does.
    step();
    EXPECT_EQ(peer.code(), TASK_IDLE);
    bool success = true;
    taskResult(success);
    EXPECT_FALSE(success);
    expectNothingStranded();
}

TEST_F(QL3ScanTest, AnAbortMidScanLeavesNothingRunning) {
    startScanning();
    ASSERT_TRUE(tm.threadRunning);
    ASSERT_EQ(tm.AbortTask(), TVN_OK);
    // The checks come one dispatch after the abort, so they hold whether the cleanup happens in
    // AbortTask() itself or in the dispatch that follows.
    step();
    expectNothingStranded();
}

TEST_F(QL3ScanTest, TheBeamLostAndTheStopNeverConfirmedFailsAfterOneSecond) {
    startScanning();
    // The kernel still receives and records the stop but answers 0, so the stop stays unconfirmed.
    // The scan then fails at a deadline of its own instead of reaching the drain, and the thread
    // and pipeline must be stopped all the same.
    kernel.setResult(tck3::Op::StopScan, 0);
    tm.sample.operationMode = 0;
    const uint32_t started = clock.ticks();
    for (int k = 0; k < 300 && peer.code() == TASK_QL_SCAN; ++k) step(1, 10);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_GE(clock.ticks() - started, 1000u);
    EXPECT_LE(clock.ticks() - started, 1030u);
    bool success = true;
    taskResult(success);
    EXPECT_FALSE(success);
    expectNothingStranded();
}

TEST_F(QL3ScanTest, ProbeWaitsFailAfterThirtySeconds) {
    struct Case {
        const char* what;
        std::function<void()> script;
        // The step in which the task is expected to hang; the 30 s are measured from the first
        // time it is seen there.
        int32_t waitingStep;
        int32_t result;
    };
    const Case cases[] = {
        {"never scan ready", [this] { kernel.setResult(tck3::Op::KVScanReady, 0); }, 3, TVN_ERR_SCANNER_NOT_READY},
        {"probe never in mode 4", [this] { tm.sample.picStatus = 0; }, 4, TVN_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kernel.setResult(tck3::Op::KVScanReady, 1);
        tm.sample.picStatus = 4;
        tm.replies = {1};
        peer.setCode(TASK_QL_SCAN);
        c.script();
        uint32_t entered = 0;
        bool waiting = false;
        // 400 dispatches of 100 ms give 40 s, enough for the 30 s limit to strike while a task
        // that never ends still fails the test.
        for (int k = 0; k < 400 && peer.code() == TASK_QL_SCAN; ++k) {
            step(1, 100);
            // The time is noted after step() has advanced the clock, so it can lie 100 ms behind
            // the real entry. The lower bound below allows for that with 30000 - 100.
            if (!waiting && scanStep() == c.waitingStep) waiting = true, entered = clock.ticks();
        }
        EXPECT_TRUE(waiting);
        EXPECT_EQ(peer.code(), TASK_IDLE);
        EXPECT_GE(clock.ticks() - entered, 30000u - 100);
        EXPECT_LE(clock.ticks() - entered, 30000u + 200);
        bool success = true;
        EXPECT_EQ(taskResult(success), c.result);
    }
}

TEST_F(QL3ScanTest, TheReadyQueryIsAskedAgainUntilTheApplicationIsReady) {
    tm.replies = {};
    step(3);
    EXPECT_EQ(scanStep(), 2);
    EXPECT_EQ(tm.readyQueries, 1);
    // The ten dispatches see times from about 0 to 90 s. That covers one 60 s timeout but not a
    // second at 120 s, so the count must be exactly 2.
    step(10, 10000);  // no answer within 60 s: asked again
    EXPECT_EQ(tm.readyQueries, 2);
    tm.replies = {0};  // not ready: asked again
    step(2);
    EXPECT_EQ(tm.readyQueries, 3);
    EXPECT_EQ(scanStep(), 2);
    tm.replies = {1};
    step();
    EXPECT_EQ(scanStep(), 3);
}

TEST_F(QL3ScanTest, AKV3ScannerScanWithoutAClientFailsAsLinkDown) {
    // Turns the QL3 fixture into a KV3 one. The first dispatch already ends the task, and a kernel
    // stop is expected even though no scan was started.
    maths.SetKV3(true);
    peer.setAccessory(TVN_PROBE_KV3, 2);
    peer.setCode(TASK_QL_SCAN);
    step();
    EXPECT_EQ(peer.code(), TASK_IDLE);
    bool success = true;
    EXPECT_EQ(taskResult(success), TVN_ERR_SCANNER_LINK_DOWN);
    EXPECT_FALSE(success);
    EXPECT_GE(kernel.count(tck3::Op::StopScan), 1u);
}

TEST_F(QL3ScanTest, TheCalibrationLoadCommitsBothMatricesOnlyWhenTheFileIsSound) {
    std::ofstream(prm.path() / "0-Quarl.txt") << "2 0 0 1\n0 2 0 2\n0 0 2 3\n0 0 0 1\n[M-Matrix]\n"
                                                 "3 0 0 0 0 3 0 0 0 0 3 0 0 0 0 1\n";
    ASSERT_EQ(tm.loadQuarlCalibration(), TVN_OK);
    double calib[16], m[16];
    tm.getQuarlCalibMatrix(calib);
    tm.getQuarlMMatrix(m);
    EXPECT_EQ(calib[0], 2.0);
    // Index 3 is the end of the first row, which pins the row-by-row storage of the matrix.
    EXPECT_EQ(calib[3], 1.0);
    EXPECT_EQ(m[0], 3.0);
    EXPECT_EQ(tm.transforms, 1);
    // The first matrix is complete and only the second breaks off after three numbers. Both must
    // still fall back to the identity, so a good first half is not kept.
    std::ofstream(prm.path() / "0-Quarl.txt") << "2 0 0 1\n0 2 0 2\n0 0 2 3\n0 0 0 1\n[M-Matrix]\n3 0 0";
    EXPECT_EQ(tm.loadQuarlCalibration(), TVN_ERR_SCANNER_CALIBRATION_FORMAT);
    tm.getQuarlCalibMatrix(calib);
    tm.getQuarlMMatrix(m);
    EXPECT_EQ(calib[0], 1.0);  // the identity again, not a mix
    EXPECT_EQ(calib[3], 0.0);
    EXPECT_EQ(m[0], 1.0);
    EXPECT_EQ(tm.transforms, 1);  // the pipeline not told
}

TEST_F(QL3ScanTest, StopScanInTheInFieldCalibrationEndsTheRecordAndChecksIt) {
    BeepRecorder ui;
    const auto temp = prm.path() / "IFCTempFile.txt";
    const auto target = prm.path() / "infield.txt";
    peer.setInFieldTempFile(temp.string());
    tm.setInFieldCalibFile(target);
    tm.inFieldExercise().firstTarget = 10;
    ScanLog& record = peer.scanLog();
    ASSERT_TRUE(record.open(temp, "w+"));
    // The twelfth column, 10.5, is the value compared with firstTarget 10. It lies within the
    // tolerance, so this record is accepted.
    for (int r = 0; r < 101; ++r) record.write("1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t10.5\t0\n");
    peer.stopScan();  // outside the in-field calibration: the record stays open, unchecked
    EXPECT_TRUE(record.isOpen());
    EXPECT_TRUE(ui.sounds.empty());

    tm.setInFieldCalibMode(true);
    peer.stopScan();  // no exercise recorded (an offset calibration's log): left open
    EXPECT_TRUE(record.isOpen());
    tm.inFieldExercise().recordingStarted = true;
    // The first call with both conditions met, the in-field mode and a started recording. Only now
    // is the record closed, checked, copied to the target and the temporary file emptied.
    peer.stopScan();
    EXPECT_FALSE(record.isOpen());
    EXPECT_TRUE(tm.inFieldExercise().accepted);
    ASSERT_EQ(ui.sounds.size(), 1u);
    EXPECT_NE(ui.sounds[0].find(L"MeasureDone"), std::wstring::npos);
    EXPECT_EQ(std::filesystem::file_size(temp), 0u);
    std::ifstream in(target);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 104u);  // the rows, the end line and its blank line, the record's end
    // The rows fill indices 0 to 100, so the end line is at 101. rfind() with position 0 tests
    // only whether the line starts with the text, leaving the rest of it free.
    EXPECT_EQ(lines[101].rfind("stop scanning at ", 0), 0u);
}

TEST_F(QL3ScanTest, TheInFieldCheckTellsTheUserAndLeavesTheFlagsForTheDialog) {
    BeepRecorder ui;
    const auto temp = prm.path() / "IFCTempFile.txt";
    peer.setInFieldTempFile(temp.string());
    tm.setInFieldCalibFile(prm.path() / "infield.txt");
    InFieldExercise& e = tm.inFieldExercise();
    e.firstTarget = 10;
    auto writeRows = [&](int rows, const char* pitch) {
        // Opening the stream truncates the file, so each call replaces the earlier rows. It closes
        // when the lambda returns, which puts the rows on disk before the check reads them.
        std::ofstream out(temp);
        for (int r = 0; r < rows; ++r) out << "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t" << pitch << "\t0\n";
    };
    writeRows(101, "10.5");
    e.recordingStarted = true;
    e.rowCount = 101;
    tm.checkInFieldRecord();
    EXPECT_TRUE(e.accepted);
    // Acceptance keeps recordingStarted set and clears only the row count; the rejection below
    // clears the flag too.
    EXPECT_TRUE(e.recordingStarted);
    EXPECT_EQ(e.rowCount, 0);
    ASSERT_EQ(ui.sounds.size(), 1u);
    EXPECT_NE(ui.sounds[0].find(L"MeasureDone"), std::wstring::npos);

    // Only the value changes, from 10.5 to 13 against a target of 10, so the rejection is due to
    // the tolerance and not to the number of rows.
    writeRows(101, "13");
    tm.checkInFieldRecord();
    EXPECT_FALSE(e.accepted);
    EXPECT_FALSE(e.recordingStarted);
    ASSERT_EQ(ui.sounds.size(), 2u);
    EXPECT_NE(ui.sounds[1].find(L"ToleranceFailed"), std::wstring::npos);

    std::filesystem::remove(temp);
    // A non-zero marker: a check that cannot open its file must return before it resets the count,
    // and must play no sound.
    e.rowCount = 7;
    tm.checkInFieldRecord();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], L"Can't open the temporal In-Field Cal file : " + temp.wstring() + L"\n");
    EXPECT_EQ(e.rowCount, 7);  // left as it was
    EXPECT_EQ(ui.sounds.size(), 2u);
}

}  // namespace
}  // namespace tvntest
