#include "scanner/MergeMatcher.h"

#include <cstring>
#include <utility>

namespace {
// The sampler's indexes are 16 bits wide where the frames carry 32: the two are compared in
// their low 16 bits, as a signed difference, so that a wrap of either (or a frame counter that
// went below 0 by the application's offset at the start of a scan) keeps them in step. The
// matching never spans anywhere near half that range (over a minute of triggers even at 300
// lines a second).
int32_t CounterOrder(uint32_t frame, uint32_t sample) {
    return static_cast<int16_t>(static_cast<uint16_t>(frame - sample));
}
}  // namespace

void MergeMatcher::pushSample(const ProbeSample& sample) {
    if (!samples_.push(sample)) dropped_.fetch_add(1);
}

void MergeMatcher::pushFrame(ScannerFrame&& frame) {
    if (!frames_.push(std::move(frame))) dropped_.fetch_add(1);
}

// The merge thread is the only reader: a queue that is not empty pops without waiting.
bool MergeMatcher::fill(std::optional<ProbeSample>& sample, bool wait) {
    if (sample) return true;
    if (!wait && samples_.size() == 0) return false;
    ProbeSample next;
    if (!samples_.pop(next)) return false;
    sample = next;
    return true;
}

bool MergeMatcher::fill(std::optional<ScannerFrame>& frame, bool wait) {
    if (frame) return true;
    if (!wait && frames_.size() == 0) return false;
    frame.emplace();
    if (frames_.pop(*frame)) return true;
    frame.reset();
    return false;
}

bool MergeMatcher::take(MergedFrame& out, bool wait) {
    for (;;) {
        if (!fill(sample_, wait) || !fill(frame_, wait)) return false;
        const int32_t order = CounterOrder(frame_->triggerCounter, static_cast<uint32_t>(sample_->sampleIndex));
        if (order > 0) {
            sample_.reset();  // no frame of its trigger is still to come
        } else if (order < 0) {
            frame_.reset();
        } else {
            break;
        }
    }
    out.azimuth = sample_->azimuth;
    out.elevation = sample_->elevation;
    out.yaw = sample_->yaw;
    out.probePose = sample_->probePose;
    out.scannerPose = sample_->scannerPose;
    out.sampleIndex = static_cast<uint32_t>(sample_->sampleIndex);
    out.line1 = frame_->line1;
    std::memcpy(&out.frame, &frame_->frame, sizeof out.frame);
    std::memcpy(&out.scannerLine, &frame_->line, sizeof out.scannerLine);
    sample_.reset();
    frame_.reset();
    return true;
}

void MergeMatcher::clear() {
    samples_.clear();
    frames_.clear();
    sample_.reset();
    frame_.reset();
}
