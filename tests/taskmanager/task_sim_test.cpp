// The task manager against the simulated controller: a real kernel link, a sampler with the
// tracker model, and the connect, home and jog tasks run on the task thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "../trackermodels/ModelSetup.h"
#include "PollUntil.h"
#include "SimFixture.h"
#include "TestAddresses.h"
#include "TVNSVII/TaskCompletionRecord.h"
#include "TVNTracker/PrmManager.h"
#include "TVNTracker/Tracker.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "scanner/Quarl3Client.h"
#include "sim/ModelRawReadings.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"

namespace {

using namespace TVNSVII;

constexpr const char* kAddress = tvntest::addresses::kTaskManagerSim.text;
// The simulator, the tracker model and the event name all use this number, so they have to change
// together.
constexpr uint32_t kSerial = 5170;

// What the facade would be: counts the outcomes of the connect sequence.
struct TestHooks : TaskDeviceHooks {
    int ConnDone() override {
        // The task thread reports here while the test thread reads the counters, so both sides
        // take the mutex.
        std::lock_guard<std::mutex> g(m);
        ++done;
        return 0;
    }
    void ConnFail(int code) override {
        std::lock_guard<std::mutex> g(m);
        fails.push_back(code);
        cv.notify_all();
    }
    int getAccID(int& id) override {
        id = 0;
        return 0;
    }
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    std::vector<int> fails;
};

// The list only grows. A test remembers its size before posting and searches from that index, so
// records of earlier tasks with the same code cannot be mistaken for the new one.
struct Records {
    std::mutex m;
    std::condition_variable cv;
    std::vector<TaskCompletionRecord> list;

    static void Callback(void* record, void* context) {
        auto* self = static_cast<Records*>(context);
        std::lock_guard<std::mutex> g(self->m);
        // The record is copied under the lock, so nothing depends on the caller's pointer after
        // the callback returns.
        self->list.push_back(*static_cast<const TaskCompletionRecord*>(record));
        self->cv.notify_all();
    }
    // The next record of `code` after the first `from`; false when none comes in time.
    bool waitFor(uint32_t code, size_t from, TaskCompletionRecord& out, int seconds = 60) {
        std::unique_lock<std::mutex> lock(m);
        // The predicate is tested before the first wait, so a record that arrived earlier is found
        // at once. `from` must be read before the post: with one record in the list it is 1 and
        // the new record lands at index 1, but a size read after that record arrived would be 2
        // and skip it.
        return cv.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (size_t i = from; i < list.size(); ++i)
                if (list[i].taskCode == code) {
                    out = list[i];
                    return true;
                }
            return false;
        });
    }
    size_t size() {
        std::lock_guard<std::mutex> g(m);
        return list.size();
    }
};

class TaskManagerAgainstSim : public ::testing::Test {
protected:
    void SetUp() override {
        sim::SimulatedController::Options o;
        o.address = kAddress;
        o.ftpPort = 0;
        o.deviceTypePort = 0;
        o.serial = kSerial;
        // The order of the set-up follows the dependencies. The simulator must be running before
        // the link is opened, the sampler is given the open link and the loaded model, and the
        // task loop starts last, when positions and limits are in place.
        fixture_ = std::make_unique<simtest::SimFixture>(o);
        std::string error;
        ASSERT_TRUE(fixture_->start(&error)) << error;

        // The model and the task manager must be given the same family, so it is worked out once,
        // from the device type and serial number the simulator uses.
        const int32_t family = sim::ModelFamilyFor(int32_t(o.deviceType), kSerial);
        ASSERT_EQ(sampler_.createTrackerModel(family), 0);
        ASSERT_EQ(modeltest::LoadModel(*sampler_.getTrackerModel(), fixture_->folder(), kSerial), 0);
        // The kernel link calls report success with 1, whereas the sampler and the task manager
        // use 0.
        ASSERT_EQ(kernel_.OpenLink(tvntest::addresses::kTaskManagerSim.bytes().data()), 1);
        event_ = win32::CreateNamedEvent(L"Event" + std::to_wstring(kSerial), true, false);
        ASSERT_EQ(sampler_.Initialize(event_, &kernel_, &led_, &collection_, &probeLed_, scanner_.triggerQueue(),
                                      nullptr, nullptr),
                  0);
        ASSERT_EQ(kernel_.StartRTDataTransmission(), 1);

        // The parameters go into the task manager before its Initialize call, so the tests rely on
        // Initialize keeping them.
        loadParameters(*sampler_.getTrackerModel()->getPrmManager());
        // The connection fills the model's trend window from the controller's status file; the
        // home waits for it before it tracks the nest.
        const double none[1] = {};
        const int flags[1] = {};
        ASSERT_EQ(sampler_.getTrackerModel()->initializeORTrendBuffers(none, none, none, none, flags, 0,
                                                                        CTracker::kTrendWindowFull),
                  0);
        ASSERT_EQ(tm_.Initialize(&kernel_, win32::CreateEvent(true, false), &sampler_, &led_, &hooks_, &probeLed_,
                                 &collection_, &scanner_, family),
                  0);
        ASSERT_EQ(tm_.startTaskLoop(), 0);
    }

    // What the connection's initialisation loads from the tracker's parameter file.
    void loadParameters(const CPrmManager& prm) {
        POLAR_REF homes[3];
        int count = 3;
        ASSERT_EQ(prm.getHomePosition(homes, count), 0);
        float positions[9];
        // Each home takes three consecutive floats: azimuth, elevation, distance. Home 2, for
        // example, fills positions[6] to positions[8].
        for (int i = 0; i < 3; ++i) {
            positions[3 * i] = homes[i].azimuth;
            positions[3 * i + 1] = homes[i].elevation;
            positions[3 * i + 2] = homes[i].distance;
        }
        ASSERT_EQ(tm_.setHomePositions(positions, count), 0);
        F_VECTOR2 offsets{};
        prm.getHomeAngleOffset(offsets, 0);
        ASSERT_EQ(tm_.setHomeAngleOffset(offsets.v), 0);
        F_VECTOR4 limits{};
        prm.getTrackerSLimits(limits);  // azimuth min, max, elevation min, max
        // The parameter manager gives each minimum first, but setTrackerSLimits expects each
        // maximum first, hence the swapped indices.
        const float ordered[4] = {limits.v[1], limits.v[0], limits.v[3], limits.v[2]};
        // A range counts as usable only if its maximum is above its minimum. Limits that are all
        // zero fail this test, since 0 > 0 is false, and the wide range below is used instead.
        if (ordered[0] > ordered[1] && ordered[2] > ordered[3]) {
            ASSERT_EQ(tm_.setTrackerSLimits(ordered), 0);
        } else {
            const float wide[4] = {270.0f, -270.0f, 90.0f, -50.0f};
            ASSERT_EQ(tm_.setTrackerSLimits(wide), 0);
        }
        tm_.setTrackThreshold(0.5f);
    }

    // The head has stopped and a few samples have shown it.
    bool waitUntilStill() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Holds the sample counter at the moment the head was first seen at rest; 0 means it is
        // not at rest yet. If that was sample 1000, the wait ends at 1021, and any movement in
        // between starts the count again. Counting samples instead of time ensures that fresh
        // positions have been produced since the stop.
        uint64_t stillSince = 0;
        while (std::chrono::steady_clock::now() < end) {
            const sim::SimState s = fixture_->simulator().state();
            if (s.moving) {
                stillSince = 0;
            } else if (stillSince == 0) {
                stillSince = s.samples;
            } else if (s.samples > stillSince + 20) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

    // Posts once the task before has ended: its code returns to 0 just after its record.
    int post(int32_t code, const void* record) {
        // The wait is needed because a post in the short gap between record and idle code would be
        // refused as busy. A timeout gives -1, which fails the callers' comparison with 0.
        if (!tvntest::PollUntil([&] { return tm_.getCurrentTask() == TASK_IDLE; })) return -1;
        // The null callback leaves the one registered by the connect in use, so records keep
        // arriving in records_.
        return tm_.SetTask(code, record, nullptr, nullptr);
    }

    // Connect, then home on nest 0: the head ends tracking the nest.
    void connectAndHome() {
        tm_.setConnectAbortFlag(false);
        ASSERT_EQ(tm_.SetTask(TASK_CONNECT, nullptr, &Records::Callback, &records_), 0);
        TaskCompletionRecord r;
        ASSERT_TRUE(records_.waitFor(TASK_CONNECT, 0, r)) << "no connect record";
        ASSERT_EQ(r.success, 1);
        const size_t seen = records_.size();
        const int32_t nest = 0;
        ASSERT_EQ(post(TASK_HOME, &nest), 0);
        ASSERT_TRUE(records_.waitFor(TASK_HOME, seen, r)) << "no home record";
        ASSERT_EQ(r.success, 1) << "home failed with " << r.result;
    }

    void TearDown() override {
        // The task thread uses the sampler, the kernel and the hooks, so it is stopped first. The
        // sampler threads follow, and the link is closed only when nothing reads from it any more.
        tm_.stopTaskThread();
        sampler_.stopThreads();
        kernel_.StopRTDataTransmission();
        kernel_.Close_ComPort();
    }

    // The declaration order matters. Members are destroyed in reverse, so the task manager goes
    // first, then the objects it points to, then the kernel link, and the simulator last. The two
    // LED holders also take the kernel's address, so kernel_ has to stand above them.
    std::unique_ptr<simtest::SimFixture> fixture_;
    S_SIXDTRACKER kernel_;
    win32::EventHandle event_;
    LedStateHolder led_{&kernel_};
    ProbeLedStateHolder probeLed_{&kernel_};
    CDataCollection collection_;
    CQuarl3Client scanner_;
    CDataSampler sampler_;
    TestHooks hooks_;
    Records records_;
    CTaskManager tm_;
};

TEST_F(TaskManagerAgainstSim, ConnectThenHomeThenJog) {
    tm_.setConnectAbortFlag(false);
    ASSERT_EQ(tm_.SetTask(TASK_CONNECT, nullptr, &Records::Callback, &records_), 0);
    TaskCompletionRecord r;
    ASSERT_TRUE(records_.waitFor(TASK_CONNECT, 0, r)) << "no connect record";
    EXPECT_EQ(r.success, 1);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.word1, uint32_t(TVN_NO_ACCESSORY));
    EXPECT_TRUE(tm_.isConnected());
    {
        // The record can be seen while the task thread is still running, so the counters are read
        // under the hooks' own lock.
        std::lock_guard<std::mutex> g(hooks_.m);
        EXPECT_EQ(hooks_.done, 1);
        EXPECT_TRUE(hooks_.fails.empty());
    }

    size_t seen = records_.size();
    const int32_t nest = 0;
    ASSERT_EQ(post(TASK_HOME, &nest), 0);
    ASSERT_TRUE(records_.waitFor(TASK_HOME, seen, r)) << "no home record";
    EXPECT_EQ(r.success, 1) << "home failed with " << r.result;
    EXPECT_TRUE(tm_.isHomed());
    ASSERT_TRUE(tvntest::PollUntil([&] { return tm_.getCurrentTask() == TASK_IDLE; }));

    // The switch to position as a task of its own, then a jog from position mode.
    seen = records_.size();
    ASSERT_EQ(post(TASK_SWITCH_TO_POSITION, nullptr), 0);
    ASSERT_TRUE(records_.waitFor(TASK_SWITCH_TO_POSITION, seen, r));
    EXPECT_EQ(r.success, 1);
    // The start position is read next. If the head were still settling, that movement would be
    // added to the jog and could exceed the 0.01 tolerance.
    ASSERT_TRUE(waitUntilStill());
    ASSERT_TRUE(tvntest::PollUntil([&] { return tm_.getCurrentTask() == TASK_IDLE; }));

    seen = records_.size();
    float before[4];
    ASSERT_EQ(sampler_.getRawPosition(before), 0);
    TARGET_JOG jog;
    jog.azimuthStep = 3.0f;
    jog.elevationStep = 2.0f;
    jog.waitForArrival = 1;
    ASSERT_EQ(post(TASK_JOG_BY, &jog), 0);
    ASSERT_TRUE(records_.waitFor(TASK_JOG_BY, seen, r)) << "no jog record";
    EXPECT_EQ(r.success, 1) << "jog failed with " << r.result;
    float after[4];
    ASSERT_EQ(sampler_.getRawPosition(after), 0);
    EXPECT_NEAR(after[1] - before[1], 3.0f, 0.01f);  // azimuth
    EXPECT_NEAR(after[2] - before[2], 2.0f, 0.01f);  // elevation
    const sim::SimState state = fixture_->simulator().state();
    // The simulator reports 1 in position mode and 2 while tracking, as the check straight after
    // the home in the next test shows.
    EXPECT_EQ(state.mode, 1u);

    // Beyond the soft limits: refused before anything moves.
    seen = records_.size();
    TARGET_EXTENDED far;
    far.azimuth = 0.0f;
    far.elevation = 89.0f;
    far.waitForArrival = 1;
    // The upper elevation limit is lowered to 80, so the target at 89 lies outside. The post
    // itself is still accepted with 0; the refusal comes from the running task and shows up as 374
    // in its record.
    const float limits[4] = {270.0f, -270.0f, 80.0f, -50.0f};
    ASSERT_EQ(tm_.setTrackerSLimits(limits), 0);
    ASSERT_EQ(post(TASK_JOG_TO, &far), 0);
    ASSERT_TRUE(records_.waitFor(TASK_JOG_TO, seen, r));
    EXPECT_EQ(r.success, 0);
    EXPECT_EQ(r.result, 374);

    // An aborted move never reports success, although the head gets there.
    seen = records_.size();
    // An elevation of 60 lies within the limit of 80 just set, so this move really starts, and the
    // large azimuth change keeps it going long enough to be interrupted.
    far.elevation = 60.0f;
    far.azimuth = 120.0f;
    ASSERT_EQ(post(TASK_JOG_TO, &far), 0);
    // The abort has to hit a head in motion. Aborting before the move had begun would say nothing
    // about a late success record.
    ASSERT_TRUE(tvntest::PollUntil([&] { return fixture_->simulator().state().moving; }));
    ASSERT_EQ(tm_.AbortTask(), 0);
    ASSERT_TRUE(waitUntilStill());
    EXPECT_EQ(tm_.getCurrentTask(), TASK_IDLE);
    // The count is compared only after the head has come to rest, since that is when a wrongly
    // kept task would have reported its arrival.
    EXPECT_EQ(records_.size(), seen);
}

// The jog leaves tracking itself: posted straight after the home, it arrives where it was sent.
TEST_F(TaskManagerAgainstSim, JogStraightAfterHomeArrives) {
    // A failed ASSERT only leaves the helper function, so this wrapper is needed to stop the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(connectAndHome());
    // This is the precondition that sets this test apart: the head is still tracking, with no
    // switch to position posted in between.
    ASSERT_EQ(fixture_->simulator().state().mode, 2u);

    const size_t seen = records_.size();
    float before[4];
    ASSERT_EQ(sampler_.getRawPosition(before), 0);
    TARGET_JOG jog;
    jog.azimuthStep = 3.0f;
    jog.elevationStep = 2.0f;
    jog.waitForArrival = 1;
    ASSERT_EQ(post(TASK_JOG_BY, &jog), 0);
    TaskCompletionRecord r;
    ASSERT_TRUE(records_.waitFor(TASK_JOG_BY, seen, r)) << "no jog record";
    EXPECT_EQ(r.success, 1) << "jog failed with " << r.result;
    float after[4];
    ASSERT_EQ(sampler_.getRawPosition(after), 0);
    EXPECT_NEAR(after[1] - before[1], 3.0f, 0.01f);  // azimuth
    EXPECT_NEAR(after[2] - before[2], 2.0f, 0.01f);  // elevation
    EXPECT_EQ(fixture_->simulator().state().mode, 1u);
}

}  // namespace
