// The orientation maths: cone intersection, quaternion conversions, the angle split, the
// fusion's weights and the window average.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ProbeSynthesis.h"
#include "sampling/AttitudeEngine.h"
#include "sampling/AttitudeSolver.h"

namespace {

using namespace attitude_test;
using TVNSVII::AttitudeEngine;

// Stands for a broken matrix element in the quaternion conversion cases.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The solver gets a reference direction g, two axes and the angle in degrees to each axis, and
// returns the unit vector n that makes both angles. Two cones about different axes can meet in two
// directions, so g decides which one comes back.
TEST(ConeIntersection, ChoosesTheRootNearerG) {
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    const double down[3] = {0, 0, -1}, up[3] = {0, 0, 1};
    double n[3];
    // With 90 degrees to both x and y the cones flatten into the planes x = 0 and y = 0, which
    // meet in the z axis. Both (0, 0, 1) and (0, 0, -1) fit, and g pointing down picks the second.
    ASSERT_TRUE(TVNSVII::solveConeIntersection(down, x, y, 90.0, 90.0, n));
    EXPECT_NEAR(n[0], 0.0, 1e-12);
    EXPECT_NEAR(n[1], 0.0, 1e-12);
    EXPECT_NEAR(n[2], -1.0, 1e-12);
    ASSERT_TRUE(TVNSVII::solveConeIntersection(up, x, y, 90.0, 90.0, n));
    EXPECT_NEAR(n[2], 1.0, 1e-12);

    // A general direction is found again from its angles to two axes.
    const Vector3d p = Vector3d(0.9, 0.2, -0.1).normalized(), q = Vector3d(0.1, 0.8, 0.5).normalized();
    const Vector3d truth = Vector3d(0.3, -0.4, -0.8).normalized();
    const double a1 = std::acos(p.dot(truth)) / kDeg, a2 = std::acos(q.dot(truth)) / kDeg;
    // The true direction serves as g too, so the root wanted is the nearer one and the result can
    // be compared with it directly.
    ASSERT_TRUE(TVNSVII::solveConeIntersection(truth.data(), p.data(), q.data(), a1, a2, n));
    EXPECT_LT((Vector3d(n[0], n[1], n[2]) - truth).norm(), 1e-9);
}

// A failure is reported twice, by the false return and by NaN in n, so a caller that ignores the
// return value cannot mistake n for a direction.
TEST(ConeIntersection, FailsWithoutASolution) {
    const double down[3] = {0, 0, -1}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    double n[3];
    // The x axis and its opposite are both perpendicular to z and y, but both also lie 90 degrees
    // from g, so nearness to g could not choose between them.
    EXPECT_FALSE(TVNSVII::solveConeIntersection(down, z, y, 90.0, 90.0, n));  // parallel projections
    EXPECT_TRUE(std::isnan(n[0]));
    // The axes are 90 degrees apart while the two angles reach only 10 + 10 = 20 degrees, so no
    // direction lies on both cones.
    EXPECT_FALSE(TVNSVII::solveConeIntersection(down, x, y, 10.0, 10.0, n));  // the cones do not meet
    EXPECT_TRUE(std::isnan(n[2]));
}

// Matrices are row-major and quaternions hold the scalar part first. A turn of 90 degrees about x
// gives cos 45 = sin 45 = sqrt(0.5) in elements 0 and 1. A matrix with a NaN gives four zeros,
// which is no rotation and can be told from any valid result.
TEST(QuaternionConversions, KnownRotationsAndRoundTrips) {
    struct Case {
        double r[9];
        double q[4];
    } cases[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0}},
        {{-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0, 1}},                           // 180 degrees about z
        {{1, 0, 0, 0, 0, -1, 0, 1, 0}, {std::sqrt(0.5), std::sqrt(0.5), 0, 0}},  // 90 about x
        {{kNaN, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        double q[4];
        TVNSVII::RotationMatrixToQuaternion(c.r, q);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], c.q[i], 1e-12) << "element " << i;
    }
    for (const auto& angles : {Vector3d(10, 20, 30), Vector3d(-80, 5, 170), Vector3d(150, -60, -100)}) {
        double r[9], q[4], back[9];
        toRowMajor(fromAngles(angles.x(), angles.y(), angles.z()), r);
        TVNSVII::RotationMatrixToQuaternion(r, q);
        // q and -q describe the same rotation; the conversion settles on the one whose scalar part
        // is not negative.
        EXPECT_GE(q[0], 0.0);
        TVNSVII::QuaternionToRotationMatrix(q, back);
        EXPECT_LT((fromRowMajor(back) - fromRowMajor(r)).norm(), 1e-12) << angles.transpose();
    }
}

// The split returns radians, whereas fromAngles takes degrees, hence the divisions by kDeg.
TEST(RotationMatrixToAngles, SplitsIntoPitchRollYaw) {
    double angles[3];
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    TVNSVII::RotationMatrixToAngles(identity, angles);
    EXPECT_EQ(angles[0], 0.0);
    EXPECT_EQ(angles[1], 0.0);
    EXPECT_EQ(angles[2], 0.0);

    // With |pitch| <= 90 the angles come back as they were put in.
    for (const auto& in : {Vector3d(12, -34, 56), Vector3d(-89, 10, -170), Vector3d(45, 80, 179)}) {
        double r[9];
        toRowMajor(fromAngles(in.x(), in.y(), in.z()), r);
        TVNSVII::RotationMatrixToAngles(r, angles);
        EXPECT_LT((Vector3d(angles[0], angles[1], angles[2]) / kDeg - in).norm(), 1e-9) << in.transpose();
    }
    // R[2][2] < 0: the other branch gives a pitch within 90 degrees and the same rotation.
    for (const auto& in : {Vector3d(120, 10, 20), Vector3d(-150, -20, 100)}) {
        double r[9];
        toRowMajor(fromAngles(in.x(), in.y(), in.z()), r);
        // Confirms that the input really reaches the branch under test; r[8] is R[2][2] in
        // row-major order.
        ASSERT_LT(r[8], 0.0);
        TVNSVII::RotationMatrixToAngles(r, angles);
        EXPECT_LE(std::fabs(angles[0]), std::numbers::pi / 2);
        // A pitch of 120 cannot come back as 120 when the result stays within 90 degrees, so the
        // rebuilt rotations are compared instead of the angles.
        const Matrix3d back = fromAngles(angles[0] / kDeg, angles[1] / kDeg, angles[2] / kDeg);
        EXPECT_LT((back - fromRowMajor(r)).norm(), 1e-9) << in.transpose();
    }
}

// An engine holding the filtered readings of a pose, ready for a fusion.
class Fusion : public ::testing::Test {
protected:
    // Writes the filtered members directly, so a fusion can run without the updates that would
    // otherwise fill the delays and windows. It also restores the valid and steady flags, which
    // lets tests change them in one case and call this again for the next.
    void hold(const Pose& pose) {
        TVNSVII::REALTIME_INFO rt;
        TVNSVII::REALTIMEINFOINTERNAL in;
        synthesise(pose, parameters, rt, in);
        engine.azimuth = rt.trackerAz;
        engine.elevation = rt.trackerEl;
        engine.angle2D[0] = in.pitch2d;
        engine.angle2D[1] = in.yaw2d;
        std::copy(in.level, in.level + 6, engine.level);
        engine.gyroHistoryCount = 1;
        // Rows 3 to 5 of the history hold the acceleration, one column per sample. With a count of
        // 1, only column 0 is in use.
        for (int i = 0; i < 3; ++i) engine.gyroHistory[3 + i][0] = in.gyro[0].acceleration[i];
        engine.valid = true;
        engine.steady.set();
    }
    // The orientation fused from one sensor alone (its own unit quaternion).
    Eigen::Vector4d alone(int sensor) {
        // Works on a copy because a successful fusion writes the engine's rotation. Sensors are
        // numbered from 1, so sensor 3 is bit 2 of the selection.
        AttitudeEngine single = engine;
        double r[9], angles[3], q[4];
        EXPECT_TRUE(single.fuseAttitude(parameters, AttitudeEngine::Selection().set(sensor - 1), 0, r, angles));
        TVNSVII::RotationMatrixToQuaternion(r, q);
        return Eigen::Vector4d(q[0], q[1], q[2], q[3]);
    }

    TVNSVII::ProbeParameters parameters = nominalParameters();
    AttitudeEngine engine;
};

TEST_F(Fusion, RecoversTheTrueOrientation) {
    struct Case {
        double pitch, roll, yaw, pitch2D, yaw2D;
    } cases[] = {
        {0, 0, 90, 0, 0},  {10, 15, 80, 5, -3}, {-20, -25, 100, -8, 10},
        {5, 40, 95, 2, 2}, {170, 10, 85, 3, 1}, {175, -20, 92, -2, 4},  // upside down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pose " << c.pitch << ", " << c.roll << ", " << c.yaw);
        parameters = nominalParameters(std::fabs(c.pitch) > 90);
        const Pose pose = poseFacing(c.pitch, c.roll, c.yaw, c.pitch2D, c.yaw2D);
        hold(pose);
        // Synthesised a second time because hold() keeps its records to itself, and the sensor
        // selection needs the raw acceleration.
        TVNSVII::REALTIMEINFOINTERNAL in;
        TVNSVII::REALTIME_INFO rt;
        synthesise(pose, parameters, rt, in);
        AttitudeEngine::Selection selection;
        int half = 0;
        AttitudeEngine::selectSensors(in.gyro[0].acceleration, selection, half);
        double r[9], angles[3];
        ASSERT_TRUE(engine.fuseAttitude(parameters, selection, half, r, angles));
        EXPECT_LT((fromRowMajor(r) - pose.rotation).norm(), 2e-5);
        // A successful fusion delivers the rotation twice, in the output argument and in the
        // engine's own member, and both must agree with the pose.
        EXPECT_LT((fromRowMajor(engine.rotation) - pose.rotation).norm(), 2e-5);
        // The fusion's angles are in degrees, unlike those of RotationMatrixToAngles.
        const Matrix3d fromOut = fromAngles(angles[0], angles[1], angles[2]);
        EXPECT_LT((fromOut - pose.rotation).norm(), 2e-5);
    }
}

// A sensor's weight is its limit less its level, both taken without sign: level -34 with limit -35
// weighs 1. It is 0 when that margin is negative, the sensor is not steady or the level is NaN. A
// level of 35 weighs 0 even under a limit of 40, so a fixed bound applies besides the limit.
TEST_F(Fusion, WeighsSensorsByTheirMargins) {
    struct Case {
        float level[3];  // sensors 1, 2, 3
        float limit[3];
        bool steady[3];
        double weight[3];  // expected, before normalisation
    } cases[] = {
        {{33, 34, 35}, {35, 35, 40}, {true, true, true}, {2, 1, 0}},     // 35 is not below 35
        {{33, -34, 10}, {30, -35, 35}, {true, true, true}, {0, 1, 25}},  // a negative margin is 0
        {{33, 34, 10}, {35, 35, 35}, {true, true, false}, {2, 1, 0}},    // not steady
        {{-33, 20, std::nanf("")}, {35, 25, 35}, {true, true, true}, {2, 5, 0}},
    };
    const AttitudeEngine::Selection first3("000111");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "levels " << c.level[0] << ", " << c.level[1] << ", " << c.level[2]);
        hold(poseFacing(0, 10, 90));
        // Must follow hold(), which copies the pose's own levels. The replaced levels no longer
        // belong to one pose, so each sensor yields a different orientation and the weights show
        // in the result.
        for (int k = 0; k < 3; ++k) {
            engine.level[k] = c.level[k];
            parameters.levelLimit[k] = c.limit[k];
        }
        // Sensors of weight 0 are skipped, as a fusion from one of them alone would fail. Only the
        // ratio of the weights matters after normalising: 2 and 1 act as 2/3 and 1/3.
        Eigen::Vector4d expected = Eigen::Vector4d::Zero();
        for (int k = 0; k < 3; ++k)
            if (c.weight[k] > 0) expected += c.weight[k] * alone(k + 1);
        expected.normalize();
        for (int k = 0; k < 3; ++k) engine.steady[k] = c.steady[k];
        double r[9], angles[3], q[4];
        ASSERT_TRUE(engine.fuseAttitude(parameters, first3, 0, r, angles));
        TVNSVII::RotationMatrixToQuaternion(r, q);
        EXPECT_LT((Eigen::Vector4d(q[0], q[1], q[2], q[3]) - expected).norm(), 1e-9);
    }
}

TEST_F(Fusion, ChangesNothingWithoutAUsableSensor) {
    struct Case {
        const char* what;
        void (*arrange)(AttitudeEngine&, TVNSVII::ProbeParameters&);
    } cases[] = {
        {"not valid", [](AttitudeEngine& e, TVNSVII::ProbeParameters&) { e.valid = false; }},
        {"out of range",
         [](AttitudeEngine& e, TVNSVII::ProbeParameters&) { e.level[0] = e.level[1] = e.level[2] = 50; }},
        {"not steady", [](AttitudeEngine& e, TVNSVII::ProbeParameters&) { e.steady.reset(); }},
        {"beam straight up", [](AttitudeEngine& e, TVNSVII::ProbeParameters&) { e.elevation = 90.0f; }},
        {"cones apart",
         [](AttitudeEngine& e, TVNSVII::ProbeParameters&) {
             e.elevation = 80.0f;
             e.angle2D[0] = e.angle2D[1] = 0.0f;
             e.level[0] = e.level[1] = e.level[2] = 30.0f;
         }},
        {"vertical axes",
         [](AttitudeEngine& e, TVNSVII::ProbeParameters& p) {
             e.angle2D[0] = e.angle2D[1] = 0.0f;
             for (int k = 0; k < 3; ++k) p.levelSensor[k].axisAngleB = 90.0f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parameters = nominalParameters();
        hold(poseFacing(0, 10, 90));
        c.arrange(engine, parameters);
        // Half the identity is not a rotation, and neither is a matrix holding 7, so a write by
        // the failed fusion would show.
        const double before[9] = {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5};
        std::copy(before, before + 9, engine.rotation);
        double r[9] = {7}, angles[3] = {7, 7, 7};
        EXPECT_FALSE(engine.fuseAttitude(parameters, AttitudeEngine::Selection("000111"), 0, r, angles));
        EXPECT_TRUE(std::equal(before, before + 9, engine.rotation));
        EXPECT_EQ(r[0], 7.0);
        EXPECT_EQ(angles[2], 7.0);
    }
}

TEST_F(Fusion, GravityCheckRejectsTheMirrorSolution) {
    const Pose pose = poseFacing(0, 10, 90);
    hold(pose);
    double r[9];
    toRowMajor(pose.rotation, r);
    EXPECT_TRUE(engine.checkGravity(r));
    // The check also stores the mean acceleration it used; the mean of one sample is that sample
    // exactly.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(engine.meanGravity[i], engine.gyroHistory[3 + i][0]);
    toRowMajor(rotationAbout(1, 180) * pose.rotation, r);  // upside down
    EXPECT_FALSE(engine.checkGravity(r));
    engine.gyroHistoryCount = 0;  // no gravity known: nothing passes
    toRowMajor(pose.rotation, r);
    EXPECT_FALSE(engine.checkGravity(r));
}

TEST(AverageQuaternions, MeanAndSignAgainstThePreviousAverage) {
    AttitudeEngine engine;
    // +-10 degrees about z average to the identity.
    double a[9], b[9];
    toRowMajor(rotationAbout(2, 10), a);
    toRowMajor(rotationAbout(2, -10), b);
    std::array<double, 4> qa, qb;
    TVNSVII::RotationMatrixToQuaternion(a, qa.data());
    TVNSVII::RotationMatrixToQuaternion(b, qb.data());
    engine.orientationWindow = {qa, qb};
    double mean[4];
    engine.averageQuaternions(2, mean);
    // The two half angles of +5 and -5 degrees cancel in the z element. Only the size is checked,
    // since either sign is the identity.
    EXPECT_NEAR(std::fabs(mean[0]), 1.0, 1e-12);

    // Equal quaternions give q or -q, whichever does not point away from the previous average.
    const std::array<double, 4> q = {0.5, 0.5, 0.5, 0.5};
    // The sign follows elements 1 to 3. For the previous average (1, 0, 0, -0.2) the full dot
    // product with q is 0.5 - 0.1 = 0.4, but the vector part alone gives -0.1, so -q is expected.
    struct Case {
        double previous[4];
        double sign;
    } cases[] = {{{0, -1, 0, 0}, -1}, {{0, 1, 0, 0}, 1}, {{1, 0, 0, -0.2}, -1}, {{0, 0.3, 0, 0}, 1}};
    for (const Case& c : cases) {
        engine.orientationWindow.assign(5, q);
        std::copy(c.previous, c.previous + 4, engine.previousAverage);
        engine.averageQuaternions(5, mean);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(mean[i], c.sign * q[i], 1e-12);
        // Each call leaves its result as the reference for the next one, which is why every case
        // sets the previous average first.
        EXPECT_TRUE(std::equal(mean, mean + 4, engine.previousAverage));
    }
    // Each engine keeps its own previous average.
    AttitudeEngine other;
    // The first engine holds 0.5 in this element by now, so a shared value would show here.
    EXPECT_EQ(other.previousAverage[1], 0.0);
    other.orientationWindow.assign(3, q);
    other.averageQuaternions(3, mean);
    EXPECT_NEAR(std::fabs(mean[0]), 0.5, 1e-12);
}

}  // namespace
