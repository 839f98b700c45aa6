/*
 * Runs FTP requests over one reused libcurl handle, held by a Session that exists only after a
 * successful log-in. Each operation clears the options of the request before it, sets its own,
 * performs a URL built by ftpurl and turns the curl code into an FtpError. Log-in and both
 * transfers share one retry pattern, in which IsWorthRetrying decides whether another attempt can
 * help. Login must succeed first, since transfers and renames throw kFtpNotLoggedIn without a
 * session. The handle and its options are shared by all operations without a lock, so calls on one
 * client must not overlap.
 */
#include "FTPClient/FTPClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "FtpUrl.h"
#include "win32/text.h"

namespace {

// curl_global_init must run before any handle is made; call_once keeps clients constructed on
// several threads from running it twice.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// CURLE_OK has no case and would come out as kFtpTransferFailed, so callers test for success
// first. A refused remote directory counts as a missing file, and curl's read and write errors are
// those of the local file.
int32_t ErrorOf(CURLcode code) {
    switch (code) {
    case CURLE_LOGIN_DENIED: return kFtpLoginRefused;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_ACCESS_DENIED: return kFtpRemoteFileMissing;
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR: return kFtpLocalFileError;
    case CURLE_OPERATION_TIMEDOUT: return kFtpTimedOut;
    case CURLE_FILESIZE_EXCEEDED: return kFtpFileTooLarge;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_URL_MALFORMAT: return kFtpConnectFailed;
    default: return kFtpTransferFailed;
    }
}

// The four errors listed would come back the same on a second try; timeouts, failed connects and
// broken transfers may not.
bool IsWorthRetrying(int32_t error) {
    return error != kFtpRemoteFileMissing && error != kFtpLocalFileError && error != kFtpLoginRefused &&
           error != kFtpFileTooLarge;
}

// Where a download goes, and how much of it may come.
struct DownloadSink {
    // Borrowed: the FilePtr in Download owns it and must outlive the request.
    std::FILE* file = nullptr;
    uint64_t written = 0, limit = 0;  // limit 0: none
    // Tells Download that the transfer was cut by the limit, because curl reports a callback's
    // short return as a plain write error.
    bool tooLarge = false;
};

// Returning anything but the number of bytes offered makes libcurl abort. With limit 100 and 90
// written, a block of 20 is dropped whole, while a block of 10 still fits.
size_t WriteToFile(char* data, size_t size, size_t count, void* context) {
    auto* sink = static_cast<DownloadSink*>(context);
    const uint64_t bytes = uint64_t(size) * count;
    if (sink->limit != 0 && sink->written + bytes > sink->limit) {
        sink->tooLarge = true;
        return 0;  // ends the transfer
    }
    sink->written += bytes;
    return std::fwrite(data, size, count, sink->file);
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// "/a/b/" gives "b"; an empty name or one made only of slashes gives an empty string.
std::string LastPart(const std::wstring& remoteName) {
    const auto path = ftpurl::ParseRemotePath(win32::ToUtf8(remoteName));
    return path.segments.empty() ? std::string() : path.segments.back();
}

// The result of fclose is lost here, which is why Download flushes and checks before it closes.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

CFTPException::CFTPException(int32_t errorCode, const std::string& what)
    : std::runtime_error(what), errorCode_(errorCode) {}

// Keeps the handle alive between requests, so that libcurl can reuse the logged-in connection;
// credentials and timeouts set by Login stay on it.
struct CFTPClient::Session {
    CURL* curl = nullptr;
    std::string baseUrl;

    ~Session() {
        if (curl) curl_easy_cleanup(curl);  // sends QUIT on a live connection
    }

    // Runs one request on the session's connection (reconnecting with the kept credentials
    // when the server dropped it).
    CURLcode Perform(const std::string& url) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        return curl_easy_perform(curl);
    }

    // Options stick to the handle, so this must precede the options of each request. Otherwise a
    // rename's NOBODY would suppress the next download, or curl would keep a pointer to a closed
    // file or a finished call's sink.
    void ResetRequest() {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
        // libcurl's own default would fwrite to the WRITEDATA pointer, which is null after this
        // reset.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
        // -1 means the size is unknown.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(0));
    }
};

CFTPClient::CFTPClient() { InitCurlOnce(); }

CFTPClient::~CFTPClient() { Logoff(); }

bool CFTPClient::IsLoggedIn() const { return session_ != nullptr; }

void CFTPClient::Logoff() noexcept {
    session_.reset();
}

// Ends any earlier session first, so a failed log-in leaves the client logged out. The new session
// stays local until the server accepts it; every other way out destroys it together with its
// handle.
bool CFTPClient::Login(const std::wstring& server, const std::wstring& user,
                       const std::wstring& password, bool /*activeMode*/, int32_t port,
                       int32_t attempts, int32_t timeoutSeconds) {
    Logoff();
    const std::string baseUrl = ftpurl::BaseUrl(win32::ToUtf8(server), port);
    if (baseUrl.empty()) throw CFTPException(kFtpConnectFailed, "not a server address");

    auto session = std::make_unique<Session>();
    session->baseUrl = baseUrl;
    session->curl = curl_easy_init();
    if (!session->curl) throw CFTPException(kFtpConnectFailed, "cannot create a transfer handle");
    CURL* curl = session->curl;
    const long timeout = timeoutSeconds > 0 ? timeoutSeconds : 10;
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    // Together with the next option: less than 1 byte per second for the whole timeout ends the
    // transfer, however long a transfer that keeps moving may take.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(curl, CURLOPT_USERNAME, win32::ToUtf8(user).c_str());
    {
        std::string secret = win32::ToUtf8(password);
        curl_easy_setopt(curl, CURLOPT_PASSWORD, secret.c_str());  // libcurl keeps its own copy
        explicit_bzero(secret.data(), secret.size());
    }
    session->ResetRequest();
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);  // log in and stop: no listing

    CURLcode result = CURLE_OK;
    // Zero or negative attempts still give one try.
    for (int32_t attempt = 0; attempt < std::max(attempts, 1); ++attempt) {
        result = session->Perform(session->baseUrl);
        if (result == CURLE_OK || !IsWorthRetrying(ErrorOf(result))) break;
    }
    if (result == CURLE_LOGIN_DENIED) return false;
    if (result != CURLE_OK) throw CFTPException(ErrorOf(result), curl_easy_strerror(result));
    // From here on IsLoggedIn answers true.
    session_ = std::move(session);
    return true;
}

// Each attempt starts over with an emptied partial file; only a complete and flushed one is
// renamed to the target.
bool CFTPClient::Download(const std::wstring& remoteName, const std::filesystem::path& localFolder,
                          bool* transferred, bool /*flag*/, int32_t attempts, uint64_t maxBytes) {
    if (transferred) *transferred = false;
    if (!session_) throw CFTPException(kFtpNotLoggedIn, "not logged in");
    const auto remote = ftpurl::ParseRemotePath(win32::ToUtf8(remoteName));
    const std::string name = LastPart(remoteName);
    // These names would make the target the folder itself or its parent. Other parts cannot hold a
    // '/', so the file lands directly in localFolder.
    if (name.empty() || name == "." || name == "..")
        throw CFTPException(kFtpRemoteFileMissing, "no file name");
    const std::filesystem::path target = localFolder / name;
    // In the same folder as the target, so the rename stays within one file system and replaces an
    // earlier file in one step.
    const std::filesystem::path partial = localFolder / (name + ".download");
    const std::string url = ftpurl::FileUrl(session_->baseUrl, remote);

    CURLcode result = CURLE_OK;
    for (int32_t attempt = 0; attempt < std::max(attempts, 1); ++attempt) {
        FilePtr file(std::fopen(partial.c_str(), "wb"));
        if (!file) throw CFTPException(kFtpLocalFileError, "cannot write the local file");
        session_->ResetRequest();
        DownloadSink sink{file.get(), 0, maxBytes, false};
        curl_easy_setopt(session_->curl, CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(session_->curl, CURLOPT_WRITEDATA, &sink);
        // A size the server announces is refused before any byte comes.
        curl_easy_setopt(session_->curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
        result = session_->Perform(url);
        // Must come before the retry test: the write error curl reports here would be thrown as a
        // local file error.
        if (sink.tooLarge) result = CURLE_FILESIZE_EXCEEDED;
        // The last bytes may still sit in the stdio buffer, so a full disk can show only now,
        // after curl has reported success.
        const bool flushed = std::fflush(file.get()) == 0;
        file.reset();
        if (result == CURLE_OK && !flushed) result = CURLE_WRITE_ERROR;
        if (result == CURLE_OK || !IsWorthRetrying(ErrorOf(result))) break;
    }
    std::error_code ec;
    if (result == CURLE_OK) {
        std::filesystem::rename(partial, target, ec);
        if (!ec) {
            if (transferred) *transferred = true;
            return true;
        }
        std::filesystem::remove(partial, ec);
        throw CFTPException(kFtpLocalFileError, "cannot move the file into place");
    }
    std::filesystem::remove(partial, ec);
    throw CFTPException(ErrorOf(result), curl_easy_strerror(result));
}

// "T1.prm" becomes "T1.prm_bak"; "T1.txt" stays as it is.
std::wstring CFTPClient::DefaultRemoteName(const std::filesystem::path& localFile) {
    std::wstring name = win32::FromPath(localFile.filename());
    if (localFile.extension() == ".prm") name += L"_bak";
    return name;
}

bool CFTPClient::Upload(const std::filesystem::path& localFile, const std::wstring& remoteName,
                        bool* transferred, bool /*flag*/, int32_t attempts) {
    if (transferred) *transferred = false;
    if (!session_) throw CFTPException(kFtpNotLoggedIn, "not logged in");
    const std::wstring name = remoteName.empty() ? DefaultRemoteName(localFile) : remoteName;
    const std::string url = ftpurl::FileUrl(session_->baseUrl, ftpurl::ParseRemotePath(win32::ToUtf8(name)));
    std::error_code ec;
    // Taken once before the attempts and announced to curl with each of them.
    const auto size = std::filesystem::file_size(localFile, ec);
    if (ec) throw CFTPException(kFtpLocalFileError, "cannot read the local file");

    CURLcode result = CURLE_OK;
    for (int32_t attempt = 0; attempt < std::max(attempts, 1); ++attempt) {
        // Reopened for each attempt so that a retry sends the file from its first byte.
        FilePtr file(std::fopen(localFile.c_str(), "rb"));
        if (!file) throw CFTPException(kFtpLocalFileError, "cannot read the local file");
        session_->ResetRequest();
        curl_easy_setopt(session_->curl, CURLOPT_UPLOAD, 1L);
        // No read callback is set, so libcurl's default reads this FILE with fread.
        curl_easy_setopt(session_->curl, CURLOPT_READDATA, file.get());
        curl_easy_setopt(session_->curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        result = session_->Perform(url);
        if (result == CURLE_OK || !IsWorthRetrying(ErrorOf(result))) break;
    }
    if (result != CURLE_OK) throw CFTPException(ErrorOf(result), curl_easy_strerror(result));
    if (transferred) *transferred = true;
    return true;
}

// Sends RNFR and RNTO as quoted commands of a request that transfers nothing. It is tried once,
// without the retry loop of the transfers.
bool CFTPClient::RenamePRMFileInController(const std::wstring& from, const std::wstring& to) {
    if (!session_) throw CFTPException(kFtpNotLoggedIn, "not logged in");
    const std::string rnfr = "RNFR " + win32::ToUtf8(from);
    const std::string rnto = "RNTO " + win32::ToUtf8(to);
    // A line break in a name would smuggle a further command to the server.
    if (rnfr.find_first_of("\r\n") != std::string::npos || rnto.find_first_of("\r\n") != std::string::npos)
        return false;
    curl_slist* commands = curl_slist_append(nullptr, rnfr.c_str());
    commands = curl_slist_append(commands, rnto.c_str());
    session_->ResetRequest();
    curl_easy_setopt(session_->curl, CURLOPT_NOBODY, 1L);
    // libcurl keeps only the pointer, so the list must live until Perform returns and be detached
    // before it is freed.
    curl_easy_setopt(session_->curl, CURLOPT_QUOTE, commands);
    const CURLcode result = session_->Perform(session_->baseUrl);
    curl_easy_setopt(session_->curl, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(commands);
    // The server answered one of the two commands with an error, which is a refusal and not a
    // failed connection.
    if (result == CURLE_QUOTE_ERROR) return false;
    if (result != CURLE_OK) throw CFTPException(ErrorOf(result), curl_easy_strerror(result));
    return true;
}
