#pragma once
// What the lifecycle tests share: a recorder for the application's task callback and a
// parameter folder that tells the library how to reach the simulated controller's FTP server.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "PrmFileReader/SoftwareSettings.h"
#include "TVNSVII/TaskCompletionRecord.h"

namespace lifecycletest {

using TVNSVII::TaskCompletionRecord;

// Records every completion record the callback gets.
class Recorder {
public:
    static void Callback(void* record, void* context) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard<std::mutex> guard(self->mutex_);
        self->records_.push_back(*static_cast<TaskCompletionRecord*>(record));
        self->changed_.notify_all();
    }

    // Waits (generously) until `count` records arrived.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, std::chrono::seconds(30), [&] { return records_.size() >= count; });
    }
    std::vector<TaskCompletionRecord> Records() {
        std::lock_guard<std::mutex> guard(mutex_);
        return records_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TaskCompletionRecord> records_;
};

// The record of a failed connection attempt.
// The connect task's success record: the accessory model in the first word.
inline bool IsConnectSuccess(const TaskCompletionRecord& r, uint32_t model) {
    return r.size == 36 && r.taskCode == 1 && r.success == 1 && r.result == 0 && r.word1 == model;
}

inline bool IsConnectFailure(const TaskCompletionRecord& r, int32_t code) {
    return r.size == 36 && r.taskCode == 1 && r.success == 0 && r.result == code && r.word1 == 0 &&
           r.word2 == 0 && r.word3 == 0 && r.word4 == 0 && r.word5 == 0;
}

// A fresh parameter folder, removed at the end, whose settings file names the FTP port (and,
// when given, a password and software features).
class PrmFolder {
public:
    PrmFolder() {
        char name[] = "/tmp/tvn-lifecycle-XXXXXX";
        if (::mkdtemp(name)) path_ = name;
        ResetSettings();
    }
    ~PrmFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        ResetSettings();
    }
    PrmFolder(const PrmFolder&) = delete;
    PrmFolder& operator=(const PrmFolder&) = delete;

    void WriteSettings(uint16_t ftpPort, const std::string& password = "", const std::string& features = "") {
        std::ofstream out(path_ / kConfigurationSettingsFileName);
        out << "{\"Controller FTP\": {\"Port\": " << ftpPort;
        if (!password.empty()) out << ", \"Password\": \"" << password << "\"";
        out << "}";
        if (!features.empty()) out << ", \"Software Configuration\": {" << features << "}";
        out << "}\n";
    }
    void Touch(const std::string& name) const { std::ofstream(path_ / name) << "kept\n"; }
    bool Has(const std::string& name) const { return std::filesystem::exists(path_ / name); }
    const std::filesystem::path& path() const { return path_; }
    std::wstring wide() const { return path_.wstring(); }

private:
    // Software settings are process-wide: every test starts and ends with none.
    static void ResetSettings() { resetConfigurationSettings(); }
    std::filesystem::path path_;
};

}  // namespace lifecycletest
