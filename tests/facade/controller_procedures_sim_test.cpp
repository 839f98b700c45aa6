// The controller's nest reading against the simulated tracker, tracking the reflector in its
// nest.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "FacadeSupport.h"
#include "PollUntil.h"
#include "SkippingClock.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TestAddresses.h"

namespace {

using namespace TVNSVII;

// Runs the controller's longer procedures to their end on the simulated tracker: the nest reading,
// and the virtual level with the home chained to it. After Start has connected and homed the
// tracker, each test posts a procedure, waits for its completion record and compares the numbers
// it leaves with what the simulator was set to. The level test also polls the running task's step
// and moves a test clock ahead to shorten the waits.
class ControllerProcedures : public facadetest::ConnectedFacade {
protected:
    void Start(const tvntest::TestAddress& address) { StartHomed(address.text); }
};

TEST_F(ControllerProcedures, NestReadingAveragesTheNestOnceAndRefusesBadArguments) {
    CDevController controller(&device_);
    D_VECTOR3 position;
    double a, b, c;
    bool fresh = true;
    EXPECT_EQ(controller.nestReading(100, 1, false), TVN_ERR_NOT_INITIALIZED);  // not connected
    EXPECT_EQ(controller.getNestReading(position, a, b, c, fresh), TVN_ERR_NOT_INITIALIZED);

    Start(tvntest::addresses::kNestReadingSim);
    // Each argument has its own code: the first is refused at 9 and 1501, the second at 6 and 0.
    // The pair 100 and 1 is accepted further down.
    EXPECT_EQ(controller.nestReading(9, 1, false), TVN_ERR_NEST_READING_42);
    EXPECT_EQ(controller.nestReading(1501, 1, false), TVN_ERR_NEST_READING_42);
    EXPECT_EQ(controller.nestReading(100, 6, false), TVN_ERR_NEST_READING_40);
    EXPECT_EQ(controller.nestReading(100, 0, false), TVN_ERR_NEST_READING_40);

    const REALTIME_INFO truth = Latest();  // noise off: the exact nest
    const auto record = RunTask(TASK_NEST_READ, [&] { return controller.nestReading(100, 1, false); });
    EXPECT_EQ(record.success, 1) << record.result;
    EXPECT_EQ(record.result, 0);
    ASSERT_EQ(controller.getNestReading(position, a, b, c, fresh), TVN_OK);
    EXPECT_TRUE(fresh);
    EXPECT_NEAR(position.x, truth.x, 0.01);
    EXPECT_NEAR(position.y, truth.y, 0.01);
    EXPECT_NEAR(position.z, truth.z, 0.01);
    // Fetching the reading marks it as seen: the second call still succeeds, but fresh turns
    // false.
    ASSERT_EQ(controller.getNestReading(position, a, b, c, fresh), TVN_OK);
    EXPECT_FALSE(fresh);

    // The QVC members refuse what they cannot use, before anything changes.
    EXPECT_EQ(controller.startQVC(3), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(controller.startQVC(-1), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    int step = -1;
    bool flag = false, waiting = false;
    EXPECT_EQ(controller.getQVCStatus(step, flag, waiting), TVN_ERR_QVC_NOT_RUNNING);
    float seven[7], eight[8];
    EXPECT_EQ(controller.getQVCResult(nullptr, eight), TVN_ERR_PARAMETER_INVALID);
    EXPECT_EQ(controller.getQVCResult(seven, eight), TVN_OK);
    EXPECT_EQ(controller.getQVCTolerance(nullptr), TVN_ERR_PARAMETER_INVALID);
    const float infinite = std::numeric_limits<float>::infinity();
    // An infinity in the middle of one set and a NaN at the end of the other, so the check has to
    // cover more than the first value.
    const float values[2][7] = {{0, 0, 0, infinite, 0, 0, 0}, {0, 0, 0, 0, 0, 0, std::nanf("")}};
    for (const auto& v : values) EXPECT_EQ(controller.updateQVC(v), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    const float onePoint[2] = {0.0f, std::nanf("")};
    EXPECT_EQ(controller.updateOnePointQVC(onePoint), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(controller.updateQVC(nullptr), TVN_ERR_PARAMETER_INVALID);

    const auto positioned = RunTask(TASK_SWITCH_TO_POSITION, [&] { return device_.SwitchToPosition(); });
    ASSERT_EQ(positioned.success, 1);
    // The arguments are those accepted above, so only the mode can be the cause; the refusal
    // arrives in the task's record.
    const auto refused = RunTask(TASK_NEST_READ, [&] { return controller.nestReading(100, 1, false); });
    EXPECT_EQ(refused.success, 0);
    EXPECT_EQ(refused.result, TVN_ERR_NOT_IN_TRACK_MODE);
}

// Most of each 10 s settling wait is skipped: the few seconds left let the head and the
// sampler's level filter settle, as the wait is meant to. The averaging runs in real time.
TEST_F(ControllerProcedures, VirtualLevelMeasuresTheConfiguredTiltAndChainsTheHome) {
    // Skipping 7 s of a 10 s wait leaves about 3 s of real settling.
    constexpr uint32_t kSkippedSettleMs = 7000;
    Start(tvntest::addresses::kVirtualLevelSim);
    // 180 degrees of 3600 arcseconds each make 648000, so this is one arcsecond in radians.
    constexpr double kArcsecond = M_PI / 648000.0;
    struct Case {
        double tilt, offset;  // arcseconds; the tracker leans towards azimuth 0
        bool withinLimits;
    };
    for (const Case& c : {Case{20.0, 5.0, true}, Case{100.0, 0.0, false}}) {
        SCOPED_TRACE(c.tilt);
        sim_->simulator().setLevel({c.tilt, 0.0, c.offset, 0.2});
        // The recorder keeps the records of earlier rounds, so the search starts at this count;
        // from 0 the second round would find the first round's result.
        const size_t from = recorder_.Count();
        ASSERT_EQ(device_.VirtualLevel(true), 0);
        int skipped = -1;
        TaskCompletionRecord record;
        const auto start = std::chrono::steady_clock::now();
        const auto finished = [&] {
            const auto records = recorder_.Records();
            for (size_t i = from; i < records.size(); ++i)
                if (records[i].taskCode == TASK_VIRTUAL_LEVEL) {
                    record = records[i];
                    return true;
                }
            return false;
        };
        while (!finished()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(90));
            // The steps named here are the settling waits. The loop polls every 5 ms, so the last
            // skipped step is remembered; otherwise the clock would jump again at each poll and
            // leave no time to settle.
            int step = 0, steps = 0;
            if (device_.getTaskStatus(step, steps) == 0 && (step == 4 || step == 7 || step == 10 || step == 13) &&
                step != skipped) {
                tvntest::SkippingClock::Instance().skip(kSkippedSettleMs);
                skipped = step;
            }
        }
        // The 100 arcsecond tilt is judged by its code alone; the frame checks below apply to a
        // level that was measured.
        if (!c.withinLimits) {
            EXPECT_EQ(record.success, 0);
            EXPECT_EQ(record.result, TVN_ERR_LEVEL_OUT_OF_RANGE_430);
            continue;
        }
        EXPECT_EQ(record.success, 1) << record.result;  // the chained home's record
        double six[6], frame[9], angles[3];
        ASSERT_EQ(device_.getV7VirtualLevelFrame(six, frame, angles), 0);
        // Leaning towards azimuth 0: no tilt about the first axis, minus the tilt about the second.
        EXPECT_NEAR(six[0], 0.0, 0.5 * kArcsecond);
        // For a tilt of 20 this must be -20 arcseconds within 0.5. The sensor offset of 5 has to
        // cancel out, as it would exceed the tolerance ten times over.
        EXPECT_NEAR(six[1], -c.tilt * kArcsecond, 0.5 * kArcsecond);
    }
}

}  // namespace
