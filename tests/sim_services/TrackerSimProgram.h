#pragma once
// tracker-sim run as a child with its standard output and error captured, for the tests of the
// program itself and of the library against it. The path of the program is given to the
// constructor (the tests get it from CMake).
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace simtest {

// tracker-sim run as a child with its standard output and error captured.
class Program {
public:
    using Clock = std::chrono::steady_clock;

    explicit Program(const std::vector<std::string>& args, const char* program = TRACKER_SIM) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }

    pid_t pid() const { return pid_; }

    // Reads standard output until it holds `marker` or the bound passes.
    const std::string& readUntil(const std::string& marker, std::chrono::seconds bound = std::chrono::seconds(30)) {
        const auto deadline = Clock::now() + bound;
        while (stdout_.find(marker) == std::string::npos && Clock::now() < deadline)
            if (!readSome(out_, stdout_, 100)) break;
        return stdout_;
    }

    // Waits for the exit (bounded); the exit code, or -1 for a signal or a hang.
    int wait(std::chrono::seconds bound = std::chrono::seconds(30)) {
        const auto deadline = Clock::now() + bound;
        int status = 0;
        while (Clock::now() < deadline) {
            readSome(out_, stdout_, 0);
            readSome(err_, stderr_, 0);
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                while (readSome(out_, stdout_, 0) || readSome(err_, stderr_, 0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::poll(nullptr, 0, 10);
        }
        return -1;
    }

    const std::string& out() const { return stdout_; }
    const std::string& err() const { return stderr_; }

private:
    static bool readSome(int fd, std::string& into, int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return timeoutMs > 0;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        into.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string stdout_, stderr_;
};

}  // namespace simtest
