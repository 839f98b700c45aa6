// The two-face tasks on the simulated tracker tracking its nest.
#include <gtest/gtest.h>

#include <cmath>

#include "FacadeSupport.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "PollUntil.h"
#include "TestAddresses.h"

namespace {

using namespace TVNSVII;
using facadetest::TaskCompletionRecord;
namespace addr = tvntest::addresses;

class TwoFaces : public facadetest::ConnectedFacade {
protected:
    void Start(const tvntest::TestAddress& address) { StartHomed(address.text); }
};

// The check measures the nest in both faces: without two-face errors the faces agree; a beam
// deviation shows as twice itself (the nest lies 8 degrees below the horizon, which the azimuth
// term divides by).
TEST_F(TwoFaces, BackSightCheckMeasuresTheTwoFaceErrors) {
    Start(addr::kBackSightCheck);
    struct Case {
        sim::TwoFaceErrors errors;
        double azimuthDifference, elevationDifference;  // degrees
        bool valid;
    };
    const double cosNest = std::cos(8.0 * M_PI / 180.0);
    const Case cases[] = {
        {{}, 0.0, 0.0, true},
        {{0.0, 0.0, 0.0, 0.001, 0.002, 0.0}, 0.002 / cosNest, 0.004, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elevationDifference);
        sim_->simulator().setTwoFaceErrors(c.errors);
        const auto record = Run(TASK_BKSIGHT_CHECKING, [&] { return device_.BKSightChecking(); });
        EXPECT_EQ(record.success, 1) << record.result;
        D_VECTOR4 angles;
        D_VECTOR2 differences;
        bool flag = !c.valid;
        ASSERT_EQ(device_.getBKCheckingResult(angles, differences, flag), 0);
        EXPECT_EQ(flag, c.valid);
        EXPECT_NEAR(differences.v[0], c.azimuthDifference, 0.0002);
        EXPECT_NEAR(differences.v[1], c.elevationDifference, 0.0002);
        // The front face, then the back face of the nest at azimuth -30, elevation -8.
        EXPECT_NEAR(angles.v[0], -30.0, 0.01);
        EXPECT_NEAR(angles.v[1], -8.0, 0.01);
        EXPECT_NEAR(angles.v[2], 150.0, 0.01);
        EXPECT_NEAR(angles.v[3], 188.0, 0.01);
        // Back where it started, tracking.
        const sim::SimState state = sim_->simulator().state();
        EXPECT_EQ(state.mode, 2u);
        EXPECT_NEAR(state.elevationDeg, -8.0, 0.01);
    }
}

TEST_F(TwoFaces, BackSightOperationEndsTrackingInTheBackFace) {
    Start(addr::kBackSightOperation);
    const auto record = Run(TASK_BKSIGHT_OPERATION, [&] { return device_.BKSightOperation(); });
    EXPECT_EQ(record.success, 1) << record.result;
    const sim::SimState state = sim_->simulator().state();
    EXPECT_EQ(state.mode, 2u);
    EXPECT_TRUE(state.locked);
    EXPECT_NEAR(state.elevationDeg, 188.0, 0.01);
    EXPECT_NEAR(state.azimuthDeg, 150.0, 0.01);
    const REALTIME_INFO rt = Latest();
    EXPECT_EQ(rt.face, 0);  // the back face
    EXPECT_NEAR(rt.trackerEl, 188.0, 0.01);  // beyond the zenith
}

}  // namespace
