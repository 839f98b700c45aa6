// The probe pose path of the scanning probes (QL3, NX2) on the scripted kernel: the frame's
// camera, level and gyro fields are synthesised from a chosen pose through the inverses of the
// probe compensation, and the published record must give that pose back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KVInterface/ProbeCompensation.h"
#include "KVInterface/TvnKV.h"
#include "ModelSetup.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "PrmFileReader/SoftwareSettings.h"
#include "ProbeFrameSynthesis.h"
#include "SamplerHarness.h"
#include "TVNTracker/RawSynthesis.h"
#include "TVNTracker/Tracker.h"
#include "sampling/AttitudeSolver.h"
#include "sampling/ProbeParameterLoad.h"
#include "TVNSVII/TVNScanRecords.h"
#include "scanner/MergePipeline.h"

namespace {

using namespace attitude_test;
using namespace posepath_test;
using samplertest::CallbackRecorder;
using samplertest::PollUntil;
using samplertest::SamplerHarness;
using TVNSVII::CTipOffset;
using TVNSVII::REALTIME_INFO;
using TVNSVII::REALTIMEINFOINTERNAL;

constexpr int kProbeSerial = 8812;

class ProbePosePath : public ::testing::Test {
protected:
    static constexpr uint32_t kModelSerial = 4714;

    void SetUp() override {
        char f[] = "/tmp/tvn-pose-path-XXXXXX";
        ASSERT_NE(::mkdtemp(f), nullptr);
        folder_ = f;
        ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder_, kModelSerial), 0);
    }
    void TearDown() override {
        stop();
        resetConfigurationSettings();
        std::filesystem::remove_all(folder_);
    }
    // Ends the case's sampler; the probe and the reader outlive its threads.
    void stop() {
        h_.reset();
        probe_.reset();
        reader_.reset();
    }

    // The nominal file with a calibration that every pose can be read back from.
    void loadReader(bool nx2, int tipWindow) {
        reader_ = std::make_unique<ProbePrmReader>();
        ASSERT_EQ(prmfile::WriteNominalProbeFile(folder_, kProbeSerial, nx2), 0);
        ASSERT_EQ(reader_->LoadPrmFile(folder_.string().c_str(), kProbeSerial, nx2), 0);
        SetReadableCalibration(*reader_, tipWindow, 5);
        TVNSVII::FillProbeParameters(*reader_, parameters_);
        compensation_ = std::make_unique<ProbeCompensation>(TVNSVII::CompensationTablesFrom(*reader_));
    }

    // A fresh sampler on a fresh probe and reader.
    void start(bool nx2, int tipWindow = 5) {
        stop();
        loadReader(nx2, tipWindow);
        probe_ = std::make_unique<CTvnKV>();
        h_ = std::make_unique<SamplerHarness>(2);
        ASSERT_EQ(modeltest::LoadModel(*h_->sampler.getTrackerModel(), folder_, kModelSerial), 0);
        if (nx2) probe_->SetNX2(true);
        else probe_->SetQL3(true);
        ASSERT_EQ(h_->sampler.setAccessoryType(nx2 ? TVNSVII::TVN_PROBE_NX2 : TVNSVII::TVN_PROBE_QL3), 0);
        ASSERT_EQ(h_->sampler.setProbe(probe_.get()), 0);
        h_->sampler.setProbeObject(reader_.get());
        h_->sampler.invalidateProbeParameters();
        ASSERT_EQ(h_->initialize(), 0);
        // The head as the model publishes it, with the beam off the probe.
        head_ = sample(headFrame());
    }

    TCKRTDATA headFrame() {
        tvntracker::TrueHeadState truth;
        truth.azimuthDeg = 5.0;
        truth.elevationDeg = 10.0;
        truth.distanceMm = 3000.0;
        return modeltest::FrameFor(*h_->sampler.getTrackerModel()->getPrmManager(), truth, ++stamp_);
    }

    // A tracking frame whose probe fields show `rotation` (probe to tracker) at the target the
    // head sees.
    TCKRTDATA frame(const Matrix3d& rotation, uint16_t stylusWord = kVerticalWord) {
        TCKRTDATA f = headFrame();
        WriteProbeFields(rotation, head_.trackerAz, head_.trackerEl, parameters_, *compensation_, stylusWord, f);
        f.probeSampleCounter = f.probeTriggerCounter = stamp_;
        return f;
    }
    REALTIME_INFO sample(const TCKRTDATA& f) {
        const size_t n = recorder_.size();
        h_->kernel.pushFrame(f);
        EXPECT_TRUE(recorder_.waitFor(n + 1));
        return recorder_.records().back();
    }
    REALTIMEINFOINTERNAL internal() {
        REALTIMEINFOINTERNAL in;
        EXPECT_EQ(h_->sampler.getRTDataInternal(in), 0);
        return in;
    }
    // The tip of the stylus in the file, placed with the pose the engine published.
    static Vector3d rawTip(const REALTIMEINFOINTERNAL& in) {
        const Vector3d offset(kStylusOffset[0], kStylusOffset[1], kStylusOffset[2]);
        return fromRowMajor(in.f1) * offset + Vector3d(in.o1[0], in.o1[1], in.o1[2]);
    }
    static Vector3d tipOf(const REALTIME_INFO& r) { return Vector3d(r.tipX, r.tipY, r.tipZ); }

    CallbackRecorder recorder_;
    std::unique_ptr<ProbePrmReader> reader_;
    std::unique_ptr<CTvnKV> probe_;
    std::unique_ptr<SamplerHarness> h_;
    std::filesystem::path folder_;
    TVNSVII::ProbeParameters parameters_;
    std::unique_ptr<ProbeCompensation> compensation_;
    REALTIME_INFO head_{};
    uint32_t stamp_ = 100;
};

TEST_F(ProbePosePath, PublishesThePoseTheFrameShows) {
    struct Case {
        bool nx2;
        double pitch, roll, yaw;
    } cases[] = {{true, 12, -20, 80}, {true, -10, 25, 100}, {false, 6, 15, 92}, {false, -14, -8, 85}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.nx2 ? "NX2 " : "QL3 ") << c.pitch << ", " << c.roll << ", " << c.yaw);
        start(c.nx2);
        const Matrix3d truth = fromAngles(c.pitch, c.roll, c.yaw);
        REALTIME_INFO r;
        // Past the engine's lag and both windows.
        for (int i = 0; i < 60; ++i) r = sample(frame(truth));
        double R[9], a[3];
        toRowMajor(truth, R);
        TVNSVII::RotationMatrixToAngles(R, a);
        EXPECT_NEAR(r.finalPitch, a[0] / kDeg, 0.05);
        EXPECT_NEAR(r.finalYaw, a[2] / kDeg, 0.05);
        EXPECT_NEAR(r.finalRoll, a[1] / kDeg, 0.05);
        const Vector3d offset(kStylusOffset[0], kStylusOffset[1], kStylusOffset[2]);
        const Vector3d tip = truth * offset + Vector3d(head_.x, head_.y, head_.z);
        EXPECT_LT((tipOf(r) - tip).norm(), 0.2);
        const Vector3d axis(r.probePoint[0], r.probePoint[1], r.probePoint[2]);
        EXPECT_LT((axis - (truth * offset).normalized()).norm(), 1e-3);
        EXPECT_EQ(r.laserLockOnKV, 1);
        EXPECT_EQ(r.probeButtonBits, 2);  // the stylus kind
        EXPECT_EQ(r.probeButtonPress, 0);
        EXPECT_EQ(r.encoderStatus, c.nx2 ? 0x11 : 0);
        const REALTIMEINFOINTERNAL in = internal();
        EXPECT_EQ(in.stylusId, kVerticalWord);
        EXPECT_EQ(in.probeButtonPressed, 0);
    }
}

TEST_F(ProbePosePath, ScanPosesAndTheYawJointGoToTheMergePipeline) {
    start(false);
    MergePipeline pipeline;
    ASSERT_TRUE(pipeline.start());
    h_->sampler.setMergePipeline(&pipeline);
    const Matrix3d truth = fromAngles(6, 15, 92);
    for (int i = 0; i < 40; ++i) {
        TCKRTDATA f = frame(truth);
        f.probeScanState = 5;
        sample(f);
    }
    const MergeGeometry g = pipeline.geometry();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g.yawAxis[i], parameters_.scannerAxis[i]);
    EXPECT_EQ(g.averagingWindow, parameters_.windowLength);
    // The last pose's scanner frame: merged with it and emitted at the stop.
    const REALTIMEINFOINTERNAL in = internal();
    ScanFrame2D raw;
    ScanLine3D line;
    raw.count = 200;
    line.count = 200;
    line.triggerCounter = in.scannerPoseIndex;
    pipeline.pushScannerFrame(raw, line, true);
    stop();  // no more samples; the sampler's threads have ended
    pipeline.stop();
    TVNSVII::QuarlData merged;
    ASSERT_TRUE(pipeline.popResult(merged));
    EXPECT_EQ(merged.counter, in.scannerPoseIndex);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(merged.translation[i], float(in.f3Translation[i]));
}

TEST_F(ProbePosePath, BrokenBeamClearsTheLockAndRestartsTheAverages) {
    // The probe turns steadily, so that the window's mean lags the raw tip. The QL3 laser
    // follows the lock: off before the beam reaches the probe, on, off while the beam is broken,
    // on again; each state is sent once.
    struct Case {
        bool nx2;
        int window;
    } cases[] = {{true, 5}, {false, 0}};
    for (const Case& c : cases) {
        const int window = c.window;
        SCOPED_TRACE(::testing::Message() << (c.nx2 ? "NX2" : "QL3") << ", tip window " << window);
        start(c.nx2, window);
        int n = 0;
        const auto turning = [&] { return fromAngles(4, 10, 80 + 0.3 * n++); };
        REALTIME_INFO r;
        for (int i = 0; i < 60; ++i) r = sample(frame(turning()));
        const double lag = (tipOf(r) - rawTip(internal())).norm();
        if (window > 0) {
            EXPECT_GT(lag, 0.05);
        } else {
            EXPECT_LT(lag, 1e-3);  // no window: the raw tip
        }

        // The same stamp again: the last good pose once more.
        TCKRTDATA repeated = frame(turning());
        --n;
        repeated.timeStamp = stamp_ - 1;
        const REALTIME_INFO again = sample(repeated);
        EXPECT_EQ(tipOf(again), tipOf(r));
        EXPECT_EQ(again.finalPitch, r.finalPitch);

        TCKRTDATA broken = frame(turning());
        broken.trackerStatus &= ~1u;  // path not good
        const REALTIME_INFO lost = sample(broken);
        ASSERT_EQ(lost.laserPathError, 1);
        EXPECT_EQ(lost.laserLockOnKV, 0);
        // Back on the beam with the distance measured again: the tip window refills with raw tips.
        ASSERT_EQ(h_->sampler.resetDistanceError(), 0);
        for (int i = 0; i < 5; ++i) {
            r = sample(frame(turning()));
            EXPECT_EQ(r.laserLockOnKV, 1);
            EXPECT_LT((tipOf(r) - rawTip(internal())).norm(), 1e-3) << "pose " << i;
        }
        // Full again: the mean of the five before.
        r = sample(frame(turning()));
        if (window > 0) {
            EXPECT_GT((tipOf(r) - rawTip(internal())).norm(), 0.05);
        }
        std::vector<int32_t> laser;
        for (const auto& call : h_->kernel.callsOf(tck3::Op::SetQL3Laser)) laser.push_back(call.intArg(0));
        const std::vector<int32_t> expected = c.nx2 ? std::vector<int32_t>{} : std::vector<int32_t>{0, 4, 0, 4};
        EXPECT_EQ(laser, expected);
    }
}

TEST_F(ProbePosePath, NewStylusIdGetsItsEntryNameAndOneSave) {
    struct Case {
        bool nx2;
        uint16_t word;
        uint32_t key, kind;
        const char16_t* name;
        float length;
    } cases[] = {
        {false, 13, 13, 3, u"H100_0.200mm", 100.0f},      // QL3 horizontal
        {true, 13, 13, 0, u"H100_0.200mm", 100.0f},       // NX2 horizontal
        {true, 0x0100, 0x0100, 2, u"V50_0.000mm", 50.0f}, // vertical id 1
        {true, 110, 110, 0, u"H500_38.100mm", 500.0f},
        {true, 0x7F00, 0x7F00, 2, u"", 0.0f},            // length index 11: no name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "word " << c.word);
        start(c.nx2);
        for (int i = 0; i < 5; ++i) sample(frame(fromAngles(0, 0, 90), c.word));
        const REALTIME_INFO r = sample(frame(fromAngles(0, 0, 90), c.word));
        EXPECT_EQ(r.probeButtonBits, c.kind);
        CTipOffset active;
        ASSERT_EQ(h_->sampler.getActiveTipOffset(active), 0);
        EXPECT_EQ(active.id, c.key);
        EXPECT_EQ(active.kind, c.kind);
        EXPECT_EQ(active.length, c.length);
        EXPECT_TRUE(active.getName() == std::u16string(c.name));
        // A calibrated offset for the reported stylus places the next tips.
        ASSERT_EQ(h_->sampler.updateActiveTipOffset(0.0, 0.0, 100.0), 0);
        REALTIME_INFO placed;
        for (int i = 0; i < 40; ++i) placed = sample(frame(fromAngles(0, 0, 90), c.word));
        const Vector3d tip = fromAngles(0, 0, 90) * Vector3d(0.0, 0.0, 100.0) + Vector3d(head_.x, head_.y, head_.z);
        EXPECT_LT((tipOf(placed) - tip).norm(), 0.2);
        EXPECT_TRUE(PollUntil([&] { return h_->sampler.stylusSavesDone() == 1u; }, 10000));
        h_->sampler.stopThreads();
        // The file now holds the new stylus.
        ProbePrmReader saved;
        ASSERT_EQ(saved.LoadPrmFile(folder_.string().c_str(), kProbeSerial, c.nx2), 0);
        bool found = false;
        for (const CTipOffset& tip : saved.stylusList) found = found || (tip.id == c.key && tip.getName() == c.name);
        EXPECT_TRUE(found);
        EXPECT_EQ(h_->sampler.stylusSavesDone(), 1u);
    }
}

TEST_F(ProbePosePath, BothStylusBytesFollowTheCurrentStylusKind) {
    // Word 0x0102: the vertical stylus 0x0100 while the current one is vertical (kind 2), the
    // horizontal 0x02 while it is horizontal (kind 0).
    struct Case {
        uint32_t currentKind, expectedKey;
    } cases[] = {{2, 0x0100}, {0, 0x02}};
    for (const Case& c : cases) {
        start(true);
        reader_->stylusList.back().kind = c.currentKind;
        reader_->setCurrentStylusIndex(int(reader_->stylusList.size()) - 1);
        sample(frame(fromAngles(0, 0, 90), 0x0102));
        EXPECT_EQ(internal().stylusId, c.expectedKey) << "current kind " << c.currentKind;
    }
}

}  // namespace

TEST_F(ProbePosePath, AReplacedReaderIsFreedOnlyOnceNoSampleUsesIt) {
    // The device replaces the reader and frees the old one right after the hand-over, while the
    // sampling thread keeps taking frames; under the sanitizers a sample still on the old reader
    // would show.
    start(true);
    const Matrix3d truth = fromAngles(5, -10, 85);
    constexpr int kReaders = 150;
    std::vector<std::unique_ptr<ProbePrmReader>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<ProbePrmReader>());
        ASSERT_EQ(readers.back()->LoadPrmFile(folder_.string().c_str(), kProbeSerial, true), 0);
        SetReadableCalibration(*readers.back(), 5, 5);
    }
    const TCKRTDATA f = frame(truth);
    std::atomic<bool> fed{false};
    const size_t before = recorder_.size();
    constexpr int kFrames = 3000;
    std::thread feeder([&] {
        for (int i = 0; i < kFrames; ++i) {
            TCKRTDATA next = f;
            next.timeStamp = f.timeStamp + uint32_t(i);
            h_->kernel.pushFrame(next);
            if (i % 20 == 0) recorder_.waitFor(before + size_t(i) / 2);
        }
        fed = true;
    });
    for (int i = 0; i < kReaders && !fed; ++i) {
        h_->sampler.setProbeObject(readers[size_t(i)].get());
        if (i % 2 == 0) h_->sampler.invalidateProbeParameters();
        if (i > 0) readers[size_t(i) - 1].reset();
        std::this_thread::yield();
    }
    feeder.join();
    // The last reader handed over stays; the fixture's own comes back for the rest of the case.
    h_->sampler.setProbeObject(reader_.get());
    h_->sampler.invalidateProbeParameters();
    readers.clear();
    REALTIME_INFO r;
    for (int i = 0; i < 60; ++i) r = sample(frame(truth));
    EXPECT_EQ(r.laserLockOnKV, 1);
}
