#pragma once
// The wireless signal window: a vertical bar, refreshed twice a second, showing the link
// strength of a wireless probe (models 360 and 400) coloured by level.
#include <memory>

#include "TVNSVII/RealTimeRecords.h"
#include "mfc/Dialog.h"

namespace TVNSVII {

class CTVNSVIIDevice;

// What the window reads: the device's connection, its accessory model and its real-time record.
class WirelessSignalSource {
public:
    virtual ~WirelessSignalSource() = default;
    virtual bool connected() = 0;
    virtual int model() = 0;
    virtual int read(REALTIME_INFO& record) = 0;  // 0 when the record was filled
};
std::unique_ptr<WirelessSignalSource> DeviceSignalSource(CTVNSVIIDevice* device);

class CProbeWirelessStrength : public mfc::CDialog {
public:
    static constexpr int kTemplateId = 7157;
    static constexpr int kSignalBar = 7060, kSecondBar = 7073, kSignalText = 7076, kSecondText = 7077;
    static constexpr int kTimer = 257, kPeriodMs = 500;
    static constexpr int kMinimumSide = 60;  // pixels: the size rule never gives less

    // `source` null: no device; `host` the window handle the opener was given (may be anything).
    CProbeWirelessStrength(std::unique_ptr<WirelessSignalSource> source, void* host);
    ~CProbeWirelessStrength() override;

    // Level to bar colour: 0..1 red, 2..3 orange, 4..5 green; above 5 counts as 0.
    static mfc::COLORREF LevelColour(int level);
    // The size rule: width parent height / 2 - 120, height parent width / 2 - 65, at least
    // kMinimumSide each.
    static mfc::Rect SizeFor(const mfc::Rect& placed, const mfc::Rect& reference);

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;
    void OnClose() override;
    void OnSize(int width, int height) override;

private:
    std::unique_ptr<WirelessSignalSource> source_;
    void* host_;
    REALTIME_INFO record_{};
    int model_ = 0;
};

}  // namespace TVNSVII
