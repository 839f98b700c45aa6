// The virtual level: four level readings, the two tilts, the frame, and the chained home.
#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNRotations.h"
#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

constexpr double kArcsecond = 3.1415926 / 180.0 / 3600.0;

class VirtualLevel : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        registerCallback();
        ASSERT_EQ(sampler.createTrackerModel(family), 0);
        const float limits[4] = {270.0f, -270.0f, 90.0f, -60.0f};
        ASSERT_EQ(tm.setTrackerSLimits(limits), 0);
        const float home[9] = {-30.0f, -8.0f, 158.75f, 10.0f, 5.0f, 200.0f, 0.0f, 0.0f, 0.0f};
        ASSERT_EQ(tm.setHomePositions(home, 3), 0);
        ASSERT_EQ(tm.setLevelLimits(-20.0f, 20.0f), 0);
        tm.sample.operationMode = TCK_MODE_POSITION;
    }
    // The level reading at each azimuth the head was sent to (arcseconds, as the tracker gives it).
    float levelAt(float azimuth) const {
        for (int i = 0; i < 4; ++i)
            if (std::fabs(azimuth - kAzimuths[i]) < 1e-3f) return readings[i];
        return 0.0f;
    }
    // Runs the task with the head following each move, until the home is chained or a record
    // arrives.
    void run(bool apply) {
        const uint8_t argument = apply ? 1 : 0;
        ASSERT_EQ(tm.SetTask(TASK_VIRTUAL_LEVEL, &argument, nullptr, nullptr), 0);
        for (int i = 0; i < 60000 && peer.code() == TASK_VIRTUAL_LEVEL && received.records.empty(); ++i) {
            const auto moves = kernel.callsOf(tck3::Op::MoveAbsolute);
            if (!moves.empty()) {
                tm.rawElevation = moves.back().floatArg(0);
                tm.rawAzimuth = moves.back().floatArg(1);
                tm.sample.trackerLevel = levelAt(tm.rawAzimuth);
            }
            tm.sample.timeStamp += 1;
            step();
        }
    }
    static constexpr float kAzimuths[4] = {-90.0f, 0.0f, 90.0f, 180.0f};
    float readings[4] = {-10.0f, 10.0f, -10.0f, 10.0f};  // the task averages minus the reading
};

TEST_F(VirtualLevel, FourReadingsGiveTheTiltsAndTheFrameAndChainTheHome) {
    const uint32_t start = win32::GetTickCount();
    run(true);
    EXPECT_TRUE(received.records.empty());
    ASSERT_EQ(peer.code(), TASK_HOME);  // the home follows and reports as 11
    EXPECT_GT(win32::TickDiff(win32::GetTickCount(), start), 44000u);
    double six[6], frame[9], angles[3];
    ASSERT_EQ(tm.getV7VirtualLevelFrame(six, frame, angles), 0);
    EXPECT_NEAR(six[0], 10 * kArcsecond, 1e-9);   // tilt a
    EXPECT_NEAR(six[1], -10 * kArcsecond, 1e-9);  // tilt b
    EXPECT_NEAR(six[2], 10 * kArcsecond, 1e-9);   // the readings, in rad
    EXPECT_NEAR(six[3], -10 * kArcsecond, 1e-9);
    // The task's Rx is the transpose of rotation_x: row 2 ends in +sin a, and the x angle
    // read back from the frame is -a.
    EXPECT_NEAR(frame[5], std::sin(six[0]) * std::cos(six[1]), 1e-12);
    EXPECT_NEAR(frame[2], -std::sin(six[1]), 1e-12);
    EXPECT_NEAR(angles[0], -six[0], 1e-12);
    EXPECT_TRUE(tm.isVirtualLevelDone());
    // The moves: the first home position, then the four azimuths at its elevation.
    const auto moves = kernel.callsOf(tck3::Op::MoveAbsolute);
    ASSERT_GE(moves.size(), 5u);
    EXPECT_FLOAT_EQ(moves[0].floatArg(1), -30.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(moves[1 + i].floatArg(1), kAzimuths[i]);
        EXPECT_FLOAT_EQ(moves[1 + i].floatArg(0), -8.0f);
    }
}

TEST_F(VirtualLevel, WithoutApplyingTheSamplerGetsTheIdentityAndTheKeptFrameIsTransposed) {
    run(false);
    ASSERT_EQ(peer.code(), TASK_HOME);
    double six[6], frame[9], angles[3];
    ASSERT_EQ(tm.getV7VirtualLevelFrame(six, frame, angles), 0);
    EXPECT_NEAR(frame[5], -std::sin(six[0]), 1e-9);  // transposed
    EXPECT_NEAR(frame[7], std::sin(six[0]) * std::cos(six[1]), 1e-12);
}

TEST_F(VirtualLevel, ReadingOutsideTheLimitsFailsWith430BothEndsAllowed) {
    struct Case {
        float limits[2];
        float first;
        int32_t expected;  // -1: no record, the home follows
    };
    const Case cases[] = {
        {{-20.0f, 20.0f}, -20.0f, -1},
        {{-20.0f, 20.0f}, -20.5f, TVN_ERR_LEVEL_OUT_OF_RANGE_430},
        {{0.0f, 0.0f}, -10.0f, TVN_ERR_LEVEL_OUT_OF_RANGE_430},  // limits never set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        received.records.clear();
        peer.setCode(TASK_IDLE);
        ASSERT_EQ(tm.setLevelLimits(c.limits[0], c.limits[1]), 0);
        readings[0] = c.first;  // the task keeps minus the reading
        run(true);
        if (c.expected < 0) {
            EXPECT_TRUE(received.records.empty());
            EXPECT_EQ(peer.code(), TASK_HOME);
        } else {
            ASSERT_EQ(received.records.size(), 1u);
            expectRecord(received.records[0], TASK_VIRTUAL_LEVEL, 0, c.expected);
            EXPECT_EQ(peer.code(), TASK_IDLE);
        }
    }
}

TEST_F(VirtualLevel, WithoutAKernelFailsWith360) {
    peer.bind(nullptr, taskEvent, &sampler, &led, &device, &probeLed, &collection, family);
    const uint8_t argument = 1;
    ASSERT_EQ(tm.SetTask(TASK_VIRTUAL_LEVEL, &argument, nullptr, nullptr), 0);
    step();
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_VIRTUAL_LEVEL, 0, TVN_ERR_NOT_READY);
}

TEST_F(VirtualLevel, ApplyFromAnglesSetsTheFrameOrOnlySwitchesTheLevelOff) {
    double six[6], frame[9], angles[3];
    EXPECT_EQ(tm.getV7VirtualLevelFrame(six, frame, angles), TVN_ERR_VIRTUAL_LEVEL_NOT_DONE);
    const double zero[3] = {};
    ASSERT_EQ(tm.applyVirtualLevel(1, 0, zero), 0);
    ASSERT_EQ(tm.getV7VirtualLevelFrame(six, frame, angles), 0);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(frame[i], identity[i]) << i;
    // Here the frame is rotation_x times rotation_y, not their transposes.
    const double given[3] = {0.01, 0.02, 0.03};
    ASSERT_EQ(tm.applyVirtualLevel(1, 0, given), 0);
    ASSERT_EQ(tm.getV7VirtualLevelFrame(six, frame, angles), 0);
    EXPECT_NEAR(frame[5], -std::sin(0.01) * std::cos(0.02), 1e-12);
    EXPECT_NEAR(frame[2], std::sin(0.02), 1e-12);
    EXPECT_EQ(angles[2], 0.03);
    ASSERT_EQ(tm.applyVirtualLevel(0, 0, zero), 0);
    EXPECT_FALSE(tm.isVirtualLevelApplied());
    EXPECT_EQ(tm.getV7VirtualLevelFrame(six, frame, angles), TVN_ERR_VIRTUAL_LEVEL_DISABLED);
    ASSERT_EQ(tm.applyVirtualLevel(1, 0, nullptr), 0);
    ASSERT_EQ(tm.getV7VirtualLevelFrame(six, frame, angles), 0);
    EXPECT_NEAR(frame[2], std::sin(0.02), 1e-12);  // left as it was
}

TEST(Rotations, ExportedFloatTemplatesFillRowByRow) {
    const float a = 0.5f, c = std::cos(a), s = std::sin(a);
    struct Case {
        int (*f)(float*, float);
        float expected[9];
    };
    const Case cases[] = {
        {TVNSVII::rotation_x<float>, {1, 0, 0, 0, c, -s, 0, s, c}},
        {TVNSVII::rotation_y<float>, {c, 0, s, 0, 1, 0, -s, 0, c}},
        {TVNSVII::rotation_z<float>, {c, -s, 0, s, c, 0, 0, 0, 1}},
    };
    for (const Case& k : cases) {
        float m[9];
        ASSERT_EQ(k.f(m, a), 0);
        for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(m[i], k.expected[i]) << i;
    }
    EXPECT_EQ(TVNSVII::rotation_x<float>(nullptr, a), TVN_ERR_PARAMETER_INVALID);
}

}  // namespace
}  // namespace tvntest
