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
#include "TestAddresses.h"

namespace {

using namespace TVNSVII;
namespace addr = tvntest::addresses;

class SearchAndReset : public facadetest::ConnectedFacade {
protected:
    void Start(const tvntest::TestAddress& address) {
        Connect(address.text);
        TrackUntilReady();
        const auto homed = Run(3, [&] { return device_.Home(0); });
        ASSERT_EQ(homed.success, 1) << homed.result;
        ASSERT_TRUE(tvntest::PollUntil([&] { return Latest().laserDistanceError == 0; }));
    }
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
    // A post right after a record may find the code not yet cleared: wait for it first.
    template <class Command> TaskCompletionRecord Run(uint32_t code, Command command) {
        EXPECT_TRUE(tvntest::PollUntil([&] { return taskManager().getCurrentTask() == TASK_IDLE; }));
        return RunTask(code, command);
    }
    REALTIME_INFO Latest() {
        REALTIME_INFO rt{};
        device_.getRTData(rt);
        return rt;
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

}  // namespace
