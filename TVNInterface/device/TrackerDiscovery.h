#pragma once
// Finding the tracker before the kernel link opens: the strict address parser, the UDP
// device-type query and the run-time loaded IP chooser library.
//
// The query itself lives in the chooser stand-in (platform IPConfiger), which the library links;
// the chooser's dialog entries are still reached by name at run time, so a chooser library
// that is missing from the given folder is reported as the facade expects.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "IPConfiger/DeviceTypeQuery.h"
#include "IPConfiger/IPConfiger.h"

namespace TVNSVII {

inline constexpr uint16_t kDeviceTypePort = ipconfiger::kDeviceTypePort;

// A strict dotted quad ("10.0.0.5" -> 10, 0, 0, 5) into bytes[0..3]; false for anything else
// (null, missing or extra parts, values above 255, signs, spaces, leading zeros, non-ASCII).
bool ParseTrackerAddress(const wchar_t* ipText, uint8_t* bytes);

enum class DeviceTypeQueryResult {
    Answered,     // deviceType was written
    NoReply,      // 6 requests, 1 s each, without a valid reply; deviceType unchanged
    BadAddress,   // ipText is not a strict dotted quad; nothing was sent
    SocketError,  // no UDP socket; deviceType unchanged
};

DeviceTypeQueryResult QueryDeviceType(const wchar_t* ipText, uint32_t& deviceType,
                                      uint16_t port = kDeviceTypePort);

// The chooser library, loaded by its versioned name ("libSVII_IPConfiger.so.<major>", what an
// installed tree holds) from a folder, or through the loader's search path when the folder is
// empty.
class ChooserLibrary {
public:
    static constexpr const char* kFileName = TVN_CHOOSER_LIBRARY;
    using OpenDlgEntry = bool (*)(uint32_t* serial, wchar_t* ipText, uint32_t* deviceType, int32_t mode);
    using AutoDetectEntry = bool (*)(double value, TrackerDetectionCallback callback, void* context,
                                     int32_t mode);

    // Null when the library cannot be loaded.
    static std::unique_ptr<ChooserLibrary> Load(const std::filesystem::path& directory);
    // Ends a detection still running (it may call back into the library), then unloads.
    ~ChooserLibrary();
    ChooserLibrary(const ChooserLibrary&) = delete;
    ChooserLibrary& operator=(const ChooserLibrary&) = delete;

    OpenDlgEntry openDlg() const { return openDlg_; }                // null when missing
    AutoDetectEntry autoDetectConnect() const { return autoDetect_; }  // null when missing

private:
    explicit ChooserLibrary(void* handle);
    void* handle_;
    OpenDlgEntry openDlg_ = nullptr;
    AutoDetectEntry autoDetect_ = nullptr;
    void (*stop_)() = nullptr;
};

}  // namespace TVNSVII
