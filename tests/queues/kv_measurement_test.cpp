/*
 * Checks CKVMeasurement through its setters and getters, then as the element of a CircularQueue.
 * The poses with contents come from one helper that fixes the rotation and translation, so the
 * tests vary just the sample index and time stamp. The cases run from the default pose over point
 * transforms and assignment to the queue's order and its empty pop.
 */
#include "sampling/KVMeasurement.h"
#include "sampling/CircularQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// A proper rotation: 30 degrees about z.
const double kRot[9] = {std::cos(0.5235987755982988), -std::sin(0.5235987755982988), 0,
                        std::sin(0.5235987755982988), std::cos(0.5235987755982988), 0,
                        0, 0, 1};
const double kTrans[3] = {10.0, -20.0, 5.0};

CKVMeasurement makePose(int32_t index, int32_t stamp) {
    CKVMeasurement pose;
    pose.setRotation(kRot);
    pose.setTranslation(kTrans);
    pose.setSampleIndex(index);
    pose.setTimeStamp(stamp);
    return pose;
}

TEST(KVMeasurement, DefaultIsIdentityWithZeroStamps) {
    CKVMeasurement pose;
    double r[9], t[3];
    int32_t index = -1, stamp = -1;
    pose.getRotation(r);
    pose.getTranslation(t);
    pose.getSampleIndex(index);
    pose.getTimeStamp(stamp);
    // Indices 0, 4 and 8 are the diagonal of the 3x3 matrix, so the ones belong there and the
    // zeros elsewhere.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r[i], i % 4 == 0 ? 1.0 : 0.0);
    for (double v : t) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(stamp, 0);
}

TEST(KVMeasurement, TransformThenInverseGivesThePointBack) {
    CKVMeasurement pose = makePose(1, 2);
    double p[3] = {1.0, 2.0, 3.0};
    pose.transformPoint(p);
    EXPECT_NEAR(p[0], 10.0 + kRot[0] * 1 + kRot[1] * 2, 1e-12);
    // rotateInverse undoes just the rotation, so the translation has to come off first: p[0] is 10
    // + 0.866 - 1 = 9.866 before this step and -0.134 after it.
    for (int i = 0; i < 3; ++i) p[i] -= kTrans[i];
    pose.rotateInverse(p);
    EXPECT_NEAR(p[0], 1.0, 1e-12);
    EXPECT_NEAR(p[1], 2.0, 1e-12);
    EXPECT_NEAR(p[2], 3.0, 1e-12);
}

TEST(KVMeasurement, AssignmentCopiesPoseAndStampsAndKeepsTheTargetLockUsable) {
    CKVMeasurement target;
    target = makePose(5, 1234);
    target = target;  // self-assignment changes nothing
    float rf[9];
    target.getRotation(rf);
    // Element 1 is -0.5 while its mirror, element 3, is +0.5, so a transposed matrix would show
    // here.
    EXPECT_FLOAT_EQ(rf[1], static_cast<float>(kRot[1]));
    int32_t index = 0, stamp = 0;
    target.getSampleIndex(index);
    target.getTimeStamp(stamp);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(stamp, 1234);
    EXPECT_TRUE(target.setTimeStamp(99));
    target.getTimeStamp(stamp);
    EXPECT_EQ(stamp, 99);
}

// The pose queue hands poses out by assignment and reports an empty pop on the diagnostic
// stream.
TEST(KVMeasurement, PoseQueueRoundTripAndEmptyPopMessage) {
    CircularQueue<CKVMeasurement> queue;
    queue.setLocking(false);
    ASSERT_TRUE(queue.resize(1600));
    for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(queue.push(makePose(i, 100 + i)));
    for (int32_t i = 0; i < 3; ++i) {
        CKVMeasurement out;
        ASSERT_TRUE(queue.pop(out));
        int32_t index = -1, stamp = -1;
        out.getSampleIndex(index);
        out.getTimeStamp(stamp);
        EXPECT_EQ(index, i);
        EXPECT_EQ(stamp, 100 + i);
    }
    std::ostringstream captured;
    auto* saved = std::clog.rdbuf(captured.rdbuf());
    CKVMeasurement out;
    const bool popped = queue.pop(out);
    // The stream gets its own buffer back before the expectations run, because captured is a local
    // and std::clog must not point at it after the test returns.
    std::clog.rdbuf(saved);
    EXPECT_FALSE(popped);
    EXPECT_EQ(captured.str(), "queue is empty\n");
}

}  // namespace
