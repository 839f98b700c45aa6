/*
 * Stands in for the system's processes without starting or stopping one. spawn hands out made-up
 * pids and records the request; exitStatus and waitForExit then report from the set of ended pids,
 * which terminate and end() both fill. The mutex guards the records, but the public script fields
 * are open to the test without it, so set them before other threads use the service.
 */
#pragma once
// A process service for unit tests: a scripted environment and process list, and a record of
// what was spawned and terminated. Spawned children run until end() is called for them.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win32/process.h"

namespace tvntest {

class FakeProcessService : public win32::ProcessService {
public:
    struct Spawned {
        std::filesystem::path program, folder;
    };

    std::map<std::string, std::string> environment;
    std::vector<win32::ProcessEntry> processes;
    uint32_t uid = 1000;
    bool spawnFails = false;

    std::optional<std::string> getEnvironment(const char* name) override {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = environment.find(name);
        if (it == environment.end()) return std::nullopt;
        return it->second;
    }
    std::vector<win32::ProcessEntry> listProcesses() override {
        std::lock_guard<std::mutex> guard(mutex_);
        return processes;
    }
    uint32_t currentUid() override { return uid; }
    // Accepts any pid, spawned here or not, and leaves `processes` as scripted, so a terminated
    // entry stays listed.
    bool terminate(int pid) override {
        std::lock_guard<std::mutex> guard(mutex_);
        terminated_.push_back(pid);
        ended_.insert(pid);
        return true;
    }
    int spawn(const std::filesystem::path& program, const std::filesystem::path& folder) override {
        std::lock_guard<std::mutex> guard(mutex_);
        // A refused spawn is not recorded and uses up no pid.
        if (spawnFails) return -1;
        spawned_.push_back({program, folder});
        return kFirstPid + int(spawned_.size()) - 1;
    }
    win32::ProcessState exitStatus(int pid, int& exitCode) override {
        std::lock_guard<std::mutex> guard(mutex_);
        // Pids run on from kFirstPid: after two spawns 5000 and 5001 are known and 5002 is
        // Unknown.
        if (pid < kFirstPid || pid >= kFirstPid + int(spawned_.size())) return win32::ProcessState::Unknown;
        if (!ended_.count(pid)) return win32::ProcessState::Running;
        exitCode = 0;
        return win32::ProcessState::Exited;
    }
    // Does not wait for the child: the timeout is ignored and one still running gives false at
    // once.
    bool waitForExit(int pid, uint32_t) override {
        std::lock_guard<std::mutex> guard(mutex_);
        return ended_.count(pid) > 0;
    }

    void end(int pid) {
        std::lock_guard<std::mutex> guard(mutex_);
        ended_.insert(pid);
    }
    std::vector<Spawned> spawned() {
        std::lock_guard<std::mutex> guard(mutex_);
        return spawned_;
    }
    std::vector<int> terminated() {
        std::lock_guard<std::mutex> guard(mutex_);
        return terminated_;
    }

    static constexpr int kFirstPid = 5000;

private:
    std::mutex mutex_;
    std::vector<Spawned> spawned_;
    std::vector<int> terminated_;
    std::set<int> ended_;
};

// Installs a service for the scope of a test.
class ScopedProcessService {
public:
    explicit ScopedProcessService(win32::ProcessService& service) { win32::SetProcessService(&service); }
    // Installs null, not the service that was there before, so scopes do not nest.
    ~ScopedProcessService() { win32::SetProcessService(nullptr); }
    ScopedProcessService(const ScopedProcessService&) = delete;
    ScopedProcessService& operator=(const ScopedProcessService&) = delete;
};

}  // namespace tvntest
