/*
 * Lists, starts, watches and kills processes through a replaceable service, with a POSIX and /proc
 * implementation as the default. Callers get the service from Processes(), which reads the
 * installed pointer on each call. A child started by spawn is known by its pid alone: exitStatus,
 * waitForExit and terminate collect it with waitpid, and whichever does so first takes its exit
 * status.
 */
#include "win32/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace win32 {

namespace {
std::atomic<ProcessService*> installed{nullptr};
constexpr auto kExitPoll = std::chrono::milliseconds(5);
}  // namespace

void SetProcessService(ProcessService* service) { installed.store(service); }

ProcessService& Processes() {
    static PosixProcessService posix;
    ProcessService* service = installed.load();
    return service ? *service : posix;
}

std::optional<std::string> PosixProcessService::getEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::vector<ProcessEntry> PosixProcessService::listProcesses() {
    std::vector<ProcessEntry> entries;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = item.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat info{};
        // The process may have ended since the folder was read.
        if (::stat(item.path().c_str(), &info) != 0) continue;
        ProcessEntry entry;
        entry.pid = std::atoi(name.c_str());
        entry.uid = info.st_uid;
        std::error_code linkError;
        // An unreadable link leaves the path empty; the entry is still listed.
        entry.executable = std::filesystem::read_symlink(item.path() / "exe", linkError);
        entries.push_back(std::move(entry));
    }
    return entries;
}

uint32_t PosixProcessService::currentUid() { return ::getuid(); }

bool PosixProcessService::terminate(int pid) {
    // kill treats 0 and negative ids as process groups, so they are refused.
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);  // not a child of ours: returns at once with ECHILD
    return true;
}

int PosixProcessService::spawn(const std::filesystem::path& program, const std::filesystem::path& folder) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    int pid = -1;
    // The folder change comes before the program is executed, so a relative program path is
    // resolved from folder; only descriptors 0 to 2 can pass to the child.
    if (posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0) {
        const std::string path = program.string();
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ) == 0) pid = child;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

ProcessState PosixProcessService::exitStatus(int pid, int& exitCode) {
    if (pid <= 0) return ProcessState::Unknown;
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0) return ProcessState::Running;
    // A pid that is no child of ours, or was already collected, ends up here.
    if (r != pid) return ProcessState::Unknown;
    // A death by signal maps to 128 plus the signal: SIGKILL (9) gives 137.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ProcessState::Exited;
}

bool PosixProcessService::waitForExit(int pid, uint32_t timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int code = 0;
        // Collects an ended child and drops its code, so a later exitStatus answers Unknown. The
        // test precedes the deadline, so a timeout of 0 still checks once.
        if (exitStatus(pid, code) != ProcessState::Running) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(kExitPoll);
    }
}

}  // namespace win32
