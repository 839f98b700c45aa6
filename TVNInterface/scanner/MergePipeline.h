#pragma once
// The merge pipeline of the line-scanning probe. The sampler's real-time thread feeds it probe
// samples, the scanner client's scan-data thread feeds it scanner frames; its own thread pairs
// them by trigger, places each frame's points in the tracker frame, collects the frames of each
// laser line in batches of 13, corrects their roll about the beam so that the two lines' traces
// meet, and queues every frame as one compensated line for the task manager's scan thread.
//
// Choices of this pipeline:
// - Probe samples and frames that arrive while it is stopped are dropped (start empties the
//   queues anyway); a second start while it runs does nothing.
// - The probe parameters and the scanner transform are taken under a lock and copied once per
//   turn of the merge thread.
// - At a stop the frames already queued are still merged, and what the batches then hold is
//   emitted uncorrected, so that the last lines of a scan are delivered.
// - The roll angle is in degrees; the yaw joint's frame is built from normalised vectors, and an
//   axis along y (or zero) leaves the frames uncorrected.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "TVNSVII/RealTimeRecords.h"
#include "sampling/ProbeParameters.h"
#include "scanner/MergeMatcher.h"
#include "scanner/MergeRecords.h"

namespace TVNSVII {
struct QuarlData;
}

class MergePipeline {
public:
    static constexpr uint32_t kScanningProbeMode = 5;  // the accessory data mode of scan samples
    static constexpr std::size_t kBatchSize = 13;
    static constexpr int32_t kOverflowFlush = 5;
    static constexpr float kMinMotionMm = 0.1f;
    static constexpr std::size_t kResultBound = 2048;  // about 100 MB of lines

    // The roll search, in degrees.
    static constexpr float kSearchHalfWidth = 0.2f, kAngleTolerance = 0.01f;
    static constexpr int kMaxBisections = 100;
    static constexpr float kFailedScore = 10.0f, kNoCrossing = 1000.0f;
    static constexpr int kIndexWindow = 30, kSampleStep = 13;
    static constexpr int kImageRows = 300, kImageColumns = 500;
    static constexpr float kCrossingLow = 0.1f, kCrossingHigh = 0.9f;
    static constexpr int kDirectionPoints = 12;
    static constexpr double kRadPerDegree = 0.01745329251994;

    // Per correction: [line-1 frame][line-2 frame] -> the indexes of the two closest points
    // found, -1 while the pair has not been found.
    class PairIndexCache {
    public:
        PairIndexCache(std::size_t line1Frames, std::size_t line2Frames)
            : columns_(line2Frames), entries_(2 * line1Frames * line2Frames, int16_t(-1)) {}
        int16_t* entry(std::size_t i, std::size_t j) { return &entries_[2 * (i * columns_ + j)]; }

    private:
        std::size_t columns_;
        std::vector<int16_t> entries_;
    };

    MergePipeline();
    ~MergePipeline();
    MergePipeline(const MergePipeline&) = delete;
    MergePipeline& operator=(const MergePipeline&) = delete;

    // The yaw joint (zero angle, axis, offset) and the averaging window of the probe.
    void setProbeParameters(const TVNSVII::ProbeParameters& parameters);
    void setScannerTransform(const double rotation[9], const double translation[3]);
    MergeGeometry geometry() const;

    // The real-time thread: one computed probe pose.
    void pushProbeSample(const TVNSVII::REALTIME_INFO& record, const TVNSVII::REALTIMEINFOINTERNAL& internal);
    // The scan-data thread: one mapped frame.
    void pushScannerFrame(const ScanFrame2D& frame, const ScanLine3D& line, bool line1);

    // Empties the queues and starts the merge thread: false when it could not be started.
    bool start();
    // Ends the merge thread; the frames queued or batched before are in the results afterwards.
    void stop();
    bool isRunning() const { return stopFlag_.load() == 0; }
    int32_t getResultCount() const;
    // False at once when no result waits; otherwise a pop of at most a second.
    bool popResult(TVNSVII::QuarlData& line);
    // Samples, frames and lines dropped because a queue was full.
    uint64_t droppedCount() const;

    bool takeMatchedFrame(MergedFrame& frame) { return matcher_.take(frame); }
    // world line := scanner-head pose x scanner-to-probe transform x scanner line.
    static void toWorld(MergedFrame& frame, const MergeGeometry& geometry);

    // One merged frame through the filters, the batches and the correction: the merge thread's
    // turn after the matching. flushBatches emits what the batches hold, uncorrected.
    void mergeFrame(MergedFrame&& frame, const MergeGeometry& geometry);
    void flushBatches();
    std::size_t batchSize(bool line1) const { return (line1 ? line1Batch_ : line2Batch_).size(); }

    // --- the roll correction (RollCorrection.cpp)
    // Corrects every frame of both batches in place; nothing changes when the yaw axis is
    // degenerate.
    static void correctBatch(std::vector<MergedFrame>& line1, std::vector<MergedFrame>& line2,
                             const MergeGeometry& geometry);
    static void refineFrame(MergedFrame& frame, const std::vector<MergedFrame>& other, std::size_t index,
                            PairIndexCache& cache, const MergeGeometry& geometry);
    static float batchScore(MergedFrame& copy, const std::vector<MergedFrame>& other, float angle,
                            PairIndexCache& cache, int line1Index, int line2Index, const MergeGeometry& geometry);
    static float pairScore(const ScanFrame2D& raw1, const ScanFrame2D& raw2, const ScanLine3D& world1,
                           const ScanLine3D& world2, int16_t* cacheEntry, int window);
    static bool lineDirection(const ScanLine3D& line, float direction[3]);
    static void rotateAboutBeam(const double rotation[9], double out[9], float angle, float azimuth, float elevation);
    // False, outputs untouched, when the yaw axis gives no frame (zero or along y).
    static bool composeScannerPose(const double probeRotation[9], const double probeTranslation[3], float yaw,
                                   const MergeGeometry& geometry, double outRotation[9], double outTranslation[3]);
    // The frame re-posed with the roll angle: its scanner-head pose and world line.
    static bool reposeFrame(MergedFrame& frame, float angle, const MergeGeometry& geometry);

private:
    void MergeThreadProc();
    void emit(const MergedFrame& frame);
    void emitBatches();

    MergeMatcher matcher_;
    std::unique_ptr<BlockingQueue<TVNSVII::QuarlData>> results_;
    std::atomic<uint64_t> droppedResults_{0};

    mutable std::mutex geometryLock_;
    MergeGeometry geometry_;  // under geometryLock_

    std::mutex threadLock_;  // start and stop
    std::thread thread_;
    std::atomic<int32_t> stopFlag_{1};
    int64_t lastSampleCounter_ = -1;  // the real-time thread's

    // The merge thread's (or the caller of mergeFrame when no thread runs).
    std::vector<MergedFrame> line1Batch_, line2Batch_;
    float lastKept_[2][3] = {};
    int32_t overflow_[2] = {};
};
