// The QVC procedure step by step: a scripted head and reflector at the four points, in both
// faces, with the two-face differences a test configures.
#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "PrmFolder.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

// Degrees per radian; the head's angles here are in degrees, while the offset equations give
// radians.
constexpr double kDeg = 57.29577951308;

class QvcProcedure : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        registerCallback();
        float cf[24] = {};
        cf[10] = 0.05f, cf[11] = 0.01f, cf[12] = 0.01f, cf[20] = 0.05f;
        cf[21] = 0.001f;  // the QVC tolerance (rad)
        ASSERT_EQ(tm.setCalibrationFactors(cf, 24), 0);
        // The back face of a point at elevation e lies at 180 - e, so point D at -55 needs 235,
        // exactly the upper elevation limit set here. A lower limit would put D out of reach.
        const float limits[4] = {270.0f, -270.0f, 235.0f, -60.0f};  // past the zenith
        ASSERT_EQ(tm.setTrackerSLimits(limits), 0);
        ASSERT_EQ(tm.setPrmFolder(folder.wide().c_str()), 0);
        peer.setSerial(815);
        tm.setTrackThreshold(0.5f);
        tm.raw.photoSensor[0] = 1.0f;
        tm.raw.rawDistance = 2000.0f;
        tm.sample.operationMode = TCK_MODE_TRACK;
        tm.sample.admDistance = 1.0f;
    }
    // Returns an empty string when no log exists, so a count on it gives 0.
    std::string report() const {
        std::ifstream in(folder.path() / "815.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // Runs the QVC with the reflector always at the point the QVC asks for and the user picking
    // at once; the head follows the moves. Until a record arrives.
    void run(int32_t mode, int bound = 400000) {
        ASSERT_EQ(tm.SetTask(TASK_QVC, &mode, nullptr, nullptr), 0);
        for (int i = 0; i < bound && received.records.empty(); ++i) {
            int index = 0;
            bool ok = false, waiting = false;
            tm.getQVCStatus(index, ok, waiting);
            // The index counts from 1 and may run past 4, so it is folded onto the four points: 1
            // gives A, 4 gives D, 5 gives A again. An index of 0, left when the status is refused,
            // also falls on A.
            const int p = index < 1 ? 0 : (index - 1) % 4;
            // The call log is emptied at each step: a refused move is retried at every one.
            for (const auto& move : kernel.callsOf(tck3::Op::MoveAbsolute))
                moves.emplace_back(move.floatArg(0), move.floatArg(1));
            kernel.clearCalls();
            // Only the last move matters. Front elevations stay within 55 degrees of zero and
            // back-face ones run from 125 to 235, so 90 separates the faces.
            const bool back = !moves.empty() && std::fabs(moves.back().first) > 90.0f;
            tm.sample.laserDistance = kDistance[p];
            if (back) {
                // The head stands exactly where it was sent, while the raw angles below carry the
                // reading with its error. The two are kept apart so that an error does not look
                // like a move that missed its target.
                tm.rawElevation = moves.back().first;
                tm.rawAzimuth = moves.back().second;
                // Turned over, the head sees point C at 180 - 55 = 125 and D at 180 + 55 = 235,
                // with the azimuth at 10 - 180 = -170. The errors are added to the back face
                // alone, so they become the two-face difference.
                tm.raw.angle1 = float(180.0 - kElevation[p] + error1[p]);
                tm.raw.angle2 = float(kAzimuth - 180.0 + error2[p]);
            } else {
                tm.rawElevation = tm.raw.angle1 = kElevation[p];
                tm.rawAzimuth = tm.raw.angle2 = kAzimuth;
            }
            tm.sample.trackerEl = kElevation[p];
            tm.sample.timeStamp += 1;
            // The pick is repeated before every step, so the procedure finds one whenever it
            // begins to wait.
            tm.QVCPick();
            step();
        }
    }

    static constexpr float kDistance[4] = {800.0f, 4000.0f, 2500.0f, 2500.0f};
    static constexpr float kElevation[4] = {0.0f, 0.0f, 55.0f, -55.0f};
    static constexpr float kAzimuth = 10.0f;
    // Each error is added to the back reading, so front minus back has the opposite sign.
    double error1[4] = {}, error2[4] = {};  // back-face angle errors (deg)
    std::vector<std::pair<float, float>> moves;  // elevation, azimuth of every move sent
    PrmFolder folder;
};

TEST_F(QvcProcedure, OneCycleWithoutTwoFaceErrorGivesZeroResultsAndOneFinalSection) {
    run(2);
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_QVC, 1, 0);
    expectRecord(peer.lastRecord(), TASK_QVC, 1, 0);
    EXPECT_EQ(peer.code(), TASK_IDLE);
    float results[7], repeatability[8];
    ASSERT_EQ(tm.getQVCResult(results, repeatability), 0);
    // The seventh value, the elevation offset, is left out of this check.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(results[i], 0.0, 1e-5) << i;
    for (float r : repeatability) EXPECT_EQ(r, 0.0f);  // the cycle is copied: no spread
    const std::string text = report();
    EXPECT_EQ(text.rfind("QVC -- ", 0), 0u);
    EXPECT_EQ(count(text, "QVC -- "), 1u);
    // Point D reached in the back face past the zenith.
    bool reached235 = false;
    for (const auto& move : moves) reached235 = reached235 || std::fabs(move.first - 235.0f) < 1e-3f;
    EXPECT_TRUE(reached235);
}

TEST_F(QvcProcedure, ConfiguredTAxisOffsetIsMeasured) {
    const double x1 = 0.05;  // mm
    // The minus sign turns the back-face error into a positive front minus back. At A it is 2 *
    // 0.05 / 800 = 0.000125 rad, or 0.00716 degrees; at B a fifth of that.
    for (int p = 0; p < 4; ++p) error2[p] = -2.0 * x1 / kDistance[p] * kDeg;  // e - e' = 2 X1 / d
    run(2);
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_QVC, 1, 0);
    float results[7], repeatability[8];
    ASSERT_EQ(tm.getQVCResult(results, repeatability), 0);
    // A float near -170 degrees steps by about 0.000015 degrees, so this tolerance is wider than
    // the one for readings in radians.
    EXPECT_NEAR(results[1], x1, 0.005);
    EXPECT_NEAR(results[2], 0.0, 0.005);
}

TEST_F(QvcProcedure, ThreeCyclesWriteTheirSectionsBeforeTheFinalOne) {
    // Three cycles get three times the default number of steps.
    run(1, 1200000);
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_QVC, 1, 0);
    const std::string text = report();
    const size_t one = text.find("Cycle 1 at "), two = text.find("Cycle 2 at "), three = text.find("Cycle 3 at "),
                 last = text.find("QVC -- ");
    ASSERT_NE(one, std::string::npos);
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    EXPECT_LT(three, last);
    // If the final heading were missing, last would be npos and still compare greater than three.
    EXPECT_NE(last, std::string::npos);
}

TEST_F(QvcProcedure, EachPointMeasuredThreeTimesPassesTheRepeatabilityTest) {
    run(0, 1200000);
    ASSERT_EQ(received.records.size(), 1u);
    expectRecord(received.records[0], TASK_QVC, 1, 0);
    EXPECT_EQ(count(report(), "QVC -- "), 1u);
    // Measuring each point three times counts as one cycle, so no cycle section may appear.
    EXPECT_EQ(count(report(), "Cycle "), 0u);
}

TEST_F(QvcProcedure, FailuresEndWithTheirCode) {
    struct Case {
        const char* name;
        int32_t mode;
        uint8_t notReady;
        bool refuseMoves;
        int32_t expected;
    };
    const Case cases[] = {
        {"unknown mode", 3, 0, false, TVN_ERR_PARAMETER_OUT_OF_RANGE},
        {"tracker not ready", 2, 1, false, TVN_ERR_INITIALIZATION_IN_PROGRESS_441},
        {"move to the back face refused for 10 s", 2, 0, true, TVN_ERR_TIMED_OUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A record left from the previous case would end run() before its first step, and an old
        // back-face move would start the head in the wrong face.
        received.records.clear();
        moves.clear();
        tm.sample.notReady = c.notReady;
        // Both conditions are set anew for every case, so one failure cannot carry over into the
        // next.
        kernel.setResult(tck3::Op::MoveAbsolute, c.refuseMoves ? 0 : 1);
        // The bound has to outlast the 10 s of refused moves, or the last case would end without a
        // record.
        run(c.mode, 40000);
        ASSERT_EQ(received.records.size(), 1u);
        expectRecord(received.records[0], TASK_QVC, 0, c.expected);
        EXPECT_EQ(peer.code(), TASK_IDLE);
    }
}

TEST_F(QvcProcedure, StatusIsRefusedOutsideTheQvcAndPickIsIgnored) {
    int index = -1;
    bool ok = true, waiting = true;
    EXPECT_EQ(tm.getQVCStatus(index, ok, waiting), TVN_ERR_QVC_NOT_RUNNING);
    // A refused call must leave the index untouched; run() depends on that when it starts from 0.
    EXPECT_EQ(index, -1);
    tm.QVCPick();  // nothing runs: not kept for the next QVC
    const int32_t mode = 2;
    ASSERT_EQ(tm.SetTask(TASK_QVC, &mode, nullptr, nullptr), 0);
    // The procedure waits at point 1 but reports it as not reached until both the elevation and
    // the distance fit A.
    tm.rawElevation = 30.0f;  // no point there
    step(10);
    ASSERT_EQ(tm.getQVCStatus(index, ok, waiting), 0);
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(ok);
    tm.rawElevation = 0.0f;
    tm.sample.laserDistance = 800.0f;
    step();
    ASSERT_EQ(tm.getQVCStatus(index, ok, waiting), 0);
    EXPECT_TRUE(ok);  // at A, waiting for the pick
    step(5);
    ASSERT_EQ(tm.getQVCStatus(index, ok, waiting), 0);
    EXPECT_TRUE(ok);  // still waiting: no pick made
    // Without a pick the measurement must not begin, so no position command may have been sent,
    // not even because of the pick made before the task started.
    EXPECT_EQ(kernel.count(tck3::Op::SwitchToPosition), 0u);
}

}  // namespace
}  // namespace tvntest
