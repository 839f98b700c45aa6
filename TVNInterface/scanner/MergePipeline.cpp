/*
 * Carries probe samples and scanner frames from their feeding threads to finished lines in
 * results_. The two push methods hand data to matcher_ only while stopFlag_ is 0, and the merge
 * thread takes matched pairs and runs mergeFrame on them. That filters, transforms and batches the
 * frames, and emitBatches passes them on to the results. Geometry is copied under its lock for
 * each frame, so a setter takes effect from the next one. The batches, lastKept_ and overflow_
 * have no lock and must stay with one thread.
 */
#include "scanner/MergePipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "TVNSVII/TVNScanRecords.h"

namespace {
void CopyPose(ProbePose& pose, const double translation[3], const double rotation[9], uint32_t index) {
    std::memcpy(pose.translation, translation, sizeof pose.translation);
    std::memcpy(pose.rotation, rotation, sizeof pose.rotation);
    pose.index = static_cast<int32_t>(index);
}
}  // namespace

MergePipeline::MergePipeline() : results_(std::make_unique<BlockingQueue<TVNSVII::QuarlData>>(kResultBound)) {}

MergePipeline::~MergePipeline() { stop(); }

void MergePipeline::setProbeParameters(const TVNSVII::ProbeParameters& parameters) {
    // Both setters write under the same lock that geometry() copies under, so a frame is never
    // merged with a half-written set. Each setter leaves the other's fields alone.
    std::lock_guard<std::mutex> guard(geometryLock_);
    geometry_.yawZero = parameters.scannerYawZero;
    std::memcpy(geometry_.yawAxis, parameters.scannerAxis, sizeof geometry_.yawAxis);
    std::memcpy(geometry_.yawOffset, parameters.scannerOffset, sizeof geometry_.yawOffset);
    geometry_.averagingWindow = parameters.windowLength;
}

void MergePipeline::setScannerTransform(const double rotation[9], const double translation[3]) {
    std::lock_guard<std::mutex> guard(geometryLock_);
    std::memcpy(geometry_.scannerRotation, rotation, sizeof geometry_.scannerRotation);
    std::memcpy(geometry_.scannerTranslation, translation, sizeof geometry_.scannerTranslation);
}

MergeGeometry MergePipeline::geometry() const {
    std::lock_guard<std::mutex> guard(geometryLock_);
    return geometry_;
}

void MergePipeline::pushProbeSample(const TVNSVII::REALTIME_INFO& record, const TVNSVII::REALTIMEINFOINTERNAL& internal) {
    const int64_t counter = record.timeStamp;
    // The first record only primes the counter, whatever its mode.
    if (lastSampleCounter_ < 0) {
        lastSampleCounter_ = counter;
        return;
    }
    // A time stamp equal to the last one is a repeat and is skipped. With stamps 100, 100, 101 in
    // scanning mode, the first primes, the second is skipped and the third is queued. The counter
    // also advances while the pipeline is stopped.
    if (record.probeScanState != kScanningProbeMode || counter == lastSampleCounter_) return;
    lastSampleCounter_ = counter;
    if (!isRunning()) return;
    ProbeSample sample;
    sample.azimuth = record.trackerAz;
    sample.elevation = record.trackerEl;
    sample.yaw = record.encoderYaw;
    CopyPose(sample.probePose, internal.o1, internal.f1, internal.probePoseIndex);
    CopyPose(sample.scannerPose, internal.f3Translation, internal.f3Rotation, internal.scannerPoseIndex);
    // This index is what the matcher compares with the frame's trigger counter.
    sample.sampleIndex = static_cast<int32_t>(internal.scannerPoseIndex);
    matcher_.pushSample(sample);
}

void MergePipeline::pushScannerFrame(const ScanFrame2D& frame, const ScanLine3D& line, bool line1) {
    if (!isRunning()) return;
    ScannerFrame record;
    std::memcpy(&record.frame, &frame, sizeof record.frame);
    std::memcpy(&record.line, &line, sizeof record.line);
    record.triggerCounter = line.triggerCounter;
    record.line1 = line1 ? 1 : 0;
    matcher_.pushFrame(std::move(record));
}

bool MergePipeline::start() {
    std::lock_guard<std::mutex> guard(threadLock_);
    if (thread_.joinable()) return true;  // already running
    // Lines of an earlier run that nobody has popped are lost here, so they must be fetched before
    // a restart.
    results_->clear();
    matcher_.clear();
    stopFlag_.exchange(0);
    try {
        thread_ = std::thread([this] { MergeThreadProc(); });
    } catch (const std::system_error&) {
        // Back to stopped, so that the push methods do not fill queues that no thread reads.
        stopFlag_.exchange(1);
        return false;
    }
    return true;
}

void MergePipeline::stop() {
    std::lock_guard<std::mutex> guard(threadLock_);
    // The flag must be set before the join, or the thread would not leave its loop. The thread may
    // first finish a wait for a partner, so this call can block for a second or more. A repeated
    // stop finds nothing to join.
    stopFlag_.exchange(1);
    if (thread_.joinable()) thread_.join();
}

int32_t MergePipeline::getResultCount() const { return results_->size(); }

bool MergePipeline::popResult(TVNSVII::QuarlData& line) {
    if (results_->size() == 0) return false;
    return results_->pop(line);
}

uint64_t MergePipeline::droppedCount() const { return matcher_.dropped() + droppedResults_.load(); }

void MergePipeline::toWorld(MergedFrame& frame, const MergeGeometry& g) {
    const double* Rs = g.scannerRotation;
    const double* ts = g.scannerTranslation;
    const double* Rh = frame.scannerPose.rotation;
    const double* th = frame.scannerPose.translation;
    const uint32_t n = frame.scannerLine.count > uint32_t(kMaxScanPoints) ? uint32_t(kMaxScanPoints) : frame.scannerLine.count;
    for (uint32_t i = 0; i < n; ++i) {
        const float* p = frame.scannerLine.points[i];
        double q[3];
        // Row-major matrices: the point goes first from the scanner to the probe head, then below
        // through the head's pose into the tracker frame.
        for (int r = 0; r < 3; ++r) q[r] = Rs[3 * r] * p[0] + Rs[3 * r + 1] * p[1] + Rs[3 * r + 2] * p[2] + ts[r];
        float* w = frame.worldLine.points[i];
        for (int r = 0; r < 3; ++r) w[r] = float(Rh[3 * r] * q[0] + Rh[3 * r + 1] * q[1] + Rh[3 * r + 2] * q[2] + th[r]);
        w[3] = 0.0f;
    }
    // Clears what a longer earlier line left behind: after 300 points, a line of 250 zeroes
    // entries 250 to 299. emit copies the whole array, so leftovers would go out with it. This
    // must run before the count is overwritten.
    for (uint32_t i = n; i < frame.worldLine.count && i < uint32_t(kMaxScanPoints); ++i)
        std::memset(frame.worldLine.points[i], 0, sizeof frame.worldLine.points[i]);
    frame.worldLine.triggerCounter = frame.scannerLine.triggerCounter;
    frame.worldLine.count = n;
}

void MergePipeline::mergeFrame(MergedFrame&& frame, const MergeGeometry& g) {
    // A window of 5 drops lines with fewer than 10 points; a zero or negative window drops none.
    if (frame.scannerLine.count < uint32_t(2 * std::max(g.averagingWindow, 0))) return;
    toWorld(frame, g);
    const int line = frame.line1 ? 0 : 1;
    float* last = lastKept_[line];
    const float dx = float(frame.scannerPose.translation[0]) - last[0];
    const float dy = float(frame.scannerPose.translation[1]) - last[1];
    const float dz = float(frame.scannerPose.translation[2]) - last[2];
    // Motion is measured from the last kept frame of the same laser line, so slow movement adds
    // up: with steps of 0.04 mm along one direction, the third frame, at 0.12 mm, is kept. Dropped
    // frames must not update `last`.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < kMinMotionMm) return;
    for (int i = 0; i < 3; ++i) last[i] = float(frame.scannerPose.translation[i]);

    std::vector<MergedFrame>& batch = frame.line1 ? line1Batch_ : line2Batch_;
    if (batch.size() >= kBatchSize) ++overflow_[line];
    batch.push_back(std::move(frame));

    if ((overflow_[0] >= kOverflowFlush && line2Batch_.size() < kBatchSize) ||
        (overflow_[1] >= kOverflowFlush && line1Batch_.size() < kBatchSize)) {
        emitBatches();
    } else if (line1Batch_.size() >= kBatchSize && line2Batch_.size() >= kBatchSize) {
        correctBatch(line1Batch_, line2Batch_, g);
        emitBatches();
    }
}

void MergePipeline::flushBatches() { emitBatches(); }

void MergePipeline::emitBatches() {
    for (const MergedFrame& f : line1Batch_) emit(f);
    for (const MergedFrame& f : line2Batch_) emit(f);
    line1Batch_.clear();
    line2Batch_.clear();
    overflow_[0] = overflow_[1] = 0;
}

void MergePipeline::emit(const MergedFrame& frame) {
    TVNSVII::QuarlData line;
    for (int i = 0; i < 9; ++i) line.rotation[i] = float(frame.scannerPose.rotation[i]);
    for (int i = 0; i < 3; ++i) line.translation[i] = float(frame.scannerPose.translation[i]);
    static_assert(sizeof line.points == sizeof frame.worldLine.points);
    std::memcpy(line.points, frame.worldLine.points, sizeof line.points);
    line.count = frame.scannerLine.count;
    line.counter = frame.sampleIndex;
    // When the results are full the new line is dropped and counted, and the older ones stay.
    if (!results_->push(std::move(line))) droppedResults_.fetch_add(1);
}

void MergePipeline::MergeThreadProc() {
    line1Batch_.clear();
    line2Batch_.clear();
    // The motion filter restarts from the origin, so positions of an earlier run do not suppress
    // the first frames of this one.
    std::memset(lastKept_, 0, sizeof lastKept_);
    overflow_[0] = overflow_[1] = 0;
    try {
        MergedFrame frame;
        while (stopFlag_.load() == 0) {
            // False means that no pair was complete in time; the loop then looks at the stop flag
            // again.
            if (!takeMatchedFrame(frame)) continue;
            mergeFrame(std::move(frame), geometry());
        }
        // What arrived before the stop still goes through, without waiting for more.
        while (matcher_.take(frame, false)) mergeFrame(std::move(frame), geometry());
    } catch (...) {
        // No memory for a batch: what was batched still goes out below.
    }
    // Runs on the normal path and after an exception alike, so partly filled batches reach the
    // results before stop returns.
    emitBatches();
}
