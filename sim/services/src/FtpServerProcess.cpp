#include "sim/FtpServerProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The Debian interpreter: a `python3` on PATH may not see Debian's python3-pyftpdlib.
constexpr const char* kPython = "/usr/bin/python3";

std::string JoinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ",") + name;
    return joined;
}
constexpr const char* kScriptName = "sim_ftpd.py";
constexpr auto kReadyBound = std::chrono::seconds(20);
constexpr auto kTermBound = std::chrono::seconds(3);
constexpr auto kPollStep = std::chrono::milliseconds(5);

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Next to the running program first (the build tree), then in the helper folder of the prefix
// it was installed into, else in the source tree.
fs::path FindScript() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& candidate : {exe.parent_path() / kScriptName, exe.parent_path() / SIM_FTPD_INSTALLED})
            if (fs::exists(candidate, ec)) return candidate.lexically_normal();
    }
    return fs::path(SIM_FTPD_SCRIPT);
}

bool SendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string ReadWhole(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last non-empty line of the child's error output: the reason it gave up.
std::string LastLine(const std::string& text) {
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    return last;
}

bool HasExited(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT: look without reaping, so stop() still owns the pid.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid != 0;
}

bool ReapWithin(pid_t pid, Clock::duration bound) {
    const auto deadline = Clock::now() + bound;
    for (;;) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

}  // namespace

FtpServerProcess::~FtpServerProcess() { stop(); }

bool FtpServerProcess::start(const Options& options, std::string* error) {
    std::lock_guard lock(mutex_);
    if (pid_ > 0) return Fail(error, "the FTP server is already running");

    std::error_code ec;
    if (!fs::is_directory(options.root, ec)) return Fail(error, "no such folder: " + options.root.string());
    if (options.user.empty() || options.user.find_first_of("\r\n") != std::string::npos)
        return Fail(error, "the FTP user name is empty or holds a line break");
    if (options.password.find_first_of("\r\n") != std::string::npos)
        return Fail(error, "the FTP password holds a line break");
    if (::access(kPython, X_OK) != 0) return Fail(error, std::string(kPython) + " is missing");
    const fs::path script = FindScript();
    if (!fs::exists(script, ec)) return Fail(error, "the FTP server script is missing: " + script.string());

    char runTemplate[] = "/tmp/sim-ftpd-XXXXXX";
    if (!::mkdtemp(runTemplate)) return Fail(error, std::string("mkdtemp: ") + std::strerror(errno));
    runFolder_ = runTemplate;
    const fs::path portFile = runFolder_ / "port";
    const fs::path logFile = runFolder_ / "stderr";

    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        fs::remove_all(runFolder_, ec);
        runFolder_.clear();
        return Fail(error, std::string("socketpair: ") + std::strerror(errno));
    }
    const int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    const std::string root = fs::absolute(options.root, ec).string();
    const std::string portText = std::to_string(options.port);
    std::vector<std::string> args = {kPython, "-u", script.string(), options.address, portText,
                                     root, options.user, portFile.string()};
    if (options.writableFiles) args.push_back(JoinNames(*options.writableFiles));
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // The owner may block or ignore SIGTERM/SIGINT (tracker-sim waits for them with
        // sigwait); the server must not inherit that, or stop() could only kill it.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        ::setpgid(0, 0);
        ::dup2(channel[1], STDIN_FILENO);
        if (nullFd >= 0) ::dup2(nullFd, STDOUT_FILENO);
        if (logFd >= 0) ::dup2(logFd, STDERR_FILENO);
        // No other descriptor of the owner (sockets of other servers in this process) may
        // live on in the server, or it would keep their ports bound.
        ::close_range(3, ~0U, 0);
        ::execv(kPython, argv.data());
        ::_exit(127);
    }
    ::close(channel[1]);
    if (logFd >= 0) ::close(logFd);
    if (nullFd >= 0) ::close(nullFd);
    if (pid < 0) {
        ::close(channel[0]);
        fs::remove_all(runFolder_, ec);
        runFolder_.clear();
        return Fail(error, std::string("fork: ") + std::strerror(errno));
    }
    // Also here, so that a stop() right after fork already finds the group.
    ::setpgid(pid, pid);
    pid_ = pid;
    ownerFd_ = channel[0];

    if (!SendAll(ownerFd_, options.password + "\n")) {
        stopLocked();
        return Fail(error, "the FTP server did not take its password");
    }

    const auto deadline = Clock::now() + kReadyBound;
    while (!fs::exists(portFile, ec)) {
        if (HasExited(pid_) || Clock::now() >= deadline) {
            const bool exited = HasExited(pid_);
            const std::string reason = LastLine(ReadWhole(logFile));
            stopLocked();
            return Fail(error, std::string(exited ? "the FTP server exited" : "the FTP server did not start in time") +
                                   (reason.empty() ? "" : ": " + reason));
        }
        std::this_thread::sleep_for(kPollStep);
    }
    port_ = static_cast<uint16_t>(std::strtoul(ReadWhole(portFile).c_str(), nullptr, 10));
    if (port_ == 0) {
        stopLocked();
        return Fail(error, "the FTP server reported no port");
    }
    return true;
}

uint16_t FtpServerProcess::port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

pid_t FtpServerProcess::pid() const {
    std::lock_guard lock(mutex_);
    return pid_;
}

bool FtpServerProcess::running() const {
    std::lock_guard lock(mutex_);
    return pid_ > 0 && !HasExited(pid_);
}

void FtpServerProcess::stop() {
    std::lock_guard lock(mutex_);
    stopLocked();
}

void FtpServerProcess::stopLocked() {
    if (pid_ > 0) {
        // The group is signalled only while its leader is unreaped, so its id cannot be reused.
        ::kill(-pid_, SIGTERM);
        if (!ReapWithin(pid_, kTermBound)) {
            ::kill(-pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (ownerFd_ >= 0) ::close(ownerFd_);
    if (!runFolder_.empty()) {
        std::error_code ec;
        fs::remove_all(runFolder_, ec);
    }
    pid_ = -1;
    ownerFd_ = -1;
    port_ = 0;
    runFolder_.clear();
}

}  // namespace sim
