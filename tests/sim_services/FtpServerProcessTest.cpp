/*
 * Runs the FTP server child process against a small folder and checks it from outside: with curl,
 * through /proc and with signals. The fixture prepares the folder and the options that each test
 * starts a server with. Together the tests cover serving and refusing log-ins, keeping the
 * password hidden, and ending the child by stop(), by the destructor or through the death of its
 * owner. Failed starts must report a reason and leave no process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "FtpFetch.h"
#include "sim/FtpServerProcess.h"

namespace {

namespace fs = std::filesystem;
using simtest::FtpFetch;
using simtest::ReadFile;

constexpr const char* kAddress = "127.0.0.80";

// Signal 0 delivers nothing and only checks that the pid exists. A zombie still exists, so true
// means that the process has ended and has also been reaped.
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class FtpServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/simsvc-ftp-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root_ = folder;
        fs::create_directories(root_ / "ram");
        std::ofstream(root_ / "ralvoon.ini") << "1\t2\t3\t4\t4711\t\n";
        // A file in a subfolder lets the tests fetch a path as well as a plain name.
        std::ofstream(root_ / "ram" / "ORB_file") << "1 0.1 13107 20 0 0\n";
        options_.address = kAddress;
        options_.root = root_;
        // The space checks that the password reaches the server in one piece.
        options_.password = "s3cret word";
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    sim::FtpServerProcess::Options options_;
};

TEST_F(FtpServerProcessTest, ServesTheFolderToTheAccountAndRefusesAWrongPassword) {
    sim::FtpServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start(options_, &error)) << error;
    // The options name no port, so the tests have to ask the running server for it.
    ASSERT_NE(server.port(), 0);
    EXPECT_TRUE(server.running());

    const auto ini = FtpFetch(kAddress, server.port(), "root", options_.password, "ralvoon.ini");
    EXPECT_EQ(ini.curlExit, 0);
    EXPECT_EQ(ini.body, ReadFile(root_ / "ralvoon.ini"));
    const auto orb = FtpFetch(kAddress, server.port(), "root", options_.password, "ram/ORB_file");
    EXPECT_EQ(orb.curlExit, 0);
    EXPECT_EQ(orb.body, ReadFile(root_ / "ram" / "ORB_file"));

    // A wrong password and an unknown account must both end in a denied log-in.
    EXPECT_EQ(FtpFetch(kAddress, server.port(), "root", "mudlark", "ralvoon.ini").curlExit, 67);
    EXPECT_EQ(FtpFetch(kAddress, server.port(), "anonymous", "", "ralvoon.ini").curlExit, 67);
    // A refused log-in does not take the server down.
    EXPECT_EQ(FtpFetch(kAddress, server.port(), "root", options_.password, "ralvoon.ini").curlExit, 0);
}

TEST_F(FtpServerProcessTest, KeepsThePasswordOutOfTheCommandLineAndEnvironment) {
    sim::FtpServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start(options_, &error)) << error;
    const fs::path proc = "/proc/" + std::to_string(server.pid());
    const std::string cmdline = ReadFile(proc / "cmdline");
    // Finding the script name first proves that the command line was readable; an empty read would
    // let the next check pass for nothing.
    ASSERT_NE(cmdline.find("sim_ftpd.py"), std::string::npos);
    EXPECT_EQ(cmdline.find("s3cret"), std::string::npos);
    EXPECT_EQ(ReadFile(proc / "environ").find("s3cret"), std::string::npos);
}

TEST_F(FtpServerProcessTest, StopLeavesNoProcessAndIsIdempotent) {
    sim::FtpServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start(options_, &error)) << error;
    // Both are taken before stop(), which resets the port to 0.
    const pid_t pid = server.pid();
    const uint16_t port = server.port();
    server.stop();
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_FALSE(server.running());
    EXPECT_EQ(server.port(), 0);
    EXPECT_NE(FtpFetch(kAddress, port, "root", options_.password, "ralvoon.ini").curlExit, 0);
    server.stop();

    // It can serve again afterwards, and the destructor stops it too.
    pid_t second = -1;
    {
        sim::FtpServerProcess again;
        ASSERT_TRUE(again.start(options_, &error)) << error;
        second = again.pid();
        EXPECT_FALSE(ProcessGone(second));
    }
    // Leaving the block ran the destructor, which must have waited for the child as well as ended
    // it.
    EXPECT_TRUE(ProcessGone(second));
}

TEST_F(FtpServerProcessTest, EndsWhenItsOwnerIsKilled) {
    // Orphans come to us instead of init, so we can reap the server and see it end.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The server is started in the forked child, whose memory the test cannot see, so its pid
    // comes back through this pipe.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        ::close(report[0]);
        sim::FtpServerProcess server;
        // A failed start is reported as -1, which the parent's check for a positive pid turns into
        // a test failure.
        pid_t pid = server.start(options_, nullptr) ? server.pid() : -1;
        [[maybe_unused]] const ssize_t n = ::write(report[1], &pid, sizeof pid);
        // The child must not return into the test runner. It waits here for SIGKILL, which runs no
        // destructor, so the server has to notice the loss of its owner by itself.
        for (;;) ::pause();
    }
    ::close(report[1]);
    pid_t server = -1;
    // The parent's own write end is closed, so a child that dies before it starts a server causes
    // a short read here and not a hang.
    ASSERT_EQ(::read(report[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    ::close(report[0]);
    ASSERT_GT(server, 0);

    ::kill(owner, SIGKILL);
    // The server is handed to this process only once its owner is dead; before that, waitpid on it
    // would fail.
    ASSERT_EQ(::waitpid(owner, nullptr, 0), owner);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t reaped = 0;
    // waitpid gives 0 while the server runs, its pid once it has ended and -1 on an error, so the
    // loop leaves on either of the last two or after 20 seconds.
    while ((reaped = ::waitpid(server, nullptr, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(reaped, server) << "the FTP server outlived its owner";
    // Ends a server that outlived the deadline, so that a failed test leaves no stray process.
    if (reaped != server) {
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
    }
}

TEST_F(FtpServerProcessTest, ReportsWhyItCannotStartAndLeavesNothingRunning) {
    sim::FtpServerProcess first;
    std::string error;
    ASSERT_TRUE(first.start(options_, &error)) << error;

    struct Case {
        const char* what;
        sim::FtpServerProcess::Options options;
        const char* reason;
    };
    // Copies the good options and applies one change, so each case has a single reason to fail.
    auto with = [this](auto change) {
        auto o = options_;
        change(o);
        return o;
    };
    const Case cases[] = {
        {"port taken", with([&](auto& o) { o.port = first.port(); }), "exited"},
        {"missing folder", with([&](auto& o) { o.root = root_ / "absent"; }), "no such folder"},
        {"line break in password", with([](auto& o) { o.password = "a\nb"; }), "line break"},
    };
    for (const auto& c : cases) {
        sim::FtpServerProcess server;
        // Without this, the text of the previous case could satisfy the search for the reason.
        error.clear();
        EXPECT_FALSE(server.start(c.options, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(server.running()) << c.what;
        EXPECT_EQ(server.pid(), -1) << c.what;
    }
    // The refused second start must not disturb the server that is already running.
    EXPECT_FALSE(first.start(options_, &error));  // already running
    EXPECT_TRUE(first.running());
}

}  // namespace
