#pragma once
// The simulated scanner application for a test: a copy of the program named QuarlApplication in
// a fresh folder, with its journal there. configure() sets the environment that both the
// library and the application read (children inherit it); start() runs the copy directly for
// the protocol cases, the launch cases let the library start it.
#include <json/json.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PollUntil.h"
#include "scanner/shm/SharedQueueLayout.h"
#include "win32/process.h"

namespace scannertest {

namespace fs = std::filesystem;

class SimulatedScannerApp {
public:
    SimulatedScannerApp() {
        static std::atomic<int> made{0};
        folder_ = fs::temp_directory_path() /
                  ("scanner-app-" + std::to_string(::getpid()) + "-" + std::to_string(made.fetch_add(1)));
        fs::create_directories(folder_);
        fs::copy_file(SCANNER_APP_SIM, program());
    }
    ~SimulatedScannerApp() {
        if (pid_ > 0) win32::PosixProcessService().terminate(pid_);
        std::error_code error;
        fs::remove_all(folder_, error);
        removeSharedMemory();
    }
    SimulatedScannerApp(const SimulatedScannerApp&) = delete;
    SimulatedScannerApp& operator=(const SimulatedScannerApp&) = delete;

    const fs::path& folder() const { return folder_; }
    fs::path program() const { return folder_ / "QuarlApplication"; }
    fs::path journalPath() const { return folder_ / "journal.jsonl"; }

    void configure(const std::string& host, int port, const std::string& script = "") {
        ::setenv("QUARL_LINK_HOST", host.c_str(), 1);
        ::setenv("QUARL_LINK_PORT", std::to_string(port).c_str(), 1);
        ::setenv("QUARL_STANDIN_SCRIPT", script.c_str(), 1);
        ::setenv("QUARL_STANDIN_JOURNAL", journalPath().c_str(), 1);
        ::setenv("QUARL_APP_DIR", folder_.c_str(), 1);
        // The shared memory and semaphores the application makes are this copy's alone.
        ::setenv("QUARL_SHM_PREFIX", sharedPrefix().c_str(), 1);
    }
    // Starts the copy and waits until it listens.
    bool start() {
        pid_ = win32::PosixProcessService().spawn(program(), folder_);
        return pid_ > 0 && waitFor("listening");
    }
    int pid() const { return pid_; }

    std::vector<Json::Value> journal(const std::string& event = "") const {
        std::vector<Json::Value> entries;
        std::ifstream file(journalPath());
        std::string line;
        Json::CharReaderBuilder builder;
        while (std::getline(file, line)) {
            Json::Value entry;
            std::string errors;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            if (!reader->parse(line.data(), line.data() + line.size(), &entry, &errors)) continue;
            if (event.empty() || entry["event"].asString() == event) entries.push_back(entry);
        }
        return entries;
    }
    bool waitFor(const std::string& event, std::size_t count = 1, uint32_t boundMs = 30000) const {
        return tvntest::PollUntil([&] { return journal(event).size() >= count; }, boundMs);
    }

private:
    std::string sharedPrefix() const { return folder_.filename().string() + "-"; }
    std::string posixName(const char* base) const {
        std::string name("/");
        name.append(sharedPrefix()).append(base);
        return name;
    }
    void removeSharedMemory() const {
        for (const char* segment : {sharedqueue::kScannerSegment, sharedqueue::kProbeSegment})
            ::shm_unlink(posixName(segment).c_str());
        for (const char* event : {sharedqueue::kScannerEvent, sharedqueue::kProbeEvent})
            ::sem_unlink(posixName(event).c_str());
    }

    fs::path folder_;
    int pid_ = -1;
};

}  // namespace scannertest
