#pragma once
// The scan log of the in-field calibration: one text file that the probe scans and the offset
// calibration write while the in-field calibration runs. Lines are written only while the file
// is open. Thread-safe.
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace TVNSVII {

class ScanLog {
public:
    // The scan log's file name; its folder is a setting of the task manager.
    static constexpr const char* kScanLogName = "scan_dat.log";

    ScanLog() = default;
    ~ScanLog() { close(); }
    ScanLog(const ScanLog&) = delete;
    ScanLog& operator=(const ScanLog&) = delete;

    // Opens `file` with the fopen mode, closing what was open; false when it cannot be opened.
    bool open(const std::filesystem::path& file, const char* mode);
    bool isOpen();
    // A printf-style line; nothing while no file is open.
    void write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void close();

private:
    std::mutex lock_;
    std::FILE* file_ = nullptr;
};

}  // namespace TVNSVII
