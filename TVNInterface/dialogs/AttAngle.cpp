/*
 * Polls an attitude source on a timer and turns its records into text for three panels. OnSize
 * lays out the panels and starts the timer of the current view; OnTimer then reads the source,
 * judges the tracking quality and passes control to the gauge, level or text routine. Those
 * routines format into member buffers and hand the text to DrawGauge or DrawTextPage, which copy
 * it into the panels and ask for a repaint. The records and the angle target are members refreshed
 * by the tick, so the routines rely on being called from OnTimer.
 */
#include "dialogs/AttAngle.h"

#include <cmath>
#include <cstdio>

namespace TVNSVII {

namespace {

constexpr int kNoAccessory = 320, kPnt = 340, kPnt2 = 380, kQL3 = 390, kNX2 = 400;
constexpr uint32_t kTracking = 2;
constexpr uint16_t kSensorMeasuring = 2;
constexpr uint8_t kPicScanning = 5;
constexpr mfc::COLORREF kTextPageColour = 0xFF2000;
constexpr int kBoldWeight = 600;
constexpr mfc::Rect kTemplate{0, 0, 212, 193};  // dialog units, 8-point text

// Indexed by GaugeKind, so the order must follow that enum.
const char* const kGaugeLabels[] = {"Pitch", "Yaw", "Roll", "Tilt+CombinedRoll", "Level angles"};

// Appends to a fixed buffer; the text page is composed without allocation.
class Composer {
public:
    explicit Composer(std::array<char, 1024>& buffer) : buffer_(buffer) { buffer_[0] = '\0'; }
    template <typename... Args> void add(const char* format, Args... args) {
        if (used_ >= buffer_.size() - 1) return;
        const int n = std::snprintf(buffer_.data() + used_, buffer_.size() - used_, format, args...);
        // snprintf returns the length the full text needed, not what it wrote, so the position is
        // capped at the terminator: at 1000 used, a 50-character piece is cut and leaves 1023,
        // after which add does nothing.
        if (n > 0) used_ = std::min(buffer_.size() - 1, used_ + std::size_t(n));
    }

private:
    std::array<char, 1024>& buffer_;
    std::size_t used_ = 0;
};

}  // namespace

// The source is owned by the window; the device pointer is only kept to be handed to the close
// callback.
CAttAngle::CAttAngle(std::unique_ptr<AttitudeSource> source, CloseCallback onClose, void* device, mfc::CWnd* parent)
    : mfc::CDialog(kTemplateId, parent), source_(std::move(source)), device_(device), onClose_(onClose) {
    caption_ = "Attitude Angles";
    rect_ = mfc::DluToPixels(kTemplate);
    // The template's statics: three covered by the panels after the first layout, and the panels.
    const struct {
        int id;
        mfc::Rect dlu;
        bool panel;
    } statics[] = {{7011, {16, 14, 122, 29}, false}, {2079, {16, 70, 121, 84}, false},
                   {7003, {16, 127, 121, 141}, false}, {kTopPanel, {44, 34, 193, 62}, true},
                   {kMiddlePanel, {44, 90, 192, 120}, true}, {kBottomPanel, {43, 157, 193, 186}, true}};
    for (const auto& s : statics) {
        mfc::ControlState& c = Control(s.id);
        c.kind = s.panel ? mfc::ControlKind::Panel : mfc::ControlKind::Static;
        c.rect = mfc::DluToPixels(s.dlu);
        c.notify = s.panel;
        // Reserves for the longest text page, so later assigns into the run can reuse the storage
        // on each tick.
        for (mfc::TextRun& run : c.paint.runs) run.text.reserve(block_.size());
    }
    // The gauge tick copies the shared target into this member, and labels of up to 64 characters
    // then fit without allocating.
    angleControl_.label.reserve(64);
    OnCommand(kMiddlePanel, mfc::STN_DBLCLK, [this] { OnToggleView(); });
}

CAttAngle::~CAttAngle() {
    // The callback belongs to a live window; a window deleted by its owner calls nobody.
    closing_ = true;
    // Has to come after the flag is set, because OnDestroy tests it. It is also done here since a
    // virtual call made from the base destructor would no longer reach this class's OnDestroy.
    DestroyWindow();
}

// COLORREF holds blue in the high byte and red in the low one, so 1 is blue, 2 red, 3 green and
// the rest dark grey. The ticks use 1 for good tracking, 2 for poor, 3 for on target and 0 as
// neutral.
mfc::COLORREF CAttAngle::IndexColour(int index) {
    switch (index) {
    case 1: return 0xFF2000;
    case 2: return 0x0020FF;
    case 3: return 0x20AA20;
    default: return 0x202020;
    }
}

mfc::Rect CAttAngle::PanelRect(int panel, int w, int h) {
    // Each panel gets a third of the height less a gap of 5: for 300 x 303 the middle one starts
    // at 101 and is 298 wide and 96 high. An id other than top or middle is placed in the bottom
    // third.
    const int top = panel == kTopPanel ? 0 : panel == kMiddlePanel ? h / 3 : (2 * h) / 3;
    return mfc::Rect{1, top, 1 + (w - 2), top + (h / 3 - 5)};
}

bool CAttAngle::OnInitDialog() {
    mfc::CDialog::OnInitDialog();
    SetIcon(mfc::kIconId);
    return true;
}

void CAttAngle::LayoutPanels(int w, int h) {
    for (const int panel : {kTopPanel, kMiddlePanel, kBottomPanel}) {
        mfc::ControlState& c = Control(panel);
        c.rect = PanelRect(panel, w, h);
        c.visible = true;
    }
}

void CAttAngle::OnSize(int width, int height) {
    // The rectangles must be set before the next tick, as the draw routines derive their text
    // heights from them.
    LayoutPanels(width, height);
    const int running = textView_ ? kTextTimer : kGaugeTimer;
    KillTimer(running);
    // OnInitDialog sets no timer, so it is sizing that starts the polling.
    SetTimer(running, kPeriodMs);
    Invalidate();
}

void CAttAngle::OnToggleView() {
    textView_ = !textView_;
    // The flag has already flipped, so this stops the timer of the view being left and the next
    // line starts the other; the panels keep their old content until the first new tick.
    KillTimer(textView_ ? kGaugeTimer : kTextTimer);
    SetTimer(textView_ ? kTextTimer : kGaugeTimer, kPeriodMs);
}

void CAttAngle::OnDestroy() {
    if (!closing_ && onClose_) onClose_(device_);
}

void CAttAngle::DrawGauge(int panel, const char* value, int colourIndex, int kind) {
    mfc::ControlState& c = Control(panel);
    const int h = c.rect.height();
    // The panel is split into fifths: at a height of 100 the captions take the top 20 and the
    // value is 80 high below them.
    const int u = h / 5;
    mfc::PanelPaint& p = c.paint;
    p.background = mfc::kButtonFace;
    p.count = 3;
    auto set = [&](mfc::TextRun& run, const char* text, mfc::COLORREF colour, int height, mfc::TextRun::Align align,
                   int top, int bottom) {
        run.text.assign(text);
        run.colour = colour;
        run.face = "Times New Roman";
        run.height = height;
        run.weight = kBoldWeight;
        run.align = align;
        run.top = top;
        run.bottom = bottom;
        run.expandTabs = false;
    };
    set(p.runs[0], value, IndexColour(colourIndex), 4 * u, mfc::TextRun::Align::Right, u, h);
    const char* left = kGaugeLabels[kind];
    const char* right = "Degree";
    // An active target changes the meaning of the roll panel, so its captions change too. The
    // escaped bytes are the UTF-8 plus-minus and degree signs.
    if (kind == kRoll && angleControl_.active) {
        left = angleControl_.tolerance == 10 ? "Angle Control \xC2\xB1 10\xC2\xB0" : "Angle Control \xC2\xB1 2\xC2\xB0";
        right = "Pitch, Yaw, Step";
    }
    set(p.runs[1], left, 0, u, mfc::TextRun::Align::Left, 0, u);
    set(p.runs[2], right, 0, u, mfc::TextRun::Align::Right, 0, u);
    ++p.serial;
    Invalidate();
}

void CAttAngle::DrawTextPage(int panel, const char* text) {
    mfc::ControlState& c = Control(panel);
    mfc::PanelPaint& p = c.paint;
    p.background = mfc::kButtonFace;
    p.count = 1;
    mfc::TextRun& run = p.runs[0];
    run.text.assign(text);
    run.colour = kTextPageColour;
    run.face = "Times New Roman";
    // Six lines have to fit, which is what the middle page holds for a KV3 probe.
    run.height = c.rect.height() / 6;
    run.weight = kBoldWeight;
    run.align = mfc::TextRun::Align::Left;
    run.top = 0;
    run.bottom = c.rect.height();
    run.expandTabs = false;
    ++p.serial;
    Invalidate();
}

void CAttAngle::OnTimer(int id) {
    if (!source_) return;
    // One read serves the whole tick, so the quality verdict and the displayed numbers come from
    // the same records.
    source_->read(record_, internal_);
    const int type = source_->accessoryType();
    // A centroid at or below practically zero counts as no image, even in tracking mode without a
    // distance error.
    const bool located = record_.centroidX > 1e-20f && record_.centroidY > 1e-20f &&
                         record_.operationMode == kTracking && !record_.laserDistanceError;
    bool good = false;
    if (type == kNoAccessory) {
        good = false;
    } else if (type == kPnt || type == kPnt2) {
        // These two types are judged by the sensor's own status; centroid, laser distance and
        // attitude range play no part.
        good = record_.operationMode == kTracking && record_.status == kSensorMeasuring;
    } else if (type == kQL3 || type == kNX2) {
        good = located;
    } else {
        // Both the final attitude and the 2D pitch and yaw must be in range; the 2D pair has no
        // roll here, so 0 is passed for it.
        good = located && source_->isAttitudeInRange(D_VECTOR3{record_.finalPitch, record_.finalYaw, record_.finalRoll}) &&
               source_->isAttitudeInRange(D_VECTOR3{internal_.pitch2d, internal_.yaw2d, 0.0});
    }
    if (id == kGaugeTimer) {
        ReadAngleControlTarget(angleControl_);
        if (type == kQL3 || type == kNX2) tickLevels(good);
        else tickGauges(good);
    } else if (id == kTextTimer) {
        tickText();
    }
}

void CAttAngle::tickGauges(bool good) {
    const int c = good ? 1 : 2;
    const float p = float(record_.finalPitch), y = float(record_.finalYaw), r = float(record_.finalRoll);
    const AngleControlTarget& a = angleControl_;
    // The comparison is strict: with target -30 and tolerance 2, -28.1 is on target and -28.0 is
    // not. A tolerance of 0 matches nothing.
    const auto near = [&](float v, int32_t target) { return std::fabs(v - float(target)) < float(a.tolerance); };
    std::snprintf(value_.data(), value_.size(), a.active ? "%5.1f" : "%5.3f", double(p));
    // Being on target takes precedence over quality, so the value turns green even when tracking
    // is poor.
    DrawGauge(kTopPanel, value_.data(), a.active && near(p, a.pitchTarget) ? 3 : c, kPitch);
    std::snprintf(value_.data(), value_.size(), a.active ? "%5.1f" : "%5.3f", double(y));
    DrawGauge(kMiddlePanel, value_.data(), a.active && near(y, a.yawTarget) ? 3 : c, kYaw);
    if (source_->isKV3()) {
        if (a.active) {
            // The step text replaces the roll value, and passing kRoll is what makes DrawGauge
            // show the angle control captions.
            DrawGauge(kBottomPanel, a.label.c_str(), 0, kRoll);
        } else {
            // Shows the roll alone and then with the encoder added: 1.5 with an encoder roll of 30
            // reads "1.500   31.500".
            std::snprintf(value_.data(), value_.size(), "%5.3f   %5.3f", double(r), double(r + record_.encoderRoll));
            DrawGauge(kBottomPanel, value_.data(), c, kTiltCombinedRoll);
        }
    } else {
        std::snprintf(value_.data(), value_.size(), "%8.3f", double(r));
        DrawGauge(kBottomPanel, value_.data(), c, kRoll);
    }
}

void CAttAngle::tickLevels(bool good) {
    const float* level = internal_.level;
    // A single level of exactly 0 skips the whole tick, pitch and yaw included.
    if (level[0] == 0.0f || level[1] == 0.0f || level[2] == 0.0f) return;  // the gauges keep their image
    const AngleControlTarget& a = angleControl_;
    const int base = a.active ? 0 : (good ? 1 : 2);
    // Unlike the check in tickGauges, the limit itself counts as inside.
    const auto within = [&](float v, float target) { return std::fabs(v - target) <= float(a.tolerance); };
    // With an active target the colour tells only in or out, 3 or 0, and tracking quality is not
    // shown; otherwise quality decides between 1 and 2.
    const auto colour = [&](bool in) { return a.active ? (in ? 3 : 0) : base; };
    std::snprintf(value_.data(), value_.size(), "%5.3f", double(internal_.pitch2d));
    DrawGauge(kTopPanel, value_.data(), colour(within(internal_.pitch2d, float(a.pitchTarget))), kPitch);
    std::snprintf(value_.data(), value_.size(), "%5.3f", double(internal_.yaw2d));
    DrawGauge(kMiddlePanel, value_.data(), colour(within(internal_.yaw2d, float(a.yawTarget))), kYaw);
    std::snprintf(value_.data(), value_.size(), "%5.3f %5.3f %5.3f", double(level[0]), double(level[1]), double(level[2]));
    // The three levels share one panel and one colour, so a single level outside its tolerance
    // keeps it from turning green.
    const bool all = within(level[0], a.levelTargets[0]) && within(level[1], a.levelTargets[1]) &&
                     within(level[2], a.levelTargets[2]);
    DrawGauge(kBottomPanel, value_.data(), colour(all), kLevelAngles);
}

void CAttAngle::tickText() {
    const REALTIME_INFO& r = record_;
    {
        Composer t(block_);
        t.add("TimeStamp:\t\t%-d\t\t    ", int(r.timeStamp));
        t.add("OperMode:\t\t%-d\t\t    ", int(r.operationMode));
        t.add("DisStatus:\t\t%-d\r\n", int(r.laserDistanceError));
        t.add("LaserDis:\t\t%5.3f\t\t    ", double(r.laserDistance));
        t.add("Elevation:\t\t%5.3f\t\t    ", double(r.trackerEl));
        t.add("Azimuth:\t\t%5.3f\r\n", double(r.trackerAz));
        t.add("TrackerX:\t\t%5.3f\t\t    ", double(r.x));
        t.add("TrackerY:\t\t%5.3f\t\t    ", double(r.y));
        t.add("TrackerZ:\t\t%5.3f\r\n", double(r.z));
        t.add("ADM_Dis:\t\t%5.3f\t\t    ", double(r.admDistance));
        t.add("ADM_Int:\t\t%5.3f\t\t    ", double(r.admIntensity));
        t.add("Level_X:\t\t%5.3f\r\n", double(r.trackerLevel));
        // The weather values the sampler's environment thread keeps in the record.
        t.add("Air_T:\t\t%5.3f\t\t    ", double(r.airTemperature));
        t.add("Air_P:\t\t%5.3f\t\t    ", double(r.airPressure));
        t.add("TrueIFM:\t\t%d\r\n", int(r.atHome));
    }
    // Must run before the next Composer, which empties the same buffer; DrawTextPage takes a copy.
    DrawTextPage(kTopPanel, block_.data());
    {
        Composer t(block_);
        t.add("KV_Pitch:\t\t%5.3f\t\t    ", r.finalPitch);
        t.add("KV_Yaw:\t\t%5.3f\t\t    ", r.finalYaw);
        t.add("KV_Roll:\t\t%5.3f\r\n", r.finalRoll);
        t.add("KV_TipX:\t\t%5.3f\t\t    ", double(r.tipX));
        t.add("KV_TipY:\t\t%5.3f\t\t    ", double(r.tipY));
        t.add("KV_TipZ:\t\t%5.3f\r\n", double(r.tipZ));
        t.add("CentroidX:\t\t%5.3f\t\t    ", double(r.centroidX));
        t.add("CentroidY:\t\t%5.3f\t\t    ", double(r.centroidY));
        t.add("Tilt:\t\t%5.3f\r\n", double(r.cameraIntensity));
        t.add("Triggered:\t\t%-d\t\t    ", int(r.probeButtonPress));
        t.add("BtStatus:\t\t0x%02x\t\t    ", unsigned(r.status & 0xFF));
        if (source_->isKV3()) {
            t.add("picStatus:\t\t0x%02x\r\n", unsigned(r.picStatus));
            t.add("EncStatus:\t\t0x%x\t\t    ", unsigned(r.encoderStatus));
            if (r.picStatus == kPicScanning) {
                t.add("KV3_TTL:\t\t%-d\t\t    ", int(r.triggerKV));
                t.add("V7_TTL:\t\t%-d\r\n", int(r.triggerTracker));
            } else {
                // Only the low 16 bits are shown, so 74565 appears as 9029.
                t.add("KV_TS:\t\t%-d\r\n", int(r.probeTS & 0xFFFF));
            }
            t.add("EncRoll:\t\t%5.3f\t\t    ", double(r.encoderRoll));
            t.add("EncYaw:\t\t%5.3f\r\n", double(r.encoderYaw));
        }
    }
    // The text view fills two panels; the bottom one keeps whatever the last gauge tick drew.
    DrawTextPage(kMiddlePanel, block_.data());
}

}  // namespace TVNSVII
