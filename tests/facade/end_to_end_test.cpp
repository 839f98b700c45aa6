// The facade wired end to end against the simulated tracker, for both tracker families: the
// real-time callback at the sample rate, tracking, and a home that ends on the nest distance.
#include <atomic>

#include "FacadeSupport.h"
#include "SkippingClock.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TestAddresses.h"
#include "sim/TrackerSimulator.h"

namespace {

using facadetest::ConnectedFacade;
using TVNSVII::TaskCompletionRecord;
using tvntest::TestAddress;

std::atomic<uint64_t> samplesSeen{0};
void CountSample(void*, void*) { ++samplesSeen; }

struct Family {
    const char* name;
    TestAddress address;
    uint32_t serial;    // 1500: a Sorvex-family tracker
    int interfaceFlag;  // the interface that family is driven through
};

class EndToEnd : public facadetest::ConnectedFacade, public ::testing::WithParamInterface<Family> {};

TEST_P(EndToEnd, SamplesReachTheApplicationTheTrackerTracksAndHomesOnTheNest) {
    const Family& family = GetParam();
    ASSERT_EQ(device_.SetRealTimeDataCallBack(&CountSample), 0);
    ASSERT_NO_FATAL_FAILURE(Connect(family.address.text, 1, family.serial, family.interfaceFlag));
    ASSERT_NO_FATAL_FAILURE(TrackUntilReady());

    // Every sample the controller sends reaches the callback.
    const uint64_t seenBefore = samplesSeen.load(), sentBefore = sim_->simulator().state().samples;
    ASSERT_TRUE(tvntest::PollUntil([&] { return samplesSeen.load() - seenBefore >= 500; }));
    const uint64_t seen = samplesSeen.load() - seenBefore, sent = sim_->simulator().state().samples - sentBefore;
    EXPECT_GE(seen + 20, sent);
    EXPECT_LE(seen, sent + 20);

    const TaskCompletionRecord home = RunTask(3, [&] { return device_.Home(0); });
    ASSERT_EQ(home.success, 1) << home.result;
    TVNSVII::REALTIME_INFO rt{};
    ASSERT_TRUE(tvntest::PollUntil([&] { return device_.getRTData(rt) == 0 && rt.notReady == 0; }));
    EXPECT_NEAR(rt.laserDistance, sim::SimConfig{}.homeNest.distanceMm, 0.05) << family.name;
}

INSTANTIATE_TEST_SUITE_P(Families, EndToEnd,
                         ::testing::Values(Family{"Kalvid", tvntest::addresses::kEndToEndV7, 12345, 0},
                                           Family{"Sorvex", tvntest::addresses::kEndToEndSorvex, 1500, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A firmware query the tracker keeps refusing gives up after its bound with 829; the bound is
// passed on the library's clock.
TEST_F(ConnectedFacade, FirmwareVersionThatNeverComesGives829) {
    ASSERT_NO_FATAL_FAILURE(Connect(tvntest::addresses::kFirmwareBound.text));
    tvntest::SkippingClock& clock = tvntest::SkippingClock::Instance();
    sim_->simulator().setOperationHandler(tck3::Op::GetSecondFirmwareVersion,
                                          [&clock](tck3::PayloadReader&, tck3::PayloadWriter&) {
                                              clock.skip(4000);
                                              return int32_t{0};
                                          });
    uint32_t first = 0, second = 0;
    EXPECT_EQ(device_.getFirmwareVersion(first, second), TVNSVII::TVN_ERR_NO_RESPONSE);
    EXPECT_NE(first, 0u);
    sim_->simulator().setOperationHandler(tck3::Op::GetSecondFirmwareVersion, nullptr);
    EXPECT_EQ(device_.getFirmwareVersion(first, second), 0);
    EXPECT_TRUE(device_.IsConnected());
}

}  // namespace
