// The QVC values computed from two-face readings, and the report sections they append.
#include <cmath>
#include <fstream>
#include <sstream>

#include "PrmFolder.h"
#include "TaskManagerHarness.h"

namespace tvntest {
namespace {

// Degrees per radian, 180 / pi. The readings are in radians, while the beam deviations and the
// printed point angles are in degrees.
constexpr double kDeg = 57.29577951308;

// Readings of one cycle, built from the two-face differences that given offsets cause
// (the inverse of the report's own equations for the offsets alone).
struct Cycle {
    // A and B share the role of near and far point: an offset shows in the angles as 1 / d, a beam
    // deviation equally at both, so their distances must differ.
    float distance[4] = {800.0f, 4000.0f, 2500.0f, 2500.0f};
    float azimuth[4] = {0.3f, 0.5f, 0.6f, -0.7f};      // front angle 1 (rad)
    float elevation[4] = {0.01f, 0.02f, 0.96f, -0.96f}; // front angle 2 (rad)
    float backDelta1[4] = {}, backDelta2[4] = {};      // front minus back
    void write(float* readings, int cycle) const {
        for (int p = 0; p < 4; ++p) {
            // Five floats per point, four points per cycle: the third point of the second cycle
            // starts at (1 * 4 + 2) * 5 = 30, and the third cycle ends at 59, the last element of
            // the fixture's array.
            float* r = readings + (cycle * 4 + p) * 5;
            r[0] = distance[p];
            r[1] = azimuth[p];
            r[2] = elevation[p];
            r[3] = azimuth[p] - backDelta1[p];
            r[4] = elevation[p] - backDelta2[p];
        }
    }
};

class QvcReport : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        float cf[24] = {};
        // The expected report rows repeat some of these numbers: cf[3] is the 0.0100000 of the
        // T-axis offset row, cf[11] the tolerance 0.0010000 in the clamp test.
        cf[1] = 0.1f, cf[2] = 0.0002f, cf[3] = 0.01f, cf[4] = 0.02f, cf[5] = 0.0001f, cf[22] = 0.0003f;
        cf[10] = 0.05f, cf[11] = 0.001f, cf[12] = 0.002f, cf[20] = 0.05f;
        ASSERT_EQ(tm.setCalibrationFactors(cf, 24), 0);
        const float offsets[2] = {0.25f, 0.0f};
        ASSERT_EQ(tm.setHomeAngleOffset(offsets), 0);
        ASSERT_EQ(tm.setPrmFolder(folder.wide().c_str()), 0);
        // The log is named after the serial number, so report() has to open the file with this
        // same number.
        peer.setSerial(4711);
        peer.setQvcPointElevations(55.0f, -55.0f);
    }
    // A file that cannot be opened gives an empty string instead of a failure; the missing-folder
    // test relies on that.
    std::string report() const {
        std::ifstream in(folder.path() / "4711.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // Sections 1 to 3 put their cycle in slots 0 to 2, and the final section 0 rewrites slot 0.
    // The other slots keep what earlier calls left in them.
    void write(int section, const Cycle& c) {
        c.write(readings, section == 0 ? 0 : section - 1);
        tm.writeQVCReport(section, readings, results, repeatability);
    }

    PrmFolder folder;
    float readings[60] = {}, results[7] = {}, repeatability[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
};

TEST_F(QvcReport, EqualFacesGiveZeroValuesAndOneFinalSection) {
    write(0, Cycle{});
    for (int i = 0; i < 6; ++i) EXPECT_EQ(results[i], 0.0f) << i;
    // Without a beam deviation to take over, the elevation offset is the home angle offset of 0.25
    // with its sign reversed.
    EXPECT_FLOAT_EQ(results[6], -0.25f);
    const std::string text = report();
    // A backward search from position 0 can match only there, so the file must begin with this
    // heading.
    EXPECT_EQ(text.rfind("QVC -- ", 0), 0u);
    EXPECT_EQ(count(text, "QVC -- "), 1u);
    EXPECT_NE(text.find("\n\r\nT-Axis Offset(mm) \t           0.0100000           0.0000000           0.0500000"
                        "          0.000%\n"),
              std::string::npos);
    for (const char* label : {"Z-Axis Offset(mm) \t", "T-axis Beam Deviation(deg)", "Z-axis Beam Deviation(deg)",
                              "Squareness(deg) \t", "T-V Distance(mm) \t"})
        EXPECT_EQ(count(text, label), 1u) << label;
    // The repeatability array holds the elevation before the azimuth: its first pair 0.1, 0.2 is
    // printed as azimuth 0.2, elevation 0.1.
    EXPECT_NE(text.find("EL Angle Offset\t          -0.2500000          -0.2500000\n\r\n"
                        "Repeatability(deg) -------> Azimuth \t\tElevation\n"
                        "\t\t Point A : 0.2000000           0.1000000           \n"),
              std::string::npos);
    // Entry 8 is the -55 degrees from SetUp in radians, -55 / 57.29578 = -0.9599311. The point
    // rows go the other way: 0.3 rad is printed as 17.1887345 degrees.
    EXPECT_NE(text.find("#8 : -0.9599311          \n\r\nPA          800.0000000          17.1887345"),
              std::string::npos);
    EXPECT_NE(text.find("\nPD         2500.0000000         -40.1070450"), std::string::npos);
}

TEST_F(QvcReport, AxisOffsetsAreRecoveredFromTheirTwoFaceDifferences) {
    const double x1 = 0.03, x2 = -0.02;
    Cycle c;
    for (int p = 0; p < 4; ++p) {
        // At 800 mm this is 2 * 0.03 / 800 = 0.000075 rad, at 4000 mm a fifth of it. That fall
        // with distance marks an offset.
        c.backDelta2[p] = float(2.0 * x1 / c.distance[p]);   // e - e'
        c.backDelta1[p] = float(-2.0 * x2 / c.distance[p]);  // a - a'
    }
    // Points C and D see the T-axis offset as their term X1 / d as well: no squareness.
    write(0, c);
    // A float near 0.3 steps by about 3e-8 rad, roughly 0.00002 mm at 800 mm, so the differences
    // cannot return the offsets exactly.
    EXPECT_NEAR(results[1], x1, 1e-4);
    EXPECT_NEAR(results[2], x2, 1e-4);
    EXPECT_NEAR(results[3], 0.0, 1e-5);  // T-axis beam deviation
    EXPECT_NEAR(results[4], 0.0, 1e-5);  // Z-axis beam deviation
}

TEST_F(QvcReport, LargeZBeamDeviationIsClampedWithItsSignAndMovesIntoTheElevationOffset) {
    for (double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        const double r3 = sign * 0.002;  // degrees, twice the tolerance
        Cycle c;
        for (int p = 0; p < 4; ++p) c.backDelta1[p] = float(2.0 * r3 / kDeg);  // equal at A and B: no Z offset
        write(0, c);
        EXPECT_NEAR(results[2], 0.0, 1e-4);  // single-precision differences
        // The limit is 0.0005 degrees in both directions, although 0.002 was put in.
        EXPECT_FLOAT_EQ(results[4], float(sign * 0.0005));
        // The part cut off, 0.0015 degrees, goes to the elevation offset: -0.2515 for the positive
        // sign and -0.2485 for the negative one.
        EXPECT_NEAR(results[6], -0.25 - (r3 - sign * 0.0005), 2e-6);
    }
    // The ratio is that of the clamped value: 0.0005 / 0.001.
    EXPECT_EQ(count(report(), "           0.0005000           0.0010000         50.000%\n"), 1u);
    EXPECT_EQ(count(report(), "          -0.0005000           0.0010000         50.000%\n"), 1u);
}

TEST_F(QvcReport, CycleSectionsComeBeforeTheFinalOne) {
    for (int section : {1, 2, 3, 0}) write(section, Cycle{});
    const std::string text = report();
    const size_t one = text.find("\nCycle 1 at "), two = text.find("Cycle 2 at "), three = text.find("Cycle 3 at "),
                 last = text.find("QVC -- ");
    ASSERT_NE(one, std::string::npos);
    EXPECT_NE(text.find(" System Parameter Quick Calibration Offset Tolerance Offset Ratio\n\r\n"), std::string::npos);
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    EXPECT_LT(three, last);
    // npos is the largest size_t, so a missing final section would satisfy the comparison above;
    // this check rules that out.
    EXPECT_NE(last, std::string::npos);
}

TEST_F(QvcReport, SlopesFollowTheCompensationFlagAndNeverTakeNonFiniteValues) {
    Cycle c;
    c.backDelta2[2] = 0.0004f;  // only point C differs: uC moves, uD does not
    write(0, c);
    bool on = true;
    float first = -1, second = -1;
    tm.getQVCCompSlopeValues(on, first, second);
    EXPECT_EQ(first, 0.0f);  // compensation off: the stored slopes stay

    // 7 serves as a marker: a slope that still reads 7 after a report was not replaced.
    ASSERT_EQ(tm.setQVCCompSlopeValues(true, 7.0f, 7.0f), 0);
    write(0, c);
    tm.getQVCCompSlopeValues(on, first, second);
    EXPECT_NE(first, 7.0f);
    EXPECT_TRUE(std::isfinite(first));
    EXPECT_EQ(first, second);

    ASSERT_EQ(tm.setQVCCompSlopeValues(true, 7.0f, 7.0f), 0);
    Cycle degenerate;
    // Equal distances leave nothing to separate offset from deviation. The difference at A alone
    // keeps the numerator from being zero, so the division gives an infinity, not a NaN.
    degenerate.distance[1] = degenerate.distance[0];  // K = 0
    degenerate.backDelta2[0] = 0.001f;
    write(0, degenerate);
    // The non-finite value does reach the results and the log; only the stored slopes are
    // protected from it.
    EXPECT_FALSE(std::isfinite(results[1]));
    tm.getQVCCompSlopeValues(on, first, second);
    EXPECT_EQ(first, 7.0f);
    EXPECT_NE(report().find("inf"), std::string::npos);
}

TEST_F(QvcReport, MissingFolderWritesNothingButKeepsTheValues) {
    // The setter accepts a folder that cannot be written to; the values must still be computed
    // when the log cannot be opened.
    ASSERT_EQ(tm.setPrmFolder((folder.wide() + L"/missing").c_str()), 0);
    Cycle c;
    c.backDelta2[0] = 0.0001f;
    write(0, c);
    EXPECT_NE(results[1], 0.0f);
    EXPECT_TRUE(report().empty());
}

}  // namespace
}  // namespace tvntest
