#pragma once
// The client of the line scanner on the simulated KV3: a line is the simulator's frame of the
// KV3 trigger the library names (its camera-frame index n: trigger 4 (n - 1) + 1), its pixels
// through the sheet map the scanner files hold, in the scanner frame.
#include <atomic>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "TVNSVII/TVNScanRecords.h"
#include "scanner/QuarlClient.h"
#include "sim/accessories/ScannerHead.h"

namespace simtest {

class SimulatedLineClient final : public TVNSVII::QuarlClient {
public:
    using Control = std::function<std::string(const std::string&)>;
    explicit SimulatedLineClient(Control control) : control_(std::move(control)) {}

    static uint16_t TriggerOf(int32_t frameIndex) { return uint16_t(4 * (frameIndex - 1) + 1); }

    bool isLinkUp(int32_t) override { return linkUp.load(); }
    void stopNotice() override { ++stopNotices; }
    int32_t state() override { return kReady; }
    void modeCommand(int32_t mode) override {
        std::lock_guard<std::mutex> guard(lock_);
        modes_.push_back(mode);
    }
    bool newestLine(float (*)[4], uint32_t&) override { return false; }
    int32_t lineNumber() override { return 0; }
    bool lineForTrigger(float (*points)[4], uint32_t& count, uint32_t&, int32_t trigger) override {
        ++asked;
        std::istringstream in(control_("scanner frame " + std::to_string(TriggerOf(trigger))));
        std::string ok, line, size;
        if (!(in >> ok >> line >> size) || ok != "ok") return false;
        double u, v;
        char comma;
        count = 0;
        while (count < TVNSVII::kScanLinePoints && in >> u >> comma >> v) {
            const auto p = sim::accessories::scanner::SheetPoint(line == "line=1", u, v);
            if (!p) continue;
            for (int k = 0; k < 3; ++k) points[count][k] = float((*p)[size_t(k)]);
            points[count][3] = 0.0f;
            ++count;
        }
        ++lines;
        return true;
    }
    uint32_t getScanLineDensity() override { return 1; }

    std::vector<int32_t> modes() {
        std::lock_guard<std::mutex> guard(lock_);
        return modes_;
    }

    std::atomic<bool> linkUp{true};
    std::atomic<int> stopNotices{0}, asked{0}, lines{0};

private:
    Control control_;
    std::mutex lock_;
    std::vector<int32_t> modes_;
};

}  // namespace simtest
