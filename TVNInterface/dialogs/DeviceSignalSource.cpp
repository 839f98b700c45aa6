/*
 * Supplies a wireless signal display with the connection state, model and real-time records of a
 * borrowed device, which must outlive the source.
 */
#include "TVNSVII/TVNSVIIDevice.h"
#include "dialogs/ProbeWirelessStrength.h"

namespace TVNSVII {

namespace {

class FromDevice final : public WirelessSignalSource {
public:
    explicit FromDevice(CTVNSVIIDevice* device) : device_(device) {}
    bool connected() override { return device_->IsConnected(); }
    int model() override {
        TVNDEVICE_MODEL model = TVN_NO_ACCESSORY;
        device_->getModel(model);
        return model;
    }
    int read(REALTIME_INFO& record) override { return device_->getRTData(record); }

private:
    CTVNSVIIDevice* device_;
};

}  // namespace

std::unique_ptr<WirelessSignalSource> DeviceSignalSource(CTVNSVIIDevice* device) {
    // Refusing null here is what lets the class use device_ without testing it.
    if (!device) return nullptr;
    return std::make_unique<FromDevice>(device);
}

}  // namespace TVNSVII
