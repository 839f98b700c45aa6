#include "scanner/MergeMatcher.h"

#include <cstring>
#include <utility>

namespace {
// Counters wrap: their order is the sign of the difference modulo 2^32. A difference beyond half
// the 16-bit range is a counter that wrapped at a narrower width (the sampler's indexes are 16
// bits) or restarted: the element that looks newer is the stale one, so that the matching
// resynchronises instead of dropping every later element of the other side.
constexpr int32_t kCounterJump = 1 << 15;

int32_t CounterOrder(uint32_t frame, uint32_t sample) {
    const int32_t order = static_cast<int32_t>(frame - sample);
    if (order > kCounterJump) return -1;
    if (order < -kCounterJump) return 1;
    return order;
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
