#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "FtpFetch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// tracker-sim run as a child with its standard output and error captured.
class Program {
public:
    explicit Program(const std::vector<std::string>& args) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<std::string> all = {TRACKER_SIM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, TRACKER_SIM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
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

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        const std::string stat = simtest::ReadFile(fs::path("/proc") / entry->d_name / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(std::stoi(entry->d_name));
    }
    if (proc) ::closedir(proc);
    return children;
}

class TrackerSimProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/simsvc-app-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(TrackerSimProgramTest, RefusesBadOptionsWithUsageAndExitCode2) {
    const std::string f = folder_.string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--folder", f},
        {"--address", "127.0.0.84"},
        {"--address", "localhost", "--folder", f},
        {"--address", "127.0.0.84", "--folder"},
        {"--address", "127.0.0.84", "--folder", f, "--rate", "0"},
        {"--address", "127.0.0.84", "--folder", f, "--rate", "fast"},
        {"--address", "127.0.0.84", "--folder", f, "--serial", "100000"},
        {"--address", "127.0.0.84", "--folder", f, "--ftp-port", "65536"},
        {"--address", "127.0.0.84", "--folder", f, "--serial", "1", "--serial", "2"},
        {"--address", "127.0.0.84", "--folder", f, "--verbose", "1"},
        {"--address", "127.0.0.84", "--folder", f, "--accessory", "350", "--accessory-id", "5"},
        {"--address", "127.0.0.84", "--folder", f, "--accessory", "400"},
        {"--address", "127.0.0.84", "--folder", f, "--accessory", "400", "--accessory-id", "0"},
    };
    for (const auto& args : cases) {
        Program program(args);
        ASSERT_GT(program.pid(), 0);
        EXPECT_EQ(program.wait(), 2) << ::testing::PrintToString(args);
        EXPECT_NE(program.err().find("usage: tracker-sim"), std::string::npos) << ::testing::PrintToString(args);
    }
}

struct StopCase {
    int signal;
    const char* address;
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << ::strsignal(c.signal) << " on " << c.address; }
};

class TrackerSimStopTest : public TrackerSimProgramTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(TrackerSimStopTest, ServesPrintsAndEndsCleanlyWithItsFtpServer) {
    const auto [signal, address] = GetParam();
    const std::string password = "not-the-default";
    Program program({"--address", address, "--folder", folder_.string(), "--ftp-port", "0", "--ftp-password",
                     password, "--serial", "4711", "--device-type", "110", "--rate", "500"});
    ASSERT_GT(program.pid(), 0);
    const std::string out = program.readUntil("ready");
    ASSERT_NE(out.find("ready"), std::string::npos) << out << program.err();
    EXPECT_NE(out.find("4711"), std::string::npos) << out;
    EXPECT_NE(out.find("udp " + std::string(address) + ":40975"), std::string::npos) << out;
    EXPECT_NE(out.find(fs::absolute(folder_).string()), std::string::npos) << out;
    EXPECT_EQ(out.find(password), std::string::npos) << "the password is printed";

    std::smatch ftp;
    ASSERT_TRUE(std::regex_search(out, ftp, std::regex("ftp://root@[0-9.]+:([0-9]+)/"))) << out;
    const auto port = static_cast<uint16_t>(std::stoi(ftp[1]));
    const auto ini = simtest::FtpFetch(address, port, "root", password, "ralvoon.ini");
    EXPECT_EQ(ini.curlExit, 0);
    EXPECT_EQ(ini.body, simtest::ReadFile(folder_ / "ralvoon.ini"));

    const auto children = ChildrenOf(program.pid());
    ASSERT_EQ(children.size(), 1u) << "expected the FTP server as the only child";
    const pid_t ftpServer = children.front();

    ::kill(program.pid(), signal);
    EXPECT_EQ(program.wait(), 0) << program.err();
    EXPECT_NE(program.out().find("stopping"), std::string::npos);
    // tracker-sim reaped its FTP server before it ended, so the pid is gone, not a zombie.
    EXPECT_NE(::kill(ftpServer, 0), 0);
    EXPECT_NE(simtest::FtpFetch(address, port, "root", password, "ralvoon.ini").curlExit, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, TrackerSimStopTest,
                         ::testing::Values(StopCase{SIGTERM, "127.0.0.85"}, StopCase{SIGINT, "127.0.0.86"}),
                         [](const auto& info) { return info.param.signal == SIGTERM ? "SIGTERM" : "SIGINT"; });

}  // namespace
