#pragma once
// FTP client for the tracker controller's file server, on libcurl.
//
// One client holds one session: Login checks the credentials and keeps the connection for the
// transfers that follow; Logoff ends it. Failures of a transfer are thrown as CFTPException
// carrying one of the FtpError codes; a refused log-in or rename answers false.
//
// Values fixed here for the callers:
// - Login(..., activeMode, port, attempts, timeoutSeconds): activeMode is reserved (the client
//   always uses passive mode); attempts is how often the log-in is tried when the server cannot
//   be reached; timeoutSeconds bounds the connect, every server reply and any stall of a data
//   transfer (no byte for that long), so a server that stops answering never hangs the caller.
// - Download/Upload(..., transferred, flag, attempts): *transferred is set true once the file is
//   complete; flag is reserved (every transfer is binary); attempts is how often a transfer is
//   tried when it fails for a reason other than a missing file or a local file error.
// - Remote names are paths on the controller with '/' separators; a leading '/' (also "//")
//   makes them absolute, repeated separators are collapsed.
// - A download lands as <folder>/<last part of the remote name>. It is written under a
//   temporary name first and renamed into place when complete, so a failed transfer never
//   leaves a partial file under the real name (an earlier file of that name stays untouched).
// - An upload with an empty remote name goes to the local file's name on the controller, and a
//   tracker parameter file (a name ending in ".prm") to that name followed by "_bak": the live
//   parameter file is replaced only by RenamePRMFileInController after the copy was verified.
// Nothing here logs; the password is handed to libcurl and not kept by the client.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

enum FtpError : int32_t {
    kFtpLoginRefused = 1,
    kFtpConnectFailed = 2,
    kFtpRemoteFileMissing = 3,
    kFtpLocalFileError = 4,
    kFtpTimedOut = 5,  // the server stopped answering
    kFtpTransferFailed = 6,
    kFtpNotLoggedIn = 7,
    kFtpFileTooLarge = 8,  // larger than the download's limit; nothing is kept
};

class CFTPException : public std::runtime_error {
public:
    CFTPException(int32_t errorCode, const std::string& what);
    int32_t GetErrorCode() const { return errorCode_; }

private:
    int32_t errorCode_;
};

class CFTPClient {
public:
    CFTPClient();
    ~CFTPClient();
    CFTPClient(const CFTPClient&) = delete;
    CFTPClient& operator=(const CFTPClient&) = delete;

    // True when the server accepted the credentials; false when it refused them. Throws
    // CFTPException when the server cannot be reached or does not answer in time.
    bool Login(const std::wstring& server, const std::wstring& user, const std::wstring& password,
               bool activeMode, int32_t port, int32_t attempts, int32_t timeoutSeconds);
    // Ends the session (QUIT); harmless when not logged in. Never throws.
    void Logoff() noexcept;
    bool IsLoggedIn() const;

    // `maxBytes` (0: none) ends a larger file's transfer as soon as it shows (announced or
    // received), with kFtpFileTooLarge.
    bool Download(const std::wstring& remoteName, const std::filesystem::path& localFolder,
                  bool* transferred, bool flag, int32_t attempts, uint64_t maxBytes = 0);
    bool Upload(const std::filesystem::path& localFile, const std::wstring& remoteName,
                bool* transferred, bool flag, int32_t attempts);
    // Renames a file on the controller; false when the server refuses. Throws CFTPException
    // when not logged in or when the server does not answer.
    bool RenamePRMFileInController(const std::wstring& from, const std::wstring& to);

    // Where Upload puts a local file when it is given an empty remote name.
    static std::wstring DefaultRemoteName(const std::filesystem::path& localFile);

private:
    struct Session;
    std::unique_ptr<Session> session_;
};
