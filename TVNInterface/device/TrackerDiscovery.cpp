/*
 * Turns tracker address text into bytes, asks a tracker for its device type, and wraps the chooser
 * library that is loaded at run time. Both address functions go through the same ASCII check and
 * dotted-quad parser, so they accept the same texts. A ChooserLibrary owns its handle from Load
 * until its destruction.
 */
#include "device/TrackerDiscovery.h"

#include <dlfcn.h>

#include <array>
#include <string>

namespace TVNSVII {
namespace {

bool ToAsciiAddress(const wchar_t* ipText, ipconfiger::Ipv4Bytes& bytes) {
    if (!ipText) return false;
    std::string narrow;
    for (const wchar_t* c = ipText; *c; ++c) {
        // Wide characters beyond ASCII are refused, since narrowing could turn them into valid
        // digits.
        if (*c <= 0 || *c > 127) return false;
        narrow += static_cast<char>(*c);
    }
    return ipconfiger::ParseDottedQuad(narrow, bytes);
}

}  // namespace

bool ParseTrackerAddress(const wchar_t* ipText, uint8_t* bytes) {
    ipconfiger::Ipv4Bytes parsed;
    if (!bytes || !ToAsciiAddress(ipText, parsed)) return false;
    // Writes four bytes, and only after the whole text has parsed, so a bad address leaves the
    // caller's array untouched.
    for (size_t i = 0; i < parsed.size(); ++i) bytes[i] = parsed[i];
    return true;
}

DeviceTypeQueryResult QueryDeviceType(const wchar_t* ipText, uint32_t& deviceType, uint16_t port) {
    ipconfiger::Ipv4Bytes address;
    if (!ToAsciiAddress(ipText, address)) return DeviceTypeQueryResult::BadAddress;
    ipconfiger::DeviceTypeQueryOptions options;
    options.port = port;
    switch (ipconfiger::QueryDeviceType(address, deviceType, options)) {
    case ipconfiger::DeviceTypeQueryOutcome::Answered: return DeviceTypeQueryResult::Answered;
    case ipconfiger::DeviceTypeQueryOutcome::NoReply: return DeviceTypeQueryResult::NoReply;
    case ipconfiger::DeviceTypeQueryOutcome::SocketError: break;
    }
    return DeviceTypeQueryResult::SocketError;
}

std::unique_ptr<ChooserLibrary> ChooserLibrary::Load(const std::filesystem::path& directory) {
    // A bare file name makes dlopen use its own search path.
    const std::filesystem::path file = directory.empty() ? std::filesystem::path(kFileName)
                                                         : directory / kFileName;
    // RTLD_NOW makes unresolved functions fail here rather than at a later call.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    return std::unique_ptr<ChooserLibrary>(new ChooserLibrary(handle));
}

ChooserLibrary::ChooserLibrary(void* handle) : handle_(handle) {
    // A missing export leaves its pointer null, so it must be tested before use.
    openDlg_ = reinterpret_cast<OpenDlgEntry>(::dlsym(handle_, "OpenDlg"));
    autoDetect_ = reinterpret_cast<AutoDetectEntry>(::dlsym(handle_, "autoDetectConnect"));
    stop_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "autoDetectStop"));
}

ChooserLibrary::~ChooserLibrary() {
    // Stopping must come before dlclose, which may unmap the code still running.
    if (stop_) stop_();
    ::dlclose(handle_);
}

}  // namespace TVNSVII
