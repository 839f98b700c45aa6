#pragma once
// Turning controller paths into FTP URLs.
#include <string>
#include <vector>

namespace ftpurl {

struct RemotePath {
    bool absolute = false;
    std::vector<std::string> segments;  // never empty strings
};

RemotePath ParseRemotePath(const std::string& remoteName);
// "ftp://host:port/" for a host that is a plain name or address; empty when the text could
// change the meaning of the URL (user info, path, query, spaces).
std::string BaseUrl(const std::string& host, int port);
// The base URL followed by the path; each segment is percent-encoded, an absolute path starts
// with "%2F" so that libcurl changes to the root first.
std::string FileUrl(const std::string& baseUrl, const RemotePath& path);

}  // namespace ftpurl
