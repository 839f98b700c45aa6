/*
 * Splits controller paths into segments and joins them to a checked base URL, encoding each
 * segment so that no character of a name acts as URL syntax.
 */
#include "FtpUrl.h"

#include <cctype>

namespace ftpurl {
namespace {

// The unsigned char keeps bytes from 0x80 up valid for isalnum and for the table index; a space
// (0x20) becomes "%20".
std::string PercentEncode(const std::string& segment) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : segment) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

// "//a//b/" gives an absolute path with the segments "a" and "b".
RemotePath ParseRemotePath(const std::string& remoteName) {
    RemotePath path;
    path.absolute = !remoteName.empty() && remoteName.front() == '/';
    std::string current;
    for (char c : remoteName) {
        if (c == '/') {
            if (!current.empty()) path.segments.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last segment has no slash after it to store it.
    if (!current.empty()) path.segments.push_back(current);
    return path;
}

std::string BaseUrl(const std::string& host, int port) {
    if (host.empty() || port <= 0 || port > 65535) return {};
    for (unsigned char c : host) {
        if (!(std::isalnum(c) || c == '.' || c == '-')) return {};
    }
    return "ftp://" + host + ":" + std::to_string(port) + "/";
}

// "/a/b c" appends "%2Fa/b%20c"; the relative "a/b c" appends "a/b%20c".
std::string FileUrl(const std::string& baseUrl, const RemotePath& path) {
    std::string url = baseUrl;
    if (path.absolute) url += "%2F";
    for (size_t i = 0; i < path.segments.size(); ++i) {
        if (i > 0) url += '/';
        url += PercentEncode(path.segments[i]);
    }
    return url;
}

}  // namespace ftpurl
