// The tracker-sim program killed (kill -9) or stopped (SIGSTOP) under a connected facade: one
// failure record, a facade that says so, and a reconnection once the controller is back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LifecycleSupport.h"
#include "PollUntil.h"
#include "SkippingClock.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TestAddresses.h"
#include "device/KernelFactory.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawn so that the child gets
// the test's environment.
extern char** environ;

namespace {

using lifecycletest::IsConnectFailure;
using lifecycletest::IsConnectSuccess;
using lifecycletest::PrmFolder;
using lifecycletest::Recorder;
using TVNSVII::CTVNSVIIDevice;
using tvntest::TestAddress;

constexpr uint32_t kNoAccessory = 320;

// The processes whose parent is `parent` (tracker-sim's FTP server).
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Process entries in /proc are named by their number; any other name is skipped, which
        // also keeps std::stoi below from failing.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends while it is read fails the read (ESRCH): it is no child any more.
        std::string stat;
        try {
            std::ifstream in(entry.path() / "stat");
            stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::ios_base::failure&) {
            continue;
        }
        // The command name stands in parentheses and may itself contain spaces or a closing
        // parenthesis, so the fields are read after the last one. "42 (a) b) S 7 ..." gives state
        // S and parent 7. An unreadable entry leaves the text empty and is passed over.
        const auto close = stat.rfind(')');
        char state = 0;
        int ppid = 0;
        if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == parent)
            children.push_back(std::stoi(name));
    }
    return children;
}

// tracker-sim as a child process on `address`, its FTP port read from what it prints.
class SimProgram {
public:
    SimProgram(const TestAddress& address, const std::filesystem::path& folder) {
        int out[2];
        // Both pipe ends close when the child executes; the copy that dup2 places on its standard
        // output does not inherit that flag and stays open.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> args = {TRACKER_SIM, "--address", address.text, "--folder", folder.string(),
                                         "--ftp-port", "0"};
        // The pointers refer into `args`, which must stay unchanged until the spawn; the list ends
        // with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, TRACKER_SIM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        FILE* stream = ::fdopen(out[0], "r");
        char line[512];
        // The test's own write end is closed by now, so reading ends at end of file if the program
        // stops before it prints "ready"; with that end still open the loop would block.
        while (stream && std::fgets(line, sizeof line, stream)) {
            // "  files           ftp://root@A.B.C.D:PORT/ from ..."
            const std::string text(line);
            const size_t at = text.find('@', text.find("ftp://"));
            const size_t colon = at == std::string::npos ? at : text.find(':', at);
            if (colon != std::string::npos) ftpPort_ = uint16_t(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
            if (text.find("ready") != std::string::npos) break;
        }
        if (stream) std::fclose(stream);
        // The children are noted while their parent lives; once it is dead they get a new parent
        // and could no longer be found this way.
        if (pid_ > 0) children_ = ChildrenOf(pid_);
    }
    ~SimProgram() { kill(SIGKILL); }
    bool ready() const { return pid_ > 0 && ftpPort_ != 0; }
    uint16_t ftpPort() const { return ftpPort_; }
    // Reaches the program alone and keeps its process id, so a SIGSTOP can later be undone with
    // SIGCONT.
    void signal(int number) {
        if (pid_ > 0) ::kill(pid_, number);
    }
    // Kills it and what it started, and reaps it.
    void kill(int number) {
        // Makes a second call harmless, such as the destructor's after an explicit kill. It also
        // keeps -1 from reaching ::kill, where it would address every process the user may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, number);
        ::waitpid(pid_, nullptr, 0);
        for (pid_t child : children_) ::kill(child, SIGKILL);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    uint16_t ftpPort_ = 0;
    std::vector<pid_t> children_;
};

// The library's kernel, moving the clock past the no-accessory wait at each detection (the
// program's controller cannot do it from its own process).
class AccessoryWaitSkippingKernel final : public S_SIXDTRACKER {
public:
    int DetectAccessory() override {
        // The skip comes first, so the real detection that follows already sees the later time.
        tvntest::SkippingClock::Instance().skip(7000);
        return S_SIXDTRACKER::DetectAccessory();
    }
};

class ProgramLinkLoss : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char folder[] = "/tmp/tvn-simprog-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        controllerFolder_ = folder;
    }
    void TearDown() override {
        // The device is disconnected while the program still exists; then the program is ended,
        // and its folder is removed last, when nothing writes there any more.
        device_.DisConnect();
        sim_.reset();
        std::filesystem::remove_all(controllerFolder_);
    }
    void StartSim() {
        // The new program starts before the old object is destroyed, so on a restart the old one
        // must already have been killed. The settings file is then rewritten for the new port.
        sim_ = std::make_unique<SimProgram>(address_, controllerFolder_);
        ASSERT_TRUE(sim_->ready());
        folder_.WriteSettings(sim_->ftpPort());
    }
    void ConnectAndWait() {
        // The recorder keeps the records of earlier connections, so the wait is for one more than
        // there were.
        const size_t before = recorder_.Count();
        ASSERT_EQ(device_.Connect(folder_.wide().c_str(), 0, &Recorder::Callback, &recorder_, address_.wide().c_str()),
                  TVNSVII::TVN_OK);
        ASSERT_TRUE(recorder_.WaitFor(before + 1));
        ASSERT_TRUE(IsConnectSuccess(recorder_.Records().back(), kNoAccessory)) << recorder_.Records().back().result;
    }

    TestAddress address_{GetParam() == SIGKILL ? tvntest::addresses::kLossKill : tvntest::addresses::kLossStop};
    std::filesystem::path controllerFolder_;
    // The clock and the kernel factory are declared before the device, so they are in place when
    // it is built and outlast it.
    win32::ScopedClock clock_{tvntest::SkippingClock::Instance()};
    TVNSVII::ScopedKernelFactory factory_{[] { return std::make_unique<AccessoryWaitSkippingKernel>(); }};
    PrmFolder folder_;
    std::unique_ptr<SimProgram> sim_;
    CTVNSVIIDevice device_;
    Recorder recorder_;
};

TEST_P(ProgramLinkLoss, ReportsOnceFailsAtOnceAndReconnects) {
    const int fault = GetParam();
    // An ASSERT inside a helper leaves only that helper; this macro makes the test stop as well.
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    if (fault == SIGKILL)
        sim_->kill(SIGKILL);
    else
        sim_->signal(SIGSTOP);

    // The first record is the success, the second the loss. A killed program has its sockets
    // closed by the system, while a stopped one keeps them open and is noticed only by its
    // silence.
    ASSERT_TRUE(recorder_.WaitFor(2));
    EXPECT_TRUE(IsConnectFailure(recorder_.Records()[1], TVNSVII::TVN_ERR_CANNOT_CONNECT))
        << recorder_.Records()[1].result;
    EXPECT_FALSE(device_.IsConnected());
    TVNSVII::REALTIME_INFO record{};
    EXPECT_EQ(device_.getRTData(record), TVNSVII::TVN_ERR_DEVICE_NOT_DETECTED);
    EXPECT_NE(device_.Home(0), TVNSVII::TVN_OK);
    EXPECT_EQ(device_.DisConnect(), 0);
    EXPECT_EQ(recorder_.Count(), 2u);

    if (fault == SIGKILL) {
        ASSERT_NO_FATAL_FAILURE(StartSim());  // a new controller on the same address
    } else {
        // The same process goes on with the same FTP port, so the settings file still holds.
        sim_->signal(SIGCONT);
    }
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    // Success, loss, success: neither DisConnect nor the reconnection added a record of its own.
    EXPECT_EQ(recorder_.Count(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramLinkLoss, ::testing::Values(SIGKILL, SIGSTOP),
                         [](const auto& info) { return std::string(info.param == SIGKILL ? "Kill" : "Stop"); });

}  // namespace
