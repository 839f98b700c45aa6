// The kernel link lost: the running task ends at the next step with 10, posts are refused with
// 10, and the tracker no longer counts as connected.
#include "TVNSVII/TVNErrorCodes.h"
#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

class LinkLoss : public TaskManagerTest {};

TEST_F(LinkLoss, EndsTheRunningTaskAtOnceAndRefusesPosts) {
    registerCallback();
    peer.setConnected(true);
    tm.procedures[3] = [](bool*, int*) { return true; };  // a home that would never end
    const int32_t nest = 0;
    ASSERT_EQ(tm.SetTask(TASK_HOME, &nest, nullptr, nullptr), 0);
    step(3);
    ASSERT_TRUE(received.records.empty());
    EXPECT_TRUE(tm.isConnected());

    kernel.loseLink();
    EXPECT_FALSE(tm.isConnected());
    step();
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_HOME, 0, TVN_ERR_CANNOT_CONNECT);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    EXPECT_EQ(tm.SetTask(TASK_HOME, &nest, nullptr, nullptr), TVN_ERR_CANNOT_CONNECT);
    EXPECT_EQ(tm.SetTask(TASK_IDLE, nullptr, nullptr, nullptr), 0);  // idle is no task
    step(5);
    EXPECT_EQ(received.records.size(), 1u);  // told once
    EXPECT_TRUE(device.fails().empty());
}

TEST_F(LinkLoss, DuringTheConnectSequenceFailsItThroughConnFail) {
    for (int32_t code : {TASK_CONNECT, TASK_ACC_SEARCH}) {
        SCOPED_TRACE(code);
        device.failCodes.clear();
        stop = false;
        tm.procedures[code] = [](bool*, int*) { return true; };
        ASSERT_EQ(tm.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 0);
        peer.setCode(code);
        step(2);
        kernel.loseLink();
        step();
        EXPECT_EQ(device.fails(), std::vector<int>{TVN_ERR_CANNOT_CONNECT});
        EXPECT_TRUE(stop);
        EXPECT_EQ(peer.code(), TASK_IDLE);
        EXPECT_FALSE(peer.connectSequence());
        EXPECT_TRUE(received.records.empty());  // the facade's monitor sends the one record
        const unsigned char ip[4] = {127, 0, 0, 1};
        ASSERT_EQ(kernel.OpenLink(ip), 1);
    }
}

// An accessory query that the tracker does not answer is no "no accessory".
TEST_F(LinkLoss, UnansweredAccessoryQueryFailsTheSearchWith357) {
    registerCallback();
    kernel.setResult(tck3::Op::GetAccessoryState, 0);
    ASSERT_EQ(tm.SetTask(TASK_ACC_SEARCH, nullptr, nullptr, nullptr), 0);
    for (int i = 0; i < 3000 && received.records.empty(); ++i) {
        step();
        clock.advance(1);
    }
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_ACC_SEARCH, 0, TVN_ERR_CONNECT_357);
    EXPECT_TRUE(device.models.empty());
}

}  // namespace
}  // namespace tvntest
