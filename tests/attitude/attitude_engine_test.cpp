// The attitude engine's updates: sensor selection, the incidence polynomial, the pose of a probe
// held still, the input delays, the position and orientation windows and the pose counters.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ProbeSynthesis.h"
#include "sampling/AttitudeEngine.h"
#include "sampling/AttitudeSolver.h"

namespace {

using namespace attitude_test;
using TVNSVII::AttitudeEngine;

// An engine fed one sample per step, with the caller's consecutive count running from 0.
struct Feed {
    explicit Feed(int window) { engine.reset(window); }
    void step(const Pose& pose, bool scannerMode = false) {
        synthesise(pose, parameters, rt, in);
        engine.update(rt, in, parameters, scannerMode, count++);
    }
    Vector3d publishedAngles() const {  // of the published orientation, degrees
        double a[3];
        TVNSVII::RotationMatrixToAngles(in.f1, a);
        return Vector3d(a[0], a[1], a[2]) / kDeg;
    }
    Vector3d fusedAngles() const { return Vector3d(rt.finalPitch, rt.finalRoll, rt.finalYaw); }

    TVNSVII::ProbeParameters parameters = nominalParameters();
    AttitudeEngine engine;
    TVNSVII::REALTIME_INFO rt;
    TVNSVII::REALTIMEINFOINTERNAL in;
    int count = 0;
};

TEST(AttitudeEngine, SelectsSensorsByGravity) {
    struct Case {
        float g[3];
        const char* sensors;  // bits 6..1
        int half;
    } cases[] = {
        {{0.5f, 0.5f, 0.1f}, "110001", 0},  {{-0.5f, 0.5f, 0.1f}, "000111", 0},
        {{0.0f, 0.5f, 0.0f}, "000111", 0},  {{0.5f, 0.0f, 0.0f}, "111000", 1},
        {{0.5f, -0.5f, 0.0f}, "111000", 1}, {{-0.5f, -0.5f, 0.0f}, "001110", 1},
        {{0.0f, 0.0f, 0.0f}, "001110", 0},  {{std::nanf(""), 1.0f, 0.0f}, "001110", 0},
    };
    for (const Case& c : cases) {
        AttitudeEngine::Selection selection;
        int half = -1;
        AttitudeEngine::selectSensors(c.g, selection, half);
        EXPECT_EQ(selection, AttitudeEngine::Selection(c.sensors)) << c.g[0] << ", " << c.g[1];
        EXPECT_EQ(half, c.half) << c.g[0] << ", " << c.g[1];
    }
}

TEST(AttitudeEngine, EvaluatesTheIncidencePolynomial) {
    struct Case {
        double x;
        int order;
        std::vector<double> coefficients;
        double expected;
    } cases[] = {
        {3.0, 2, {2.0, -1.0, 0.5}, 15.5},  // 2x^2 - x + 0.5
        {3.0, 1, {2.0, -1.0}, 5.0},
        {3.0, 0, {4.0}, 4.0},
        {3.0, 0, {}, 0.0},
        {3.0, -1, {1.0}, 0.0},
        {3.0, 2, {2.0}, 18.0},  // missing lower coefficients count 0
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(AttitudeEngine::evaluatePolynomial(c.x, c.order, c.coefficients), c.expected)
            << "order " << c.order << ", " << c.coefficients.size() << " coefficients";
}

TEST(AttitudeEngine, PublishesThePoseOfAProbeHeldStill) {
    struct Case {
        double pitch, roll, yaw, pitch2D, yaw2D;
    } cases[] = {
        {0, 0, 90, 0, 0}, {12, -20, 75, 4, -6}, {-15, 30, 110, -3, 8}, {170, 10, 85, 2, 3}, {175, -20, 92, -2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pose " << c.pitch << ", " << c.roll << ", " << c.yaw);
        Feed feed(5);
        feed.parameters = nominalParameters(std::fabs(c.pitch) > 90);
        Pose pose = poseFacing(c.pitch, c.roll, c.yaw, c.pitch2D, c.yaw2D);
        pose.target = Vector3d(-420.0, 2950.0, 310.0);
        for (int i = 0; i < 120; ++i) feed.step(pose);
        EXPECT_LT((fromRowMajor(feed.in.f1) - pose.rotation).norm(), 5e-5);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(feed.in.o1[i], pose.target[i], 1e-3);
        double truth[9], angles[3];
        toRowMajor(pose.rotation, truth);
        TVNSVII::RotationMatrixToAngles(truth, angles);
        EXPECT_LT((feed.fusedAngles() - Vector3d(angles[0], angles[1], angles[2]) / kDeg).norm(), 3e-3);
        EXPECT_EQ(feed.in.filteredAzimuth, pose.azimuth);
        EXPECT_EQ(feed.in.filteredPitch2d, feed.in.pitch2d);
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(feed.in.filteredLevel[k], feed.in.level[k], 1e-4);
    }
}

TEST(AttitudeEngine, DelaysInputsAndAveragesThePositionWindow) {
    // The target moves 1 mm per update along x, the head, 2D and level readings ramp too.
    // Before the window (w = 4) position m is 0 for m < 9, then the raw x of update m - 9 up to
    // m = 21, then the centred x of update m - 16.
    Feed feed(4);
    const Pose still = poseFacing(0, 10, 90);
    struct Check {
        int update;
        double x;  // o1 x
    } checks[] = {{0, 0.0}, {3, 0.0}, {4, 0.0}, {12, 75.75}, {24, 109.0}, {30, 111.5}, {40, 121.5}};
    const Check* next = checks;
    for (int n = 0; n <= 40; ++n) {
        Pose pose = still;
        pose.target.x() = 100.0 + n;
        synthesise(pose, feed.parameters, feed.rt, feed.in);
        feed.rt.trackerAz = 0.5f * float(n);
        feed.in.yaw2d = 0.25f * float(n);
        for (float& l : feed.in.level) l = 10.0f + 0.1f * float(n);
        feed.engine.update(feed.rt, feed.in, feed.parameters, false, n);
        if (next != std::end(checks) && next->update == n) {
            EXPECT_NEAR(feed.in.o1[0], next->x, 1e-3) << "update " << n;
            ++next;
        }
    }
    // Update 40: levels lag 15 updates, the other channels 16.
    for (float l : feed.in.filteredLevel) EXPECT_NEAR(l, 12.5, 1e-4);
    EXPECT_FLOAT_EQ(feed.in.filteredAzimuth, 12.0f);
    EXPECT_FLOAT_EQ(feed.in.filteredYaw2d, 6.0f);
}

TEST(AttitudeEngine, CorrectsLevelsForTheProbesAcceleration) {
    // A probe held at one attitude while its reflector accelerates along the tracker's y axis,
    // or while its gyro reports a steady turn (less its bias): each level moves by the
    // acceleration along its axis.
    struct Case {
        double acceleration;  // mm/s^2 along y
        Vector3d rate;        // degrees per second, gyro axes
    } cases[] = {{2000.0, Vector3d::Zero()}, {0.0, Vector3d(30, -20, 45)}, {-1500.0, Vector3d(-40, 10, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "acceleration " << c.acceleration << ", rate " << c.rate.transpose());
        Feed feed(1);
        feed.parameters.gyroBias[0] = 20.0;
        feed.parameters.gyroBias[2] = -15.0;
        Pose pose = poseFacing(4, 12, 88);
        for (int n = 0; n < 80; ++n) {
            const double t = n * AttitudeEngine::kUpdateInterval;
            pose.target = Vector3d(0.0, 0.5 * c.acceleration * t * t, 0.0);
            synthesise(pose, feed.parameters, feed.rt, feed.in);
            for (int i = 0; i < 3; ++i) feed.in.gyro[0].speed[i] = float(c.rate[i] + feed.parameters.gyroBias[i]);
            feed.engine.update(feed.rt, feed.in, feed.parameters, false, n);
        }
        const Vector3d omega = c.rate * kDeg;
        const Vector3d w(-omega.z(), -omega.x(), omega.y());  // probe axes
        for (int k = 0; k < 6; ++k) {
            const TVNSVII::LevelSensorParameters& sensor = feed.parameters.levelSensor[k];
            const Vector3d axis = sensorAxis(sensor);
            const Vector3d lever(sensor.leverArm[0], sensor.leverArm[1], sensor.leverArm[2]);
            const double along = c.acceleration * (pose.rotation * axis).y() + w.cross(w.cross(lever)).dot(axis);
            const double sine = std::sin(feed.in.level[k] * 3.1415926 / 180.0) + along / 9980.32;
            EXPECT_NEAR(feed.in.filteredLevel[k], std::asin(sine) / kDeg, 0.02) << "sensor " << k + 1;
        }
    }
}

TEST(AttitudeEngine, OrientationWindowFollowsItsLength) {
    // A probe rolling steadily: every update fuses a new orientation.
    Feed feed(5);
    int n = 0;
    const auto step = [&] { feed.step(poseFacing(3, 5 + 0.2 * n++, 90)); };
    for (int i = 0; i < 60; ++i) step();

    // Shrunk to 1: each update publishes the previous update's fused orientation at once.
    feed.engine.reset(1);
    for (int i = 0; i < 5; ++i) {
        const Vector3d fused = feed.fusedAngles();
        step();
        EXPECT_LT((feed.publishedAngles() - fused).norm(), 1e-4) << "after shrinking, update " << i;
    }
    // Grown to 3: two updates fill the window (their own orientation), then the mean of three.
    feed.engine.reset(3);
    Vector3d fused[3];
    for (int i = 0; i < 2; ++i) {
        step();
        fused[i] = feed.fusedAngles();
        EXPECT_LT((feed.publishedAngles() - fused[i]).norm(), 1e-4) << "filling, update " << i;
    }
    step();
    EXPECT_LT(feed.publishedAngles().y(), fused[1].y());
    EXPECT_GT(feed.publishedAngles().y(), fused[0].y() - 0.3);

    // A window below 1 counts as 1.
    feed.engine.reset(0);
    EXPECT_EQ(feed.engine.windowLength(), 1);
    const Vector3d before = feed.fusedAngles();
    step();
    EXPECT_TRUE(std::isfinite(feed.in.o1[0]));
    EXPECT_GT(feed.publishedAngles().y(), before.y() - 0.3);
}

TEST(AttitudeEngine, WritesPoseCountersModulo65536) {
    struct Case {
        uint16_t trigger;
        bool scanner;
        int window;
        uint32_t expected;
    } cases[] = {{1000, false, 25, 984},
                 {1000, true, 25, 961},
                 {1000, true, 4, 971},
                 {10, false, 1, 65530},
                 {5, true, 4, 65512}};
    for (const Case& c : cases) {
        Feed feed(c.window);
        synthesise(poseFacing(0, 0, 90), feed.parameters, feed.rt, feed.in);
        feed.rt.triggerKV = c.trigger;
        feed.engine.update(feed.rt, feed.in, feed.parameters, c.scanner, 0);
        EXPECT_EQ(feed.in.scannerPoseIndex, c.expected) << c.trigger << (c.scanner ? " scanner" : "");
    }
}

TEST(AttitudeEngine, ScannerFrameOnlyInScannerMode) {
    const Pose pose = poseFacing(8, -12, 85);
    Feed plain(3), scanner(3);
    scanner.parameters.scannerYawZero = 10.0;
    scanner.parameters.scannerOffset[0] = 5.0;
    scanner.parameters.scannerOffset[1] = -3.0;
    scanner.parameters.scannerOffset[2] = 40.0;
    for (int i = 0; i < 60; ++i) {
        plain.step(pose);
        scanner.rt.encoderYaw = 30.0f;
        scanner.step(pose, true);
    }
    for (double v : plain.in.f3Rotation) EXPECT_EQ(v, 0.0);
    // Axis z: the mount is the identity, turned by -(30 - 10) degrees about z.
    const Matrix3d f1 = fromRowMajor(scanner.in.f1);
    EXPECT_LT((fromRowMajor(scanner.in.f3Rotation) - f1 * rotationAbout(2, -20)).norm(), 1e-9);
    const Vector3d origin =
        f1 * Vector3d(5.0, -3.0, 40.0) + Vector3d(scanner.in.o1[0], scanner.in.o1[1], scanner.in.o1[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(scanner.in.f3Translation[i], origin[i], 1e-9);
}

TEST(AttitudeEngine, IncidenceOffsetAlongTheBeam) {
    // Offsets of 0 sideways and 1 back along the beam: the position moves 1 mm towards the head,
    // also when the beam meets the probe head-on (no sideways direction exists).
    struct Case {
        double pitch2D, yaw2D;
        std::vector<double> sideways, back;
    } cases[] = {{0, 0, {1.0}, {1.0}}, {4, -7, {0.0}, {1.0}}};
    for (const Case& c : cases) {
        Feed feed(2);
        feed.parameters.incidenceCoefficients[0] = c.sideways;
        feed.parameters.incidenceCoefficients[1] = c.back;
        feed.parameters.incidenceOrder = 0;
        const Pose pose = poseFacing(5, 10, 88, c.pitch2D, c.yaw2D);
        for (int i = 0; i < 60; ++i) {
            synthesise(pose, feed.parameters, feed.rt, feed.in);
            if (c.pitch2D == 0 && c.yaw2D == 0) feed.in.pitch2d = feed.in.yaw2d = 0.0f;  // exactly head-on
            feed.engine.update(feed.rt, feed.in, feed.parameters, false, i);
        }
        const Vector3d v = Vector3d(1.0, std::tan(c.yaw2D * kDeg), std::tan(c.pitch2D * kDeg)).normalized();
        const Vector3d expected = pose.target - pose.rotation * v;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(feed.in.o1[i], expected[i], 1e-3) << "2D " << c.pitch2D;
    }
}

}  // namespace
