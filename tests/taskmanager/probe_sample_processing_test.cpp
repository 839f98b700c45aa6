// The probe sample processing of the task manager, on queued samples with a scripted probe
// maths object: the KV3 pass (rejections, the matching window, the fourth-sample dispatch),
// the triggered, static and dynamic publication, the other probes' tip, and the motion filters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KVInterface/TvnKV.h"
#include "TaskManagerHarness.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TvnUtility/statistics.h"
#include "tasks/MotionFilters.h"
#include "tasks/PointWindowSmoother.h"
#include "win32/ui.h"

namespace tvntest {
namespace {

constexpr double kTipDrop = 100.0;  // the scripted tip lies this far below the reflector

// Pose t = the reflector, R = identity, tip 100 mm below; the first pass places the reference
// point at t.
class ScriptedProbeMaths : public CTvnKV {
public:
    int CalculateKV3Pose(double* sample, double* t, double* R, double* tip, double* latch, double* reference,
                         double ax, double ay, double az, double*, double*, double*) override {
        for (int i = 0; i < 3; ++i) t[i] = sample[5 + i];
        for (int i = 0; i < 9; ++i) R[i] = (i % 4 == 0) ? 1.0 : 0.0;
        tip[0] = t[0], tip[1] = t[1], tip[2] = t[2] - kTipDrop;
        if (reference) {
            latch[0] = 0.1, latch[1] = 0.2;
            for (int i = 0; i < 3; ++i) reference[i] = t[i] + referenceShift;
        } else {
            lastAcceleration[0] = ax, lastAcceleration[1] = ay, lastAcceleration[2] = az;
        }
        return 0;
    }
    int CalculateProbePose(const double* raw, double correction, double* t, double* R, double*) override {
        for (int i = 0; i < 3; ++i) t[i] = raw[i];
        for (int i = 0; i < 9; ++i) R[i] = (i % 4 == 0) ? 1.0 : 0.0;
        corrections.push_back(correction);
        return 0;
    }
    double referenceShift = 0.0;
    double lastAcceleration[3] = {};
    std::vector<double> corrections;
};

struct SoundRecorder : win32::UiService {
    int messageBox(const std::wstring&, const std::wstring&, uint32_t) override { return 1; }
    bool playSound(const std::wstring& file) override {
        sounds.push_back(file);
        return true;
    }
    std::vector<std::wstring> sounds;
};

class ProbeSampleProcessingTest : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        collection.Initialize(&kernel, &led, &sampler);
        collection.startScanDataCollection(true);
        tm.setProbeMathObject(&maths);
        peer.setAccessory(TVN_PROBE_KV3, 2);
        tm.setAccessoryMode(2);
        registerCallback();
        tm.sample.status = 0x01;  // the button byte: released
    }

    // Queues the sample of sequence number `seq` with the reflector at x(seq).
    void queue(uint32_t seq, double x) {
        D_VECTOR16 r;
        r.x = x, r.y = 2.0, r.z = 3.0;
        r.kvTs = seq;
        r.match = 1;
        ASSERT_TRUE(collection.scanQueues[1].push(r));
    }
    // Queues the next sample (one more stays waiting) and processes one.
    int32_t next(double x) {
        ++seq_;
        queue(seq_, x);
        if (seq_ == 1) {
            ++seq_;
            queue(seq_, x);
        }
        return tm.processKV3Samples();
    }
    D_VECTOR3 tip(bool* fresh = nullptr, bool averaged = false) {
        D_VECTOR3 pos, vector;
        double frame[16];
        bool f = false;
        EXPECT_EQ(averaged ? tm.getAveragedTipPos(pos, vector, frame, f) : tm.getTipPos(pos, vector, frame, f),
                  TVN_OK);
        if (fresh) *fresh = f;
        return pos;
    }

    ScriptedProbeMaths maths;
    uint32_t seq_ = 0;
};

TEST_F(ProbeSampleProcessingTest, RejectsMissingRepeatedAndNonPositiveSequenceNumbers) {
    EXPECT_EQ(tm.processKV3Samples(), -1);  // nothing waits
    queue(5, 0.0);
    EXPECT_EQ(tm.processKV3Samples(), -1);  // one waits
    queue(0, 0.0);
    queue(5, 0.0);
    queue(5, 0.0);
    queue(6, 0.0);
    EXPECT_EQ(tm.processKV3Samples(), -5);  // 5 taken
    EXPECT_EQ(tm.processKV3Samples(), -3);  // 0
    EXPECT_EQ(tm.processKV3Samples(), -2);  // 5 again
}

TEST_F(ProbeSampleProcessingTest, FillsTheWindowThenDispatchesEveryFourthCentre) {
    for (int i = 0; i < 102; ++i) ASSERT_EQ(next(1000.0), -5) << i;
    std::vector<int32_t> results;
    for (int i = 0; i < 60; ++i) results.push_back(next(1000.0));
    int published = 0;
    for (int32_t r : results) {
        if (r >= 0) {
            EXPECT_EQ(r % 4, 1) << r;
            ++published;
        } else {
            EXPECT_TRUE(r == -6 || r == -4) << r;
        }
    }
    EXPECT_GE(published, 13);
    // The centre of the first full window lags the newest sample by about half the window.
    const int32_t last = results.back() >= 0 ? results.back() : results[results.size() - 2];
    EXPECT_NEAR(static_cast<double>(seq_ - static_cast<uint32_t>(last)), 52.0, 4.0);
}

TEST_F(ProbeSampleProcessingTest, ACentreWithAnExcessiveOrNonFiniteAccelerationIsRejected) {
    // The window filters the accelerations too: a sustained 20000 mm/s^2 passes it, and one
    // value that is not a number spoils every window that holds it.
    struct Case {
        bool notANumber;
        uint32_t start;
    };
    for (const Case c : {Case{false, 1000}, Case{true, 2000}}) {
        seq_ = c.start;
        const uint32_t first = c.start + 100, last = c.start + 250;  // the accelerating samples
        bool rejected = false;
        std::vector<int32_t> published;
        for (int i = 0; i < 300; ++i) {
            const uint32_t processed = seq_;  // the call below takes this sample
            const double t = (static_cast<double>(processed) - first) * 0.01;
            maths.referenceShift = 0.0;
            if (c.notANumber && processed == c.start + 170) maths.referenceShift = std::nan("");
            if (!c.notANumber && processed >= first && processed < last) maths.referenceShift = 0.5 * 20000.0 * t * t;
            const int32_t r = next(1000.0);
            rejected = rejected || r == -3;
            if (r >= 0) published.push_back(r);
        }
        EXPECT_TRUE(rejected) << c.notANumber;
        for (int32_t r : published)
            EXPECT_FALSE(r >= static_cast<int32_t>(c.start + 155) && r <= static_cast<int32_t>(c.start + 185))
                << r << " " << c.notANumber;
        EXPECT_FALSE(published.empty());
    }
}

TEST_F(ProbeSampleProcessingTest, TriggeredMeasureSoundsAtTheCountAndAveragesNineLater) {
    SoundRecorder ui;
    win32::SetUiService(&ui);
    tm.enableButtonTrigger();
    tm.setButtonTriggerSubMode(1);
    peer.setCode(TASK_ACC_MEASURE);
    std::vector<double> tips;  // of the processed samples, in order
    auto process = [&](double x) {
        const int32_t r = next(x);
        if (r >= 0) tips.push_back(static_cast<double>(r) * 0.001 + 500.0);
        return r;
    };
    auto xOf = [](uint32_t seq) { return static_cast<double>(seq) * 0.001 + 500.0; };
    // Pressed until 12 entries are held, then released: the measurement starts.
    tm.sample.status = 0x00;
    while (tips.size() < 12) process(xOf(seq_ + 1));
    tm.sample.status = 0x01;
    while (tips.size() < 13) process(xOf(seq_ + 1));
    const size_t start = tips.size();
    while (tips.size() < start + 37) process(xOf(seq_ + 1));
    EXPECT_TRUE(ui.sounds.empty());
    while (tips.size() < start + 38) process(xOf(seq_ + 1));
    EXPECT_EQ(ui.sounds.size(), 1u);
    const size_t before = received.records.size();
    while (tips.size() < start + 46) process(xOf(seq_ + 1));
    EXPECT_EQ(received.records.size(), before);
    while (tips.size() < start + 47) process(xOf(seq_ + 1));
    win32::SetUiService(nullptr);

    ASSERT_EQ(received.records.size(), before + 1);
    expectRecord(received.records.back(), TASK_ACC_MEASURE_ALT, 1, 0);
    // The tips are the centres' positions: their mean over the last 38, all kept (a ramp).
    double sum = 0.0;
    for (size_t i = tips.size() - 38; i < tips.size(); ++i) sum += tips[i];
    bool fresh = false;
    const D_VECTOR3 averaged = tip(&fresh, true);
    EXPECT_TRUE(fresh);
    EXPECT_NEAR(averaged.x, sum / 38.0, 1e-9);
    EXPECT_NEAR(averaged.z, 3.0 - kTipDrop, 1e-9);
    tip(&fresh, true);
    EXPECT_FALSE(fresh);  // read once
}

TEST_F(ProbeSampleProcessingTest, StaticAveragePublishesFilteredTipsThenFiftySampleMeans) {
    tm.enableButtonTrigger();
    tm.setButtonTriggerSubMode(0);
    peer.setCode(TASK_ACC_SCAN);
    MyKalman1D filter;
    filter.Q = 0.01, filter.R = 0.04;
    std::vector<double> filtered;
    auto process = [&](double x) {
        const int32_t r = next(x);
        if (r < 0) return false;
        filtered.push_back(filter.update(static_cast<double>(r) * 0.001));
        return true;
    };
    // The first sample lies outside the box about the zero reference; from the second on the
    // probe stays inside, so the 51st holds 50 values and the 52nd is the first mean.
    while (filtered.size() < 51) process(static_cast<double>(seq_ + 1) * 0.001);
    bool fresh = false;
    EXPECT_NEAR(tip(&fresh).x, filtered.back(), 1e-12);
    EXPECT_TRUE(fresh);
    while (filtered.size() < 52) process(static_cast<double>(seq_ + 1) * 0.001);
    const double mean = avg(50, filtered.data() + 2);
    EXPECT_NEAR(tip().x, mean, 1e-12);
    EXPECT_GT(std::fabs(mean - filtered.back()), 1e-3);
}

TEST_F(ProbeSampleProcessingTest, DynamicPointsAreFreshOnlyFromTheDiscardCountAndWithTheFilter) {
    peer.setCode(TASK_ACC_SCAN);
    // Without the probe-scan filter no point is ever ready.
    int freshCount = 0, processed = 0;
    while (processed < 30) {
        if (next(static_cast<double>(seq_ + 1)) < 0) continue;
        ++processed;
        bool fresh = false;
        tip(&fresh);
        freshCount += fresh ? 1 : 0;
    }
    EXPECT_EQ(freshCount, 0);

    // With it, the smoother decides which points are ready; the first three stored are not fresh.
    tm.setProbeScanFilter(1);
    PointWindowSmoother reference(25, 15);
    std::vector<bool> expected, seen;
    int ready = 0;
    while (seen.size() < 60) {
        const int32_t r = next(static_cast<double>(seq_ + 1));
        if (r < 0) continue;
        D_VECTOR3 p{static_cast<double>(r), 2.0, 3.0 - kTipDrop};
        bool isReady = false;
        reference.filter(p, isReady);
        if (isReady) ++ready;
        expected.push_back(isReady && ready >= 4);
        bool fresh = false;
        tip(&fresh);
        seen.push_back(fresh);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_GT(ready, 10);
}

TEST_F(ProbeSampleProcessingTest, OtherProbesPublishTheOldestPoseTip) {
    collection.startScanDataCollection(false);
    EXPECT_EQ(tm.updateProbeTip(), -1);
    const float offset[3] = {0.0f, 0.0f, -50.0f};
    tm.setTipOffset(offset);
    for (uint16_t k = 1; k <= 8; ++k) {
        REALTIME_INFO rt{};
        rt.operationMode = TCK_MODE_TRACK;
        rt.x = 1000.0f + k, rt.y = 10.0f, rt.z = 20.0f;
        rt.laserDistance = rt.admDistance = 1000.0f;
        rt.admIntensity = 1.0f;
        rt.probeScanState = 2;
        rt.triggerKV = k;
        collection.CollectData(&rt, rt, REALTIMEINFOINTERNAL{}, true);
    }
    ASSERT_EQ(collection.getAvailableSampleCount(), 5);
    D_VECTOR8 oldest;
    ASSERT_TRUE(collection.peekRingBuffer(oldest, 0));
    EXPECT_EQ(tm.updateProbeTip(), static_cast<int32_t>(oldest.word[1]));
    EXPECT_EQ(collection.getAvailableSampleCount(), 4);
    bool fresh = false;
    const D_VECTOR3 p = tip(&fresh);
    EXPECT_TRUE(fresh);
    EXPECT_NEAR(p.x, oldest.v[0], 1e-9);
    EXPECT_NEAR(p.z, oldest.v[2] - 50.0, 1e-6);
    ASSERT_EQ(maths.corrections.size(), 4u);  // three poses, then the corrected one
    EXPECT_EQ(tm.updateProbeTip(), -1);       // fewer than five wait now
}

TEST_F(ProbeSampleProcessingTest, AccuracyChecksAnswerTheirCodes) {
    double eight[8];
    double residuals[27];
    EXPECT_EQ(tm.CheckAccuracy(0, 0, 0, residuals, nullptr), TVN_ERR_GLOBAL_CAL_ACCURACY);  // no tips yet
    EXPECT_EQ(tm.RuledOptimization(0, 0, 0, eight), TVN_ERR_GLOBAL_CAL_OPTIMIZATION);
    EXPECT_EQ(tm.RuledOptimization(0, 0, 0, nullptr), TVN_ERR_ACCESSORY_NOT_DETECTED);
    tm.setAccessoryMode(0);
    EXPECT_EQ(tm.CheckAccuracy(0, 0, 0, residuals, nullptr), TVN_ERR_ACCESSORY_NOT_DETECTED);
    EXPECT_EQ(tm.RuledOptimization(0, 0, 0, eight), TVN_ERR_ACCESSORY_NOT_DETECTED);
}

TEST(MotionFilters, EstimatorAndLowPass) {
    MotionEstimator m;
    double out[3] = {1, 1, 1};
    EXPECT_EQ(m.estimate(out), MotionEstimator::kTooFewSamples);
    const double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {4, 0, 0}};
    m.push(p[0]);
    m.push(p[1]);
    EXPECT_EQ(m.estimate(out), MotionEstimator::kTooFewSamples);
    EXPECT_EQ(out[0], 0.0);
    m.push(p[2]);
    ASSERT_EQ(m.estimate(out), 0);
    EXPECT_NEAR(out[0], 2.0 / 0.0049, 1e-6);
    EXPECT_EQ(out[1], 0.0);
    for (int i = 0; i < 20000; ++i) m.push(p[0]);
    EXPECT_EQ(m.count(), MotionEstimator::kMaxCount);
    m.reset();
    EXPECT_EQ(m.count(), 0);

    LowPassFilter f(0.7);
    EXPECT_DOUBLE_EQ(f.update(10.0), 7.0);
    EXPECT_DOUBLE_EQ(f.update(10.0), 9.1);
    f.reset();
    EXPECT_DOUBLE_EQ(f.update(10.0), 7.0);
}

}  // namespace
}  // namespace tvntest
