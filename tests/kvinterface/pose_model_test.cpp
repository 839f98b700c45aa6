// The probe's pose models against their inverses, the pivot fit and the compensation tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "KVInterface/ProbeCompensation.h"
#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"

namespace {

using TVNSVII::D_VECTOR3;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One pose with the readings that go with it: the attitude is pitch, yaw, roll in degrees, the
// encoder angles are degrees too.
struct PoseCase {
    kvpose::Attitude attitude;
    double encYaw, encRoll, acceleration;
};

// The last two cases put yaw and roll close to half a turn, where a result may come back as the
// same angle with a full turn added or removed.
const PoseCase kPoseCases[] = {
    {{0, 0, 0}, 0, 0, 0},
    {{12.5, -30, 8}, -20, 5, 0},
    {{-25, 170, -33}, 150, -30, 2500},
    {{35, -179.5, 179}, 179, 170, -8000},
};

TEST(ProbePoseModel, RawReadingsOfAPoseGiveThePoseBack) {
    for (const PoseCase& c : kPoseCases) {
        const kvpose::RawProbeReading raw = kvpose::RawFromAttitude(c.attitude, c.encYaw, c.encRoll, c.acceleration);
        // The acceleration that went into the raw reading has to be given again here, because the
        // level reading alone cannot tell it from a roll.
        const kvpose::Attitude back = kvpose::AttitudeFromRaw(raw, c.acceleration);
        EXPECT_NEAR(back.pitch, c.attitude.pitch, 1e-9);
        // The difference is wrapped, not the angles: -179.5 and 180.5 are the same direction, and
        // their difference of 360 wraps to 0. Pitch stays far from half a turn and is compared
        // directly.
        EXPECT_NEAR(kvpose::WrapDegrees(back.yaw - c.attitude.yaw), 0.0, 1e-9);
        EXPECT_NEAR(kvpose::WrapDegrees(back.roll - c.attitude.roll), 0.0, 1e-9);

        double R[9];
        kvpose::RotationFromAttitude(c.attitude, R);
        // The second way back, through the matrix: it holds only while both conversions use the
        // same axes in the same order.
        const kvpose::Attitude fromR = kvpose::AttitudeFromRotation(R);
        EXPECT_NEAR(fromR.pitch, c.attitude.pitch, 1e-9);
        EXPECT_NEAR(kvpose::WrapDegrees(fromR.yaw - c.attitude.yaw), 0.0, 1e-9);
        EXPECT_NEAR(kvpose::WrapDegrees(fromR.roll - c.attitude.roll), 0.0, 1e-9);
    }
}

TEST(ProbePoseModel, NonFiniteReadingsGiveFiniteDeterministicResults) {
    const kvpose::RawProbeReading raw{kNaN, kInf, -kInf, kNaN, 1e300};
    const kvpose::Attitude a = kvpose::AttitudeFromRaw(raw, kNaN);
    const kvpose::Attitude b = kvpose::AttitudeFromRaw(raw, kNaN);
    EXPECT_TRUE(std::isfinite(a.pitch) && std::isfinite(a.yaw) && std::isfinite(a.roll));
    // Equality also rules out NaN, which is not equal to itself.
    EXPECT_EQ(a.yaw, b.yaw);
    EXPECT_EQ(kvpose::WrapDegrees(kNaN), 0.0);
    // 540 less one turn is 180, and -180 also becomes 180: the upper end belongs to the range and
    // the lower end does not.
    EXPECT_EQ(kvpose::WrapDegrees(540.0), 180.0);
    EXPECT_EQ(kvpose::WrapDegrees(-180.0), 180.0);
}

TEST(TvnKV, KV3PassesRecoverThePoseAndCompensateTheAcceleration) {
    CTvnKV kv;
    const double sys[CTvnKV::kSystemParameterCount] = {3.0, -2.0, 40.0, 0.5, -1.5};
    kv.setSysParam(sys);
    kv.SetProbeTipOffset(D_VECTOR3{0.0, -100.0, -20.0});
    const kvpose::Attitude truth{10.0, 25.0, -12.0};
    const double t[3] = {1000.0, 2000.0, -300.0};
    double R[9];
    kvpose::RotationFromAttitude(truth, R);
    // The acceleration along the probe's x axis of this pose.
    const double acc[3] = {400.0, -250.0, 900.0};
    // The matrices are stored row by row, so elements 0, 3 and 6 are the first column, the probe's
    // x axis in the outer frame. The dot product with the acceleration is the part the level
    // feels.
    const double along = R[0] * acc[0] + R[3] * acc[1] + R[6] * acc[2];

    double sample[11];
    kv.KV3SampleFromPose(truth, t, 20.0, -10.0, along, sample);
    double first[11];
    // CalculateKV3Pose writes pitch, yaw and roll over the first three values of its input, so
    // each call gets its own copy of the sample.
    std::copy(sample, sample + 11, first);
    double tOut[3], ROut[9], tip[3], latch[2], reference[3] = {84.58, 0.0, 0.0};
    // The sample was made with an acceleration, but this call is told there is none, so the roll
    // must come out wrong while pitch and yaw stay right.
    ASSERT_EQ(kv.CalculateKV3Pose(first, tOut, ROut, tip, latch, reference, 0, 0, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_NEAR(first[0], truth.pitch, 1e-9);
    EXPECT_NEAR(first[1], truth.yaw, 1e-9);
    // Uncompensated, the level reads the acceleration as a tilt.
    EXPECT_GT(std::fabs(first[2] - truth.roll), 0.5);
    EXPECT_NEAR(latch[0], truth.pitch, 1e-9);
    // The reference goes in as a point in probe coordinates and comes back placed by the pose.
    // With only x set, its new x is the first matrix element times 84.58 plus t[0].
    EXPECT_NEAR(reference[0], ROut[0] * 84.58 + t[0], 1e-9);

    double second[11];
    std::copy(sample, sample + 11, second);
    double rollComp[2], firstR[9], secondR[9];
    // The same sample with the acceleration given in the outer frame; the call has to project it
    // on the probe's x axis itself, and returns that part in rollComp[1].
    ASSERT_EQ(kv.CalculateKV3Pose(second, tOut, ROut, tip, latch, nullptr, acc[0], acc[1], acc[2], rollComp, firstR,
                                  secondR),
              0);
    EXPECT_NEAR(second[2], truth.roll, 1e-6);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(ROut[i], R[i], 1e-6);
    // The tip offset (0, -100, -20) turned by R and moved by t. Its x is zero, so the first column
    // of the matrix drops out.
    const double expectedTip[3] = {R[1] * -100.0 + R[2] * -20.0 + t[0], R[4] * -100.0 + R[5] * -20.0 + t[1],
                                   R[7] * -100.0 + R[8] * -20.0 + t[2]};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(tip[i], expectedTip[i], 1e-6);
    EXPECT_NEAR(rollComp[1], along, 1e-3);

    EXPECT_EQ(kv.CalculateKV3Pose(nullptr, tOut, ROut, tip, latch, nullptr, 0, 0, 0, nullptr, nullptr, nullptr),
              TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
}

TEST(TvnKV, OtherProbePoseInverts) {
    CTvnKV kv;
    const double sys[CTvnKV::kSystemParameterCount] = {1.0, 2.0, -30.0, 0.25, 0.75};
    kv.setSysParam(sys);
    const kvpose::Attitude truth{-8.0, 14.0, 6.0};
    const double t[3] = {-500.0, 3000.0, 100.0};
    double raw[6];
    // The parameters set above are worked into the raw values here and taken out again by
    // CalculateProbePose, so both calls must see the same set and the same 1200.
    kv.ProbeRawFromPose(truth, t, 1200.0, raw);
    double tOut[3], R[9], angles[3];
    ASSERT_EQ(kv.CalculateProbePose(raw, 1200.0, tOut, R, angles), 0);
    EXPECT_NEAR(angles[0], truth.pitch, 1e-9);
    EXPECT_NEAR(angles[1], truth.yaw, 1e-9);
    EXPECT_NEAR(angles[2], truth.roll, 1e-9);
    EXPECT_EQ(tOut[1], 3000.0);
}

// The global compensation starts from no compensation, with the camera, level and encoder
// zeros kept: the probe's attitude stays readable while it runs.
TEST(TvnKV, ResetCalibParamClearsOnlyTheGlobalCompensation) {
    CTvnKV kv;
    double sys[CTvnKV::kSystemParameterCount];
    // No value is zero and no two are equal, so both a wrongly cleared parameter and one moved to
    // another index would show.
    for (int i = 0; i < CTvnKV::kSystemParameterCount; ++i) sys[i] = 100.0 + i;
    kv.setSysParam(sys);
    kv.ResetCalibParam();
    double after[CTvnKV::kSystemParameterCount];
    kv.getSysParam(after);
    for (int i = 0; i < CTvnKV::kSystemParameterCount; ++i) {
        const bool compensation =
            i >= CTvnKV::kFirstGlobalCompParameter && i < CTvnKV::kFirstGlobalCompParameter + CTvnKV::kGlobalCompParameters;
        EXPECT_EQ(after[i], compensation ? 0.0 : sys[i]) << i;
    }
}

TEST(TvnKV, TipVectorAndTransform) {
    CTvnKV kv;
    double R[9];
    kvpose::RotationFromAttitude({0.0, 90.0, 0.0}, R);
    D_VECTOR3 v;
    ASSERT_EQ(kv.Cal_TipVector(v, R), 0);  // no offset: the -y axis, turned by the yaw
    // A yaw of 90 degrees turns (0, -1, 0) into (1, 0, 0).
    EXPECT_NEAR(v.x, 1.0, 1e-12);
    EXPECT_NEAR(v.y, 0.0, 1e-12);
    kv.SetProbeTipOffset(D_VECTOR3{0.0, 0.0, -50.0});
    ASSERT_EQ(kv.Cal_TipVector(v, R), 0);
    // The offset of 50 along -z comes back with length 1, so the result is a direction. The yaw
    // turns about z and leaves it alone.
    EXPECT_NEAR(v.z, -1.0, 1e-12);
    EXPECT_EQ(kv.Cal_TipVector(v, nullptr), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);

    const double t[3] = {1, 2, 3};
    double m[16];
    ASSERT_EQ(CTvnKV::GetTransformMatrix(R, t, m), 0);
    // The 4 by 4 matrix is stored row by row with the translation in its last column, hence
    // indexes 3 and 7; the rotation keeps its place in the first three columns.
    EXPECT_EQ(m[3], 1.0);
    EXPECT_EQ(m[7], 2.0);
    EXPECT_EQ(m[15], 1.0);
    EXPECT_EQ(m[1], R[1]);
}

TEST(TvnKV, AttitudeRangeIsInclusiveAndRejectsNaN) {
    CTvnKV kv;
    // These are the limits in force before setAngleRange is called, and a value exactly on a limit
    // is accepted.
    EXPECT_TRUE(kv.IsAttitudeInRange(D_VECTOR3{36.0, -36.0, 35.0}));
    EXPECT_FALSE(kv.IsAttitudeInRange(D_VECTOR3{36.01, 0.0, 0.0}));
    EXPECT_FALSE(kv.IsAttitudeInRange(D_VECTOR3{0.0, 0.0, -35.5}));
    EXPECT_FALSE(kv.IsAttitudeInRange(D_VECTOR3{kNaN, 0.0, 0.0}));
    // Each axis gives its upper limit and then its lower one, in the order pitch, yaw, roll. A
    // limit that is NaN is skipped on its own; the others still take effect.
    const double range[6] = {10, -10, 20, -20, 5, kNaN};
    kv.setAngleRange(range);
    EXPECT_FALSE(kv.IsAttitudeInRange(D_VECTOR3{11.0, 0.0, 0.0}));
    EXPECT_TRUE(kv.IsAttitudeInRange(D_VECTOR3{0.0, 0.0, -30.0}));  // the NaN bound kept -35
}

TEST(TvnKV, KindSwitchesAreExclusive) {
    CTvnKV kv;
    kv.SetNexil(true);
    EXPECT_TRUE(kv.IsNexil());
    // The file name follows the kind switch at once, so the probe and its calibration file object
    // cannot disagree about the kind.
    EXPECT_EQ(kv.getProbePRM()->fileName(7), "7-Nexil.prm");
    kv.SetNX2(true);
    EXPECT_TRUE(kv.IsNX2());
    EXPECT_FALSE(kv.IsNexil());
    EXPECT_EQ(kv.getProbePRM()->fileName(7), "7-Kelvane.prm");
    kv.SetKV3(false);  // not the kind in use: nothing changes
    EXPECT_TRUE(kv.IsNX2());
    // Switching off the kind in use selects no other: all four queries are false afterwards.
    kv.SetNX2(false);
    EXPECT_FALSE(kv.IsNX2() || kv.IsKV3() || kv.IsQL3() || kv.IsNexil());
}

// Poses of a probe turning about its tip held at a fixed point.
KVPoseSet PivotPoses(const D_VECTOR3& offset, const double* pivot, int count, double spreadDeg, double noise) {
    // A constant seed makes the poses the same in every run, so the tolerances of the callers do
    // not depend on chance.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> angle(-spreadDeg, spreadDeg);
    // The distribution needs a positive deviation, so 1 stands in when there is no noise; in that
    // case it is not drawn from.
    std::normal_distribution<double> jitter(0.0, noise > 0.0 ? noise : 1.0);
    KVPoseSet poses;
    for (int i = 0; i < count; ++i) {
        double R[9];
        kvpose::RotationFromAttitude({angle(random), angle(random), angle(random)}, R);
        const double zero[3] = {};
        const double p[3] = {offset.x, offset.y, offset.z};
        double turned[3];
        kvpose::Place(R, p, zero, turned);
        double t[3];
        // The tip must land on the pivot: R * offset + t = pivot, so t is the pivot less the
        // turned offset. Noise is added to each axis separately.
        for (int k = 0; k < 3; ++k) t[k] = pivot[k] - turned[k] + (noise > 0.0 ? jitter(random) : 0.0);
        poses.append(R, t);
    }
    return poses;
}

TEST(TvnKV, PivotFitRecoversAConfiguredStylusOffset) {
    CTvnKV kv;
    const D_VECTOR3 offset{12.0, -150.0, -35.0};
    const double pivot[3] = {2500.0, -400.0, 80.0};
    for (double noise : {0.0, 0.005}) {
        const KVPoseSet poses = PivotPoses(offset, pivot, 60, 30.0, noise);
        D_VECTOR3 tip, centre;
        // Starts at a value no fit can give, so an rms that was not written fails the check.
        double rms = -1.0;
        ASSERT_EQ(kv.Cal_TipOffset(poses, tip, centre, rms), 0);
        const double tolerance = noise > 0.0 ? 0.05 : 1e-7;
        EXPECT_NEAR(tip.x, offset.x, tolerance);
        EXPECT_NEAR(tip.y, offset.y, tolerance);
        EXPECT_NEAR(tip.z, offset.z, tolerance);
        EXPECT_NEAR(centre.x, pivot[0], tolerance);
        // The residual is a distance in space built from three independent axes, so it is the
        // noise of one axis times the root of 3: 0.005 gives about 0.0087.
        EXPECT_NEAR(rms, noise * std::sqrt(3.0), noise > 0.0 ? 0.01 : 1e-7);

        double eight[8];
        // Here the pivot is given and not fitted. Of the eight results, index 1 holds the y of the
        // offset and index 5 the number of poses.
        ASSERT_EQ(kv.RuledOptimization(pivot[0], pivot[1], pivot[2], poses, eight), 0);
        EXPECT_NEAR(eight[1], offset.y, tolerance);
        EXPECT_EQ(eight[5], 60.0);
    }
}

TEST(TvnKV, PivotFitRefusesPosesThatCannotFixAnOffset) {
    CTvnKV kv;
    const double pivot[3] = {1000.0, 0.0, 0.0};
    D_VECTOR3 tip, centre;
    double rms;
    // One orientation only.
    KVPoseSet same = PivotPoses(D_VECTOR3{0, -100, 0}, pivot, 10, 0.0, 0.0);
    EXPECT_EQ(kv.Cal_TipOffset(same, tip, centre, rms), TVNSVII::TVN_ERR_PROBE_UNSTABLE);
    KVPoseSet few = PivotPoses(D_VECTOR3{0, -100, 0}, pivot, 2, 30.0, 0.0);
    EXPECT_EQ(kv.Cal_TipOffset(few, tip, centre, rms), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    KVPoseSet bad = PivotPoses(D_VECTOR3{0, -100, 0}, pivot, 10, 30.0, 0.0);
    // One value that is not finite refuses the whole set, as a wrong argument and not as an
    // unstable probe.
    bad.row2[4].y = kNaN;
    EXPECT_EQ(kv.Cal_TipOffset(bad, tip, centre, rms), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    bad.row2.pop_back();
    EXPECT_EQ(kv.Cal_TipOffset(bad, tip, centre, rms), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
}

TEST(TvnKV, ReSampleSpreadAndAccuracy) {
    // Two records of eight doubles resampled to three: the middle one halfway.
    const double in[16] = {0, 10, 20, 30, 40, 50, 60, 70, 2, 12, 22, 32, 42, 52, 62, 72};
    double out[24];
    // Each value is interpolated between the same places of the two records: index 8 is halfway
    // from 0 to 2, index 15 halfway from 70 to 72. The first and last records are kept as they
    // are.
    ASSERT_TRUE(CTvnKV::ReSample(in, out, 2, 3));
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[8], 1.0);
    EXPECT_EQ(out[15], 71.0);
    EXPECT_EQ(out[23], 72.0);
    EXPECT_FALSE(CTvnKV::ReSample(in, out, 1, 3));
    EXPECT_FALSE(CTvnKV::ReSample(nullptr, out, 2, 3));

    const double values[] = {1.0, 2.0, 3.0};  // standard deviation 1
    // The squared differences add up to 2 and are divided by n - 1 = 2, giving 1, and a limit
    // equal to the result passes. Dividing by n would give about 0.82 and let the 0.99 below pass.
    EXPECT_TRUE(CTvnKV::CalStdDeviation(values, 3, 1.0));
    EXPECT_FALSE(CTvnKV::CalStdDeviation(values, 3, 0.99));
    const double bad[] = {1.0, kNaN};
    EXPECT_FALSE(CTvnKV::CalStdDeviation(bad, 2, 10.0));
    // One value has no spread to judge, so it is refused however wide the limit.
    EXPECT_FALSE(CTvnKV::CalStdDeviation(values, 1, 10.0));

    // Per list, the mean of its tips less the point; an empty list gives zeros.
    double residuals[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    const std::vector<std::vector<D_VECTOR3>> lists = {{{3, 0, 1}, {1, 4, 1}}, {}, {{0, 0, -2}}};
    // The first list has the mean (2, 2, 1), which less the point (0, 0, 1) gives (2, 2, 0); the
    // last gives -2 - 1 = -3 in z.
    ASSERT_EQ(CTvnKV::CheckAccuracy(0, 0, 1, lists, residuals), 0);
    const double expected[9] = {2, 2, 0, 0, 0, 0, 0, 0, -3};
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(residuals[i], expected[i]) << i;
    const std::vector<std::vector<D_VECTOR3>> none(3), notFinite = {{{kNaN, 0, 0}}};
    // An empty list among others is accepted, but when all three are empty nothing was measured
    // and the call is refused.
    EXPECT_EQ(CTvnKV::CheckAccuracy(0, 0, 0, none, residuals), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(CTvnKV::CheckAccuracy(kNaN, 0, 0, lists, residuals), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(CTvnKV::CheckAccuracy(0, 0, 0, notFinite, residuals), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
}

TEST(TvnKV, OlderProbeOffsetCalibrationFromTheSampledAttitudes) {
    CTvnKV kv;
    const double sys[CTvnKV::kSystemParameterCount] = {40.0, -30.0, 600.0};
    const D_VECTOR3 offset{5.0, -120.0, -10.0};
    const D_VECTOR3 pivot{1500.0, 2000.0, -100.0};
    // Eight doubles per pose: the position, the attitude in radians, and two counters. The
    // position is the pivot less the turned offset, as in PivotPoses.
    std::vector<double> records;
    for (const kvpose::Attitude a : {kvpose::Attitude{10, -20, 5}, kvpose::Attitude{-15, 10, -8},
                                     kvpose::Attitude{5, 25, 12}, kvpose::Attitude{-5, -5, -15}}) {
        double R[9];
        kvpose::RotationFromAttitude(a, R);
        const double p[3] = {offset.x, offset.y, offset.z}, zero[3] = {};
        double turned[3];
        kvpose::Place(R, p, zero, turned);
        records.insert(records.end(), {pivot.x - turned[0], pivot.y - turned[1], pivot.z - turned[2]});
        for (double degrees : {a.pitch, a.yaw, a.roll}) records.push_back(degrees / kvpose::kDegreesPerRadian);
        records.insert(records.end(), {7.0, 8.0});  // the two counters
    }
    D_VECTOR3 tip;
    ASSERT_EQ(kv.Cal_TipOffset(records.data(), pivot, 4, sys, false), 0);
    kv.GetProbeTipOffset(tip);
    EXPECT_NEAR(tip.x, offset.x, 1e-6);
    EXPECT_NEAR(tip.y, offset.y, 1e-6);
    EXPECT_NEAR(tip.z, offset.z, 1e-6);
    double inUse[CTvnKV::kSystemParameterCount];
    kv.getSysParam(inUse);
    // The parameters passed to Cal_TipOffset serve that call only; a zero here shows that the 40
    // did not replace the object's own value.
    EXPECT_EQ(inUse[0], 0.0);  // the parameters in use are kept
    EXPECT_EQ(kv.Cal_TipOffset(records.data(), pivot, 4, nullptr, true), 0);
    // A pose whose tip misses the reference: refused, the offset in use kept.
    records[8] += 5.0;
    EXPECT_EQ(kv.Cal_TipOffset(records.data(), pivot, 4, sys, false), TVNSVII::TVN_ERR_TIP_OFFSET_OUT_OF_RANGE);
    D_VECTOR3 kept;
    kv.GetProbeTipOffset(kept);
    EXPECT_EQ(kept.y, tip.y);
    EXPECT_EQ(kv.Cal_TipOffset(records.data(), pivot, 2, sys, false), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);

    int shift = 0;
    kv.setSysParam(sys);
    kv.getKVShift(shift);
    // The first two parameters share one word, 40 in the low half and -30 in the high half as
    // 0xFFE2, giving 0xFFE20028. Narrowing to 16 bits first keeps the sign of -30 from spreading,
    // and widening again keeps the shift unsigned.
    EXPECT_EQ(shift, int(40u | (uint32_t(uint16_t(-30)) << 16)));
}

TEST(TvnKV, UpdateKVDataInvertsForEveryKind) {
    for (bool kv3 : {false, true}) {
        CTvnKV kv;
        kv.SetKV3(kv3);
        const double sys[CTvnKV::kSystemParameterCount] = {1.0, 1.0, 10.0, 0.5, -0.5};
        kv.setSysParam(sys);
        kv.SetProbeTipOffset(D_VECTOR3{0, 0, -100});
        const kvpose::Attitude truth{12.0, -30.0, 4.0};
        const double t[3] = {100.0, 5000.0, 50.0};
        KELVANE_RAWINFO raw;
        // Only the KV3 run is given encoder angles; the other kind gets zeros.
        kv.KVRawFromPose(truth, t, kv3 ? -25.0 : 0.0, kv3 ? 3.0 : 0.0, raw);
        KELVANE_INFO result;
        ASSERT_EQ(kv.updateKVData(raw, result), 0);
        EXPECT_NEAR(result.pitch, truth.pitch, 1e-3) << kv3;
        EXPECT_NEAR(result.yaw, truth.yaw, 1e-3) << kv3;
        EXPECT_NEAR(result.roll, truth.roll, 1e-3) << kv3;
        double R[9];
        kvpose::RotationFromAttitude(truth, R);
        // The offset lies along z only, so the tip's y is -100 times the third element of the
        // second row, plus t[1].
        EXPECT_NEAR(result.tip[1], -100.0 * R[5] + t[1], 1e-2);
        // The axis is the unit vector towards the tip, (0, 0, -1) turned by R, so its z is minus
        // the last matrix element.
        EXPECT_NEAR(result.axis[2], -R[8], 1e-4);
        if (kv3) {
            EXPECT_NEAR(result.encoderYaw, -25.0 - 0.5, 1e-3);  // the reading, its zero included
        }
    }
}

TEST(TvnKV, DefaultTipOfASlotBecomesTheTipInUse) {
    CTvnKV kv;
    TVNSVII::CTipOffset tip;
    tip.x = 1.0f;
    tip.z = -50.0f;
    ASSERT_EQ(kv.getProbePRM()->setDefaultTipSelectionNum(tip, true, 2), 0);
    // Storing a tip in a slot does not yet use it; this call copies it into the offset that
    // GetProbeTipOffset returns.
    ASSERT_EQ(kv.useDefaultTip(2), 0);
    D_VECTOR3 inUse;
    kv.GetProbeTipOffset(inUse);
    EXPECT_EQ(inUse.z, -50.0);
    EXPECT_EQ(kv.useDefaultTip(4), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
}

TEST(ProbeCompensation, EachCorrectionHasItsInverse) {
    ProbeCompensationTables tables;
    tables.yawColumn1 = {0, 90, 180, 270, 360};
    tables.yawColumn2 = {0.0, 0.2, -0.1, 0.05, 0.0};
    tables.levels[0].rawBits = {-20000, 0, 20000};
    tables.levels[0].angles = {-2.0, 0.1, 2.2};
    tables.levels[1].conversionFactor = 0.0001;
    tables.levels[3].rawBits = {-100, 100};
    tables.levels[3].angles = {-1.0, 1.0};
    tables.correction2D = {{0.01, 1e-5, 0, 0, 0, 1e-9}, {-0.02, 0, 2e-5}};
    const ProbeCompensation comp(tables);

    float yaw = 0.0f;
    comp.EncoderCompensation(45.0f, yaw);
    // Halfway between the errors 0.0 at 0 and 0.2 at 90 the error is 0.1, which is added to the
    // reading.
    EXPECT_NEAR(yaw, 45.1f, 1e-5);
    comp.EncoderCompensation(400.0f, yaw);  // past the table: the last error
    EXPECT_NEAR(yaw, 400.0f, 1e-4);
    comp.EncoderCompensation(std::numeric_limits<float>::quiet_NaN(), yaw);
    EXPECT_EQ(yaw, 0.0f);
    // One angle from each segment of the table, so the inverse is tried on rising and falling
    // errors.
    for (float y : {10.0f, 100.0f, 200.0f, 300.0f}) {
        float back = 0.0f;
        comp.EncoderCompensation(comp.EncoderRawFromYaw(y), back);
        EXPECT_NEAR(back, y, 1e-4);
    }

    float angles[6];
    uint32_t mask = 0;
    uint16_t saturated = 0;
    // Table 0 puts 10000 halfway between 0.1 and 2.2, giving 1.15. Table 1 has no rows and uses
    // its factor: 500 * 0.0001 = 0.05. The third word is the largest signed 16-bit value and is
    // reported as saturated.
    comp.CalculateLevelAngles(10000, 500, 32767, angles, mask, saturated);
    EXPECT_NEAR(angles[0], 1.15f, 1e-6);
    EXPECT_NEAR(angles[1], 0.05f, 1e-6);
    EXPECT_NEAR(angles[3], 100.0f, 1e-3);  // table 3 reads word 0, extrapolated past its end
    EXPECT_EQ(mask, 1u);     // only table 0 holds its reading
    EXPECT_EQ(saturated, 1);
    // One count is worth 2.1 / 20000, about 0.0001, in this part of the table, so rounding to a
    // whole count costs about half of the tolerance below.
    comp.CalculateLevelAngles(comp.LevelRawFromAngle(0, -1.5), 0, 0, angles, mask, saturated);
    EXPECT_NEAR(angles[0], -1.5f, 1e-4);

    double camX = 0.0, camY = 0.0;
    // The correction runs from centroid to angles, so the test starts at the wanted angles, solves
    // for the centroid and sends it forward again.
    comp.CentroidFrom2DAngles(7.0, -4.0, camX, camY);
    float pitch = 0.0f, yaw2 = 0.0f;
    comp.Calculate2DAngles(camX, camY, pitch, yaw2);
    EXPECT_NEAR(pitch, 7.0f, 1e-4);
    EXPECT_NEAR(yaw2, -4.0f, 1e-4);
}

}  // namespace
