#pragma once
// The in-process queue of merged scan lines between the merge pipeline's results and the
// application's scan-line callback, which takes at most one line per 8 ms. Bounded: past
// kBound lines the oldest is dropped and counted, so a slow callback cannot make it grow
// without limit. One thread pushes and pops (the probe-scan thread); clear may come from the
// scan procedure.
#include <atomic>
#include <cstdint>

#include "TVNSVII/TVNScanRecords.h"
#include "scanner/BlockingQueue.h"

namespace TVNSVII {

class ScanLineQueue {
public:
    static constexpr int32_t kBound = 256;

    void push(const ScanLine& line);
    // The oldest line; waits at most one second.
    bool pop(ScanLine& out) { return lines_.pop(out); }
    void clear() { lines_.clear(); }
    int32_t size() const { return lines_.size(); }
    bool empty() const { return size() == 0; }
    uint64_t dropped() const { return dropped_.load(); }

private:
    BlockingQueue<ScanLine> lines_;
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace TVNSVII
