// The quick verification check on the simulated tracker: the test carries the reflector to the
// four points and picks each; the check measures both faces and reports the two-face errors the
// simulator was given.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "FacadeSupport.h"
#include "PollUntil.h"
#include "SkippingClock.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TestAddresses.h"

namespace {

using namespace TVNSVII;

class QvcOnTheSimulator : public facadetest::ConnectedFacade {
protected:
    void Start(const tvntest::TestAddress& address) { StartHomed(address.text); }
    // A mode-2 check through A (level, near), B (level, far), C (up) and D (down); the results.
    void RunCheck(float results[7]) {
        const sim::SphericalPoint points[4] = {{20.0, 0.0, 800.0}, {20.0, 0.0, 4000.0}, {20.0, 55.0, 2000.0},
                                               {20.0, -55.0, 2000.0}};
        CDevController controller(&device_);
        auto& sim = sim_->simulator();
        const size_t from = recorder_.Count();
        // The home's record goes out before its task code clears.
        ASSERT_TRUE(tvntest::PollUntil([&] { return taskManager().getCurrentTask() == TASK_IDLE; }));
        ASSERT_EQ(controller.startQVC(2), 0);
        for (int p = 0; p < 4; ++p) {
            SCOPED_TRACE(p);
            int step = 0;
            bool positionOk = false, finished = false;
            // The point is under way once the step shows it; the beam follows the reflector there.
            ASSERT_TRUE(tvntest::PollUntil([&] {
                return controller.getQVCStatus(step, positionOk, finished) == 0 && step == p + 1;
            }));
            sim.moveReflector(points[p], 2000);
            // Picked once the reflector rests there: the beam breaks while the head turns.
            ASSERT_TRUE(tvntest::PollUntil([&] {
                const sim::SimState s = sim.state();
                return s.reflector.distanceMm == points[p].distanceMm && s.reflector.elevationDeg == points[p].elevationDeg &&
                       s.mode == 2 && controller.getQVCStatus(step, positionOk, finished) == 0 && positionOk;
            }));
            ASSERT_EQ(controller.QVCPick(), 0);
            // The 5 s settle in the back face passes at once.
            ASSERT_TRUE(tvntest::PollUntil([&] {
                const sim::SimState s = sim.state();
                return s.mode == 2 && s.elevationDeg > 90.0;
            }));
            tvntest::SkippingClock::Instance().skip(4500);
        }
        TaskCompletionRecord record;
        ASSERT_TRUE(recorder_.WaitForTask(TASK_QVC, record, from));
        EXPECT_EQ(record.success, 1) << record.result;
        EXPECT_EQ(record.result, 0);
        float repeatability[8];
        ASSERT_EQ(controller.getQVCResult(results, repeatability), 0);
        for (float r : repeatability) EXPECT_EQ(r, 0.0f);  // one cycle copied into three

        std::ifstream in(folder_.path() / "12345.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string report = text.str();
        size_t sections = 0;
        for (size_t at = report.find("QVC -- "); at != std::string::npos; at = report.find("QVC -- ", at + 1)) ++sections;
        EXPECT_EQ(sections, 1u);
        EXPECT_EQ(report.find("Cycle "), std::string::npos);
    }
};

// Squareness and the beam deviations in degrees, the offsets and the T-V distance in mm.
void ExpectResults(const float results[7], const sim::TwoFaceErrors& e) {
    EXPECT_NEAR(results[0], e.squarenessDeg, 2e-4);
    EXPECT_NEAR(results[1], e.tAxisOffsetMm, 0.01);
    EXPECT_NEAR(results[2], e.zAxisOffsetMm, 0.01);
    EXPECT_NEAR(results[3], e.tBeamDeviationDeg, 2e-4);
    EXPECT_NEAR(results[4], e.zBeamDeviationDeg, 2e-4);
    EXPECT_NEAR(results[5], e.tvDistanceMm, 0.01);
}

TEST_F(QvcOnTheSimulator, WithoutTwoFaceErrorsTheResultsAreNearZero) {
    Start(tvntest::addresses::kQvcSim);
    float results[7] = {};
    ASSERT_NO_FATAL_FAILURE(RunCheck(results));
    ExpectResults(results, {});
}

TEST_F(QvcOnTheSimulator, TheResultsAreTheConfiguredTwoFaceErrors) {
    Start(tvntest::addresses::kQvcSimErrors);
    const sim::TwoFaceErrors errors{0.002, 0.05, -0.03, 0.001, 0.0015, 0.2};
    sim_->simulator().setTwoFaceErrors(errors);
    float results[7] = {};
    ASSERT_NO_FATAL_FAILURE(RunCheck(results));
    ExpectResults(results, errors);
}

}  // namespace
