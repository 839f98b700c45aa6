// The in-field calibration's scan log.
#include "tasks/ScanLog.h"

#include <cstdarg>

namespace TVNSVII {

// One mutex held through each method keeps a line whole and stops another thread closing the file
// in the middle of a write; a failed open leaves file_ null.
bool ScanLog::open(const std::filesystem::path& file, const char* mode) {
    std::lock_guard<std::mutex> guard(lock_);
    if (file_) std::fclose(file_);
    file_ = std::fopen(file.c_str(), mode);
    return file_ != nullptr;
}

bool ScanLog::isOpen() {
    std::lock_guard<std::mutex> guard(lock_);
    return file_ != nullptr;
}

void ScanLog::write(const char* format, ...) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file_, format, args);
    va_end(args);
}

void ScanLog::close() {
    std::lock_guard<std::mutex> guard(lock_);
    if (file_) std::fclose(file_);
    // Null marks the log closed, so the destructor's close after an explicit one does not fclose
    // twice.
    file_ = nullptr;
}

}  // namespace TVNSVII
