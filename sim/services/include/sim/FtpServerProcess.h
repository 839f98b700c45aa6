#pragma once
// A real FTP server for the simulated controller: Debian's pyftpdlib, run by /usr/bin/python3
// as a child process in its own process group.
//
// The child never outlives its owner: stop() and the destructor end it (SIGTERM, then SIGKILL
// after a bound), and the child exits by itself when the owning process dies: its standard
// input is a socket whose other end only the owner holds, and it ends at end of input. The
// password travels on that socket, never in argv or the environment, so `ps` does not show it.
// Failed log-ins are refused at once (no 3 s penalty). Every member is thread-safe.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace sim {

class FtpServerProcess {
public:
    struct Options {
        std::string address = "127.0.0.1";
        uint16_t port = 0;  // 0 = ephemeral
        std::filesystem::path root;  // the folder served; must exist
        std::string user = "root";
        std::string password;
        // The file names in `root` that may be uploaded, renamed onto or deleted (no commas);
        // unset: the whole tree is writable.
        std::optional<std::vector<std::string>> writableFiles;
    };

    FtpServerProcess() = default;
    ~FtpServerProcess();  // stops
    FtpServerProcess(const FtpServerProcess&) = delete;
    FtpServerProcess& operator=(const FtpServerProcess&) = delete;

    // Starts the server and waits (bounded) until it listens. False with a reason when the
    // interpreter, the module or the port is unavailable; nothing is left running then.
    bool start(const Options& options, std::string* error);
    uint16_t port() const;  // the bound port, 0 when not started
    pid_t pid() const;      // the child's pid (= its process group), -1 when not started
    // Ends the child and reaps it. Idempotent.
    void stop();
    // True while the child has not exited.
    bool running() const;

private:
    void stopLocked();

    mutable std::mutex mutex_;
    pid_t pid_ = -1;
    int ownerFd_ = -1;  // our end of the child's standard input
    uint16_t port_ = 0;
    std::filesystem::path runFolder_;  // holds the port file
};

}  // namespace sim
