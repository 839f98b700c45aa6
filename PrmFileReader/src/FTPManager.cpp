/*
 * Fetches the tracker's parameter and status files from its controller and sends changed ones
 * back, checking them by reading them back. The operations log in through loginWithSettings, move
 * files with download and upload, and must log off on each return after that. Client exceptions
 * from log-in, transfer and rename become codes or false here. fetchTrackerFiles belongs first: it
 * loads the log-in settings the later operations reuse and sets the folder fetchStatusFiles writes
 * to. downloaded_ lists the local files that arrived, less the verification copies removed again.
 */
#include "PrmFileReader/FTPManager.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <system_error>

#include "FTPClient/FTPClient.h"
#include "PrmFileReader/SoftwareSettings.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "win32/text.h"

using namespace TVNSVII;

namespace {

constexpr int32_t kLoginAttempts = 2;
constexpr int32_t kLoginTimeoutSeconds = 10;
constexpr int32_t kTransferAttempts = 2;
// Counted differently by the two uploads: the settings file gets up to three rounds of upload,
// read-back and compare, while a parameter file gets up to three tries at the upload alone and one
// compare.
constexpr int kUploadRounds = 3;
// Downloads stop at these sizes: the parameter files and the controller settings are read
// whole and never larger than 1 MiB; the status files get room to grow.
constexpr uint64_t kParameterFileCap = 1u << 20;
// 16u << 20 is 16777216 bytes, sixteen times the cap for parameter files.
constexpr uint64_t kStatusFileCap = 16u << 20;

const wchar_t kSettingsFile[] = L"ralvoon.ini";
const wchar_t kOrbFile[] = L"//ram//ORB_file";
const wchar_t kUptimeLog[] = L"//sdc//UptimeLog";

std::wstring PrmName(uint32_t serial) { return std::to_wstring(serial) + L".prm"; }
std::wstring SecondPrmName(uint32_t serial) { return std::to_wstring(serial) + L"_2.prm"; }
// For serial 1234 the three names are "1234.prm", "1234_2.prm" and "1234.prm_bak".
std::wstring PrmBakName(uint32_t serial) { return PrmName(serial) + L"_bak"; }

std::filesystem::path FolderOf(const wchar_t* text) {
    // wcsnlen stops at the buffer's capacity, so a text without a terminator is cut at 255
    // characters instead of being read past its end.
    return win32::ToPath(std::wstring_view(text, wcsnlen(text, CFTPManager::kTextCapacity)));
}

// The fifth of the tab-terminated integers of the first record; 0 when there is none.
uint32_t ReadSerial(std::FILE* file) {
    int values[5] = {};
    // A tab in the format matches any run of white space, even an empty one, so the fifth number
    // counts without a tab after it. Fewer than five conversions give 0, which the caller takes as
    // "no serial".
    if (std::fscanf(file, "%d\t%d\t%d\t%d\t%d\t", &values[0], &values[1], &values[2], &values[3],
                    &values[4]) != 5)
        return 0;
    return values[4] > 0 ? static_cast<uint32_t>(values[4]) : 0;
}

void RemoveQuietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace

CFTPManager::CFTPManager() : client_(std::make_unique<CFTPClient>()) {}

// Defined here, where CFTPClient is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
CFTPManager::~CFTPManager() = default;

bool CFTPManager::login(const wchar_t* server, const wchar_t* user, const wchar_t* password,
                        bool flag, int32_t port) {
    // Stored before the client is asked, so these fields describe the last attempt even when it
    // fails. Null texts become empty strings.
    server_ = server ? server : L"";
    user_ = user ? user : L"";
    loginFlag_ = flag;
    port_ = port;
    try {
        return client_->Login(server_, user_, password ? password : L"", flag, port,
                              kLoginAttempts, kLoginTimeoutSeconds);
    } catch (const CFTPException&) {
        return false;
    }
}

void CFTPManager::logoff() {
    if (client_) client_->Logoff();
}

int32_t CFTPManager::download(const std::wstring& remoteName, const std::filesystem::path& localFolder,
                              bool flag, uint64_t maxBytes) {
    downloadRemoteName_ = remoteName;
    downloadLocalFolder_ = localFolder;
    transferFlag_ = flag;
    currentFile_ = remoteName;
    bool transferred = false;
    try {
        // An exception carries the reason for a failure; `transferred` covers the case where the
        // call returns normally without having moved the file.
        client_->Download(remoteName, localFolder, &transferred, flag, kTransferAttempts, maxBytes);
    } catch (const CFTPException& failure) {
        switch (failure.GetErrorCode()) {
        case kFtpTimedOut: return TVN_ERR_PRM_FILE_UNREADABLE;
        case kFtpFileTooLarge: return TVN_ERR_PRM_FILE_FORMAT;  // no file of ours is that large
        default: return TVN_ERR_PRM_FILE_NOT_FOUND;
        }
    }
    // The client's word is not enough: the file must be where the callers will look.
    const std::filesystem::path expected =
        localFolder / win32::ToPath(remoteName.substr(remoteName.find_last_of(L'/') + 1));
    std::error_code ec;
    if (!transferred || !std::filesystem::is_regular_file(expected, ec)) return TVN_ERR_PRM_FILE_NOT_FOUND;
    noteDownloaded(expected);
    return TVN_OK;
}

bool CFTPManager::upload(const std::filesystem::path& localFile, const std::wstring& remoteName, bool flag) {
    uploadLocalName_ = localFile;
    uploadRemoteName_ = remoteName;
    transferFlag_ = flag;
    bool transferred = false;
    try {
        return client_->Upload(localFile, remoteName, &transferred, flag, kTransferAttempts) && transferred;
    } catch (const CFTPException&) {
        return false;
    }
}

// Byte-by-byte comparison. Files of different length are unequal because both ends are passed to
// std::equal; two empty files are equal, and a file that cannot be opened makes the answer false.
bool CFTPManager::compareFiles(const std::filesystem::path& first, const std::filesystem::path& second) {
    std::ifstream a(first, std::ios::binary);
    std::ifstream b(second, std::ios::binary);
    if (!a || !b) return false;
    std::istreambuf_iterator<char> endOfFile;
    return std::equal(std::istreambuf_iterator<char>(a), endOfFile, std::istreambuf_iterator<char>(b),
                      endOfFile);
}

bool CFTPManager::loginWithSettings(const wchar_t* server) {
    return login(server, settings_.user.c_str(), settings_.password.c_str(), false, settings_.port);
}

int32_t CFTPManager::fetchTrackerFiles(wchar_t* folder, const wchar_t* server, uint32_t* serial) {
    if (!folder || !server || !serial) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::filesystem::path localFolder = FolderOf(folder);
    if (localFolder.empty()) {
        std::error_code ec;
        localFolder = std::filesystem::current_path(ec);
        if (ec) return TVN_ERR_WORK_FOLDER;
    }
    // The result is ignored on purpose of the flow: a missing or malformed file leaves settings_
    // as it was. Keys it does give stay in settings_ and also serve later uploads and status
    // fetches.
    readControllerFtpSettings(configurationSettingsPath(localFolder), settings_);
    if (!loginWithSettings(server)) return TVN_ERR_FTP_LOGIN;
    localFolder_ = localFolder;
    std::error_code ec;
    if (!std::filesystem::is_directory(localFolder, ec)) {
        logoff();
        return TVN_ERR_WORK_FOLDER;
    }
    // The settings file has to come first, since the names of the parameter files are built from
    // the serial number in it.
    if (const int32_t code = download(kSettingsFile, localFolder, false, kParameterFileCap); code != 0) {
        logoff();
        return code;
    }
    std::FILE* settingsFile = std::fopen((localFolder / kSettingsFile).c_str(), "r");
    if (!settingsFile) {
        logoff();
        return TVN_ERR_SETTINGS_FILE_UNREADABLE;
    }
    const uint32_t readSerial = ReadSerial(settingsFile);
    std::fclose(settingsFile);
    // A serial from the file wins over the caller's; the caller's value is used only when the file
    // yields 0.
    if (readSerial != 0) *serial = readSerial;
    if (*serial == 0) {  // no serial to name the parameter files by
        logoff();
        return TVN_ERR_SETTINGS_FILE_UNREADABLE;
    }
    if (const int32_t code = download(PrmName(*serial), localFolder, false, kParameterFileCap); code != 0) {
        logoff();
        // A time-out and an oversized file keep their own codes; any other failure is reported as
        // a failed parameter file download.
        return code == TVN_ERR_PRM_FILE_UNREADABLE || code == TVN_ERR_PRM_FILE_FORMAT ? code : TVN_ERR_FTP_DOWNLOAD_PRM;
    }
    const std::wstring prmPath = win32::FromPath(localFolder / PrmName(*serial));
    // 254 characters still fit with the terminator. The check precedes the copy, so the caller's
    // folder text is unchanged on this error.
    if (prmPath.size() >= kTextCapacity) {
        logoff();
        return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    }
    win32::CopyToWideBuffer(folder, kTextCapacity, prmPath);
    download(SecondPrmName(*serial), localFolder, false, kParameterFileCap);  // optional file
    logoff();
    return TVN_OK;
}

int32_t CFTPManager::fetchStatusFiles(const wchar_t* server) {
    if (!server) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (!loginWithSettings(server)) return TVN_ERR_FTP_LOGIN;
    // Both results are dropped, so a 0 from this method says that the log-in worked, not that
    // either file arrived.
    download(kOrbFile, localFolder_, true, kStatusFileCap);  // both optional
    download(kUptimeLog, localFolder_, true, kStatusFileCap);
    logoff();
    return TVN_OK;
}

int32_t CFTPManager::uploadTrackerIniFile(const wchar_t* localFile, const wchar_t* localFolder,
                                          const wchar_t* server, uint32_t /*serial*/) {
    if (!localFile || !localFolder || !server) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (!loginWithSettings(server)) return TVN_ERR_FTP_LOGIN;
    const std::filesystem::path file = win32::ToPath(localFile);
    const std::filesystem::path bakFolder = FolderOf(localFolder) / L"bak";
    std::error_code ec;
    // create_directory also answers false when the folder already exists, and it makes one level
    // only: "bak" must be absent and its parent present.
    if (!std::filesystem::create_directory(bakFolder, ec)) {
        logoff();
        return TVN_ERR_BACKUP_FOLDER;
    }
    const std::filesystem::path copy = bakFolder / kSettingsFile;
    // The verification copy and its folder go on every path, so a failed upload does not
    // block the next one with 328.
    auto finish = [&](int32_t code) {
        RemoveQuietly(copy);
        removeDownloaded(copy);
        // The copy must be gone by now, because remove deletes a directory only when it is empty.
        RemoveQuietly(bakFolder);
        logoff();
        return code;
    };
    for (int round = 0; round < kUploadRounds; ++round) {
        if (!upload(file, L"", false)) return finish(TVN_ERR_FTP_UPLOAD_PRM);
        if (download(kSettingsFile, bakFolder, false, kParameterFileCap) != 0) return finish(TVN_ERR_FTP_DOWNLOAD_PRM);
        // Only a mismatch leads to another round; a failed upload or download ends the operation
        // at once.
        if (compareFiles(file, copy)) return finish(TVN_OK);
    }
    return finish(TVN_ERR_FTP_UPDATE_PRM);
}

int32_t CFTPManager::uploadTrackerPrmFile(const wchar_t* localFile, const wchar_t* localFolder,
                                          const wchar_t* server, uint32_t serial) {
    if (!localFile || !localFolder || !server) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (!loginWithSettings(server)) return TVN_ERR_FTP_LOGIN;
    const std::filesystem::path file = win32::ToPath(localFile);
    const std::filesystem::path folder = FolderOf(localFolder);
    bool uploaded = false;
    for (int attempt = 0; attempt < kUploadRounds && !uploaded; ++attempt) uploaded = upload(file, L"", false);
    if (!uploaded) {
        logoff();
        return TVN_ERR_FTP_UPLOAD_PRM;
    }
    // Read-back and rename both use the "_bak" name, so the upload must have landed there. The
    // name without the suffix is not touched until the bytes have compared equal.
    if (download(PrmBakName(serial), folder, false, kParameterFileCap) != 0) {
        logoff();
        return TVN_ERR_FTP_UPLOAD_PRM;
    }
    const std::filesystem::path copy = folder / PrmBakName(serial);
    if (!compareFiles(file, copy)) {
        logoff();
        return TVN_ERR_FTP_UPDATE_PRM;
    }
    bool renamed = false;
    try {
        renamed = client_->RenamePRMFileInController(PrmBakName(serial), PrmName(serial));
    } catch (const CFTPException&) {
        renamed = false;
    }
    if (!renamed) {
        logoff();
        return TVN_ERR_FTP_UPLOAD_PRM;
    }
    RemoveQuietly(copy);
    removeDownloaded(copy);
    logoff();
    return TVN_OK;
}

void CFTPManager::noteDownloaded(const std::filesystem::path& file) {
    // Kept free of duplicates: repeated rounds of uploadTrackerIniFile fetch the same path, which
    // is listed once and keeps its first place.
    if (std::find(downloaded_.begin(), downloaded_.end(), file) == downloaded_.end())
        downloaded_.push_back(file);
}

void CFTPManager::removeDownloaded(const std::filesystem::path& file) {
    downloaded_.erase(std::remove(downloaded_.begin(), downloaded_.end(), file), downloaded_.end());
}
