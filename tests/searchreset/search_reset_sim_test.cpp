// A lost target found again and given a fresh distance, on the simulated tracker tracking its
// nest: the searches, the ADM reset and the faults that end it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "FacadeSupport.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "PollUntil.h"
#include "SkippingClock.h"
#include "TestAddresses.h"

namespace {

using namespace TVNSVII;
namespace addr = tvntest::addresses;

class SearchAndReset : public facadetest::ConnectedFacade {
protected:
    void Start(const tvntest::TestAddress& address) { StartHomed(address.text); }
    // Points the head 3 degrees beside the reflector: the beam loses it.
    void JogOff() {
        ASSERT_EQ(Run(19, [&] { return device_.SwitchToPosition(); }).success, 1);
        TARGET_JOG jog;
        jog.azimuthStep = 3.0f;
        jog.waitForArrival = 1;
        const auto jogged = Run(4, [&] { return device_.JogBy(jog); });
        ASSERT_EQ(jogged.success, 1) << jogged.result;
        ASSERT_FALSE(sim_->simulator().state().locked);
    }
    static void Expect(const TaskCompletionRecord& r, uint32_t code, uint8_t success, int32_t result) {
        EXPECT_EQ(r.taskCode, code);
        EXPECT_EQ(r.success, success);
        EXPECT_EQ(r.result, result);
    }
};

TEST_F(SearchAndReset, TargetSearchFindsTheReflectorAndResetsTheDistance) {
    Start(addr::kSearchFinds);
    JogOff();
    const auto found = Run(9, [&] { return device_.TargetSearch(0.159f, 20.0f, 30.0f); });
    Expect(found, 9, 1, 0);
    const sim::SimState state = sim_->simulator().state();
    EXPECT_TRUE(state.locked);
    ASSERT_TRUE(tvntest::PollUntil([&] { return Latest().laserDistanceError == 0; }));
    // The laser distance restarts from the reset distance: the truth.
    const REALTIME_INFO rt = Latest();
    EXPECT_NEAR(rt.laserDistance, state.reflector.distanceMm, 0.05) << "ADM " << rt.admDistance;
}

TEST_F(SearchAndReset, SearchThatWandersTooFarEndsWith835AndTheServiceSpiralReportsSeven) {
    Start(addr::kSearchTooFar);
    JogOff();
    Expect(Run(9, [&] { return device_.TargetSearch(0.159f, 2.0f, 30.0f); }), 9, 0, TVN_ERR_SEARCH_TOO_FAR);

    CDevController controller(&device_);
    Expect(Run(7, [&] { return controller.SpiralSearch(0.159f, 20.0f); }), 7, 1, 0);
    EXPECT_TRUE(sim_->simulator().state().locked);
    EXPECT_EQ(controller.TargetSearch(0.0f, 20.0f, 0.0f, 30.0f), TVN_ERR_COLLECTION_PARAMETER_473);
    EXPECT_EQ(controller.TargetSearch(0.159f, 20.0f, 0.0f, 9.99f), TVN_ERR_COLLECTION_PARAMETER_473);
}

TEST_F(SearchAndReset, AdmResetAfterABeamBreakAndItsFaults) {
    Start(addr::kAdmResetRelock);
    sim_->simulator().setBeamBroken(true);
    ASSERT_TRUE(tvntest::PollUntil([&] { return Latest().operationMode == 3; }));
    sim_->simulator().setBeamBroken(false);
    ASSERT_TRUE(tvntest::PollUntil([&] { return Latest().operationMode == 2; }));  // ADM auto-set relocks
    Expect(Run(8, [&] { return device_.ADMReset(); }), 8, 1, 0);

    // A tracker that does not come back to track after taking the distance.
    sim_->simulator().setTrackFault(true);
    Expect(Run(8, [&] { return device_.ADMReset(); }), 8, 0, TVN_ERR_ADM_SEARCH_TIMED_OUT);
    sim_->simulator().setTrackFault(false);
}

// The reflector carried 20 mm further out while the beam is broken: the interferometer cannot
// count it, so after the relock the laser distance is wrong until the reset gives it the ADM's.
TEST_F(SearchAndReset, AdmResetAfterTheCountWasLostGivesTheAdmDistance) {
    Start(addr::kAdmLostCount);
    auto& sim = sim_->simulator();
    for (const double admOffset : {0.0, 0.5}) {
        SCOPED_TRACE(admOffset);
        sim.setAdmOffset(admOffset);
        sim.setBeamBroken(true);
        ASSERT_TRUE(tvntest::PollUntil([&] { return Latest().operationMode == 3; }));
        sim::SphericalPoint carried = sim.state().reflector;
        carried.distanceMm += 20.0;
        sim.placeReflector(carried);
        sim.setBeamBroken(false);
        ASSERT_TRUE(tvntest::PollUntil([&] { return Latest().operationMode == 2; }));
        REALTIME_INFO rt = Latest();
        EXPECT_EQ(rt.laserDistanceError, 1);
        EXPECT_GT(std::fabs(rt.laserDistance - carried.distanceMm), 10.0);
        EXPECT_NEAR(rt.admDistance, carried.distanceMm + admOffset, 0.05);

        Expect(Run(8, [&] { return device_.ADMReset(); }), 8, 1, 0);
        ASSERT_TRUE(tvntest::PollUntil([&] { return Latest().laserDistanceError == 0; }));
        rt = Latest();
        // The reset trusts the ADM: its offset stays in the distance.
        EXPECT_NEAR(rt.laserDistance, carried.distanceMm + admOffset, 0.05);
    }
}

TEST_F(SearchAndReset, AdmResetOnAReflectorMovingAlongTheBeamEndsWith404) {
    Start(addr::kAdmMovingReflector);
    sim::SphericalPoint away = sim_->simulator().state().reflector;
    away.distanceMm += 1000.0;
    sim_->simulator().moveReflector(away, 20000);  // 50 mm/s along the beam
    ASSERT_TRUE(tvntest::PollUntil([&] { return Latest().speed > 40.0f; }));
    Expect(Run(8, [&] { return device_.ADMReset(); }), 8, 0, TVN_ERR_SMR_MOVING_DURING_RESET);
}

// The 30 s limit passes at once on the skipping clock while the beam finds nothing.
TEST_F(SearchAndReset, SearchPastItsTimeLimitEndsWith400) {
    Start(addr::kSearchTimeLimit);
    sim_->simulator().setBeamBroken(true);
    ASSERT_TRUE(tvntest::PollUntil([&] { return Latest().operationMode == 3; }));
    ASSERT_TRUE(tvntest::PollUntil([&] { return taskManager().getCurrentTask() == TASK_IDLE; }));
    const size_t from = recorder_.Count();
    ASSERT_EQ(device_.TargetSearch(0.159f, 1000.0f, 30.0f), 0);
    ASSERT_TRUE(tvntest::PollUntil([&] { return sim_->simulator().state().mode == 7; }));
    tvntest::SkippingClock::Instance().skip(31000);
    TaskCompletionRecord record;
    ASSERT_TRUE(recorder_.WaitForTask(9, record, from));
    Expect(record, 9, 0, TVN_ERR_SPIRAL_SEARCH_TIMED_OUT);
}

}  // namespace
