// The simulated tracker's mechanics, stepped by hand: no threads, no clock.
#include <gtest/gtest.h>

#include <cmath>

#include "TrackerPhysics.h"

using sim::OpMode;
using sim::TrackerPhysics;

namespace {

// Steps the tracker mechanics by hand and checks modes, head motion, reflector lock, target search
// and triggers. Time passes only inside run(), so results are repeatable and a command's effect on
// motion or lock shows after the next step. Tests that need motion call bringUp() first, which
// powers on and completes the index search to reach position mode. Commands take elevation before
// azimuth, while reflector positions give azimuth first.
constexpr double kDt = 1.0;  // ms per sample at 1 kHz

struct PhysicsTest : ::testing::Test {
    PhysicsTest() : physics(config) {}
    void bringUp() {
        physics.powerOn();
        ASSERT_TRUE(physics.startIndexSearch());
        // One step more than the search time, so the search has surely ended when the mode is
        // checked.
        run(config.indexSearchMs + 1);
        ASSERT_EQ(physics.mode(), static_cast<uint32_t>(OpMode::Position));
    }
    // Takes one step per millisecond, rounding a fraction up: run(1) is one step and run(0.5) is
    // one as well.
    void run(double ms) {
        for (double t = 0; t < ms; t += kDt) physics.step(kDt);
    }
    // Declared before physics because members are built in declaration order and physics is
    // constructed from it.
    sim::SimConfig config;
    TrackerPhysics physics;
};

}  // namespace

TEST_F(PhysicsTest, MotionNeedsPowerAndIndex) {
    EXPECT_FALSE(physics.moveAbsolute(0, 10));
    EXPECT_FALSE(physics.startIndexSearch());
    physics.powerOn();
    // Power alone is not enough for position mode; the index search has to complete first.
    EXPECT_FALSE(physics.switchTo(OpMode::Position));
    EXPECT_TRUE(physics.startIndexSearch());
    run(config.indexSearchMs / 2);
    EXPECT_EQ(physics.mode(), static_cast<uint32_t>(OpMode::IndexSearch));
    run(config.indexSearchMs);
    EXPECT_EQ(physics.mode(), static_cast<uint32_t>(OpMode::Position));
    physics.powerOff();
    EXPECT_TRUE(physics.servoPowerOff());
    EXPECT_EQ(physics.mode(), static_cast<uint32_t>(OpMode::Idle));
}

TEST_F(PhysicsTest, HeadSlewsAtItsSpeedAndStopsOnTarget) {
    bringUp();
    ASSERT_TRUE(physics.moveAbsolute(0.0, 60.0));
    run(250);  // 180 deg/s for 0.25 s from -30
    // 180 times 0.25 is 45 degrees, and -30 plus 45 gives 15. One step is 0.18 degrees, so the
    // tolerance allows under three steps.
    EXPECT_NEAR(physics.truth().azimuthDeg, 15.0, 0.5);
    run(500);
    // The head must land on the target exactly, not merely within one step of it.
    EXPECT_DOUBLE_EQ(physics.truth().azimuthDeg, 60.0);
    ASSERT_TRUE(physics.moveRelative(-10.0, -30.0));
    run(500);
    EXPECT_DOUBLE_EQ(physics.truth().azimuthDeg, 30.0);
    EXPECT_DOUBLE_EQ(physics.truth().elevationDeg, -10.0);
}

TEST_F(PhysicsTest, TargetsOutsideTheLimitsAreRefused) {
    bringUp();
    const struct {
        double el, az;
    } cases[] = {{0, 270.5}, {0, -271}, {240.5, 0}, {-61, 0}, {NAN, 0}};
    // NaN needs its own case, since each comparison with it is false and a plain "beyond the
    // limit" test would let it pass.
    for (const auto& c : cases) EXPECT_FALSE(physics.moveAbsolute(c.el, c.az)) << c.el << " " << c.az;
    ASSERT_TRUE(physics.moveAbsolute(0, 265));
    // No step runs between the two moves, so the head is still near -30. The sum is taken from the
    // commanded 265, giving 275, which is past the limit.
    EXPECT_FALSE(physics.moveRelative(0, 10));
}

TEST_F(PhysicsTest, ReflectorLocksOnlyWithinDetectorAndRange) {
    bringUp();
    run(1);
    EXPECT_TRUE(physics.truth().locked);  // resting on the home nest
    EXPECT_DOUBLE_EQ(physics.truth().distanceMm, config.homeNest.distanceMm);
    ASSERT_TRUE(physics.moveAbsolute(0.0, 0.0));
    run(500);
    // 6 mm detector radius at 5 m is about 0.069 degrees off axis.
    physics.placeReflector({0.05, 0.0, 5000.0});
    // 0.05 degrees at 5000 mm is about 4.4 mm off axis, inside the detector.
    run(1);
    EXPECT_TRUE(physics.truth().locked);
    EXPECT_GT(physics.truth().psdY, -1.0);
    // 0.1 degrees at the same distance is about 8.7 mm, outside it.
    physics.placeReflector({0.1, 0.0, 5000.0});
    run(1);
    EXPECT_FALSE(physics.truth().locked);
    physics.placeReflector({0.0, 0.0, config.maxRangeMm + 1});
    run(1);
    EXPECT_FALSE(physics.truth().locked);
    // The sine of 180 degrees is zero, so a sideways offset alone would look perfectly centred;
    // the direction has to count too.
    physics.placeReflector({180.0, 0.0, 5000.0});  // behind the tracker
    run(1);
    EXPECT_FALSE(physics.truth().locked);
}

TEST_F(PhysicsTest, TrackModeFollowsAndLosesAFastReflector) {
    bringUp();
    ASSERT_TRUE(physics.switchTo(OpMode::Track));
    run(1);
    ASSERT_EQ(physics.mode(), static_cast<uint32_t>(OpMode::Track));
    physics.moveReflector({20.0, 5.0, 3000.0}, 1000);  // 20 deg/s: within the head's speed
    run(1100);
    EXPECT_NEAR(physics.truth().azimuthDeg, 20.0, 1e-9);
    EXPECT_EQ(physics.mode(), static_cast<uint32_t>(OpMode::Track));
    // 20 degrees at 3000 mm is about a metre sideways, far beyond the detector.
    physics.placeReflector({40.0, 5.0, 3000.0});  // a jump: the beam loses it
    run(5);
    EXPECT_EQ(physics.mode(), static_cast<uint32_t>(OpMode::TrackLost));
    physics.setBeamBroken(true);
    const auto head = physics.truth();  // where the lost beam stopped
    // Puts the reflector right on the stopped beam, so only the broken beam can keep it from
    // locking.
    physics.placeReflector({head.azimuthDeg, head.elevationDeg, 3000.0});
    run(5);
    EXPECT_FALSE(physics.truth().locked);
    physics.setBeamBroken(false);
    run(1);
    // Tracking resumes by itself from the lost state, with no new switchTo() call.
    EXPECT_EQ(physics.mode(), static_cast<uint32_t>(OpMode::Track));
}

TEST_F(PhysicsTest, TargetSearchLocksAReflectorWithinItsRadiusOnly) {
    // Half a degree in radians. At this pitch the 1 degree offset is about two turns out, the 14
    // degree one about 28.
    constexpr float kHalfDegreePerTurn = 0.0087266f;
    struct Case {
        double offsetDeg;
        OpMode after;
    };
    for (const Case c : {Case{1.0, OpMode::Track}, Case{14.0, OpMode::TargetSearch}}) {
        SCOPED_TRACE(c.offsetDeg);
        bringUp();
        const auto head = physics.truth();
        // The offset counts from wherever the head is now, so the second case does not depend on
        // where the first one ended.
        physics.placeReflector({head.azimuthDeg + c.offsetDeg, head.elevationDeg, 4000.0});
        run(1);
        ASSERT_FALSE(physics.truth().locked);
        EXPECT_FALSE(physics.startTargetSearch(0.0f, 1.0f));
        ASSERT_TRUE(physics.startTargetSearch(kHalfDegreePerTurn, 1.0f));
        EXPECT_EQ(physics.mode(), static_cast<uint32_t>(OpMode::TargetSearch));
        run(30000);
        EXPECT_EQ(physics.mode(), static_cast<uint32_t>(c.after));
        EXPECT_EQ(physics.truth().locked, c.after == OpMode::Track);
        // Both cases use the same physics object, so tracking or searching is ended before the
        // next bringUp().
        physics.switchTo(OpMode::Position);
    }
}

TEST_F(PhysicsTest, TriggerPulsesCountOnlyInTtlMode) {
    physics.pulseTrigger();
    EXPECT_EQ(physics.trackerTriggers(), 0);
    physics.setTtl(true);
    physics.pulseTrigger();
    physics.pulseTrigger();
    // Two, not three: the pulse sent before TTL mode is not added later.
    EXPECT_EQ(physics.trackerTriggers(), 2);
}

TEST_F(PhysicsTest, VelocityCommandsDriveTheHeadUntilStopped) {
    bringUp();
    const double az0 = physics.truth().azimuthDeg;
    ASSERT_TRUE(physics.setVelocity(0.0, 10.0));
    run(500);
    EXPECT_NEAR(physics.truth().azimuthDeg, az0 + 5.0, 0.05);
    ASSERT_TRUE(physics.setVelocity(0.0, 0.0));
    const double stopped = physics.truth().azimuthDeg;
    run(100);
    // Zero velocity stops the head at once, with no coasting, so the position read before the
    // extra steps must match exactly.
    EXPECT_DOUBLE_EQ(physics.truth().azimuthDeg, stopped);
    ASSERT_TRUE(physics.switchTo(OpMode::Tune));
    EXPECT_EQ(physics.mode(), static_cast<uint32_t>(OpMode::Tune));
    ASSERT_TRUE(physics.switchTo(OpMode::Preload));
    EXPECT_EQ(physics.mode(), static_cast<uint32_t>(OpMode::Preload));
    EXPECT_FALSE(physics.moveAbsolute(0.0, 0.0));  // moves only in position mode
}
