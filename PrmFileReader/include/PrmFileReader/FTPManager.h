#pragma once
// Moves the tracker's own files between its controller and the local parameter folder.
//
// Each operation logs in for itself (the settings below), runs synchronously on the caller's
// thread and logs off on every path after a successful log-in. One manager runs one operation
// at a time. Codes: 0 ok; 20 a null argument or a path that does not fit the caller's buffer;
// 301 a download failed (304 when the server stopped answering); 321 log-in failed; 322 the
// parameter file or the settings file's verification copy could not be downloaded; 323 an
// upload, a parameter file's verification copy or the rename on the controller failed; 325 the
// fetched settings file cannot be read or names no serial number; 326 the local folder does not
// exist; 327 the copy on the controller differs; 328 the "bak" folder cannot be created.
//
// Log-in settings: ControllerFtpSettings (defaults "root", "mudlark", 21), replaced by
// setFtpSettings and overridden by the "Controller FTP" member of the parameter folder's
// "ConfigurationSettings.tvnprm", read at each fetchTrackerFiles. No password is logged or kept
// by the manager beyond its settings.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PrmFileReader/ControllerFtpSettings.h"

class CFTPClient;

class CFTPManager {
public:
    static constexpr size_t kTextCapacity = 255;  // the wide buffers, terminator included

    CFTPManager();
    virtual ~CFTPManager();
    CFTPManager(const CFTPManager&) = delete;
    CFTPManager& operator=(const CFTPManager&) = delete;

    // The client's answer; false also when the server cannot be reached.
    bool login(const wchar_t* server, const wchar_t* user, const wchar_t* password, bool flag, int32_t port);
    void logoff();
    // 0, 301, 304, or 302 for a file larger than `maxBytes` (0: no limit; its transfer ends
    // there). The file lands as <localFolder>/<last part of remoteName>.
    int32_t download(const std::wstring& remoteName, const std::filesystem::path& localFolder, bool flag,
                     uint64_t maxBytes = 0);
    // An empty remote name puts the file where CFTPClient::DefaultRemoteName says.
    bool upload(const std::filesystem::path& localFile, const std::wstring& remoteName, bool flag);
    static bool compareFiles(const std::filesystem::path& first, const std::filesystem::path& second);

    // folder: in, the local folder (empty: the current directory), capacity kTextCapacity;
    // out, the path of the fetched "<serial>.prm". serial: out (in: the fallback when the
    // settings file names none).
    int32_t fetchTrackerFiles(wchar_t* folder, const wchar_t* server, uint32_t* serial);
    // "ORB_file" and "UptimeLog" into the folder of the last fetchTrackerFiles.
    int32_t fetchStatusFiles(const wchar_t* server);
    int32_t uploadTrackerIniFile(const wchar_t* localFile, const wchar_t* localFolder,
                                 const wchar_t* server, uint32_t serial);
    int32_t uploadTrackerPrmFile(const wchar_t* localFile, const wchar_t* localFolder,
                                 const wchar_t* server, uint32_t serial);

    // Every local file this manager downloaded and still left in place, in download order.
    const std::vector<std::filesystem::path>& downloadedFiles() const { return downloaded_; }

    void setFtpSettings(const ControllerFtpSettings& settings) { settings_ = settings; }
    const ControllerFtpSettings& ftpSettings() const { return settings_; }

private:
    bool loginWithSettings(const wchar_t* server);
    void noteDownloaded(const std::filesystem::path& file);
    void removeDownloaded(const std::filesystem::path& file);

    std::unique_ptr<CFTPClient> client_;
    ControllerFtpSettings settings_;
    std::wstring user_;    // of the last log-in (the password is not kept)
    std::wstring server_;  // of the last log-in
    bool loginFlag_ = false;
    int32_t port_ = 21;
    std::wstring downloadRemoteName_;
    std::filesystem::path uploadLocalName_;
    std::filesystem::path downloadLocalFolder_;
    std::wstring uploadRemoteName_;
    bool transferFlag_ = false;
    std::wstring currentFile_;
    std::filesystem::path localFolder_;  // of the last connect-time fetch
    std::vector<std::filesystem::path> downloaded_;
};
