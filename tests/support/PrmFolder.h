#pragma once
// A fresh parameter folder, removed at the end, whose settings file names the simulated
// controller's FTP port (and, when given, a password and software features).
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "PrmFileReader/SoftwareSettings.h"
#include "win32/text.h"

namespace tvntest {

class PrmFolder {
public:
    // `leaf` (UTF-8) names a folder inside the fresh one, for names that matter to a test.
    explicit PrmFolder(const std::string& leaf = "") {
        char name[] = "/tmp/tvn-prm-XXXXXX";
        if (::mkdtemp(name)) root_ = name;
        path_ = leaf.empty() ? root_ : root_ / leaf;
        std::error_code ec;
        std::filesystem::create_directories(path_, ec);
        ResetSettings();
    }
    ~PrmFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        ResetSettings();
    }
    PrmFolder(const PrmFolder&) = delete;
    PrmFolder& operator=(const PrmFolder&) = delete;

    void WriteSettings(uint16_t ftpPort, const std::string& password = "", const std::string& features = "") {
        std::ofstream out(path_ / kConfigurationSettingsFileName);
        out << "{\"Controller FTP\": {\"Port\": " << ftpPort;
        if (!password.empty()) out << ", \"Password\": \"" << password << "\"";
        out << "}";
        if (!features.empty()) out << ", \"Software Configuration\": {" << features << "}";
        out << "}\n";
    }
    void Touch(const std::string& name) const { std::ofstream(path_ / name) << "kept\n"; }
    bool Has(const std::string& name) const { return std::filesystem::exists(path_ / name); }
    const std::filesystem::path& path() const { return path_; }
    std::wstring wide() const { return win32::FromPath(path_); }  // UTF-8, whatever the locale

private:
    // Software settings are process-wide: every test starts and ends with none.
    static void ResetSettings() { resetConfigurationSettings(); }
    std::filesystem::path root_, path_;
};

}  // namespace tvntest
