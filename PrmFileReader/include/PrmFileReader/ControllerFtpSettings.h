#pragma once
// The log-in to the tracker controller's FTP server. Defaults: user "root", password
// "mudlark", port 21. They can be set in the software settings file of the parameter folder
// ("ConfigurationSettings.tvnprm"):
//   "Controller FTP": {"User": "root", "Password": "mudlark", "Port": 21}
// Each key is optional. The values are never logged.
#include <cstdint>
#include <filesystem>
#include <string>

struct ControllerFtpSettings {
    std::wstring user = L"root";
    std::wstring password = L"mudlark";
    int32_t port = 21;
};

// Overrides the keys the file gives. False (and settings untouched) when the file is missing,
// malformed, or its "Controller FTP" member has a value of the wrong type (a port outside 1 to
// 65535 included); true otherwise, also when the member is absent.
bool readControllerFtpSettings(const std::filesystem::path& settingsFile, ControllerFtpSettings& settings);
