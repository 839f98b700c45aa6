// The shared queues to the scanner application: the index states of the producer, a segment
// that is not there, the consumer on a second mapping of the same segment, and the names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "scanner/shm/NamedSemaphore.h"
#include "scanner/shm/SharedNames.h"
#include "scanner/shm/SharedQueue.h"

namespace {

using namespace sharedqueue;
using TVNSVII::F_VECTOR3;
using TVNSVII::ScanLine;

// Each case its own segment name, removed again at the end.
class SharedQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefix_ = "tvn-sq-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
        ::setenv("QUARL_SHM_PREFIX", prefix_.c_str(), 1);
    }
    void TearDown() override {
        RemoveSharedObjects();
        ::unsetenv("QUARL_SHM_PREFIX");
    }
    std::string prefix_;
};

F_VECTOR3 Point(float x) { return F_VECTOR3{{x, x + 1.0f, x + 2.0f}}; }

TEST_F(SharedQueueTest, ProducerIndexStates) {
    struct Case {
        uint32_t write, read;
        PushResult result;
        uint32_t nextWrite;  // in the segment afterwards
    } cases[] = {
        {0, 0, PushResult::Written, 1},
        {2000, 0, PushResult::Full, 2000},     // the last free slot stays free
        {2000, 5, PushResult::Written, 0},     // slot 2000, then round to 0
        {4, 5, PushResult::Full, 4},
        {7, 2001, PushResult::BadPeerIndex, 7},  // a peer index past the slots is never used
    };
    SharedQueue<F_VECTOR3> queue(SharedName(kProbeSegment).c_str(), kCreate);
    ASSERT_TRUE(queue.hasQueue());
    uint64_t drops = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "write " << c.write << " read " << c.read);
        queue.queue()->writeIndex.store(c.write);
        queue.queue()->readIndex.store(c.read);
        queue.resync();
        EXPECT_EQ(queue.write(Point(42.0f)), c.result);
        EXPECT_EQ(queue.queue()->writeIndex.load(), c.nextWrite);
        if (c.result == PushResult::Written) {
            EXPECT_EQ(queue.queue()->slots[c.write].value.v[2], 44.0f);
        }
        if (c.result == PushResult::Full) ++drops;
        EXPECT_EQ(queue.drops(), drops);
    }
    EXPECT_EQ(queue.badIndexes(), 1u);
}

TEST_F(SharedQueueTest, OpeningWhatTheApplicationDidNotMakeGivesNoQueue) {
    SharedQueue<F_VECTOR3> probe(SharedName(kProbeSegment).c_str(), kOpen);
    EXPECT_FALSE(probe.hasQueue());
    EXPECT_EQ(probe.write(Point(1.0f)), PushResult::NoQueue);
    EXPECT_EQ(NamedSemaphore::open(SharedName(kProbeEvent)), nullptr);
    for (const char* name : {static_cast<const char*>(nullptr), ""})
        EXPECT_FALSE(SharedQueue<F_VECTOR3>(name, kCreate).hasQueue());
    EXPECT_FALSE(SharedQueue<F_VECTOR3>(SharedName(kProbeSegment).c_str(), 4).hasQueue());
    EXPECT_FALSE(SharedQueue<F_VECTOR3>(std::string(kNameLimit + 1, 'q').c_str(), kCreate).hasQueue());
}

// The application makes the segment and the event; the library opens both, writes, signals.
TEST_F(SharedQueueTest, LinesReachTheApplicationsMappingInOrder) {
    SharedQueue<ScanLine> application(SharedName(kScannerSegment).c_str(), kOpenOrCreate);
    auto made = NamedSemaphore::openOrCreate(SharedName(kScannerEvent));
    ASSERT_TRUE(application.hasQueue());
    ASSERT_NE(made, nullptr);
    SharedQueue<ScanLine> library(SharedName(kScannerSegment).c_str(), kOpen);
    auto opened = NamedSemaphore::open(SharedName(kScannerEvent));
    ASSERT_TRUE(library.hasQueue());
    ASSERT_NE(opened, nullptr);

    ScanLine line;
    for (uint32_t n = 1; n <= 3; ++n) {
        line.count = n;
        line.points[n - 1][0] = float(n);
        line.lineNumber = 1 + n % 2;
        ASSERT_EQ(library.write(line), PushResult::Written);
        opened->post();
    }
    ScanLine taken;
    for (uint32_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(made->wait(5000));
        ASSERT_EQ(application.read(taken), PopResult::Taken);
        EXPECT_EQ(taken.count, n);
        EXPECT_EQ(taken.points[n - 1][0], float(n));
        EXPECT_EQ(LineChecksum(taken), LineChecksum([&] {
                      ScanLine expected;
                      expected.count = n;
                      for (uint32_t i = 0; i < n; ++i) expected.points[i][0] = float(i + 1);
                      expected.lineNumber = 1 + n % 2;
                      return expected;
                  }()));
    }
    EXPECT_EQ(application.read(taken), PopResult::Empty);
    EXPECT_FALSE(made->wait(1));

    // A second application start finds the same segment, with what the library wrote since.
    ASSERT_EQ(library.write(line), PushResult::Written);
    SharedQueue<ScanLine> restarted(SharedName(kScannerSegment).c_str(), kOpenOrCreate);
    ASSERT_EQ(restarted.read(taken), PopResult::Taken);
    EXPECT_EQ(taken.count, 3u);
}

TEST_F(SharedQueueTest, PrefixesWithOtherCharactersOpenNothing) {
    for (const char* prefix : {"a/b", "x y", "../up"}) {
        ::setenv("QUARL_SHM_PREFIX", prefix, 1);
        EXPECT_EQ(SharedName(kScannerSegment), "") << prefix;
    }
    ::setenv("QUARL_SHM_PREFIX", "run_1.a-b", 1);
    EXPECT_EQ(SharedName(kScannerSegment), "run_1.a-bScannerData");
    ::setenv("QUARL_SHM_PREFIX", prefix_.c_str(), 1);
}

}  // namespace
