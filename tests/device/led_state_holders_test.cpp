/*
 * Checks that the LED state holders send a command to the kernel only when the state changes, and
 * that refused commands are repeated. LedKernel records what arrives and refuses a set number of
 * commands, so a test compares the recorded list with the calls it made on the holder. Further
 * cases cover the packing of two accessory states into one byte, the hold on probe mode 3, and
 * holders built without a kernel.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/LedStateHolders.h"
#include "tck3/SixdTracker.h"

using namespace TVNSVII;

namespace {
// Records every LED command and refuses as many as it is told to.
class LedKernel : public S_SIXDTRACKER {
public:
    // The part of the kernel that takes the tracker and accessory LED commands. An answer of 1
    // means accepted and 0 refused.
    struct Manager : LED_MANAGER {
        std::vector<int32_t> statuses, pairs;
        int refusePairs = 0;
        int setStatus(int32_t s) override { statuses.push_back(s); return 1; }
        int updateStatus() override { return 1; }
        int ParamReceiptAckldg() override { return 1; }
        int setAccLEDStatusGeneric(uint8_t pair) override {
            pairs.push_back(pair);
            // The counter drops on each call, also below zero, where the answer stays 1. With
            // refusePairs at 3, calls one to three are refused and the fourth is accepted.
            return refusePairs-- > 0 ? 0 : 1;
        }
    } manager;
    std::vector<int32_t> probeCommands;
    int refuseProbe = 0;

    LED_MANAGER* GetLedManager() override { return &manager; }
    int ProbeLedCmd(int32_t command) override {
        probeCommands.push_back(command);
        return refuseProbe-- > 0 ? 0 : 1;
    }
};
}  // namespace

TEST(LedStateHolder, SendsOnlyOnChange) {
    LedKernel kernel;
    LedStateHolder holder(&kernel);
    EXPECT_EQ(holder.setStatus2(), 0);
    // Repeating the current status answers 0 but sends nothing, so the list below holds 2 only
    // once.
    EXPECT_EQ(holder.setStatus2(), 0);
    EXPECT_EQ(holder.setStatus1(), 0);
    EXPECT_EQ(kernel.manager.statuses, (std::vector<int32_t>{2, 1}));
    int s = 0;
    EXPECT_EQ(holder.getStatus(s), 0);
    EXPECT_EQ(s, 1);
}

TEST(LedStateHolder, AccessoryPairIsSentOnceAndAgainAfterARefusal) {
    LedKernel kernel;
    LedStateHolder holder(&kernel);
    // The first state goes into the high four bits and the second into the low four: 1 and 2
    // become 0x12.
    holder.setAccLEDPair(ACC_LEDSTATUS(1), ACC_LEDSTATUS(2));
    holder.setAccLEDPair(ACC_LEDSTATUS(1), ACC_LEDSTATUS(2));
    EXPECT_EQ(kernel.manager.pairs, (std::vector<int32_t>{0x12}));

    kernel.manager.pairs.clear();
    // One call makes three attempts and then gives up, still answering 0. The pair does not count
    // as sent, so the same pair goes out again on the next call, the fourth send in all.
    kernel.manager.refusePairs = 3;
    EXPECT_EQ(holder.setAccLEDPair(ACC_LEDSTATUS(3), ACC_LEDSTATUS(4)), 0);
    EXPECT_EQ(kernel.manager.pairs.size(), 3u);
    holder.setAccLEDPair(ACC_LEDSTATUS(3), ACC_LEDSTATUS(4));
    EXPECT_EQ(kernel.manager.pairs.size(), 4u) << "a refused pair is sent again";

    kernel.manager.pairs.clear();
    holder.setAccLEDPair(ACC_LEDSTATUS(15), ACC_LEDSTATUS(15));
    EXPECT_EQ(kernel.manager.pairs, (std::vector<int32_t>{0xFF})) << "0xFF is not mistaken for 'none sent'";
    // Only the low four bits of each state are used: 0x13 keeps 3, which with 1 gives 0x31.
    holder.setAccLEDPair(ACC_LEDSTATUS(0x13), ACC_LEDSTATUS(1));
    EXPECT_EQ(kernel.manager.pairs.back(), 0x31) << "a value above 15 keeps to its own nibble";
}

TEST(ProbeLedStateHolder, ModesSendTheirCommandsAndHoldKeepsMode3) {
    LedKernel kernel;
    ProbeLedStateHolder holder(&kernel);
    // Modes 1, 2, 4 and 5 map to commands 0, 4, 10 and 2. The second setMode5() changes nothing
    // and so adds no entry.
    holder.setMode1();
    holder.setMode2();
    holder.setMode4();
    holder.setMode5();
    holder.setMode5();
    EXPECT_EQ(kernel.probeCommands, (std::vector<int32_t>{0, 4, 10, 2}));

    kernel.probeCommands.clear();
    // Passing true holds mode 3, so the conditional switch to mode 2 does nothing until
    // setMode3(false) lifts the hold. That call keeps the mode at 3 and sends no second 8, which
    // leaves 8 and 4 as the only commands.
    holder.setMode3(true);
    holder.setMode2UnlessHeld();
    int mode = 0;
    holder.getMode(mode);
    EXPECT_EQ(mode, 3);
    holder.setMode3(false);
    holder.setMode2UnlessHeld();
    holder.getMode(mode);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(kernel.probeCommands, (std::vector<int32_t>{8, 4}));
}

TEST(ProbeLedStateHolder, RepeatsARefusedCommandUntilAccepted) {
    LedKernel kernel;
    ProbeLedStateHolder holder(&kernel);
    // Five refusals and one acceptance give six sends within a single setMode2() call.
    kernel.refuseProbe = 5;
    EXPECT_EQ(holder.setMode2(), 0);
    EXPECT_EQ(kernel.probeCommands.size(), 6u);
}

// The holders accept a null kernel. The pair setter alone answers 0 then, so its result does not
// reveal that nothing was sent.
TEST(LedHolders, WithoutAKernelAnswer460ExceptThePair) {
    LedStateHolder tracker(nullptr);
    ProbeLedStateHolder probe(nullptr);
    int v = 0;
    EXPECT_EQ(tracker.setStatus3(), 460);
    EXPECT_EQ(tracker.getStatus(v), 460);
    EXPECT_EQ(tracker.setAccLEDPair(ACC_LEDSTATUS(1), ACC_LEDSTATUS(1)), 0);
    EXPECT_EQ(probe.setMode1(), 460);
    EXPECT_EQ(probe.setMode3(true), 460);
    EXPECT_EQ(probe.setMode2UnlessHeld(), 460);
    EXPECT_EQ(probe.getMode(v), 460);
}
