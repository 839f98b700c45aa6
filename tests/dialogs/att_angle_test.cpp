// The attitude window headless: panel layout, gauge texts and colours by accessory type and
// angle target, the text page, the view switch and the close callback, on the virtual clock.
#include <gtest/gtest.h>

#include "FakeSources.h"
#include "dialogs/AttAngle.h"
#include "dialogs/TipOffsetCalibCriteria.h"
#include "win32/clock.h"

namespace {

using dialogtest::AttitudeScript;
using TVNSVII::AngleControlTarget;
using TVNSVII::CAttAngle;

// The red component sits in the lowest byte: 0xFF2000 is blue FF, green 20, red 00.
constexpr mfc::COLORREF kBlue = 0xFF2000, kRed = 0x0020FF, kGreen = 0x20AA20, kBlack = 0x202020;

// The close callback is a plain function, so its count has to be a global; the fixture resets it
// for each test.
int g_closed = 0;
void Closed(void*) { ++g_closed; }

class AttitudeWindow : public ::testing::Test {
protected:
    AttitudeWindow() : installed_(clock_) {
        window_.Create(CAttAngle::kTemplateId, nullptr);
        window_.SetWindowPos(1, 1, 600, 300, true);
        // The angle target lives outside the window and would carry over between tests, so it is
        // reset here and again in the destructor.
        TVNSVII::WriteAngleControlTarget(AngleControlTarget{});
        g_closed = 0;
    }
    ~AttitudeWindow() override { TVNSVII::WriteAngleControlTarget(AngleControlTarget{}); }
    // Advancing the clock only makes the timer due; pumping the messages is what runs the handler
    // and repaints the panels.
    void Tick() {
        clock_.advance(CAttAngle::kPeriodMs);
        mfc::PumpMessages();
    }
    const mfc::PanelPaint& Paint(int panel) { return window_.Control(panel).paint; }
    // Each gauge panel paints its runs in a fixed order: the value first, then the label, then the
    // unit.
    std::string Value(int panel) { return Paint(panel).runs[0].text; }
    mfc::COLORREF Colour(int panel) { return Paint(panel).runs[0].colour; }
    std::string Label(int panel) { return Paint(panel).runs[1].text; }
    void Target(int pitch, int yaw, int tolerance, const char* label = "0, -30, #1") {
        AngleControlTarget t;
        t.active = true;
        t.label = label;
        t.pitchTarget = pitch;
        t.yawTarget = yaw;
        t.tolerance = tolerance;
        t.levelTargets[0] = 1.0f;
        t.levelTargets[1] = 2.0f;
        t.levelTargets[2] = 3.0f;
        TVNSVII::WriteAngleControlTarget(t);
    }
    // The state in which a probe counts as tracked. Tests then spoil one field at a time to see
    // which ones matter.
    void Tracking() {
        s_.record.operationMode = 2;
        s_.record.centroidX = s_.record.centroidY = 0.5f;
        s_.record.status = 2;
    }

    win32::VirtualClock clock_{5000};
    win32::ScopedClock installed_;
    AttitudeScript s_;
    int device_ = 0;
    CAttAngle window_{std::make_unique<dialogtest::FakeAttitudeSource>(s_), &Closed, &device_, nullptr};
};

TEST_F(AttitudeWindow, PanelsSplitTheClientInThirds) {
    struct Case {
        int w, h;
        // Each panel gets a third of the height less a 5-pixel gap, in whole pixels: 300 / 3 = 100
        // gives 95 high at tops 0, 100 and 200; 100 / 3 = 33 gives 28 high at tops 0, 33 and 66.
        mfc::Rect top, middle, bottom;
    } cases[] = {
        {600, 300, {1, 0, 599, 95}, {1, 100, 599, 195}, {1, 200, 599, 295}},
        {301, 100, {1, 0, 300, 28}, {1, 33, 300, 61}, {1, 66, 300, 94}},
    };
    for (const Case& c : cases) {
        window_.SetWindowPos(1, 1, c.w, c.h, true);
        EXPECT_EQ(window_.Control(CAttAngle::kTopPanel).rect, c.top);
        EXPECT_EQ(window_.Control(CAttAngle::kMiddlePanel).rect, c.middle);
        EXPECT_EQ(window_.Control(CAttAngle::kBottomPanel).rect, c.bottom);
    }
    // The placement started the gauge timer at 100 ms; a resize keeps the view.
    EXPECT_EQ(window_.TimerPeriod(CAttAngle::kGaugeTimer), 100);
    EXPECT_FALSE(window_.HasTimer(CAttAngle::kTextTimer));
}

TEST_F(AttitudeWindow, ColourIndexTable) {
    // Index 7 stands for an index outside the table, which falls back to black.
    const std::pair<int, mfc::COLORREF> table[] = {{0, kBlack}, {1, kBlue}, {2, kRed}, {3, kGreen}, {7, kBlack}};
    for (const auto& [index, colour] : table) EXPECT_EQ(CAttAngle::IndexColour(index), colour) << index;
}

TEST_F(AttitudeWindow, GaugesByAccessoryTypeAndTracking) {
    s_.record.finalPitch = 12.3456;
    s_.record.finalYaw = -4.5;
    s_.record.finalRoll = 1.25;
    s_.record.encoderRoll = 0.5f;
    // No accessory: every value red, whatever the record says.
    s_.type = 320;
    // Tracking is set up first, so the red below can come only from the accessory type.
    Tracking();
    Tick();
    EXPECT_EQ(Value(CAttAngle::kTopPanel), "12.346");
    EXPECT_EQ(Label(CAttAngle::kTopPanel), "Pitch");
    EXPECT_EQ(Paint(CAttAngle::kTopPanel).runs[2].text, "Degree");
    for (const int panel : {CAttAngle::kTopPanel, CAttAngle::kMiddlePanel, CAttAngle::kBottomPanel})
        EXPECT_EQ(Colour(panel), kRed);
    // A tracked KV3 probe in range: blue, roll with the combined roll.
    s_.type = 331;
    Tick();
    EXPECT_EQ(Colour(CAttAngle::kTopPanel), kBlue);
    // The second number is roll plus encoder roll: 1.25 + 0.5 = 1.75.
    EXPECT_EQ(Value(CAttAngle::kBottomPanel), "1.250   1.750");
    EXPECT_EQ(Label(CAttAngle::kBottomPanel), "Tilt+CombinedRoll");
    // Out of the probe's attitude range, or a distance error: red.
    s_.inRange = false;
    Tick();
    EXPECT_EQ(Colour(CAttAngle::kMiddlePanel), kRed);
    // The range is restored before the distance error is set, so each cause of red is tested
    // alone.
    s_.inRange = true;
    s_.record.laserDistanceError = 1;
    Tick();
    EXPECT_EQ(Colour(CAttAngle::kMiddlePanel), kRed);
    s_.record.laserDistanceError = 0;
    // Another probe: the roll alone, "%8.3f".
    s_.kv3 = false;
    s_.type = 330;
    Tick();
    // Five characters padded to a width of eight, hence the three leading spaces.
    EXPECT_EQ(Value(CAttAngle::kBottomPanel), "   1.250");
    EXPECT_EQ(Label(CAttAngle::kBottomPanel), "Roll");
    // A tracking sensor goes by operation mode and status only.
    s_.type = 340;
    // A zero centroid leaves the value blue for this type; the status change below is what turns
    // it red.
    s_.record.centroidX = 0.0f;
    Tick();
    EXPECT_EQ(Colour(CAttAngle::kTopPanel), kBlue);
    s_.record.status = 1;
    Tick();
    EXPECT_EQ(Colour(CAttAngle::kTopPanel), kRed);
}

// Probes other than QL3 and NX2 test the target strictly, QL3 and NX2 inclusively.
TEST_F(AttitudeWindow, AngleTargetAtItsToleranceIsGreenOnlyForLevelProbes) {
    Tracking();
    s_.record.finalPitch = 15.0;   // pitch target 5 + tolerance 10
    s_.record.finalYaw = -30.0;    // on target
    s_.internal.pitch2d = 15.0f;
    s_.internal.yaw2d = -20.0f;    // 10 off: outside for the gauge below? inclusive: inside
    s_.internal.level[0] = 1.0f;
    s_.internal.level[1] = 12.0f;  // 10 off its target 2
    s_.internal.level[2] = 3.5f;
    // The label is free text shown as it is: it reads 0 for pitch although the target is 5, so the
    // bottom panel cannot be building it from the numbers.
    Target(5, -30, 10);
    s_.type = 331;
    Tick();
    EXPECT_EQ(Value(CAttAngle::kTopPanel), " 15.0");
    EXPECT_EQ(Colour(CAttAngle::kTopPanel), kBlue);    // strict: not green
    EXPECT_EQ(Colour(CAttAngle::kMiddlePanel), kGreen);
    EXPECT_EQ(Value(CAttAngle::kBottomPanel), "0, -30, #1");
    EXPECT_EQ(Colour(CAttAngle::kBottomPanel), kBlack);
    // The escapes are the UTF-8 bytes of the plus-minus and degree signs.
    EXPECT_EQ(Label(CAttAngle::kBottomPanel), "Angle Control \xC2\xB1 10\xC2\xB0");
    EXPECT_EQ(Paint(CAttAngle::kBottomPanel).runs[2].text, "Pitch, Yaw, Step");
    // These types take pitch from the internal 2D angles. Pitch 15 against 5, yaw -20 against -30
    // and the second level 12 against 2 are all exactly 10 off, and the inclusive test accepts
    // them.
    for (const int type : {390, 400}) {
        s_.type = type;
        Tick();
        EXPECT_EQ(Value(CAttAngle::kTopPanel), "15.000");
        EXPECT_EQ(Colour(CAttAngle::kTopPanel), kGreen);   // inclusive
        EXPECT_EQ(Colour(CAttAngle::kMiddlePanel), kGreen);
        EXPECT_EQ(Value(CAttAngle::kBottomPanel), "1.000 12.000 3.500");
        EXPECT_EQ(Colour(CAttAngle::kBottomPanel), kGreen);
        EXPECT_EQ(Label(CAttAngle::kBottomPanel), "Level angles");
    }
    // Outside the target: black (index 0) while the target is active.
    s_.internal.pitch2d = 15.5f;
    // The type is still 400 from the loop: 15.5 is 10.5 away from 5, just past the tolerance of
    // 10.
    Tick();
    EXPECT_EQ(Colour(CAttAngle::kTopPanel), kBlack);
    // A tolerance other than 10 names 2 degrees.
    Target(5, -30, 5);
    // Types 390 and 400 label the bottom panel "Level angles", so another probe is needed to see
    // the tolerance text.
    s_.type = 330;
    s_.kv3 = false;
    Tick();
    EXPECT_EQ(Label(CAttAngle::kBottomPanel), "Angle Control \xC2\xB1 2\xC2\xB0");
}

TEST_F(AttitudeWindow, ALevelAngleOfZeroKeepsThePreviousImage) {
    s_.type = 400;
    s_.internal.level[0] = 1.0f;
    s_.internal.level[1] = 2.0f;
    s_.internal.level[2] = 3.0f;
    s_.internal.pitch2d = 7.0f;
    Tick();
    // The serial changes with each repaint, so an equal serial later proves that nothing was
    // drawn, not merely that the same text was drawn again.
    const uint64_t painted = Paint(CAttAngle::kTopPanel).serial;
    EXPECT_EQ(Value(CAttAngle::kTopPanel), "7.000");
    s_.internal.level[1] = 0.0f;
    // A new pitch makes a wrongly drawn frame visible: the panel would read 8.000.
    s_.internal.pitch2d = 8.0f;
    Tick();
    EXPECT_EQ(Paint(CAttAngle::kTopPanel).serial, painted);
    EXPECT_EQ(Value(CAttAngle::kTopPanel), "7.000");
}

TEST_F(AttitudeWindow, DoubleClickSwitchesToTheTextPageAndBack) {
    s_.record.timeStamp = 42;
    s_.record.airTemperature = 20.5f;
    s_.record.airPressure = 760.0f;
    // Only the low byte is shown as the button status: 0x1A3 appears as 0xa3.
    s_.record.status = 0x1A3;
    s_.record.picStatus = 5;
    s_.record.triggerKV = 7;
    window_.UserDoubleClick(CAttAngle::kMiddlePanel);
    EXPECT_TRUE(window_.isTextView());
    EXPECT_TRUE(window_.HasTimer(CAttAngle::kTextTimer));
    EXPECT_FALSE(window_.HasTimer(CAttAngle::kGaugeTimer));
    Tick();
    const std::string top = Value(CAttAngle::kTopPanel);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // of the page.
    EXPECT_EQ(top.rfind("TimeStamp:\t\t42\t\t    OperMode:\t\t0\t\t    DisStatus:\t\t0\r\n", 0), 0u);
    EXPECT_NE(top.find("Air_T:\t\t20.500\t\t    Air_P:\t\t760.000"), std::string::npos);
    EXPECT_FALSE(Paint(CAttAngle::kTopPanel).runs[0].expandTabs);
    // The text height is a sixth of the panel height in whole pixels: 95 / 6 = 15.
    EXPECT_EQ(Paint(CAttAngle::kTopPanel).runs[0].height, 95 / 6);
    const std::string kv3 = Value(CAttAngle::kMiddlePanel);
    EXPECT_NE(kv3.find("BtStatus:\t\t0xa3"), std::string::npos);
    EXPECT_NE(kv3.find("KV3_TTL:\t\t7\t\t    V7_TTL:"), std::string::npos);
    EXPECT_EQ(kv3.find("KV_TS:"), std::string::npos);
    // Another probe: the block ends with the button status.
    s_.kv3 = false;
    Tick();
    const std::string other = Value(CAttAngle::kMiddlePanel);
    // Comparing everything from the last "BtStatus:" to the end shows that no further field
    // follows it.
    EXPECT_EQ(other.substr(other.rfind("BtStatus:")), "BtStatus:\t\t0xa3\t\t    ");
    // A resize keeps the text view.
    window_.SetWindowPos(1, 1, 500, 400, false);
    EXPECT_TRUE(window_.HasTimer(CAttAngle::kTextTimer));
    window_.UserDoubleClick(CAttAngle::kMiddlePanel);
    EXPECT_FALSE(window_.isTextView());
    EXPECT_TRUE(window_.HasTimer(CAttAngle::kGaugeTimer));
}

TEST_F(AttitudeWindow, ClosingHidesAndKeepsTickingDestroyingCallsBackUnlessSuppressed) {
    window_.ShowWindow(mfc::SW_SHOW);
    window_.UserClose();
    EXPECT_TRUE(window_.IsWindow());
    EXPECT_FALSE(window_.IsWindowVisible());
    // Sampled after the close, so the increase below must come from a tick of the hidden window.
    const int reads = s_.reads;
    Tick();
    EXPECT_GT(s_.reads, reads);
    window_.DestroyWindow();
    EXPECT_EQ(g_closed, 1);

    CAttAngle suppressed(std::make_unique<dialogtest::FakeAttitudeSource>(s_), &Closed, &device_, nullptr);
    suppressed.Create(CAttAngle::kTemplateId, nullptr);
    // Must be set before the window is destroyed; the count then stays at 1, from the first
    // window.
    suppressed.setClosing(true);
    suppressed.DestroyWindow();
    EXPECT_EQ(g_closed, 1);
}

// The modal loop pumps every live window: the attitude window ticks while a dialog is open.
TEST_F(AttitudeWindow, KeepsTickingWhileAModalDialogIsOpen) {
    TVNSVII::CTipOffsetCalibCriteria criteria(0.5f, 0.5f, 0, nullptr);
    int turns = 0;
    uint64_t first = 0;
    // The driver runs once per turn of the modal loop. Turns one to five each advance the clock by
    // one period, and the sixth clicks OK, so the gauge is expected to repaint exactly five times.
    mfc::SetModalDriver([&](mfc::CDialog& d) {
        if (turns == 0) first = Paint(CAttAngle::kTopPanel).serial;
        if (++turns <= 5) {
            clock_.advance(CAttAngle::kPeriodMs);
            return true;
        }
        d.UserClick(mfc::IDOK);
        return true;
    });
    EXPECT_EQ(criteria.DoModal(), mfc::IDOK);
    // The driver captures locals by reference, so it is removed before they go out of scope.
    mfc::SetModalDriver(nullptr);
    EXPECT_EQ(Paint(CAttAngle::kTopPanel).serial, first + 5);
}

TEST_F(AttitudeWindow, WithoutASourceTicksDrawNothing) {
    CAttAngle empty(nullptr, &Closed, &device_, nullptr);
    empty.Create(CAttAngle::kTemplateId, nullptr);
    empty.SetWindowPos(1, 1, 600, 300, true);
    Tick();
    // The tick also reaches the fixture's window, so the check reads the sourceless window's own
    // panel; serial 0 means never painted.
    EXPECT_EQ(empty.Control(CAttAngle::kTopPanel).paint.serial, 0u);
    // Keeps the end of this window from being counted in g_closed.
    empty.setClosing(true);
}

}  // namespace
