// The controller-side capture: each refused kernel step, the stop while latching, retrieval.
#include <gtest/gtest.h>

#include "CollectionHarness.h"
#include "win32/clock.h"

using namespace TVNSVII;
using tck3::Op;
using tvntest::CollectionHarness;

namespace {

// Sized well beyond need: the largest capture here is 10 records of two words, 20 of the 64 words.
// The tests look at codes and kernel calls and never at the buffer's contents.
GDATCAP_TYPE buffer[64];
// Two mask bits make a record of two words, which is where the factor 2 in the retrieval size
// below comes from.
constexpr TCKDATAMASK kMask{0x1 | 0x10, 0};

SIMTASK State(uint32_t state) {
    SIMTASK t;
    t.state = state;
    return t;
}

TEST(KernelCapture, EachRefusedStepHasItsCode) {
    const std::pair<Op, int> steps[] = {
        {Op::SimInit, TVN_ERR_COLLECTION_INIT_FAILED},
        {Op::SimCreateTask, TVN_ERR_COLLECTION_SETUP_FAILED},
        {Op::SimSelectTrigEvent, TVN_ERR_COLLECTION_MODE_FAILED},
        {Op::SimSelectStoreChannel, TVN_ERR_COLLECTION_CHANNEL_FAILED},
        {Op::SimSetNumDataRecordTobeLatched, TVN_ERR_DATA_SIZE_OUT_OF_RANGE},
        {Op::SimStartTask, TVN_ERR_COLLECTION_START_RETRY},
    };
    for (const auto& [op, code] : steps) {
        // A new harness for each step keeps one refusal from affecting the next, so the idle check
        // speaks for this step alone.
        CollectionHarness h;
        h.kernel.setOutputs(Op::SimCreateTask, uint32_t{7});
        // Only the step under test answers 0. If an earlier step failed as well, its code would
        // come back instead of the expected one.
        h.kernel.setResult(op, 0);
        void* event = nullptr;
        EXPECT_EQ(h.collection.startKernelCapture(TCK_CAPTURE_CONTROLLER, kMask, buffer, 10, 100, event), code)
            << tck3::OpName(op);
        EXPECT_TRUE(h.collection.isIdle());
    }
}

TEST(KernelCapture, ChecksBeforeTheKernel) {
    CollectionHarness h;
    void* event = nullptr;
    // Each call spoils one argument of an otherwise acceptable list, so the returned code
    // identifies the check: null buffer, empty mask, zero records, a rate of 1501, mode 10.
    EXPECT_EQ(h.collection.startKernelCapture(1, kMask, nullptr, 10, 100, event), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(h.collection.startKernelCapture(1, {}, buffer, 10, 100, event), TVN_ERR_COLLECTION_PARAMETER_470);
    EXPECT_EQ(h.collection.startKernelCapture(1, kMask, buffer, 0, 100, event), TVN_ERR_COLLECTION_PARAMETER_471);
    EXPECT_EQ(h.collection.startKernelCapture(1, kMask, buffer, 10, 1501, event), TVN_ERR_COLLECTION_PARAMETER_473);
    EXPECT_EQ(h.collection.startKernelCapture(10, kMask, buffer, 10, 100, event), TVN_ERR_COLLECTION_MODE_UNKNOWN);
    // No SimInit was counted, so the bad arguments were turned away before the kernel was touched.
    EXPECT_EQ(h.kernel.count(Op::SimInit), 0u);
    // This object never gets an Initialize call, so even good arguments fail to start and a
    // trigger reports the missing initialization.
    CDataCollection bare(CollectionHarness::nextId(), 1, 0.0f);
    EXPECT_EQ(bare.startKernelCapture(1, kMask, buffer, 10, 100, event), TVN_ERR_COLLECTION_START_FAILED);
    EXPECT_EQ(bare.triggerCollection(), TVN_ERR_COLLECTION_NOT_INITIALIZED);
}

TEST(KernelCapture, StopWhileLatchingIsRefusedThenDeletesTheTask) {
    // Clock and scope are declared before the harness and therefore outlive it, since locals are
    // destroyed in reverse order.
    win32::VirtualClock clock;
    win32::ScopedClock scoped(clock);
    CollectionHarness h;
    h.kernel.setOutputs(Op::SimCreateTask, uint32_t{7});
    void* event = nullptr;
    ASSERT_EQ(h.collection.startKernelCapture(TCK_CAPTURE_CONTROLLER, kMask, buffer, 10, 100, event), TVN_OK);
    EXPECT_EQ(h.collection.getMode(), TCK_CAPTURE_CONTROLLER);
    // State 1 stands for a task still latching. The fake keeps giving this answer, so both the
    // trigger and the stop below meet it.
    h.kernel.setOutputs(Op::SimGetTaskStatus, State(1));
    EXPECT_EQ(h.collection.triggerCollection(), TVN_ERR_COLLECTION_STARTED);
    EXPECT_EQ(h.collection.stopDataCollection(), TVN_ERR_COLLECTION_ABORT_FAILED);
    // The refused stop must leave the task alone, otherwise the later stop would have nothing to
    // delete.
    EXPECT_EQ(h.kernel.count(Op::SimDeleteTask), 0u);
    h.kernel.setOutputs(Op::SimGetTaskStatus, State(3));
    EXPECT_EQ(h.collection.stopDataCollection(), TVN_OK);
    ASSERT_EQ(h.kernel.count(Op::SimDeleteTask), 1u);
    // The deleted task is the one whose id, 7, the create step handed out.
    EXPECT_EQ(h.kernel.callsOf(Op::SimDeleteTask)[0].arg<uint32_t>(), 7u);
    EXPECT_TRUE(h.collection.isIdle());
}

TEST(KernelCapture, ActionAndRetrievalBoundedByTheCapture) {
    win32::VirtualClock clock;
    win32::ScopedClock scoped(clock);
    CollectionHarness h;
    h.kernel.setOutputs(Op::SimCreateTask, uint32_t{7});
    // The action has to be set before the start, because the move is expected as soon as the start
    // returns, with no trigger in between.
    h.collection.setControllerAction(0.5f, 4096, 1);
    void* event = nullptr;
    ASSERT_EQ(h.collection.startKernelCapture(TCK_CAPTURE_CONTROLLER, kMask, buffer, 10, 100, event), TVN_OK);
    ASSERT_EQ(h.kernel.count(Op::MoveRelative), 1u);
    EXPECT_EQ(h.kernel.callsOf(Op::MoveRelative)[0].floatArg(1), 0.5f);  // an azimuth step
    const auto channel = h.kernel.callsOf(Op::SimSelectStoreChannel);
    ASSERT_EQ(channel.size(), 1u);
    // The mask bit 0x10 reaches the kernel as channel bit 0x40, while the stamp bit 0x1 keeps its
    // value. Mask and channel words are therefore not interchangeable.
    EXPECT_EQ(channel[0].arg<uint32_t>(4), 0x1u | 0x40u);
    h.kernel.setOutputs(Op::SimGetTaskStatus, State(3));
    EXPECT_EQ(h.collection.triggerCollection(), TVN_OK);
    const auto retrieve = h.kernel.callsOf(Op::SimRetrieveStoredRecord);
    ASSERT_EQ(retrieve.size(), 1u);
    // 10 records of 2 words of 4 bytes are 80 bytes. Passing on 4096 would let the kernel write
    // far past the 256-byte buffer.
    EXPECT_EQ(retrieve[0].arg<uint32_t>(4), 10u * 2u * 4u);  // not the 4096 asked for
    FIFO_INFO info;
    h.kernel.setOutputs(Op::SimReportStoredRecordSize, uint32_t{80});
    EXPECT_EQ(h.collection.getFIFOInformation(info), TVN_OK);
    EXPECT_EQ(info.collected, 80u);
    // A software collection afterwards takes the software branches again.
    h.kernel.setOutputs(Op::SimGetTaskStatus, State(3));
    ASSERT_EQ(h.collection.stopDataCollection(), TVN_OK);
    h.collection.setControllerAction(0.0f, 0, 0);
    ASSERT_EQ(h.collection.startSigmaMeasure(5, event, 1), TVN_OK);
    EXPECT_EQ(h.collection.triggerCollection(), TVN_OK);
    // The count is still the one from the controller capture, so the sigma trigger started no
    // kernel task.
    EXPECT_EQ(h.kernel.count(Op::SimStartTask), 1u);
}

}  // namespace
