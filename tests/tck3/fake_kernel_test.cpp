#include <gtest/gtest.h>

#include "FakeKernel.h"
#include "win32/sync.h"

using tck3::Op;
using tvntest::FakeKernel;

TEST(FakeKernel, AnswersProgrammedResultsAndLogsArguments) {
    FakeKernel k;
    EXPECT_EQ(k.PowerOn(), 1);
    k.setResult(Op::PowerOn, 0);
    EXPECT_EQ(k.PowerOn(), 0);
    // Queued results are used up one per call; the third call finds the queue empty and falls back
    // to 1.
    k.queueResults(Op::SwitchToPosition, {0, 0});
    EXPECT_EQ(k.SwitchToPosition(), 0);
    EXPECT_EQ(k.SwitchToPosition(), 0);
    EXPECT_EQ(k.SwitchToPosition(), 1);

    const TVNSVII::F_VECTOR4 target{{10.5f, -20.25f, 0.0f, 0.0f}};
    k.MoveAbsolute(&target);
    const auto moves = k.callsOf(Op::MoveAbsolute);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].name, "MoveAbsolute");
    EXPECT_EQ(moves[0].floatArg(0), 10.5f);
    EXPECT_EQ(moves[0].floatArg(1), -20.25f);
    EXPECT_EQ(k.count(Op::PowerOn), 2u);
}

TEST(FakeKernel, OutputsReachTheCaller) {
    FakeKernel k;
    k.setOutputs(Op::GetSerialNumber, int32_t{4711});
    int32_t serial = 0;
    EXPECT_EQ(k.GetSerialNumber(serial), 1);
    EXPECT_EQ(serial, 4711);

    // The eight values fill a first and then b, so 755 lands in a[1] and the last value, 4, in
    // b[3].
    k.setOutputs(Op::GetEnvironment, 21.0f, 755.0f, 40.0f, 20.5f, 1.0f, 2.0f, 3.0f, 4.0f);
    float a[4], b[4];
    ASSERT_EQ(k.GetEnvironment(a, b), 1);
    EXPECT_EQ(a[1], 755.0f);
    EXPECT_EQ(b[3], 4.0f);

    // A refused query leaves the output alone.
    k.setResult(Op::GetAccessoryId, 0);
    int32_t id = -5;
    EXPECT_EQ(k.GetAccessoryId(id), 0);
    EXPECT_EQ(id, -5);
}

TEST(FakeKernel, PushedFramesComeOutInOrderAndSignalTheEvent) {
    FakeKernel k(321);
    // The event name ends in 321, the number given to the constructor; the two must match for the
    // signal to arrive here.
    auto event = win32::CreateNamedEvent(L"Event321", true, false);
    TCKRTDATA f;
    for (uint32_t i = 1; i <= 3; ++i) {
        f.timeStamp = i;
        k.pushFrame(f, 80, 55, tck3::kSampleServoPowerOff);
    }
    EXPECT_TRUE(event->IsSet());
    TCKRTDATA out;
    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(k.RetrieveRTData(&out), 1);
        EXPECT_EQ(out.timeStamp, i);
    }
    EXPECT_EQ(k.RetrieveRTData(&out), 0);
    unsigned short battery = 0, signal = 0;
    k.RetriveSVIIBatteryStatus(battery);
    k.RetriveSVIISignalStrength(signal);
    EXPECT_EQ(battery, 80);
    EXPECT_EQ(signal, 55);
    EXPECT_TRUE(k.IsServoPowerOff());
}

TEST(FakeKernel, ManagersTalkThroughTheKernel) {
    FakeKernel k;
    EXPECT_EQ(k.GetLedManager()->setStatus(3), 1);
    EXPECT_EQ(k.GetLedManager()->setAccLEDStatusGeneric(0x12), 1);
    const auto led = k.callsOf(Op::LedSetStatus);
    ASSERT_EQ(led.size(), 1u);
    EXPECT_EQ(led[0].intArg(0), 3);
    EXPECT_EQ(k.callsOf(Op::LedSetAccStatusGeneric)[0].arg<uint8_t>(), 0x12);

    SIMTASK status;
    // A start value other than the programmed 1 shows that the call really overwrites the state.
    status.state = 9;
    k.setOutputs(Op::SimGetTaskStatus, SIMTASK{1, 2, {}});
    EXPECT_EQ(k.GetSimManager()->GetSimTaskStatus(5, &status), 1);
    EXPECT_EQ(status.state, 1u);
    EXPECT_EQ(k.callsOf(Op::SimGetTaskStatus)[0].arg<uint32_t>(), 5u);
}

TEST(FakeKernel, BoundedBuffersRefuseOversizedAnswers) {
    FakeKernel k;
    tck3::PayloadWriter w;
    // The answer is a length of 10 followed by the ten bytes.
    w.put(uint32_t{10}).putBytes("0123456789", 10);
    k.setOutputBytes(Op::RetriveXbeeBuffer, w.bytes);
    char small[4];
    // The length goes in as the buffer's capacity and comes back as the number of bytes: 4 is too
    // small for 10, 16 is enough.
    int32_t length = sizeof small;
    EXPECT_EQ(k.RetriveXbeeBuffer(small, length), 0);
    char big[16];
    length = sizeof big;
    EXPECT_EQ(k.RetriveXbeeBuffer(big, length), 1);
    EXPECT_EQ(length, 10);
}

TEST(FakeKernel, LinkMembersAreLoggedInOrderAndProgrammable) {
    FakeKernel k;
    const unsigned char ip[5] = {127, 0, 0, 9, 0};
    EXPECT_EQ(k.OpenLink(ip), 1);
    k.setResult(Op::EndSession, 0);
    // Close_ComPort is programmed by its name, EndSession by its Op; both end up in the same log.
    k.setLinkMemberResult("Close_ComPort", 0);
    EXPECT_EQ(k.EndSession(), 0);
    EXPECT_EQ(k.Close_ComPort(), 0);
    EXPECT_EQ(k.ReleaseLink(), 1);
    const std::vector<std::string> expected{"OpenLink", "EndSession", "Close_ComPort", "ReleaseLink"};
    EXPECT_EQ(k.callNames(), expected);
    EXPECT_EQ(k.calls()[0].arg<uint8_t>(3), 9);
}
