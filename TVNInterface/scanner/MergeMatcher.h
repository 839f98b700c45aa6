#pragma once
// Pairs scanner frames with the probe samples of the same trigger. Both arrive in trigger order;
// an element older than its partner has none and is dropped, while the newer one waits for the
// next call (it is never dropped only because its partner was late).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "scanner/BlockingQueue.h"
#include "scanner/MergeRecords.h"

class MergeMatcher {
public:
    // The queues are bounded so that a stalled merge thread cannot exhaust memory; what does not
    // fit is counted and dropped.
    static constexpr std::size_t kSampleBound = 4096, kFrameBound = 512;

    MergeMatcher() : samples_(kSampleBound), frames_(kFrameBound) {}

    void pushSample(const ProbeSample& sample);
    void pushFrame(ScannerFrame&& frame);
    // One pair into `out` (poses, angles and index from the sample; flag, frame and scanner line
    // from the frame): true. False when a partner did not arrive within a second (at once
    // without `wait`, when none is queued); the element that waits stays for the next call.
    bool take(MergedFrame& out, bool wait = true);
    // Empties both queues and the waiting elements.
    void clear();
    uint64_t dropped() const { return dropped_; }

private:
    bool fill(std::optional<ProbeSample>& sample, bool wait);
    bool fill(std::optional<ScannerFrame>& frame, bool wait);

    BlockingQueue<ProbeSample> samples_;
    BlockingQueue<ScannerFrame> frames_;
    // The consumer's own: only the merge thread touches them.
    std::optional<ProbeSample> sample_;
    std::optional<ScannerFrame> frame_;
    std::atomic<uint64_t> dropped_{0};
};
