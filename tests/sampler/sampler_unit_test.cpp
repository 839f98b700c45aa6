// The sampler against a scripted kernel: samples are pushed by the test, every wait is on an
// event or a bounded poll.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include <stdlib.h>

#include <filesystem>

#include "ModelSetup.h"
#include "SamplerHarness.h"
#include "TVNTracker/RawSynthesis.h"
#include "TVNTracker/Tracker.h"
#include "tck3/KernelLog.h"

namespace {

using samplertest::CallbackRecorder;
using samplertest::PollUntil;
using samplertest::SamplerHarness;
using TVNSVII::CDataSampler;
using TVNSVII::DTCKESSENTIALDATA;
using TVNSVII::REALTIME_INFO;
using TVNSVII::REALTIMEINFOINTERNAL;
using TVNSVII::TCKDIAGDATA;

// Asks four getters for the same answer. The stamp is preset to 77 so that a getter which writes
// its output before refusing is noticed; with answer 0 the record is overwritten, so the stamp is
// checked only for the other answers.
void ExpectGettersAnswer(CDataSampler& s, int expected) {
    REALTIME_INFO rt;
    rt.timeStamp = 77;
    DTCKESSENTIALDATA essential;
    REALTIMEINFOINTERNAL internal;
    TCKDIAGDATA diag;
    EXPECT_EQ(s.getRTData(rt), expected);
    EXPECT_EQ(s.getRTDataEssential(rt, essential), expected);
    EXPECT_EQ(s.getRTDataInternal(internal), expected);
    EXPECT_EQ(s.getRTDiagData(diag), expected);
    if (expected != 0) {
        EXPECT_EQ(rt.timeStamp, 77u);  // untouched
    }
}

TEST(SamplerLifecycle, GettersAnswer26UntilTheThreadRunsAndAgainAfterStop) {
    // Locals are destroyed in reverse order, so the recorder declared before the harness outlives
    // the sampler whose callbacks fill it. The other tests keep the same order.
    CallbackRecorder recorder;
    SamplerHarness h;
    ExpectGettersAnswer(h.sampler, 26);
    ASSERT_EQ(h.initialize(), 0);
    h.kernel.pushFrame(SamplerHarness::Frame(1));
    // The callback proves that the loop has handled a sample, so the getters are not asked for 0
    // while the thread is still starting.
    ASSERT_TRUE(recorder.waitFor(1));
    ExpectGettersAnswer(h.sampler, 0);
    EXPECT_EQ(h.sampler.stopThreads(), 0);
    ExpectGettersAnswer(h.sampler, 26);
    EXPECT_EQ(h.sampler.stopThreads(), 0);  // a second stop returns at once
}

TEST(SamplerLifecycle, InitializeRefusesMissingLinksAndStartsNoThread) {
    SamplerHarness h;
    TVNSVII::ScannerTriggerQueue q;
    auto& s = h.sampler;
    // Each of these calls leaves out one link, from the second argument to the sixth. The last two
    // are null in all of them, so they are not what is being tested.
    EXPECT_EQ(s.Initialize(h.event, nullptr, &h.led, &h.collection, &h.probeLed, &q, nullptr, nullptr), 25);
    EXPECT_EQ(s.Initialize(h.event, &h.kernel, nullptr, &h.collection, &h.probeLed, &q, nullptr, nullptr), 25);
    EXPECT_EQ(s.Initialize(h.event, &h.kernel, &h.led, nullptr, &h.probeLed, &q, nullptr, nullptr), 25);
    EXPECT_EQ(s.Initialize(h.event, &h.kernel, &h.led, &h.collection, nullptr, &q, nullptr, nullptr), 25);
    EXPECT_EQ(s.Initialize(h.event, &h.kernel, &h.led, &h.collection, &h.probeLed, nullptr, nullptr, nullptr), 25);
    // A sampler made without the harness has no tracker model. Even with all five links given it
    // is refused with the same 25.
    CDataSampler noModel;
    EXPECT_EQ(noModel.Initialize(h.event, &h.kernel, &h.led, &h.collection, &h.probeLed, &q, nullptr, nullptr), 25);
    EXPECT_FALSE(s.isStarted());
    EXPECT_EQ(s.stopThreads(), 0);
    EXPECT_EQ(s.startEnvironmentThread(), 10);  // nothing to run it with
}

TEST(SamplerLifecycle, StopEndsAllThreadsWhileSamplesKeepArriving) {
    CallbackRecorder recorder;
    SamplerHarness h;
    ASSERT_EQ(h.initialize(), 0);
    ASSERT_EQ(h.sampler.startEnvironmentThread(), 0);
    ASSERT_EQ(h.sampler.startEnvironmentThread(), 0);  // the running one is kept
    ASSERT_EQ(h.sampler.startKernelRequestThread(), 0);
    // The feeder outruns the loop on purpose; the kernel's overflow reports are expected.
    tck3::SetLogSink([](tck3::LogLevel, const std::string&) {});
    // Shared by the test thread and the feeder, hence atomic. The limit of 50000 stamps ends the
    // feeder even if the flag is never cleared.
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        for (uint32_t stamp = 1; feeding && stamp < 50000; ++stamp) h.kernel.pushFrame(SamplerHarness::Frame(stamp));
    });
    // A hundred callbacks show that the loop is busy before the stop is tried; feeding is cleared
    // only after stopThreads has returned, so the stop competes with arriving samples.
    ASSERT_TRUE(recorder.waitFor(100));
    // The first pass of each slow thread works at once.
    ASSERT_TRUE(PollUntil([&] { return h.kernel.count(tck3::Op::GetEnvironment) >= 1; }));
    ASSERT_TRUE(PollUntil([&] { return h.kernel.count(tck3::Op::PeriodicRequest) >= 1; }));
    EXPECT_EQ(h.sampler.stopThreads(), 0);
    feeding = false;
    feeder.join();
    EXPECT_FALSE(h.sampler.isStarted());
    // Taken after the stop and after the feeder has ended, so the count is final. A loop thread
    // still alive could raise it with the frame pushed next.
    const size_t delivered = recorder.size();
    h.kernel.pushFrame(SamplerHarness::Frame(1));
    EXPECT_EQ(recorder.size(), delivered);  // joined: nothing runs any more
    // The log sink belongs to the whole process, so the silencing one must not stay in place for
    // the tests that follow.
    tck3::SetLogSink({});
}

TEST(SamplerLoop, CallbackOncePerSampleWithIncreasingStampsAndNullContext) {
    CallbackRecorder recorder;
    SamplerHarness h;
    ASSERT_EQ(h.initialize(), 0);
    constexpr uint32_t kSamples = 2000;
    // Pushed faster than one wake-up each: the drain must take every backlog.
    for (uint32_t stamp = 1; stamp <= kSamples; ++stamp) h.kernel.pushFrame(SamplerHarness::Frame(stamp));
    ASSERT_TRUE(recorder.waitFor(kSamples));
    // Stopping first makes the record list final, so a callback delivered twice for one sample
    // would show as a size above 2000.
    h.sampler.stopThreads();
    const auto records = recorder.records();
    ASSERT_EQ(records.size(), kSamples);
    for (uint32_t i = 0; i < kSamples; ++i) ASSERT_EQ(records[i].timeStamp, i + 1);
    EXPECT_TRUE(recorder.allContextsNull());
    // Without this a lost sample could be blamed on the loop: zero drops means that the kernel's
    // buffer handed over everything that was pushed.
    EXPECT_EQ(h.kernel.DroppedSamples(), 0u);
}

TEST(SamplerLoop, WeatherStartsAtTheStandardValuesUntilTheFirstRead) {
    CallbackRecorder recorder;
    SamplerHarness h;
    // Must come before the environment thread starts, since its first pass reads at once and would
    // otherwise replace the starting values.
    h.kernel.setResult(tck3::Op::GetEnvironment, 0);  // the first reads fail
    ASSERT_EQ(h.initialize(), 0);
    ASSERT_EQ(h.sampler.startEnvironmentThread(), 0);
    // Waits for a read that was tried and failed, so the values below are those that survive a
    // failure and not merely those from before the first attempt.
    ASSERT_TRUE(PollUntil([&] { return h.kernel.count(tck3::Op::GetEnvironment) >= 1; }));
    h.kernel.pushFrame(SamplerHarness::Frame(1));
    ASSERT_TRUE(recorder.waitFor(1));
    const REALTIME_INFO seeded = recorder.records().back();
    EXPECT_FLOAT_EQ(seeded.airTemperature, 20.0f);
    EXPECT_FLOAT_EQ(seeded.airPressure, 760.0f);
    EXPECT_FLOAT_EQ(seeded.humidity, 50.0f);
    const float extras[4] = {20.0f, 0.0f, 0.0f, 20.0f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(seeded.materialTemperature[i], extras[i]);
    EXPECT_EQ(seeded.environmentMeasured, 0);

    // A successful read replaces them; the next sample carries it.
    const float a[4] = {21.5f, 755.0f, 40.0f, 19.0f}, b[4] = {18.0f, 17.0f, 16.0f, 99.0f};
    // The outputs are set before the result turns to 1; in the other order a read could succeed
    // with values that are not yet these.
    h.kernel.setOutputs(tck3::Op::GetEnvironment, a, b);
    h.kernel.setResult(tck3::Op::GetEnvironment, 1);
    h.sampler.setEnvironmentPeriod(500);
    const size_t calls = h.kernel.count(tck3::Op::GetEnvironment);
    ASSERT_TRUE(PollUntil([&] { return h.kernel.count(tck3::Op::GetEnvironment) > calls; }));
    REALTIME_INFO measured;
    // A higher call count only says that a read was made, not that the loop already uses its
    // values. Therefore frames are pushed until a record carries 21.5, each pass waiting for one
    // more record than before.
    ASSERT_TRUE(PollUntil([&] {
        h.kernel.pushFrame(SamplerHarness::Frame(2));
        const size_t n = recorder.size();
        recorder.waitFor(n + 1);
        measured = recorder.records().back();
        return measured.airTemperature == 21.5f;
    }));
    EXPECT_FLOAT_EQ(measured.airPressure, 755.0f);
    EXPECT_FLOAT_EQ(measured.humidity, 40.0f);
    // The first array gives air temperature, pressure and humidity, and its fourth value, 19,
    // becomes material temperature 0. The second array's 18, 17 and 16 follow as 1 to 3, and its
    // 99 must not appear anywhere.
    const float measuredExtras[4] = {19.0f, 18.0f, 17.0f, 16.0f};  // B[3] is not used
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(measured.materialTemperature[i], measuredExtras[i]);
    EXPECT_EQ(measured.environmentMeasured, 1);
}

// Every field the sampler copies straight from the frame carries the stamp, so a record mixed
// from two samples shows at once.
bool Consistent(const REALTIME_INFO& r) {
    // The comparison needs no tolerance: a float holds whole numbers exactly up to 16777216, and
    // the stamps here end at 3000.
    return r.admFrequency == r.timeStamp && r.opticalTemperature[0] == float(r.timeStamp) &&
           r.opticalTemperature[1] == float(r.timeStamp);
}

TEST(SamplerLoop, ReadersNeverSeeATornRecord) {
    CallbackRecorder recorder;
    SamplerHarness h;
    std::atomic<int> tornInCallback{0};
    // Set before initialize, because from then on the sampler's thread may call it. It checks the
    // record handed to the callback, while the reader thread checks the copy made by getRTData.
    recorder.onRecord = [&](const REALTIME_INFO& r) { tornInCallback += Consistent(r) ? 0 : 1; };
    ASSERT_EQ(h.initialize(), 0);
    constexpr uint32_t kSamples = 3000;
    std::atomic<bool> reading{true};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        REALTIME_INFO r;
        while (reading) {
            // The getter may answer 0 before the first sample is published. Frames start at stamp
            // 1, so a record with stamp 0 holds no sample and is not counted.
            if (h.sampler.getRTData(r) == 0 && r.timeStamp != 0) {
                torn += Consistent(r) ? 0 : 1;
                ++reads;
            }
            h.sampler.setDistanceDeviationFlag(true);  // a writer of the published record
            h.sampler.setProbePosition(1.0, 2.0, 3.0);
        }
    });
    std::thread writer([&] {
        for (uint32_t stamp = 1; stamp <= kSamples; ++stamp) h.kernel.pushFrame(SamplerHarness::Frame(stamp));
    });
    writer.join();
    ASSERT_TRUE(recorder.waitFor(kSamples));
    // Zero torn records would prove nothing if hardly any had been read, so more than ten counted
    // reads are required before the reader is stopped.
    ASSERT_TRUE(PollUntil([&] { return reads.load() > 10; }));
    reading = false;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(tornInCallback.load(), 0);
}

// A probe point is held until getRTData has reported it. Sample 2 is published between setting and
// reading, yet the first read still carries the point with newProbePoint 1, and that read uses it
// up.
TEST(SamplerLoop, ProbePointIsReportedOnceEvenWhenSamplesPassInBetween) {
    CallbackRecorder recorder;
    SamplerHarness h;
    ASSERT_EQ(h.initialize(), 0);
    h.kernel.pushFrame(SamplerHarness::Frame(1));
    ASSERT_TRUE(recorder.waitFor(1));
    h.sampler.setProbePoint(10.0, 20.0, 30.0, 1.0, 2.0, 3.0);
    h.kernel.pushFrame(SamplerHarness::Frame(2));  // would overwrite the point
    ASSERT_TRUE(recorder.waitFor(2));
    REALTIME_INFO first, second;
    ASSERT_EQ(h.sampler.getRTData(first), 0);
    EXPECT_EQ(first.newProbePoint, 1);
    EXPECT_DOUBLE_EQ(first.probePoint[0], 10.0);
    EXPECT_DOUBLE_EQ(first.probePoint[2], 30.0);
    EXPECT_FLOAT_EQ(first.tipY, 20.0f);
    EXPECT_FLOAT_EQ(first.probeAngle[2], 3.0f);
    // No frame is pushed between the two reads, so the flag can only have fallen because of the
    // first read.
    ASSERT_EQ(h.sampler.getRTData(second), 0);
    EXPECT_EQ(second.newProbePoint, 0);
}

TEST(SamplerLoop, LineScannerTriggersAreForwardedOncePerNewCounter) {
    CallbackRecorder recorder;
    SamplerHarness h;
    // The accessory type is set before the loop starts, so the very first sample is already
    // treated as one from the line scanner.
    h.sampler.setAccessoryType(390);
    ASSERT_EQ(h.initialize(), 0);
    struct Step {
        uint8_t state;
        uint32_t counter;
        float lineFlag;
    };
    // 7 only arms, 7 again sends nothing, 8 sends; another state disarms, so 9 only arms again.
    const Step steps[] = {{5, 7, 0.0f}, {5, 7, 0.0f}, {5, 8, 1.0f}, {4, 8, 0.0f}, {5, 9, 0.0f}, {5, 10, 0.0f}};
    uint32_t stamp = 0;
    for (const Step& s : steps) {
        TCKRTDATA f = SamplerHarness::Frame(++stamp);
        f.probeScanState = s.state;
        f.probeTriggerCounter = s.counter;
        // This gyro field carries the line flag: the 1.0 sent with counter 8 comes out as
        // is_line_1 true, and the 0.0 sent with counter 10 as false.
        f.gyro[3].speed[2] = s.lineFlag;
        h.kernel.pushFrame(f);
    }
    // The size is read right after the sixth callback, so a sample's trigger has to be in the
    // queue before its callback is made.
    ASSERT_TRUE(recorder.waitFor(stamp));
    ASSERT_EQ(h.triggers.size(), 2);
    Json::Value m;
    ASSERT_TRUE(h.triggers.pop(m));
    EXPECT_EQ(m["trigger_counter"].asUInt(), 8u);
    EXPECT_TRUE(m["is_line_1"].asBool());
    ASSERT_TRUE(h.triggers.pop(m));
    EXPECT_EQ(m["trigger_counter"].asUInt(), 10u);
    EXPECT_FALSE(m["is_line_1"].asBool());
}

// Nobody empties the queue here. Of 1500 frames the first arms and 1499 could send, but the size
// stays at 1024. Counter 2 is still at the front, so at the bound the later triggers are given up
// and the waiting ones kept.
TEST(SamplerLoop, UnreadTriggersStopGrowingAtTheBound) {
    CallbackRecorder recorder;
    SamplerHarness h;
    h.sampler.setAccessoryType(390);
    ASSERT_EQ(h.initialize(), 0);
    constexpr uint32_t kFrames = 1500;
    for (uint32_t stamp = 1; stamp <= kFrames; ++stamp) {
        TCKRTDATA f = SamplerHarness::Frame(stamp);
        f.probeScanState = 5;
        f.probeTriggerCounter = stamp;
        h.kernel.pushFrame(f);
    }
    ASSERT_TRUE(recorder.waitFor(kFrames));
    EXPECT_EQ(h.triggers.size(), 1024);
    Json::Value oldest;
    ASSERT_TRUE(h.triggers.pop(oldest));
    EXPECT_EQ(oldest["trigger_counter"].asUInt(), 2u);  // the first frame only arms
}

// A step means that the counter is exactly one above the previous sample's, modulo 65536. The
// first sample has no predecessor: false. 65534 to 65535 and 65535 to 0 are steps, 0 to 2 skips
// one and is not, 2 to 3 is again.
TEST(SamplerLoop, TrackerTriggerStepSurvivesTheSixteenBitWrap) {
    CallbackRecorder recorder;
    SamplerHarness h;
    std::vector<bool> steps;
    // isSequenceStep speaks of the current sample, so it is asked inside the callback, before the
    // next sample can change it.
    recorder.onRecord = [&](const REALTIME_INFO&) { steps.push_back(h.sampler.isSequenceStep()); };
    ASSERT_EQ(h.initialize(), 0);
    const uint16_t counters[] = {65534, 65535, 0, 2, 3};
    uint32_t stamp = 0;
    for (uint16_t c : counters) {
        TCKRTDATA f = SamplerHarness::Frame(++stamp);
        f.trackerTriggerCounter = c;
        h.kernel.pushFrame(f);
    }
    ASSERT_TRUE(recorder.waitFor(stamp));
    // The vector is filled by the callbacks without a lock; it may be read here only because the
    // stop has ended the thread that makes them.
    h.sampler.stopThreads();
    const std::vector<bool> expected = {false, true, true, false, true};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(recorder.records().back().triggerTracker, 3);
}

TEST(SamplerLoop, DiagnosisModePublishesTheScaledRecordAndNoCallback) {
    CallbackRecorder recorder;
    SamplerHarness h;
    // Chosen before the loop starts, so no sample is handled in normal mode and the recorder can
    // be expected to stay empty.
    h.sampler.setDiagnosisMode(true);
    ASSERT_EQ(h.initialize(), 0);
    TCKDIAGDATA sent;
    // The mark tells the pushed record from whatever getRTDiagData answers before it arrives.
    // Without callbacks in this mode there is nothing to wait on, so the getter is polled for it.
    sent.head0[0] = 42;
    sent.frame.admRaw[0] = 32768.0f;  // record byte 216
    sent.frame.admRaw[4] = 32768.0f;  // record byte 232
    h.kernel.pushDiagnosis(SamplerHarness::Frame(1), reinterpret_cast<const uint8_t*>(&sent));
    TCKDIAGDATA got;
    ASSERT_TRUE(PollUntil([&] { return h.sampler.getRTDiagData(got) == 0 && got.head0[0] == 42; }));
    // Both raw values are 32768 but are scaled differently: the first by 2.5 / 32768, the one at
    // index 4 by 50 / 32768.
    EXPECT_FLOAT_EQ(got.frame.admRaw[0], 2.5f);
    EXPECT_FLOAT_EQ(got.frame.admRaw[4], 50.0f);
    // The test never sets this field; the sampler adds the weather, here the starting pressure,
    // since no environment thread runs.
    EXPECT_FLOAT_EQ(got.airPressure, 760.0f);
    EXPECT_EQ(recorder.size(), 0u);
}

TEST(SamplerLoop, TrendWindowDecidesTheNotReadyByte) {
    CallbackRecorder recorder;
    SamplerHarness h;
    ASSERT_EQ(h.initialize(), 0);
    h.kernel.pushFrame(SamplerHarness::Frame(1));
    ASSERT_TRUE(recorder.waitFor(1));
    // The byte is the inverse of the window being full. One sample does not fill it, so the record
    // says 1.
    EXPECT_EQ(recorder.records()[0].notReady, h.sampler.isTrendBufferFull() ? 0 : 1);
    EXPECT_FALSE(h.sampler.isTrendBufferFull());
}

// Starting the sequence only marks it as pending; the loop sends the switch when it handles the
// next sample. The mark outlives both that sample and the stop, until it is cancelled.
TEST(SamplerLoop, TrackLedSequenceSwitchesToTrackOnTheNextSample) {
    CallbackRecorder recorder;
    SamplerHarness h;
    ASSERT_EQ(h.initialize(), 0);
    h.sampler.startTrackLedSequence();
    EXPECT_TRUE(h.sampler.isTrackLedSequencePending());
    h.kernel.pushFrame(SamplerHarness::Frame(1));
    ASSERT_TRUE(recorder.waitFor(1));
    h.sampler.stopThreads();
    EXPECT_EQ(h.kernel.count(tck3::Op::SwitchToTrack), 1u);
    EXPECT_TRUE(h.sampler.isTrackLedSequencePending());
    h.sampler.cancelTrackLedSequence();
    EXPECT_FALSE(h.sampler.isTrackLedSequencePending());
}

// A sampler whose model is loaded from the nominal parameter files, fed with frames that the
// model's synthesis makes for a given truth.
class SamplerWithModel : public ::testing::Test {
protected:
    static constexpr uint32_t kModelSerial = 4711;
    // The order matters: the files must exist before the model loads them, and the model is loaded
    // before initialize starts the loop that computes with it.
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char f[] = "/tmp/tvn-sampler-unit-XXXXXX";
        ASSERT_NE(::mkdtemp(f), nullptr);
        folder_ = f;
        ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder_, kModelSerial), 0);
        ASSERT_EQ(modeltest::LoadModel(*h_.sampler.getTrackerModel(), folder_, kModelSerial), 0);
        ASSERT_EQ(h_.initialize(), 0);
    }
    // The threads are stopped before the folder goes, so nothing of the sampler runs while its
    // parameter files are removed.
    void TearDown() override {
        h_.sampler.stopThreads();
        std::filesystem::remove_all(folder_);
    }
    // The frame is made with the parameters of the very model that will evaluate it, so the
    // computed position follows the given truth. Elevation keeps its default.
    TCKRTDATA frameFor(double distance, double azimuth, uint32_t stamp) {
        tvntracker::TrueHeadState truth;
        truth.tracking = true;
        truth.distanceMm = distance;
        truth.azimuthDeg = azimuth;
        return modeltest::FrameFor(*h_.sampler.getTrackerModel()->getPrmManager(), truth, stamp);
    }
    // Pushes the frame and answers the record the callback got for it.
    REALTIME_INFO sample(const TCKRTDATA& frame) {
        // Counted before the push, so the wait ends with this frame's record. That holds only
        // while no other thread pushes frames.
        const size_t n = recorder_.size();
        h_.kernel.pushFrame(frame);
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns a record.
        EXPECT_TRUE(recorder_.waitFor(n + 1));
        return recorder_.records().back();
    }

    // Declared before the harness, so it is destroyed after it.
    CallbackRecorder recorder_;
    SamplerHarness h_{1};
    std::filesystem::path folder_;
};

TEST_F(SamplerWithModel, GetRTDataStandsInTheLastValidPositionForAnOpticalReferenceSample) {
    const REALTIME_INFO valid = sample(frameFor(3000.0, 10.0, 100));
    ASSERT_EQ(valid.opticalReference, 0);
    REALTIME_INFO first;
    // This read is needed: getRTData itself remembers the valid record, and the optical reference
    // sample below is answered from it.
    ASSERT_EQ(h_.sampler.getRTData(first), 0);  // becomes the last valid record
    TCKRTDATA reference = frameFor(1200.0, 40.0, 101);
    reference.opticalReference = 1;
    const REALTIME_INFO published = sample(reference);
    ASSERT_EQ(published.opticalReference, 1);
    // Shows that the two positions really differ and that the callback gets the reference sample's
    // own one. Otherwise the equalities below could hold without any replacement.
    ASSERT_NE(published.trackerAz, valid.trackerAz);
    REALTIME_INFO got;
    ASSERT_EQ(h_.sampler.getRTData(got), 0);
    EXPECT_EQ(got.timeStamp, 101u);  // the current sample's
    EXPECT_EQ(got.laserDistance, valid.laserDistance);
    EXPECT_EQ(got.trackerAz, valid.trackerAz);
    EXPECT_EQ(got.trackerEl, valid.trackerEl);
    EXPECT_EQ(got.x, valid.x);
    EXPECT_EQ(got.y, valid.y);
    EXPECT_EQ(got.z, valid.z);
    EXPECT_EQ(got.admDistance, valid.admDistance);
}

TEST_F(SamplerWithModel, RadialSpeedDropsImplausibleStepsInEitherDirection) {
    // At rest long enough for the filter to forget the step from no distance at all.
    uint32_t stamp = 100;
    for (int i = 0; i < 12; ++i) sample(frameFor(3000.0, 10.0, stamp++));
    // 0.5 mm per stamp towards the tracker: kept, filtered.
    const REALTIME_INFO slow = sample(frameFor(2999.5, 10.0, stamp++));
    // With the old speed at about 0, the new step enters with weight 0.85: -0.5 * 0.85 = -0.425.
    EXPECT_NEAR(slow.speed, -0.5 * 0.85, 1e-3);
    // 10 mm per stamp is no motion the head can follow, towards the tracker or away from it.
    EXPECT_EQ(sample(frameFor(2989.5, 10.0, stamp++)).speed, 0.0f);
    // From 2999.5 down to 2989.5 and back up gives steps of -10 and +10. Both must yield exactly
    // 0, not a filtered remainder, so a limit that looked at one sign only would fail here.
    EXPECT_EQ(sample(frameFor(2999.5, 10.0, stamp++)).speed, 0.0f);
}

TEST_F(SamplerWithModel, LevelFilterWindowMayChangeWhileSamplesFlow) {
    std::atomic<bool> changing{true};
    std::thread changer([&] {
        // The window runs from 1 to 50 and starts again, and each multiple of 7 switches the
        // filter off, so length and state both change under the running loop.
        for (int n = 1; changing; n = n % 50 + 1) h_.sampler.setLevelFilter(n % 7 != 0, n);
    });
    const TCKRTDATA frame = frameFor(3000.0, 10.0, 1);
    for (uint32_t stamp = 1; stamp <= 2000; ++stamp) {
        TCKRTDATA f = frame;
        // One synthesized frame is reused with new stamps, so the pushes follow each other quickly
        // and meet many changes of the window.
        f.timeStamp = stamp;
        h_.kernel.pushFrame(f);
    }
    ASSERT_TRUE(recorder_.waitFor(2000));
    changing = false;
    changer.join();
    // A sum divided by a window length that no longer fits it could become infinite or not a
    // number; this check would show it.
    for (const REALTIME_INFO& r : recorder_.records()) ASSERT_TRUE(std::isfinite(r.trackerLevel));
}

TEST(SamplerAccessors, ModelMembersAnswer310WithoutAModel) {
    CDataSampler s;
    float table[4] = {};
    double m[9] = {};
    double el = 0, az = 0;
    int segments = 0;
    float cutoff = 0;
    EXPECT_EQ(s.setModelStatusHold(true), 310);
    // Null tables and a count of 0 are also refused with 20 when a model is present, so 310 proves
    // that the model is checked first.
    EXPECT_EQ(s.updateLevelXParam(nullptr, nullptr, 0), 310);  // before the table checks
    EXPECT_EQ(s.applyVirtualLevel(true), 310);
    EXPECT_EQ(s.setVirtualLevel(1, m), 310);
    EXPECT_EQ(s.getRawAngles(el, az, 1000.0f), 310);
    EXPECT_EQ(s.resetDistance(1000.0f, true), 310);
    EXPECT_EQ(s.resetDistanceError(), 310);
    EXPECT_EQ(s.loadADM2DCompPrm("x_2.prm", cutoff), 310);
    EXPECT_EQ(s.initAdmFly("x_prm.xml"), 310);
    EXPECT_EQ(s.admFlyPurge(), 310);
    EXPECT_EQ(s.setADMDistParam(table, 4), 310);
    EXPECT_EQ(s.setADMPiecewisePolyfitFactors(segments, table, table), 310);
    EXPECT_EQ(s.updateQvc(table), 310);
    EXPECT_EQ(s.updateOnePointQVC(table), 310);
    EXPECT_FLOAT_EQ(s.getAzCalib(12.5f), 12.5f);  // the argument comes back
}

TEST(SamplerAccessors, SettersCheckTheirArguments) {
    SamplerHarness h(1);
    auto& s = h.sampler;
    EXPECT_EQ(s.setLevelFilter(true, 0), 20);
    // The length counts only while the filter is switched on: 0 is refused with true and accepted
    // with false.
    EXPECT_EQ(s.setLevelFilter(false, 0), 0);
    EXPECT_EQ(s.setLevelFilter(true, 1500), 0);
    float head[3] = {}, corrections[1] = {};
    // One fault at a time: first valid tables with no entries, then a missing head table with one
    // entry.
    EXPECT_EQ(s.updateLevelXParam(head, corrections, 0), 20);
    EXPECT_EQ(s.updateLevelXParam(nullptr, corrections, 1), 20);
    EXPECT_EQ(s.setProbe(nullptr), 20);
    EXPECT_EQ(s.setPnt(nullptr), 20);
    EXPECT_EQ(s.setCompensationActive(true), 515);
    EXPECT_EQ(s.setOffsetCalibrationActive(true), 515);
    EXPECT_EQ(s.getAccessoryType(), 320);
    EXPECT_EQ(s.setAccessoryType(400), 0);
    EXPECT_EQ(s.getAccessoryType(), 400);
    EXPECT_TRUE(s.isProbeCounterStalled());  // no probe
    EXPECT_EQ(s.setModelStatusHold(true), 0);
    // Removing index 0 answers 0, yet the active tip afterwards is still the one named OEM.
    EXPECT_EQ(s.removeTipOffset(0), 0);
    TVNSVII::CTipOffset tip;
    EXPECT_EQ(s.getActiveTipOffset(tip), 0);
    EXPECT_EQ(tip.getName(), u"OEM");
    REALTIME_INFO r;
    EXPECT_EQ(s.getRTDataAndClearLatch(r), 26);  // copies in any case, tells it is not running
}

// The harness supplies a model, here of family zero, so the call answers 0 and not the 310 given
// without one.
TEST(SamplerAccessors, StatusHoldOnFamilyZeroChangesNothing) {
    SamplerHarness h(0);
    EXPECT_EQ(h.sampler.setModelStatusHold(true), 0);
}

}  // namespace
