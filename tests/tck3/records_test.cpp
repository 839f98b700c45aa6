/*
 * Checks the small record classes of the kernel and its sample queue as plain values, with no link
 * or thread involved. Most record tests set a raw reading and a factor and compare the converted
 * result. The queue test follows the frame numbers, which go on counting across dropped and
 * cleared frames.
 */
#include <gtest/gtest.h>

#include "tck3/KernelRecords.h"

TEST(KernelRecords, EncoderScaleFromLinesAndSubdivision) {
    // 4096 lines times 4 subdivisions give 16384 counts per turn, about 0.022 degrees each, so a
    // raw reading of 16384 is a full 360.
    ENCODER e(4096, 4);
    float scale = 0.0f, value = 0.0f;
    e.EngScale(&scale);
    EXPECT_FLOAT_EQ(scale, 360.0f / 16384.0f);
    e.SetRawReading(16384);
    e.Reading(&value);
    EXPECT_FLOAT_EQ(value, 360.0f);
    e.Clear();
    e.Reading(&value);
    EXPECT_EQ(value, 0.0f);
}

TEST(KernelRecords, EncoderWithZeroLinesKeepsUnitScale) {
    // With no lines there are 0 counts per turn to divide 360 by, so the scale stays at 1.
    ENCODER e(0, 4);
    float scale = 0.0f;
    e.EngScale(&scale);
    EXPECT_EQ(scale, 1.0f);
}

TEST(KernelRecords, DefaultPhotosensorReadsRawValues) {
    S_PHOTOSENSOR p;
    const TVNSVII::LVECTOR4 raw{{1, -2, 3, 40000}};
    p.SetPhotoreading(&raw);
    float v[4];
    p.Photoreading(v);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], -2.0f);
    EXPECT_EQ(v[3], 40000.0f);
}

TEST(KernelRecords, SensorReadingsApplyTheirFactors) {
    S_ABSLASER laser;
    laser.SetReading(200);
    laser.SetFactor(0.5f);
    float d = 0.0f;
    // 200 * 0.5 = 100; the three further arguments do not change the result here.
    laser.Reading(&d, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(d, 100.0f);

    S_TILTSENSOR tilt;
    const TVNSVII::LVECTOR2 raw{{10, -20}};
    tilt.SetReading(&raw);
    // Each axis has its own factor: 10 * 0.1 = 1 and -20 * 2 = -40.
    tilt.SetFactor(0.1f, 2.0f);
    float x = 0.0f, y = 0.0f;
    tilt.Reading(&x, &y);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, -40.0f);

    S_ROLLDETECTOR roll;
    roll.SetReading(7, 9);
    float angle = 0.0f;
    int32_t intensity = 0;
    roll.Reading(&angle);
    roll.Intensity(&intensity);
    EXPECT_EQ(angle, 7.0f);
    EXPECT_EQ(intensity, 9);
}

TEST(KernelRecords, IdentificationTimerAndManagersStartDefined) {
    S_SENSORID id;
    uint32_t tg = 99;
    id.GetTgSerialNumber(&tg);
    EXPECT_EQ(tg, 0u);
    id.SetTgSerialNumber(77);
    id.GetTgSerialNumber(&tg);
    EXPECT_EQ(tg, 77u);

    S_TIMER t;
    t.IncrementTime();
    int32_t now = 0;
    t.GetTime(&now);
    EXPECT_EQ(now, 1);

    SIMTASK task;
    EXPECT_EQ(task.state, 0u);
}

TEST(KernelRecords, HardwareSetupReplacesTheBuffer) {
    ADCHW hw(0x100, TVNSVII::BUSTYPE{}, TVNSVII::MAPTYPE{}, 4);
    EXPECT_EQ(hw.buffer().size(), 4u);
    hw.Setup(0x200, TVNSVII::BUSTYPE{}, TVNSVII::MAPTYPE{}, 9);
    EXPECT_EQ(hw.baseAddress(), 0x200u);
    EXPECT_EQ(hw.buffer().size(), 9u);
    ADCHW copy = hw;  // deep copy: no shared buffer
    EXPECT_EQ(copy.buffer().size(), 9u);
}

TEST(KernelRecords, LimitPidKeepsItsLimitGain) {
    // The first four floats are the gains, the fifth is the limit gain and the sixth the limit
    // range.
    S_LIMPID pid(1, 2, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f);
    EXPECT_EQ(pid.GetlimitKp(), 5.0f);
    pid.SetlimitKp(7.5f);
    EXPECT_EQ(pid.GetlimitKp(), 7.5f);
    EXPECT_EQ(pid.limitRange(), 6.0f);
    EXPECT_EQ(pid.gains()[3], 4.0f);
}

#include "tck3/SampleQueue.h"

TEST(SampleQueue, OverflowDropsTheOldestFrames) {
    tck3::SampleQueue q(3);
    uint8_t frame[tck3::kRtFrameSize] = {};
    for (uint8_t i = 1; i <= 5; ++i) {
        frame[0] = i;
        // The queue holds three frames. Pushes 4 and 5 return false but are stored all the same,
        // at the cost of frames 1 and 2, so 3, 4 and 5 remain.
        EXPECT_EQ(q.push(frame), i <= 3);
    }
    EXPECT_EQ(q.dropped(), 2u);
    EXPECT_EQ(q.lastPopped(), 0u);
    for (uint8_t want = 3; want <= 5; ++want) {
        ASSERT_TRUE(q.pop(frame));
        EXPECT_EQ(frame[0], want);
        EXPECT_EQ(q.lastPopped(), want);  // the dropped frames keep their numbers
    }
    EXPECT_FALSE(q.pop(frame));
    EXPECT_EQ(q.lastPushed(), 5u);

    // Cleared frames keep theirs too: the next one popped is the one pushed after them.
    q.push(frame);
    q.push(frame);
    // The two pushes above took numbers 6 and 7. Clearing does not turn the numbering back, so the
    // next push is number 8.
    q.clear();
    frame[0] = 8;
    q.push(frame);
    ASSERT_TRUE(q.pop(frame));
    EXPECT_EQ(frame[0], 8);
    EXPECT_EQ(q.lastPopped(), 8u);
    EXPECT_EQ(q.lastPushed(), 8u);
}
