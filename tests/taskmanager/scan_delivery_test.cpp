// The task manager's side of a scan: the scan-record ring, the delivery of merged lines to the
// line queue, the "ScannerData" queue and the callback (at most one per 8 ms on the virtual
// clock), the probe-scan thread's drain, and the KV3 record step with an attached client.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "PollUntil.h"
#include "ScanLineFeed.h"
#include "TaskManagerHarness.h"
#include "scanner/QuarlClient.h"
#include "scanner/ScanRecordRing.h"
#include "scanner/shm/NamedSemaphore.h"
#include "scanner/shm/SharedNames.h"
#include "scanner/shm/SharedQueue.h"
#include "tasks/ProbeScanState.h"
#include "win32/ui.h"

namespace tvntest {
namespace {

TEST(ScanRecordRing, HoldsAtMost1599AndKeepsTheNewest) {
    win32::CriticalSection lock;
    ScanRecordRing ring(lock);
    QuarlData out;
    // Until allocate() has succeeded, both storing and peeking fail instead of touching missing
    // slots.
    EXPECT_FALSE(ring.store(out.rotation, out.translation, out.points, 1, 7u));  // no slots yet
    EXPECT_FALSE(ring.peek(out));
    ASSERT_TRUE(ring.allocate());
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[3] = {};
    // Static storage zeroes the array and keeps its 64,000 bytes off the stack. It is longer than
    // the 3000 points a record can hold, which the clamp check needs.
    static float points[4000][4];
    // Filling as many records as there are slots drops the first, because one slot stays free: 0
    // to 1599 go in, 1 to 1599 remain.
    for (uint32_t n = 0; n < ScanRecordRing::kRecords; ++n) ASSERT_TRUE(ring.store(identity, t, points, 2, n));
    EXPECT_EQ(ring.count(), 1599);
    ASSERT_TRUE(ring.peek(out));
    EXPECT_EQ(out.counter, 1u);  // record 0 was dropped
    // A second peek has to return the same record, since peeking does not move the read position.
    ASSERT_TRUE(ring.peek(out));
    EXPECT_EQ(out.counter, 1u);
    // Without a destination nothing is taken off: the next pop still returns record 1.
    EXPECT_FALSE(ring.pop(nullptr));
    ASSERT_TRUE(ring.pop(&out));
    EXPECT_EQ(out.counter, 1u);
    ASSERT_TRUE(ring.pop(&out));
    EXPECT_EQ(out.counter, 2u);
    EXPECT_EQ(ring.count(), 1597);

    // A record without a counter reads 0, not the word of an older one; counts stop at 3000.
    // The oldest seen in place and taken off, as a reader that looks ahead does.
    ASSERT_NE(ring.slot(ring.readIndex()), nullptr);
    // Records 1 and 2 have been popped, so the slot at the read index holds 3.
    EXPECT_EQ(ring.slot(ring.readIndex())->counter, 3u);
    // An index one past the last slot gives null, not a wrapped-around slot.
    EXPECT_EQ(ring.slot(ScanRecordRing::kRecords), nullptr);
    ASSERT_TRUE(ring.removeOldest());
    EXPECT_EQ(ring.count(), 1596);

    ring.reset();
    EXPECT_FALSE(ring.removeOldest());
    points[3999][0] = 9.0f;
    // The slots have held counters before, so a value left behind would show up here. The 3500
    // points offered also exceed the 3000 limit.
    ASSERT_TRUE(ring.store(identity, t, points, 3500, std::nullopt));
    ASSERT_TRUE(ring.pop(&out));
    EXPECT_EQ(out.counter, 0u);
    EXPECT_EQ(out.count, 3000u);
    EXPECT_FALSE(ring.pop(&out));
}

// Stands in for the user interface of the whole process from construction to destruction. It
// answers message boxes with their default button, so no test waits for a user, and keeps the
// sound names for checking.
class SoundRecorder final : public win32::UiService {
public:
    SoundRecorder() { win32::SetUiService(this); }
    ~SoundRecorder() override { win32::SetUiService(nullptr); }
    int messageBox(const std::wstring&, const std::wstring&, uint32_t flags) override {
        return win32::DefaultButton(flags);
    }
    bool playSound(const std::wstring& file) override {
        // The lock allows a sound to be played from a thread other than the one that counts them.
        std::lock_guard<std::mutex> g(m);
        sounds.push_back(file);
        return true;
    }
    std::mutex m;
    std::vector<std::wstring> sounds;
};

class ScanDelivery : public ::testing::Test {
protected:
    ScanDelivery() : install(clock) {}
    void SetUp() override {
        peer.setScannerScanCallback(RecordScanLine, &delivered);
        // The last delivery is put 100 ticks back, well past the 8 ms pace, so the first line of a
        // test can go out at once.
        peer.scanPath().lastDelivery = clock.ticks() - 100;
    }
    // One delivery step at each tick from `from` to `to`.
    void stepUntil(uint32_t to) {
        // The end tick is not stepped itself. From 5000 to 5032 the deliveries fall on 5000, 5008,
        // 5016 and 5024.
        while (clock.ticks() < to) {
            tm.mergeProbeScannerData();
            clock.advance(1);
        }
    }

    // Members are destroyed in reverse order, so the task manager goes before the sound recorder
    // and the virtual clock it may still use.
    win32::VirtualClock clock{5000};
    win32::ScopedClock install;
    SoundRecorder ui;
    LineFeedTaskManager tm;
    CTaskManagerTestPeer peer{tm};
    DeliveredLines delivered;
};

TEST_F(ScanDelivery, LinesCarryTheirSheetByCounterParityAndTheNegatedFirstColumn) {
    // The point counts are counter % 3 + 1, here 2, 3, 1 and 1, so a short line follows a longer
    // one. The last counter is the largest 32-bit value, which must still count as odd.
    for (uint32_t counter : {10u, 11u, 12u, 4294967295u}) tm.add(MergedRecord(counter, counter % 3 + 1));
    stepUntil(5000 + 4 * 8);
    ASSERT_EQ(delivered.size(), 4u);
    // Even counters belong to sheet 1, odd ones to sheet 2.
    const uint32_t sheets[] = {1, 2, 1, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        const ScanLine& line = delivered.lines[i];
        const QuarlData expected = MergedRecord(std::vector<uint32_t>{10, 11, 12, 4294967295u}[i], 0);
        EXPECT_EQ(line.lineNumber, sheets[i]) << i;
        EXPECT_EQ(line.count, expected.counter % 3 + 1);
        EXPECT_FLOAT_EQ(line.points[0][0], float(expected.counter));
        EXPECT_FLOAT_EQ(line.points[line.count - 1][2], float(expected.counter) + 0.25f * float(line.count - 1) + 2.0f);
        // The line of counter 12 has one point after the three of counter 11, so its second point
        // would show leftovers.
        EXPECT_EQ(line.points[line.count][0], 0.0f);  // nothing left of a longer line before it
        // This comparison treats -0 and 0 as equal, so the sign of a zero is not tested.
        EXPECT_FLOAT_EQ(line.direction[0], -0.0f);
        EXPECT_FLOAT_EQ(line.direction[1], -1.0f);
        EXPECT_FLOAT_EQ(line.direction[2], -0.0f);
        EXPECT_EQ(line.directionW, 0.0f);
    }
}

TEST_F(ScanDelivery, TheCallbackTakesAtMostOneLinePer8Ms) {
    tm.add(MergedRecord(1));
    EXPECT_TRUE(tm.mergeProbeScannerData());  // at once: the last delivery is long past
    const uint32_t first = clock.ticks();
    clock.advance(2);
    tm.add(MergedRecord(2));
    EXPECT_FALSE(tm.mergeProbeScannerData());  // queued
    // The second line was queued at 5002 and has to wait until 5008, inside the 20 ticks stepped
    // here.
    stepUntil(first + 20);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered.ticks[1] - delivered.ticks[0], 8u);
    // Without a callback the lines are still taken at the pace.
    peer.setScannerScanCallback(nullptr, nullptr);
    tm.add(MergedRecord(3));
    // Nine ticks cover a full 8 ms wait whatever the time of the last delivery; the queue must
    // empty although nobody receives the line.
    stepUntil(clock.ticks() + 9);
    EXPECT_EQ(peer.scanPath().lines.size(), 0);
}

TEST_F(ScanDelivery, TheLineQueueDropsItsOldestPast256) {
    peer.scanPath().lastDelivery = clock.ticks();  // no delivery while the clock stands
    for (uint32_t n = 0; n < 300; ++n) {
        tm.add(MergedRecord(n));
        tm.mergeProbeScannerData();
    }
    EXPECT_EQ(peer.scanPath().lines.size(), ScanLineQueue::kBound);
    // 300 lines into 256 places lose 300 - 256 = 44, the ones numbered 0 to 43, so 44 is the first
    // delivered.
    EXPECT_EQ(tm.droppedScanLines(), 44u);
    clock.advance(8);
    ASSERT_TRUE(tm.mergeProbeScannerData());
    EXPECT_FLOAT_EQ(delivered.lines.at(0).points[0][0], 44.0f);
}

class ScanDeliveryShared : public ScanDelivery {
protected:
    void SetUp() override {
        ScanDelivery::SetUp();
        // The process id in the prefix keeps test processes that run at the same time from sharing
        // queues.
        const std::string prefix = "tvn-sd-" + std::to_string(::getpid()) + "-";
        ::setenv("QUARL_SHM_PREFIX", prefix.c_str(), 1);
        // The test plays the receiving application and creates the queue and its event before the
        // task manager opens its own side.
        application = std::make_unique<sharedqueue::SharedQueue<ScanLine>>(
            sharedqueue::SharedName(sharedqueue::kScannerSegment).c_str(), sharedqueue::kOpenOrCreate);
        event = sharedqueue::NamedSemaphore::openOrCreate(sharedqueue::SharedName(sharedqueue::kScannerEvent));
        ASSERT_TRUE(application->hasQueue());
        ASSERT_NE(event, nullptr);
        tm.openScannerDataQueue();
    }
    void TearDown() override {
        // The objects were created after the prefix was set, and they are removed before it is
        // taken away.
        sharedqueue::RemoveSharedObjects();
        ::unsetenv("QUARL_SHM_PREFIX");
    }
    std::size_t sounds() {
        std::lock_guard<std::mutex> g(ui.m);
        return ui.sounds.size();
    }
    std::unique_ptr<sharedqueue::SharedQueue<ScanLine>> application;
    std::unique_ptr<sharedqueue::NamedSemaphore> event;
};

TEST_F(ScanDeliveryShared, EachLineGoesToSharedMemoryWithASoundEvery25th) {
    for (uint32_t n = 1; n <= 50; ++n) tm.add(MergedRecord(n));
    stepUntil(clock.ticks() + 50 * 8);
    ASSERT_EQ(delivered.size(), 50u);
    auto line = std::make_unique<ScanLine>();
    for (uint32_t n = 1; n <= 50; ++n) {
        // Each written line raises the event once, so 50 waits succeed and use up every signal.
        ASSERT_TRUE(event->wait(1000));
        ASSERT_EQ(application->read(*line), sharedqueue::PopResult::Taken);
        // The checksum compares the whole line from shared memory with the one the callback
        // received, in the same order.
        EXPECT_EQ(sharedqueue::LineChecksum(*line), sharedqueue::LineChecksum(delivered.lines[n - 1])) << n;
    }
    ASSERT_EQ(sounds(), 2u);
    EXPECT_EQ(ui.sounds[0], L"TVN_Sound/MeasureDone.wav");

    // A full queue takes nothing: no signal, no sound, the drop counted; the callback still
    // gets every line.
    auto& q = *application->queue();
    // Setting the read index one slot ahead of the write index makes the ring look full without
    // filling it; the write position may not catch up with the read position.
    q.readIndex.store((q.writeIndex.load() + 1) % sharedqueue::kSlots);
    for (uint32_t n = 51; n <= 75; ++n) tm.add(MergedRecord(n));
    stepUntil(clock.ticks() + 25 * 8);
    EXPECT_EQ(delivered.size(), 75u);
    EXPECT_EQ(tm.droppedSharedLines(), 25u);
    EXPECT_EQ(sounds(), 2u);
    // The first 50 signals are spent, so a short wait that fails proves that no dropped line
    // raised the event.
    EXPECT_FALSE(event->wait(1));
}

TEST_F(ScanDelivery, TheThreadDeliversWhatIsQueuedBeforeItEnds) {
    CTvnKV probe;
    probe.SetQL3(true);
    ASSERT_EQ(tm.setProbeMathObject(&probe), 0);
    tm.setScanning(true);
    for (uint32_t n = 0; n < 40; ++n) tm.add(MergedRecord(n));
    ASSERT_EQ(tm.startProbeScanThread(), TVN_OK);
    EXPECT_EQ(tm.startProbeScanThread(), TVN_ERR_OTHER_MEASUREMENT_ONGOING);  // one at a time
    // An empty feed does not yet mean that all lines were delivered; some may still sit in the
    // line queue. The full count is therefore checked after the stop, and 40 lines stay below the
    // queue's bound of 256.
    ASSERT_TRUE(PollUntil([&] { return tm.waiting() == 0; }));
    tm.stopProbeScanThread();
    EXPECT_FALSE(tm.probeScanThreadExists());
    EXPECT_EQ(delivered.size(), 40u);
    EXPECT_EQ(tm.GetNumberOfLines(), 0);  // a QL3 scan fills no ring
    // The probe object is local and ends before the fixture's task manager, which must not keep a
    // pointer to it.
    tm.clearProbeMathObject();
}

// Only the newest point survives until the writer runs: three before it starts give one.
TEST(ProbePointWriter, TakesTheNewestPointIntoProbeData) {
    const std::string prefix = "tvn-pp-" + std::to_string(::getpid()) + "-";
    ::setenv("QUARL_SHM_PREFIX", prefix.c_str(), 1);
    using namespace sharedqueue;
    SharedQueue<F_VECTOR3> application(SharedName(kProbeSegment).c_str(), kOpenOrCreate);
    auto event = NamedSemaphore::openOrCreate(SharedName(kProbeEvent));
    ASSERT_TRUE(application.hasQueue());
    ASSERT_NE(event, nullptr);
    {
        // The inner block ends the task manager, and its side of the queue, before the shared
        // objects are removed.
        CTaskManager tm;
        for (float x : {1.0f, 2.0f, 3.0f}) {
            // Four values go in but a point takes the first three: x = 3 gives 3, 13, 23, and the
            // 99 is left behind.
            float record[4] = {x, x + 10.0f, x + 20.0f, 99.0f};
            CTaskManager::onProbePoint(record, nullptr);
        }
        // A null point must be ignored and not replace the newest one, as the 3 read below shows.
        CTaskManager::onProbePoint(nullptr, nullptr);
        ASSERT_TRUE(tm.startProbePointWriter());
        ASSERT_TRUE(tm.startProbePointWriter());  // the one writer stays
        F_VECTOR3 taken;
        ASSERT_TRUE(event->wait(5000));
        ASSERT_EQ(application.read(taken), PopResult::Taken);
        EXPECT_EQ(taken.v[0], 3.0f);
        EXPECT_EQ(taken.v[2], 23.0f);
        float fourth[3] = {4.0f, 5.0f, 6.0f};
        CTaskManager::onProbePoint(fourth, nullptr);
        ASSERT_TRUE(event->wait(5000));
        ASSERT_EQ(application.read(taken), PopResult::Taken);
        EXPECT_EQ(taken.v[1], 5.0f);
        // Two points were taken and nothing remains, so points 1 and 2 were overwritten and the
        // second start added no second writer.
        EXPECT_EQ(application.read(taken), PopResult::Empty);
        tm.stopProbePointWriter();
    }
    RemoveSharedObjects();
    ::unsetenv("QUARL_SHM_PREFIX");
}

// An older scanner client with a line for every trigger it is given (all others missing).
class FakeQuarlClient final : public QuarlClient {
public:
    bool isLinkUp(int32_t) override { return true; }
    void stopNotice() override { ++notices; }
    int32_t state() override { return kReady; }
    void modeCommand(int32_t) override {}
    bool newestLine(float (*points)[4], uint32_t& count) override {
        if (!lines) return false;
        // Every call moves on to another line, and its number is put into the fourth point so that
        // a test can tell which line was stored.
        line += lineStep;
        count = 4;
        points[3][1] = float(line);
        return true;
    }
    int32_t lineNumber() override { return line; }
    bool lineForTrigger(float (*points)[4], uint32_t& count, uint32_t&, int32_t trigger) override {
        // The trigger is noted even when no line is returned, which makes failed tries countable.
        asked.push_back(trigger);
        if (!lines) return false;
        count = 2;
        // The trigger number travels inside the line, so a stored record can be matched with its
        // pose.
        points[0][0] = float(trigger);
        points[1][0] = -float(trigger);
        return true;
    }
    uint32_t getScanLineDensity() override { return 0; }
    bool lines = true;
    int32_t line = 0, lineStep = 1;
    int notices = 0;
    std::vector<int32_t> asked;
};

// Poses with t = the reflector and an identity rotation.
class StillProbeMaths : public CTvnKV {
public:
    int CalculateKV3Pose(double* sample, double* t, double* R, double* tip, double* latch, double* reference, double,
                         double, double, double*, double*, double*) override {
        for (int i = 0; i < 3; ++i) t[i] = tip[i] = sample[5 + i];
        // Of the nine elements 0, 4 and 8 are the diagonal.
        for (int i = 0; i < 9; ++i) R[i] = (i % 4 == 0) ? 1.0 : 0.0;
        // The latch angles are written only together with a reference; a caller that passes none
        // gets just the pose and the tip.
        if (reference) {
            latch[0] = latch[1] = 0.0;
            for (int i = 0; i < 3; ++i) reference[i] = t[i];
        }
        return 0;
    }
};

class KV3ScanRecords : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        collection.Initialize(&kernel, &led, &sampler);
        collection.startScanDataCollection(true);
        maths.SetKV3(true);
        tm.setProbeMathObject(&maths);
        peer.setAccessory(TVN_PROBE_KV3, 2);
        peer.setScannerScan(true);
        ASSERT_EQ(tm.allocScanBuffers(), 1);
    }
    // The maths object belongs to this derived fixture and is destroyed before the task manager in
    // the base, so it has to be detached first.
    void TearDown() override { tm.clearProbeMathObject(); }
    // Queues samples 1..last and runs the record step once per sample.
    int stepThrough(uint32_t last) {
        int stored = 0;
        const int offset = 0;
        for (uint32_t seq = 1; seq <= last; ++seq) {
            D_VECTOR16 r;
            r.x = 1.0;
            r.kvTs = seq;
            r.match = 1;
            EXPECT_TRUE(collection.scanQueues[1].push(r));
            // The first sample is queued without a step, so the record step first runs with two
            // samples in the queue. The return value counts the steps that stored a record.
            if (seq > 1 && tm.buildKV3ScanRecord(&offset)) ++stored;
        }
        return stored;
    }
    StillProbeMaths maths;
    FakeQuarlClient client;
};

TEST_F(KV3ScanRecords, WithoutAClientTheRingStaysEmpty) {
    EXPECT_EQ(stepThrough(200), 0);
    EXPECT_EQ(tm.GetNumberOfLines(), 0);
    QuarlData record;
    EXPECT_FALSE(tm.peekQuarlData(record));
    tm.StopScanAndNotify();
    EXPECT_EQ(client.notices, 0);
}

TEST_F(KV3ScanRecords, EachFourthCompensatedPoseTakesTheLineOfItsTrigger) {
    tm.attachQuarlClient(&client);
    const int stored = stepThrough(300);
    // 300 samples contain 75 fourth ones. Those at the start are left out, so the test asks for a
    // safe lower number instead of an exact one.
    ASSERT_GT(stored, 30);
    EXPECT_EQ(tm.GetNumberOfLines(), stored);
    // Triggers count fourth samples, and 50 / 4 is 12 in integers: the first trigger asked for has
    // to be 13 or higher.
    for (int32_t trigger : client.asked) EXPECT_GT(trigger, 50 / 4) << "a result of 50 or below was used";
    QuarlData peeked, popped;
    ASSERT_TRUE(tm.peekQuarlData(peeked));
    ASSERT_TRUE(tm.peekQuarlData(popped));
    EXPECT_EQ(peeked.counter, popped.counter);
    ASSERT_TRUE(tm.popQuarlData(&popped));
    EXPECT_EQ(popped.counter, peeked.counter);
    EXPECT_EQ(popped.count, 2u);
    // The fake put the trigger into the first point, so equality with the counter shows that pose
    // and line belong together.
    EXPECT_EQ(popped.points[0][0], float(popped.counter));  // the line of the pose's sample index
    EXPECT_EQ(popped.rotation[0], 1.0f);
    ASSERT_TRUE(tm.peekQuarlData(peeked));
    EXPECT_EQ(peeked.counter, popped.counter + 1);  // one pose per fourth sample
    EXPECT_EQ(tm.GetNumberOfLines(), stored - 1);
    tm.StopScanAndNotify();
    EXPECT_EQ(client.notices, 1);
}

TEST_F(KV3ScanRecords, APoseWhoseLineNeverComesIsDroppedAfterSixMisses) {
    tm.attachQuarlClient(&client);
    client.lines = false;
    stepThrough(300);
    EXPECT_EQ(tm.GetNumberOfLines(), 0);
    // Checked before the elements are read, and large enough for two full rounds of six tries.
    ASSERT_GT(client.asked.size(), 14u);
    // Six tries for each pose, then the next one.
    EXPECT_EQ(client.asked[5], client.asked[0]);
    // The seventh request is for the following pose, so a line that stays away cannot block the
    // scan.
    EXPECT_EQ(client.asked[6], client.asked[0] + 1);
}

// Other probes: the newest lines are fetched until their number (plus the offset 2) reaches
// the sample's counter; a line that overshoots is not stored, and the wait for a line ends on
// the thread's stop event as well as on the scanning flag.
class OtherProbeScanRecords : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        collection.Initialize(&kernel, &led, &sampler);
        collection.startScanDataCollection(false);
        tm.setProbeMathObject(&probe);
        peer.setAccessory(TVN_PROBE, 2);
        ASSERT_EQ(tm.allocScanBuffers(), 1);
        tm.attachQuarlClient(&client);
        tm.setScanning(true);
        // Eight tracked samples with rising trigger numbers fill the collection's ring, so the
        // record step has poses to work on without a running tracker.
        for (uint16_t k = 1; k <= 8; ++k) {
            REALTIME_INFO rt{};
            rt.operationMode = TCK_MODE_TRACK;
            rt.x = 1000.0f + k, rt.y = 10.0f, rt.z = 20.0f;
            rt.laserDistance = rt.admDistance = 1000.0f;
            rt.admIntensity = 1.0f;
            rt.probeScanState = 2;
            rt.triggerKV = k;
            collection.CollectData(&rt, rt, REALTIMEINFOINTERNAL{}, true);
        }
        D_VECTOR8 oldest;
        ASSERT_TRUE(collection.peekRingBuffer(oldest, 0));
        // The counter is read back from the oldest sample, so the tests can place the client's
        // line number relative to it.
        counter = static_cast<int32_t>(oldest.word[1]);
    }
    void TearDown() override { tm.clearProbeMathObject(); }
    CTvnKV probe;
    FakeQuarlClient client;
    int32_t counter = 0;
    const int offset = 2;
};

TEST_F(OtherProbeScanRecords, TheLineThatReachesTheCounterIsStoredWithoutACounter) {
    // Three fetches are needed. With a counter of 8 the client starts at 3 and returns 4, 5 and 6,
    // and 6 plus the offset 2 reaches 8.
    client.line = counter - offset - 3;
    ASSERT_TRUE(tm.buildProbeScanRecord(&offset));
    QuarlData record;
    ASSERT_TRUE(tm.popQuarlData(&record));
    EXPECT_EQ(record.count, 4u);
    EXPECT_EQ(record.points[3][1], float(counter - offset));
    // The ring record has no counter of its own for these probes and reads 0.
    EXPECT_EQ(record.counter, 0u);
}

TEST_F(OtherProbeScanRecords, ALineThatOvershootsIsNotStored) {
    client.line = counter - offset - 3;
    // In steps of two the match is jumped over: with a counter of 8 the lines are 5 and 7, and 7 +
    // 2 = 9 is already past it.
    client.lineStep = 2;
    EXPECT_FALSE(tm.buildProbeScanRecord(&offset));
    EXPECT_EQ(tm.GetNumberOfLines(), 0);
}

TEST_F(OtherProbeScanRecords, TheWaitForALineEndsOnTheStopEvent) {
    client.line = counter - offset - 3;
    // No line comes and the scanning flag stays set, so the stop event is what has to end the
    // wait.
    client.lines = false;
    peer.scanPath().stopEvent = win32::CreateEvent(true, true);  // a stop is under way
    EXPECT_FALSE(tm.buildProbeScanRecord(&offset));
    // The event is taken out again, so the signalled stop does not outlive the check.
    peer.scanPath().stopEvent.reset();
}

}  // namespace
}  // namespace tvntest
