/*
 * Downloads one file over FTP by running curl through the shell into a temporary file, then hands
 * back curl's exit code and the bytes it stored.
 */
#include "FtpFetch.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace simtest {

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

FtpResult FtpFetch(const std::string& address, uint16_t port, const std::string& user,
                   const std::string& password, const std::string& remotePath) {
    char outTemplate[] = "/tmp/simsvc-fetch-XXXXXX";
    const int fd = ::mkstemp(outTemplate);
    if (fd < 0) return {};
    ::close(fd);
    const std::string url = "ftp://" + address + ":" + std::to_string(port) + "/" + remotePath;
    const std::string command = "curl -s -S --connect-timeout 10 --max-time 20 --user '" + user + ":" + password +
                                "' '" + url + "' -o " + outTemplate + " 2>/dev/null";
    FtpResult result;
    const int status = std::system(command.c_str());
    // A shell that was killed, or a failed system() call, becomes -1, which no curl exit code can
    // equal.
    result.curlExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.body = ReadFile(outTemplate);
    std::filesystem::remove(outTemplate);
    return result;
}

}  // namespace simtest
