#pragma once
// The device facade: the object through which an application drives one tracker.
#include <cstdint>
#include <memory>

#include "TVNSVII/TVNSVIIExport.h"

namespace win32 {
class CriticalSection;
}

namespace TVNSVII {

class TVNSVII_API CTVNSVIIDevice {
public:
    // Sets the defaults and raises the timer resolution to 2 ms for the facade's lifetime.
    CTVNSVIIDevice();
    virtual ~CTVNSVIIDevice();

    // A facade owns its lock and, once connected, its tracker objects: a copy would share them.
    CTVNSVIIDevice(const CTVNSVIIDevice&) = delete;
    CTVNSVIIDevice& operator=(const CTVNSVIIDevice&) = delete;

    // Error texts.

    // Shows the code's text in a modal message box captioned "TVN Error Message" (nothing for 0).
    void DisplayTVNErrorMessage(int code);
    // Writes "TVN Error Message: " and the code's text into buffer, which must hold at least
    // 168 characters; true when the code has a text, else the text reads
    // "TVN Error Message: Invalid error code(#<code>)" and the answer is false.
    bool getTVNErrorMessage(wchar_t* buffer, int code);
    // The same, never writing more than capacity characters (terminator included): a longer
    // text is cut. False, writing nothing, for a null buffer or a capacity below 1.
    bool getTVNErrorMessage(wchar_t* buffer, int capacity, int code);

private:
    friend class CTVNSVIIDeviceTestPeer;

    // Kelvane and Nexil probes read differently named parameter files; the probe object tells
    // which. Without one the Nexil name stands.
    bool probeUsesNexilFile() const;

    // Fields keep the order of the facade's record.
    float admCutoffIntensity;  // ADM cut-off intensity
    wchar_t workFolder[255];   // copy of the folder handed to the task manager
    uint32_t accessoryId;      // accessory id reported by the kernel
    std::unique_ptr<win32::CriticalSection> lock;
};

}  // namespace TVNSVII
