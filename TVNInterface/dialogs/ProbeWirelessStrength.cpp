/*
 * Shows the link strength of a wireless accessory as a coloured vertical bar. OnInitDialog sets
 * the bar up and starts the timer only when the source is connected; after that OnTimer reads a
 * record, turns its level into a position and a colour, and repaints. record_ carries the last
 * good reading from tick to tick, and model_, read once at the start, decides whether the bar is
 * updated at all.
 */
#include "dialogs/ProbeWirelessStrength.h"

#include <algorithm>

namespace TVNSVII {

namespace {
constexpr int kNexil = 360, kNX2 = 400;
constexpr int kTopLevel = 5;
// Designed layout (the template gives no rectangles): two bars side by side, a text above each.
constexpr mfc::Rect kInitialPixels{0, 0, 160, 240};
}  // namespace

CProbeWirelessStrength::CProbeWirelessStrength(std::unique_ptr<WirelessSignalSource> source, void* host)
    : mfc::CDialog(kTemplateId, nullptr), source_(std::move(source)), host_(host) {
    caption_ = "Wireless Accessory Signal Strength";
    rect_ = kInitialPixels;
    for (const int bar : {kSignalBar, kSecondBar}) {
        mfc::ControlState& c = Control(bar);
        c.kind = mfc::ControlKind::Progress;
        c.progress.vertical = true;
        c.progress.low = 1;
        c.progress.high = 10;
    }
    Control(kSignalBar).rect = mfc::Rect{30, 30, 70, 220};
    Control(kSecondBar).rect = mfc::Rect{90, 30, 130, 220};
    Control(kSignalText).text = "Data Packets";
    Control(kSignalText).rect = mfc::Rect{10, 6, 150, 26};
    Control(kSecondText).text = "xBee Signal";
    Control(kSecondText).rect = mfc::Rect{80, 6, 150, 26};
}

CProbeWirelessStrength::~CProbeWirelessStrength() {
    KillTimer(kTimer);
    DestroyWindow();
}

mfc::COLORREF CProbeWirelessStrength::LevelColour(int level) {
    // A negative level also counts as 0, so an out-of-range reading shows red, not green.
    if (level > kTopLevel || level < 0) level = 0;
    if (level <= 1) return 0x0000FF;
    if (level <= 3) return 0x00A5FF;
    return 0x00FF00;
}

mfc::Rect CProbeWirelessStrength::SizeFor(const mfc::Rect& placed, const mfc::Rect& reference) {
    // The sides are crossed: a 1920 x 1080 reference gives width 1080 / 2 - 120 = 420 and height
    // 1920 / 2 - 65 = 895.
    const int width = std::max(reference.height() / 2 - 120, kMinimumSide);
    const int height = std::max(reference.width() / 2 - 65, kMinimumSide);
    return mfc::Rect{placed.left, placed.top, placed.left + width, placed.top + height};
}

bool CProbeWirelessStrength::OnInitDialog() {
    mfc::CDialog::OnInitDialog();
    SetIcon(mfc::kIconId);
    if (!source_ || !source_->connected()) return false;  // stays empty, no timer
    for (const int bar : {kSignalBar, kSecondBar}) {
        Control(bar).progress.low = 1;
        Control(bar).progress.high = 10;
    }
    model_ = source_->model();
    ShowControl(kSecondBar, false);
    ShowControl(kSecondText, false);
    SetDlgItemText(kSignalText, "Wireless Signal Strength");
    // Replaces the 1..10 range set just above, so that level 0 is an empty bar and level 5 a full
    // one.
    Control(kSignalBar).progress.low = 0;
    Control(kSignalBar).progress.high = kTopLevel;
    // The reference is the window the opener named when it is one of ours, else the screen.
    const mfc::CWnd* host = mfc::FromHandle(host_);
    MoveWindow(SizeFor(rect_, host ? host->GetWindowRect() : mfc::ScreenRect()));
    SetTimer(kTimer, kPeriodMs);
    return true;
}

void CProbeWirelessStrength::OnTimer(int id) {
    if (!source_) return;
    REALTIME_INFO fresh;
    if (source_->read(fresh) == 0) record_ = fresh;  // a failed read keeps the previous record
    // With another model the record is still read, but the bar keeps its last state.
    if (model_ != kNexil && model_ != kNX2) return;
    int level = record_.signalStrength;
    if (level > kTopLevel) level = 0;
    if (id != kTimer) return;
    mfc::Progress& bar = Control(kSignalBar).progress;
    bar.position = level;
    bar.colour = LevelColour(level);
    Invalidate();
}

// Designed layout: the text across the top, the shown bar centred below it.
void CProbeWirelessStrength::OnSize(int width, int height) {
    Control(kSignalText).rect = mfc::Rect{10, 6, std::max(width - 10, 11), 26};
    const int half = std::min(20, width / 4);
    // For 160 x 240, half is 20 and the bar spans 60..100 by 30..230. The lower bound 31 keeps the
    // bottom below the top in a very low window.
    Control(kSignalBar).rect = mfc::Rect{width / 2 - half, 30, width / 2 + half, std::max(height - 10, 31)};
    Invalidate();
}

void CProbeWirelessStrength::OnClose() {
    KillTimer(kTimer);
    DestroyWindow();
}

}  // namespace TVNSVII
