// The scan-line hand-out on a small ring: what the pre-step needs before it runs, the marker
// cut and the line point, the turn detection against its history, and the thinning of lines.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "QuarlUtils/QuarlUtils.h"
#include "tasks/ScanLineHandout.h"

namespace tvntest {
namespace {

using namespace TVNSVII;

// Slots made on demand; the oldest record at `read`.
class FakeRing : public ScanRecordSource {
public:
    int32_t waiting() override { return count; }
    uint32_t readIndex() override { return read; }
    QuarlData& slot(uint32_t index) override { return slots[index]; }
    void removeOldest() override {
        read = (read + 1) % kSlots;
        --count;
    }
    // Appends a record of `n` points along x at height z, counter `c`.
    QuarlData& push(uint32_t n, float z, uint32_t c = 0) {
        QuarlData& r = slots[(read + uint32_t(count)) % kSlots];
        r = QuarlData{};
        r.count = n;
        r.counter = c;
        for (uint32_t i = 0; i < n; ++i) r.points[i][0] = float(i), r.points[i][2] = z;
        ++count;
        return r;
    }
    std::map<uint32_t, QuarlData> slots;
    uint32_t read = 0;
    int32_t count = 0;
};

struct EstimateOn {
    EstimateOn() { QuarlUtils::EstimateMethod = 1; }
    ~EstimateOn() { QuarlUtils::EstimateMethod = 0; }
};

class HandoutTest : public ::testing::Test {
protected:
    bool next() {
        direction[3] = 0.0f;
        return handout.getNextScanLine(ring, in, points, count, direction);
    }
    ScanLineHandout handout;
    ScanLineHandout::Inputs in;
    FakeRing ring;
    float points[kScanLinePoints][4] = {};
    uint32_t count = 0;
    float direction[4] = {};
};

TEST_F(HandoutTest, OtherProbesNeedSixRecordsAndTheLineIsCutAtItsFirstMarker) {
    for (int i = 0; i < 5; ++i) ring.push(10, 0.0f);
    ring.slot(0).points[3][3] = ring.slot(0).points[7][3] = -1.0f;
    EXPECT_FALSE(next());
    EXPECT_EQ(ring.count, 5);  // nothing consumed
    EXPECT_EQ(ring.slot(0).count, 10u);
    ring.push(10, 0.0f);
    EXPECT_TRUE(next());
    EXPECT_EQ(count, 3u);  // cut at the marker of index 3, not 7
    EXPECT_EQ(ring.count, 5);
    EXPECT_EQ(direction[3], -1.0f);  // computed by the hand-out itself

    // A QL3 line needs no pre-step: one record is enough, and it is not cut.
    FakeRing ql3;
    ql3.push(10, 0.0f).points[3][3] = -1.0f;
    in.ql3 = true;
    EXPECT_TRUE(handout.getNextScanLine(ql3, in, points, count, direction));
    EXPECT_EQ(count, 10u);
    EXPECT_FALSE(handout.getNextScanLine(ql3, in, points, count, direction));  // empty
}

TEST_F(HandoutTest, TheLastPointAsOnlyMarkerTakesTheMiddlePointAsLinePoint) {
    EstimateOn estimate;
    in.scannerOffset = 50.0f;
    for (int i = 0; i < 6; ++i) ring.push(10, 0.0f);
    QuarlData& cur = ring.slot(0);
    cur.points[9][3] = -1.0f;
    cur.points[5][1] = 7.0f;  // the line point: count / 2
    bool drop = false;
    float point[4] = {0, 0, 0, 1};
    float dir[4] = {0, 0, 0, -1};
    ASSERT_TRUE(handout.preprocessScanLine(ring, in, dir, drop, point));
    EXPECT_FLOAT_EQ(point[0], 5.0f);
    EXPECT_FLOAT_EQ(point[1], 7.0f);
    EXPECT_FALSE(drop);
    // The direction runs from the scanner point (0, 0, 50) to the marker (9, 0, 0).
    const float n = std::sqrt(81.0f + 2500.0f);
    EXPECT_NEAR(dir[0], 9.0f / n, 1e-6);
    EXPECT_NEAR(dir[2], -50.0f / n, 1e-6);
    EXPECT_EQ(dir[3], 1.0f);
    EXPECT_EQ(cur.count, 9u);  // cut at the marker
}

// Directions `degrees` apart in the x-y plane.
void turn(ScanLineHandout& h, double degrees) {
    const float a = float(degrees * M_PI / 180.0);
    const float before[4] = {1, 0, 0, 0}, previous[4] = {1, 0, 0, 0}, current[4] = {std::cos(a), std::sin(a), 0, 0};
    h.setDirections(before, previous, current);
}

TEST_F(HandoutTest, ATurnIsAJumpAgainstTheThresholdAndTheSortedHistory) {
    bool jump = true;
    EXPECT_FALSE(handout.detectDirectionJump(0.0f, jump));
    EXPECT_FALSE(jump);
    turn(handout, 10.0);
    EXPECT_TRUE(handout.detectDirectionJump(5.0f, jump));  // not checked yet: no turn taken
    EXPECT_EQ(handout.historySize(), 0u);
    handout.setDirectionChecked(true);
    for (int i = 0; i < 9; ++i) {
        turn(handout, i == 4 ? 30.0 : 4.0);  // even a wild turn is no jump while the history fills
        ASSERT_TRUE(handout.detectDirectionJump(5.0f, jump));
        EXPECT_FALSE(jump);
    }
    struct Case {
        double turn;
        float threshold;
        bool jump;
    };
    // The sorted history's sixth value is 4 throughout.
    const Case cases[] = {{10.0, 5.0f, true}, {5.5, 5.0f, false}, {4.0, 5.0f, false}, {16.0, 20.0f, false},
                          {16.0, 5.0f, true}, {4.0, 1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turn);
        turn(handout, c.turn);
        ASSERT_TRUE(handout.detectDirectionJump(c.threshold, jump));
        EXPECT_EQ(jump, c.jump);
        turn(handout, 4.0);  // keeps the history at 4
        handout.detectDirectionJump(100.0f, jump);
    }
    EXPECT_EQ(handout.historySize(), 9u);
}

TEST_F(HandoutTest, LinesAreThinnedByTheDistanceOfTheirCentroids) {
    in.ql3 = true;  // placement and pre-step aside
    handout.startScan(0, 13);  // projection threshold 2, distance threshold 4
    struct Row {
        float z;  // the line's height: its centroid moves along the third rotation column
        bool emitted;
    };
    const Row rows[] = {{0.0f, true}, {1.0f, false}, {1.9f, false}, {2.0f, true}, {2.5f, false}, {4.5f, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.z);
        ring.push(4, r.z);
        EXPECT_EQ(next(), r.emitted);
        EXPECT_EQ(ring.count, 0);  // consumed either way
    }
    // Sideways (x), away from the axis: only the distance threshold counts.
    for (const auto& [dx, emitted] : {std::pair{3.0f, false}, std::pair{4.5f, true}}) {
        QuarlData& r = ring.push(4, 4.5f);
        for (uint32_t i = 0; i < 4; ++i) r.points[i][0] += dx;
        EXPECT_EQ(next(), emitted);
    }
    // Every 51st record after the reference goes out however close.
    int emittedCount = 0;
    for (int i = 0; i < 51; ++i) {
        QuarlData& r = ring.push(4, 4.5f);
        for (uint32_t k = 0; k < 4; ++k) r.points[k][0] += 4.5f;
        emittedCount += next();
    }
    EXPECT_EQ(emittedCount, 1);
    // A record without points is skipped.
    ring.push(0, 100.0f);
    EXPECT_FALSE(next());
    EXPECT_EQ(ring.count, 0);
}

// A sweep along x over the plane y = 0: record k's scanner sits at (k, 0, 100), its marker at
// (k + 5, 0, 0) and its line point at (k + 6, 0, small noise). Returns the records dropped.
std::vector<int> sweep(ScanLineHandout& handout, const ScanLineHandout::Inputs& in, int turnAt, float lineOffsetAt) {
    FakeRing ring;
    auto push = [&](int k) {
        QuarlData& r = ring.push(10, 0.0f, uint32_t(k));
        r.translation[0] = float(k);
        r.points[5][3] = -1.0f;
        r.points[6][2] = 0.01f * float(k % 3 - 1);
        if (k == turnAt) r.points[5][2] = 30.0f;  // the view turns by about 1.2 degrees
        if (k == turnAt) r.points[6][2] += lineOffsetAt;
    };
    for (int k = 0; k < 6; ++k) push(k);
    std::vector<int> dropped;
    for (int k = 0; k < 40; ++k) {
        bool drop = false;
        float point[4] = {0, 0, 0, 1};
        float direction[4] = {0, 0, 0, -1};
        EXPECT_TRUE(handout.preprocessScanLine(ring, in, direction, drop, point));
        if (drop) dropped.push_back(k);
        ring.removeOldest();
        push(k + 6);
    }
    EXPECT_TRUE(handout.planeFitted());
    return dropped;
}

TEST_F(HandoutTest, ALineIsDroppedOnlyWhenItsViewTurnsAndItLeavesTheTrend) {
    EstimateOn estimate;
    in.scannerOffset = 100.0f;
    in.filters.filterSigma = 3.0f;
    in.filters.fitMaxSigma = 1.0f;
    in.filters.angleThresh = 1.0f;
    struct Case {
        const char* what;
        int turnAt;
        float offset;
        std::vector<int> dropped;
    };
    const Case cases[] = {
        {"a turn on the trend", 30, 0.0f, {}},
        {"a turn off the trend", 30, 1.0f, {30}},
        {"off the trend without a turn", -1, 1.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanLineHandout fresh;
        EXPECT_EQ(sweep(fresh, in, c.turnAt, c.offset), c.dropped);
    }
    // The absolute limit drops the same line on its own.
    in.filters.fitMaxSigma = 0.0f;
    in.filters.filterThresh = 0.5f;
    ScanLineHandout fresh;
    EXPECT_EQ(sweep(fresh, in, 30, 1.0f), std::vector<int>{30});
}

}  // namespace
}  // namespace tvntest
