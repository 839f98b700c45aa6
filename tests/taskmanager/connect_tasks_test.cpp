// The connect sequence step by step: connect, accessory search, and their failures.
#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

// Fixture for the connect sequence and the accessory search it contains. The two report
// differently: a failed connect goes to the device's fail codes with no record, while an accessory
// search posted alone answers with a record in both cases.
class Connect : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        const float limits[4] = {270.0f, -270.0f, 90.0f, -60.0f};
        ASSERT_EQ(tm.setTrackerSLimits(limits), 0);
        // Azimuth, elevation and distance of the one home position, the target of the move that
        // ends the connect.
        const float home[3] = {-30.0f, -8.0f, 158.75f};
        ASSERT_EQ(tm.setHomePositions(home, 1), 0);
        tm.sample.operationMode = 1;
    }
    bool runUntil(const std::function<bool()>& done, int bound = 20000) {
        for (int i = 0; i < bound && !done(); ++i) {
            // The sequence watches for new samples, so the stamp must change on every step. A test
            // that needs frozen stamps has to call step() directly.
            ++tm.sample.timeStamp;
            step();
        }
        return done();
    }
    // The callback travels with the task here. Tests of the accessory search register one
    // beforehand and pass null instead.
    void post() { ASSERT_EQ(tm.SetTask(TASK_CONNECT, nullptr, RecordCallback, &received), 0); }
};

// Runs the whole sequence with no accessory present. The accessory search inside it must not send
// a record of its own, hence the count of one.
TEST_F(Connect, MainPathEndsWithARecordOfCodeOneAndModel320) {
    kernel.setOutputs(tck3::Op::GetSerialNumber, int32_t(777));
    tm.setConnectAbortFlag(false);
    post();
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }));
    ASSERT_EQ(received.records.size(), 1u);
    const TaskCompletionRecord& r = received.records[0];
    EXPECT_EQ(r.taskCode, uint32_t(TASK_CONNECT));
    EXPECT_EQ(r.success, 1);
    EXPECT_EQ(r.result, 0);
    // The first word carries the accessory model and the second its id, which is 0 when there is
    // none.
    EXPECT_EQ(r.word1, uint32_t(TVN_NO_ACCESSORY));
    EXPECT_EQ(r.word2, 0u);
    EXPECT_EQ(device.connDone, 1);
    EXPECT_TRUE(device.fails().empty());
    EXPECT_EQ(device.models, std::vector<int32_t>{TVN_NO_ACCESSORY});
    EXPECT_TRUE(tm.isConnected());
    EXPECT_EQ(peer.serial(), 777);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    // Power off, serial, power on, transmission, index search, then the move to home 0.
    const std::vector<std::string> names = kernel.callNames();
    // Gives the position of the first call of that name. A name that was never called gives the
    // list's size, which is larger than any position, so a missing earlier call fails the
    // comparison.
    const auto at = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(at(tck3::OpName(tck3::Op::PowerOff)), at(tck3::OpName(tck3::Op::PowerOn)));
    EXPECT_LT(at(tck3::OpName(tck3::Op::StartIndexSearch)), at(tck3::OpName(tck3::Op::MoveAbsolute)));
    const auto move = kernel.callsOf(tck3::Op::MoveAbsolute).at(0);
    // The home is stored azimuth first, but the move takes elevation first, so -30 and -8 arrive
    // swapped.
    EXPECT_FLOAT_EQ(move.floatArg(0), -8.0f);
    EXPECT_FLOAT_EQ(move.floatArg(1), -30.0f);
    EXPECT_EQ(kernel.count(tck3::Op::SetEnvironment), 1u);
    // The sequence's records are not kept.
    EXPECT_EQ(peer.lastRecord().taskCode, 0u);
}

// Each command is refused in turn while the others succeed. A failure must report its code, raise
// the stop flag and close the port.
TEST_F(Connect, KernelRefusalsFailWith357AndCloseThePort) {
    const tck3::Op refused[] = {tck3::Op::PowerOff, tck3::Op::GetSerialNumber, tck3::Op::PowerOn};
    for (tck3::Op op : refused) {
        SCOPED_TRACE(tck3::OpName(op));
        kernel.setResult(op, 0);
        post();
        // Ten steps are enough because a refusal ends the connect without a long wait.
        ASSERT_TRUE(runUntil([&] { return !device.fails().empty(); }, 10));
        EXPECT_EQ(device.fails().back(), 357);
        EXPECT_TRUE(stop);
        const auto names = kernel.callNames();
        EXPECT_NE(std::find(names.begin(), names.end(), "Close_ComPort"), names.end());
        // The result, the call list, the fail codes and the stop flag all outlast a round. Any one
        // left over would make the next round pass or fail for the wrong reason.
        kernel.setResult(op, 1);
        kernel.clearCalls();
        device.failCodes.clear();
        stop = false;
    }
    // A refused real-time start is a refused command too, not a failure with no code.
    kernel.setResult(tck3::Op::StartRTDataTransmission, 0);
    post();
    ASSERT_TRUE(runUntil([&] { return !device.fails().empty(); }, 10));
    EXPECT_EQ(device.fails().back(), 357);
    EXPECT_TRUE(received.records.empty());
}

TEST_F(Connect, IndexSearchStuckInModeZeroFailsWith358WhenAbortIsSet) {
    // Mode 0 that never changes stands for an index search that does not finish. With the abort
    // flag set this ends the connect; the next test clears the flag and expects the same samples
    // to let it go on.
    tm.sample.operationMode = 0;
    post();  // the connect-abort flag is set after construction
    ASSERT_TRUE(runUntil([&] { return !device.fails().empty(); }, 500));
    EXPECT_EQ(device.fails().back(), 358);
}

TEST_F(Connect, IndexSearchInModeZeroCarriesOnWhenAbortIsClear) {
    tm.setConnectAbortFlag(false);
    tm.sample.operationMode = 0;
    post();
    // Reaching step 7 shows that the sequence has left the index search behind, and no fail code
    // may have been reported on the way.
    ASSERT_TRUE(runUntil([&] { return peer.connectStep() >= 7; }, 500));
    EXPECT_TRUE(device.fails().empty());
}

TEST_F(Connect, FrozenTimeStampsEndTheConnectWith352) {
    tm.setConnectAbortFlag(false);
    post();
    // Uses plain step() because runUntil() would advance the stamp and hide the fault being
    // tested.
    for (int i = 0; i < 30000 && device.fails().empty(); ++i) step();  // stamps never change
    ASSERT_FALSE(device.fails().empty());
    EXPECT_EQ(device.fails().back(), 352);
}

TEST_F(Connect, AccessoryStatesChooseTheModel) {
    registerCallback();
    struct Case { int32_t state, model; };
    // Pairs each accessory state from the kernel with the model it must select. State 1 is a
    // definite answer of no accessory and settles within the 3000 steps, unlike having no state at
    // all, which the next test covers.
    const Case cases[] = {{2, TVN_PROBE}, {3, TVN_PROBE_KV3}, {4, TVN_PNT}, {5, TVN_NEXIL}, {1, TVN_NO_ACCESSORY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        received.records.clear();
        kernel.setOutputs(tck3::Op::GetAccessoryState, c.state);
        kernel.setOutputs(tck3::Op::GetAccessoryId, int32_t(41));
        ASSERT_EQ(tm.SetTask(TASK_ACC_SEARCH, nullptr, nullptr, nullptr), 0);
        ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }, 3000));
        const TaskCompletionRecord& r = received.records[0];
        EXPECT_EQ(r.taskCode, uint32_t(TASK_ACC_SEARCH));
        EXPECT_EQ(r.success, 1);
        EXPECT_EQ(r.word1, uint32_t(c.model));
        // The kernel offers id 41 in every case, so the 0 for no accessory shows that the id is
        // dropped there and not merely absent.
        EXPECT_EQ(r.word2, c.model == TVN_NO_ACCESSORY ? 0u : 41u);
        EXPECT_EQ(peer.accessoryModel(), c.model);
    }
    EXPECT_TRUE(device.fails().empty());
}

TEST_F(Connect, NoAccessoryStateSettlesOn320AfterSixSecondsEvenWhenSetModelFails) {
    registerCallback();
    // Makes setting the model fail. The search still counts as successful, and the device's 515
    // comes through in the record's result field.
    device.setModelResult = 515;
    const uint32_t start = win32::GetTickCount();
    ASSERT_EQ(tm.SetTask(TASK_ACC_SEARCH, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }, 10000));
    // The lower limit proves that the search waited for a state before settling, and the step
    // bound above keeps that wait from being endless.
    EXPECT_GT(win32::TickDiff(win32::GetTickCount(), start), 6000u);
    const TaskCompletionRecord& r = received.records[0];
    EXPECT_EQ(r.success, 1);
    EXPECT_EQ(r.result, 515);
    EXPECT_EQ(r.word1, uint32_t(TVN_NO_ACCESSORY));
}

TEST_F(Connect, SensorWithAFailedIdReadFailsWith357) {
    registerCallback();
    kernel.setOutputs(tck3::Op::GetAccessoryState, int32_t(7));
    // State 7 is a sensor whose id must be read. The read is tried three times in all, and then
    // the search fails instead of reporting a sensor without an id.
    kernel.setResult(tck3::Op::GetAccessoryId, 0);
    ASSERT_EQ(tm.SetTask(TASK_ACC_SEARCH, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }, 3000));
    expectRecord(received.records[0], TASK_ACC_SEARCH, 0, 357);
    EXPECT_EQ(kernel.count(tck3::Op::GetAccessoryId), 3u);
}

TEST_F(Connect, SensorIndexSearchWithoutAnActiveSensorFailsWithACode) {
    registerCallback();
    // The index search is posted under its own code, but its record comes back under the accessory
    // search's code. It fails on the first step, and the task manager must be idle again
    // afterwards.
    ASSERT_EQ(tm.SetTask(TASK_PNT_INDEX_SEARCH, nullptr, nullptr, nullptr), 0);
    step();
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_ACC_SEARCH, 0, 515);
    EXPECT_EQ(peer.code(), TASK_IDLE);
}

}  // namespace
}  // namespace tvntest
