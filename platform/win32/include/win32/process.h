#pragma once
// Processes, for the programs the library starts (the scanner application): the environment,
// the running copies of a program, start, exit status and termination. One process-wide
// service; tests install a fake. The POSIX service starts a program with posix_spawn (no shell,
// no arguments but its name, descriptors above 2 closed, the working folder given), and reaps
// the children it started with waitpid.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace win32 {

struct ProcessEntry {
    int pid = 0;
    uint32_t uid = 0;
    std::filesystem::path executable;  // canonical path of its program, empty when unreadable
};

enum class ProcessState { Running, Exited, Unknown };

class ProcessService {
public:
    virtual ~ProcessService() = default;
    virtual std::optional<std::string> getEnvironment(const char* name) = 0;
    virtual std::vector<ProcessEntry> listProcesses() = 0;
    virtual uint32_t currentUid() = 0;
    // Ends the process at once; a child of ours is reaped. True when the signal went out.
    virtual bool terminate(int pid) = 0;
    // The program with no arguments in `folder`; its pid, or -1.
    virtual int spawn(const std::filesystem::path& program, const std::filesystem::path& folder) = 0;
    // A child's state without waiting; an exited child is reaped and its exit code kept
    // (128 + the signal for a child ended by a signal). Unknown for a pid that is not ours.
    virtual ProcessState exitStatus(int pid, int& exitCode) = 0;
    // Waits at most timeoutMs for a child to end; true when it has ended.
    virtual bool waitForExit(int pid, uint32_t timeoutMs) = 0;
};

class PosixProcessService final : public ProcessService {
public:
    std::optional<std::string> getEnvironment(const char* name) override;
    std::vector<ProcessEntry> listProcesses() override;
    uint32_t currentUid() override;
    bool terminate(int pid) override;
    int spawn(const std::filesystem::path& program, const std::filesystem::path& folder) override;
    ProcessState exitStatus(int pid, int& exitCode) override;
    bool waitForExit(int pid, uint32_t timeoutMs) override;
};

// The process-wide service; nullptr restores the POSIX one. Not owned.
void SetProcessService(ProcessService* service);
ProcessService& Processes();

}  // namespace win32
