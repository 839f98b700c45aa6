#pragma once
// A task manager whose merge pipeline is a scripted list of compensated lines, and a scan-line
// callback that records each line with its tick. For the scan delivery cases and benchmarks.
#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "TVNSVII/TVNScanRecords.h"
#include "tasks/TaskManager.h"
#include "win32/clock.h"

namespace tvntest {

// A merged line: `count` points that tell their counter and index, the head turned a quarter
// turn about z (first column (0, 1, 0)).
inline TVNSVII::QuarlData MergedRecord(uint32_t counter, uint32_t count = 3) {
    TVNSVII::QuarlData r;
    r.counter = counter;
    r.count = count;
    for (uint32_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) r.points[i][k] = float(counter) + 0.25f * float(i) + float(k);
    const float R[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    std::copy(R, R + 9, r.rotation);
    r.translation[0] = float(counter);
    return r;
}

class LineFeedTaskManager : public TVNSVII::CTaskManager {
public:
    void add(const TVNSVII::QuarlData& r) {
        std::lock_guard<std::mutex> g(m_);
        results_.push_back(r);
    }
    std::size_t waiting() {
        std::lock_guard<std::mutex> g(m_);
        return results_.size();
    }

protected:
    bool takeCompensatedLine(TVNSVII::QuarlData& line) override {
        std::lock_guard<std::mutex> g(m_);
        if (results_.empty()) return false;
        line = results_.front();
        results_.pop_front();
        return true;
    }

private:
    std::mutex m_;
    std::deque<TVNSVII::QuarlData> results_;
};

struct DeliveredLines {
    std::mutex m;
    std::vector<TVNSVII::ScanLine> lines;
    std::vector<uint32_t> ticks;
    std::size_t size() {
        std::lock_guard<std::mutex> g(m);
        return lines.size();
    }
};

extern "C" inline void RecordScanLine(void* line, void* context) {
    auto* d = static_cast<DeliveredLines*>(context);
    std::lock_guard<std::mutex> g(d->m);
    d->lines.push_back(*static_cast<const TVNSVII::ScanLine*>(line));
    d->ticks.push_back(win32::GetTickCount());
}

}  // namespace tvntest
