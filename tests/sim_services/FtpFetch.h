#pragma once
// Fetches a file with the stock `curl` command, the way any FTP client would.
#include <cstdint>
#include <filesystem>
#include <string>

namespace simtest {

struct FtpResult {
    int curlExit = -1;  // 0 fetched, 67 log-in denied, ...
    std::string body;
};

FtpResult FtpFetch(const std::string& address, uint16_t port, const std::string& user,
                   const std::string& password, const std::string& remotePath);

std::string ReadFile(const std::filesystem::path& file);

}  // namespace simtest
