/*
 * Checks CMeasurementQueues, which holds plain points and PNT points in separate lists but reports
 * one count for both. Records enter through the push calls and leave through the pop calls, whose
 * boolean result tells whether there was room or a record to take.
 */
#include "sampling/MeasurementQueues.h"

#include <gtest/gtest.h>

namespace {

using TVNSVII::D_VECTOR4;
using TVNSVII::D_VECTOR8;

TEST(MeasurementQueues, PointsLeaveInTheOrderPushed) {
    CMeasurementQueues queues;
    for (int i = 0; i < 3; ++i) queues.pushPoint(i, 10.0 * i, 100.0 * i, 1000 + i);
    for (int i = 0; i < 3; ++i) {
        D_VECTOR4 p;
        ASSERT_TRUE(queues.popPoint(p));
        EXPECT_EQ(p.v[0], i);
        EXPECT_EQ(p.v[1], 10.0 * i);
        EXPECT_EQ(p.v[2], 100.0 * i);
        EXPECT_EQ(p.v[3], 1000 + i);
    }
    // The sevens are markers: they would reveal a failed pop that still wrote to its output.
    D_VECTOR4 untouched{{7, 7, 7, 7}};
    EXPECT_FALSE(queues.popPoint(untouched));
    EXPECT_EQ(untouched.v[0], 7);
}

// The count is what the application can still take, whichever list the mode fills.
TEST(MeasurementQueues, CountReportsTheRecordsWaiting) {
    CMeasurementQueues queues;
    EXPECT_EQ(queues.getCount(), 0);
    queues.clear();
    queues.pushPoint(1, 2, 3, 4);
    queues.pushPoint(1, 2, 3, 5);
    D_VECTOR8 pnt;
    pnt.v[5] = 6.5;
    pnt.word[0] = 42;
    queues.pushPntPoint(pnt);
    // Two points and one PNT point add up to 3; taking the PNT point below leaves 2.
    EXPECT_EQ(queues.getCount(), 3);

    D_VECTOR8 out;
    ASSERT_TRUE(queues.popPntPoint(out));
    EXPECT_EQ(out.v[5], 6.5);
    EXPECT_EQ(out.word[0], 42u);
    EXPECT_FALSE(queues.popPntPoint(out));
    EXPECT_EQ(queues.getCount(), 2);
    queues.clear();
    EXPECT_EQ(queues.getCount(), 0);
    D_VECTOR4 p;
    EXPECT_FALSE(queues.popPoint(p));
}

TEST(MeasurementQueues, AFullListRefusesTheNewRecordAndKeepsTheOldOnes) {
    CMeasurementQueues queues;
    for (int32_t i = 0; i < CMeasurementQueues::kMaxRecords; ++i)
        ASSERT_TRUE(queues.pushPoint(i, 0, 0, 0));
    EXPECT_FALSE(queues.pushPoint(-1, 0, 0, 0));
    EXPECT_EQ(queues.getCount(), CMeasurementQueues::kMaxRecords);
    D_VECTOR4 p;
    ASSERT_TRUE(queues.popPoint(p));
    EXPECT_EQ(p.v[0], 0);
    // The single pop freed one slot, so this push is accepted where -1 was refused.
    EXPECT_TRUE(queues.pushPoint(-2, 0, 0, 0));
}

}  // namespace
