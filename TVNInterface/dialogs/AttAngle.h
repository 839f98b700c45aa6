#pragma once
// The attitude-angle window: a modeless, resizable window with three panels showing the probe's
// pitch, yaw and roll (or level angles) as gauges coloured by tracking quality and by the
// in-field angle target, or a text page of raw real-time values (double click on the middle
// panel). It polls the sampler on a 100 ms timer.
#include <array>
#include <memory>

#include "dialogs/AngleControlTarget.h"
#include "dialogs/AttitudeSource.h"
#include "mfc/Dialog.h"

namespace TVNSVII {

class CAttAngle : public mfc::CDialog {
public:
    static constexpr int kTemplateId = 7012;
    static constexpr int kTopPanel = 2077, kMiddlePanel = 7001, kBottomPanel = 7005;
    static constexpr int kGaugeTimer = 1, kTextTimer = 2, kPeriodMs = 100;
    enum GaugeKind { kPitch = 0, kYaw = 1, kRoll = 2, kTiltCombinedRoll = 3, kLevelAngles = 4 };

    using CloseCallback = void (*)(void*);
    // `source` may be null: the ticks then draw nothing.
    CAttAngle(std::unique_ptr<AttitudeSource> source, CloseCallback onClose, void* device, mfc::CWnd* parent);
    ~CAttAngle() override;

    // Set by the device before it destroys the window itself: no close callback then.
    void setClosing(bool closing) { closing_ = closing; }
    bool isClosing() const { return closing_; }
    bool isTextView() const { return textView_; }

    static mfc::COLORREF IndexColour(int index);
    // The panels' places for a client of w x h.
    static mfc::Rect PanelRect(int panel, int w, int h);

protected:
    bool OnInitDialog() override;
    void OnSize(int width, int height) override;
    void OnTimer(int id) override;
    void OnDestroy() override;

private:
    void LayoutPanels(int w, int h);
    void OnToggleView();
    void DrawGauge(int panel, const char* value, int colourIndex, int kind);
    void DrawTextPage(int panel, const char* text);
    void tickGauges(bool good);
    void tickLevels(bool good);
    void tickText();

    std::unique_ptr<AttitudeSource> source_;
    void* device_;
    bool textView_ = false;
    AngleControlTarget angleControl_;
    CloseCallback onClose_;
    bool closing_ = false;
    REALTIME_INFO record_{};
    REALTIMEINFOINTERNAL internal_{};
    std::array<char, 64> value_{};
    std::array<char, 1024> block_{};
};

}  // namespace TVNSVII
