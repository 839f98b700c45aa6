#pragma once
// The hand-out of placed scan lines from the scan-record ring, one per call: the pre-step of
// probes other than QL3 (viewing direction from the line's marker, sudden turns of it, outlier
// lines against a quadratic trend in the scan's plane, the cut at the first marker), the
// placement in tracker coordinates, and the thinning of lines by distance. One per task
// manager; its state moves on by one record per line handed out or dropped.
#include <cstdint>
#include <deque>
#include <vector>

#include "GeometryLib/Point3D.h"
#include "TVNSVII/TVNScanRecords.h"
#include "tasks/QuarlFilterSettings.h"

namespace TVNSVII {

// The ring's records, seen under the ring's lock.
class ScanRecordSource {
public:
    static constexpr uint32_t kSlots = 1600;
    virtual ~ScanRecordSource() = default;
    virtual int32_t waiting() = 0;                // records in the ring
    virtual uint32_t readIndex() = 0;             // the slot of the oldest
    virtual QuarlData& slot(uint32_t index) = 0;  // index < kSlots
    virtual void removeOldest() = 0;
};

class ScanLineHandout {
public:
    static constexpr int32_t kMinRecords = 6;  // the pre-step looks four records ahead
    static constexpr uint32_t kMaxGap = 50;
    static constexpr float kSpacingPerDensity = 0.15384616f;
    static constexpr int kWindowA = 20, kWindowB = 15, kLookAhead = 4, kHistory = 9, kHistoryRank = 5;

    struct Inputs {
        bool ql3 = false;
        float scannerToProbe[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float mMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float scannerOffset = 0.0f;  // h of the probe's parameters
        QuarlFilterSettings filters;
    };

    // A scan starts: the thinning restarts at `readIndex`, the plane, the windows and the
    // directions are cleared (the turn history is kept).
    void startScan(uint32_t readIndex, uint32_t lineDensity);

    // True with the next placed line (count limited to kScanLinePoints; direction[3] -1 when
    // computed here, 1 from the pre-step); false when none: the ring empty or too short for the
    // pre-step (nothing consumed), or the oldest line dropped or thinned out (consumed).
    bool getNextScanLine(ScanRecordSource& ring, const Inputs& in, float (*points)[4], uint32_t& count,
                         float direction[4]);
    bool preprocessScanLine(ScanRecordSource& ring, const Inputs& in, float direction[4], bool& drop, float point[4]);
    // False when the turn threshold is 0; otherwise true, with jump set for an outlying turn.
    bool detectDirectionJump(float angleThreshold, bool& jump);

    // For the checks of the state.
    bool planeFitted() const { return planeFitted_; }
    size_t historySize() const { return history_.size(); }
    void setDirections(const float beforePrevious[4], const float previous[4], const float current[4]);
    void setDirectionChecked(bool on) { directionChecked_ = on; }

private:
    // Decimation.
    bool firstLine_ = true;
    uint32_t reference_ = 0;
    float distanceThreshold_ = 2 * kSpacingPerDensity, projectionThreshold_ = kSpacingPerDensity;
    std::vector<float> centroids_ = std::vector<float>(3 * ScanRecordSource::kSlots, 0.0f);
    QuarlData previous_;  // the placement estimate's previous record
    // The pre-step.
    GeometryLib::Point3D planeNormal_, planePoint_;
    bool planeFitted_ = false;  // a flag, not "normal x != 0": a plane with normal x 0 is fitted too
    std::deque<GeometryLib::Point3D> windowA_, windowB_;
    float directions_[3][4] = {};  // before the previous, previous, current
    bool directionChecked_ = false;
    std::deque<float> history_;  // turn angles, degrees
};

}  // namespace TVNSVII
