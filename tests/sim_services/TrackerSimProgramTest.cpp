/*
 * Runs the tracker-sim executable as a child process and judges it by exit code, printed text and
 * the processes it owns. Bad command lines must end with code 2 and a usage text. A good one must
 * print where it serves, deliver a file over FTP, and then end with code 0 on SIGTERM or SIGINT,
 * taking its FTP server with it. The FTP port is chosen at run time, so the test reads it from the
 * output.
 */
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
#include "TrackerSimProgram.h"

namespace {

namespace fs = std::filesystem;
using simtest::Program;

// Finds direct children by reading the parent pid in each /proc/<pid>/stat. Entries that are not
// processes give no such text and are skipped, and an unreadable /proc gives an empty list.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        const std::string stat = simtest::ReadFile(fs::path("/proc") / entry->d_name / "stat");
        // The command name stands in parentheses and may itself hold spaces or a closing
        // parenthesis, so parsing starts after the last one. For "12 (a) b) S 7" that gives state
        // S and parent 7.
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
    // Rows that go on after a valid address and folder are refused for what follows: a port of
    // 65536 is one past the largest, "0.5mm" has text after its number, and the first two-face row
    // has five values where the next has six.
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
        {"--address", "127.0.0.84", "--folder", f, "--accessory", "380", "--accessory-id", "5"},
        {"--address", "127.0.0.84", "--folder", f, "--accessory", "400"},
        {"--address", "127.0.0.84", "--folder", f, "--accessory", "400", "--accessory-id", "0"},
        {"--address", "127.0.0.84", "--folder", f, "--adm-offset", "2000"},
        {"--address", "127.0.0.84", "--folder", f, "--adm-offset", "0.5mm"},
        {"--address", "127.0.0.84", "--folder", f, "--two-face", "0,0,0,0,0"},
        {"--address", "127.0.0.84", "--folder", f, "--two-face", "0,0,0,0,0,nan"},
    };
    for (const auto& args : cases) {
        Program program(args);
        ASSERT_GT(program.pid(), 0);
        // wait() gives -1 for a signal or a hang, so 2 can only come from the program's own exit.
        EXPECT_EQ(program.wait(), 2) << ::testing::PrintToString(args);
        EXPECT_NE(program.err().find("usage: tracker-sim"), std::string::npos) << ::testing::PrintToString(args);
    }
}

// Pairs each signal with its own address, so that both cases can hold the constant UDP port at the
// same time.
struct StopCase {
    int signal;
    const char* address;
    // The test framework finds this by argument lookup and shows the signal's name in place of raw
    // bytes.
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << ::strsignal(c.signal) << " on " << c.address; }
};

// Reuses the temporary folder of the plain fixture and adds the signal as a parameter, so the
// option test is not repeated for each signal.
class TrackerSimStopTest : public TrackerSimProgramTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(TrackerSimStopTest, ServesPrintsAndEndsCleanlyWithItsFtpServer) {
    const auto [signal, address] = GetParam();
    const std::string password = "not-the-default";
    Program program({"--address", address, "--folder", folder_.string(), "--ftp-port", "0", "--ftp-password",
                     password, "--serial", "4711", "--device-type", "110", "--rate", "500"});
    ASSERT_GT(program.pid(), 0);
    // Also returns when the time is up or the output ends, so the next line has to check that the
    // marker really came.
    const std::string out = program.readUntil("ready");
    ASSERT_NE(out.find("ready"), std::string::npos) << out << program.err();
    EXPECT_NE(out.find("4711"), std::string::npos) << out;
    EXPECT_NE(out.find("udp " + std::string(address) + ":40975"), std::string::npos) << out;
    EXPECT_NE(out.find(fs::absolute(folder_).string()), std::string::npos) << out;
    EXPECT_EQ(out.find(password), std::string::npos) << "the password is printed";

    std::smatch ftp;
    // Captures the digits between the colon and the slash; ":40001/" gives 40001.
    ASSERT_TRUE(std::regex_search(out, ftp, std::regex("ftp://root@[0-9.]+:([0-9]+)/"))) << out;
    const auto port = static_cast<uint16_t>(std::stoi(ftp[1]));
    const auto ini = simtest::FtpFetch(address, port, "root", password, "ralvoon.ini");
    EXPECT_EQ(ini.curlExit, 0);
    EXPECT_EQ(ini.body, simtest::ReadFile(folder_ / "ralvoon.ini"));

    // The children must be listed before the signal, because the parent link is lost once the
    // program ends.
    const auto children = ChildrenOf(program.pid());
    ASSERT_EQ(children.size(), 1u) << "expected the FTP server as the only child";
    const pid_t ftpServer = children.front();

    ::kill(program.pid(), signal);
    // A program killed by the signal itself would give -1, so 0 shows that it caught the signal
    // and exited by itself.
    EXPECT_EQ(program.wait(), 0) << program.err();
    // wait() drains the pipes after the exit, so text printed during shutdown is included.
    EXPECT_NE(program.out().find("stopping"), std::string::npos);
    // tracker-sim reaped its FTP server before it ended, so the pid is gone, not a zombie.
    EXPECT_NE(::kill(ftpServer, 0), 0);
    // Nothing may still answer on the old port.
    EXPECT_NE(simtest::FtpFetch(address, port, "root", password, "ralvoon.ini").curlExit, 0);
}

// The last argument names each case after its signal, so a failure report shows which one went
// wrong.
INSTANTIATE_TEST_SUITE_P(Signals, TrackerSimStopTest,
                         ::testing::Values(StopCase{SIGTERM, "127.0.0.85"}, StopCase{SIGINT, "127.0.0.86"}),
                         [](const auto& info) { return info.param.signal == SIGTERM ? "SIGTERM" : "SIGINT"; });

}  // namespace
