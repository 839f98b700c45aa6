// The task thread, concurrent posting and the probe-button events: real threads, real clock.
#include <atomic>
#include <thread>

#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

// An upper bound for waits that normally end much sooner through an event; only a failing test
// uses it up.
constexpr uint32_t kGenerousMs = 10000;

// Counts the dispatcher's sample reads and says when a few steps have run.
class CountingTaskManager : public ScriptedTaskManager {
public:
    // Atomic because the task thread counts while the test thread reads.
    std::atomic<int> reads{0};
    win32::EventHandle stepped = win32::CreateEvent(true, false);

protected:
    int readRealTime(REALTIME_INFO& record) override {
        // Comparing with exactly 3 signals the event once, after the loop has shown that it keeps
        // going beyond a single step.
        if (++reads == 3) stepped->Set();
        return ScriptedTaskManager::readRealTime(record);
    }
};

class TaskThread : public ::testing::Test {
protected:
    int initialize(CTaskManager& manager) {
        return manager.Initialize(&kernel, taskEvent, &sampler, &led, &device, &probeLed, &collection,
                                  scannerLink(), 2);
    }
    // The task manager only keeps the scanner link for the scan path, which is not built yet.
    CQuarl3Client* scannerLink() { return reinterpret_cast<CQuarl3Client*>(&scannerStandIn); }

    // The fakes belong to the fixture and the managers are locals of each test, so a manager is
    // always destroyed before the objects it points to.
    FakeKernel kernel;
    CDataSampler sampler;
    LedStateHolder led{&kernel};
    ProbeLedStateHolder probeLed{&kernel};
    CDataCollection collection;
    RecordingDevice device;
    win32::EventHandle taskEvent = win32::CreateEvent(true, false);
    int scannerStandIn = 0;
};

TEST_F(TaskThread, InitializeRefusesEachMissingObjectWith20) {
    // Each pass leaves out exactly one of the eight objects, so the 20 can be traced to that
    // pointer. No thread may exist afterwards, which means the check has to come before the thread
    // is created.
    for (int missing = 0; missing < 8; ++missing) {
        SCOPED_TRACE(missing);
        CTaskManager manager;
        const int result = manager.Initialize(
            missing == 0 ? nullptr : &kernel, missing == 1 ? nullptr : taskEvent,
            missing == 2 ? nullptr : &sampler, missing == 3 ? nullptr : &led,
            missing == 4 ? nullptr : &device, missing == 5 ? nullptr : &probeLed,
            missing == 6 ? nullptr : &collection, missing == 7 ? nullptr : scannerLink(), 2);
        EXPECT_EQ(result, 20);
        CTaskManagerTestPeer peer(manager);
        EXPECT_FALSE(peer.threadRunning());
    }
}

TEST_F(TaskThread, RunsStepsOnceStartedAndStopsWithinItsBound) {
    CountingTaskManager manager;
    CTaskManagerTestPeer peer(manager);
    ASSERT_EQ(initialize(manager), 0);
    EXPECT_TRUE(peer.threadRunning());
    EXPECT_EQ(manager.reads.load(), 0);  // bound, not yet dispatching
    ASSERT_EQ(manager.startTaskLoop(), 0);
    ASSERT_EQ(manager.stepped->Wait(kGenerousMs), win32::WAIT_OBJECT_0);
    EXPECT_EQ(manager.stopTaskThread(), 0);
    EXPECT_FALSE(peer.threadRunning());
    EXPECT_EQ(manager.stopTaskThread(), 0);  // a second stop is harmless
}

TEST_F(TaskThread, FailedConnectEndsTheThreadAndCallsConnFailOnce) {
    ScriptedTaskManager manager;
    CTaskManagerTestPeer peer(manager);
    Received received;
    // The failing procedure is installed before the thread starts, so the table is not changed
    // while the task thread may be reading it.
    manager.procedures[TASK_CONNECT] = failsWith(CTaskManager::kProcedureNotAvailable);
    ASSERT_EQ(initialize(manager), 0);
    ASSERT_EQ(manager.startTaskLoop(), 0);
    ASSERT_EQ(manager.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 0);
    ASSERT_EQ(device.failed->Wait(kGenerousMs), win32::WAIT_OBJECT_0);
    // The facade's monitor now stops the thread, which has ended by itself.
    EXPECT_EQ(manager.stopTaskThread(), 0);
    EXPECT_FALSE(peer.threadRunning());
    EXPECT_EQ(device.fails(), std::vector<int>{CTaskManager::kProcedureNotAvailable});
    // A failed connect is reported through ConnFail alone; the callback receives no completion
    // record.
    EXPECT_TRUE(received.records.empty());
}

TEST_F(TaskThread, ConcurrentPostsLetExactlyOneTaskIn) {
    ScriptedTaskManager manager;
    CTaskManagerTestPeer peer(manager);
    // Bound without Initialize, so no task thread runs. Otherwise the accepted jog could finish
    // while others are still posting, and a second one would rightly be let in.
    peer.bind(&kernel, taskEvent, &sampler, &led, &device, &probeLed, &collection, 2);
    std::atomic<int> taken{0}, refused{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 8; ++i) {
        posters.emplace_back([&, i] {
            TARGET_JOG jog;
            jog.azimuthStep = float(i);
            const int result = manager.SetTask(TASK_JOG_BY, &jog, nullptr, nullptr);
            (result == 0 ? taken : refused)++;
        });
    }
    // All posters must have finished before the totals are compared: 1 taken and 7 refused make up
    // the 8 posts.
    for (auto& t : posters) t.join();
    EXPECT_EQ(taken.load(), 1);
    EXPECT_EQ(refused.load(), 7);
    EXPECT_EQ(peer.code(), TASK_JOG_BY);
}

TEST_F(TaskThread, ProbeButtonEventsBecomeCode42Records) {
    ScriptedTaskManager manager;
    CTaskManagerTestPeer peer(manager);
    peer.bind(&kernel, taskEvent, &sampler, &led, &device, &probeLed, &collection, 2);
    Received received;
    // The connect serves only to register the callback. Its code and sequence flag are then reset
    // by hand, so the later step finds an idle manager and handles the button event instead of a
    // connection.
    ASSERT_EQ(manager.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 0);
    peer.setCode(TASK_IDLE);
    peer.setConnectSequence(false);
    peer.setAccessory(TVN_PROBE_QL3, 2);
    ButtonEventQueue* queue = peer.makeButtonQueue();
    // 1 << 2 is 4, a word with only bit 2 set, and it is the number of that bit that arrives as
    // word1 = 2. A single push is not enough because of the debouncing.
    for (int i = 0; i < 11; ++i) queue->push(uint16_t(1 << 2), 0);  // state 2 after debouncing
    const uint32_t start = win32::GetTickCount();
    // The event does not have to be there as soon as the last push returns, so the test polls for
    // it within a time limit.
    while (!queue->hasEvents() && win32::TickDiff(win32::GetTickCount(), start) < kGenerousMs)
        std::this_thread::yield();
    ASSERT_TRUE(queue->hasEvents());
    bool stop = false;
    manager.TaskDispatchStep(&stop);
    ASSERT_EQ(received.records.size(), 1u);
    const TaskCompletionRecord& r = received.records[0];
    // The record consists of nine 4-byte fields: size, code, success, result and five words, 9 * 4
    // = 36.
    EXPECT_EQ(r.size, 36u);
    EXPECT_EQ(r.taskCode, 42u);
    EXPECT_EQ(r.success, 1);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.word1, 2u);
    EXPECT_EQ(r.word2 | r.word3 | r.word4 | r.word5, 0u);
    EXPECT_EQ(peer.lastRecord().taskCode, 42u);
    // A second step on the emptied queue must not repeat the record.
    manager.TaskDispatchStep(&stop);
    EXPECT_EQ(received.records.size(), 1u);  // one event, one record
}

}  // namespace
}  // namespace tvntest
