/*
 * Wraps std::filesystem calls so that filesystem errors come back as plain answers instead of
 * exceptions.
 */
#include "win32/files.h"

#include <system_error>

namespace win32 {

namespace fs = std::filesystem;

bool DeleteFileIfExists(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
    // Judged by the result, so a file that was already absent counts as deleted.
    return !fs::exists(file, ec);
}

bool CreateFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories answers false for an existing folder, so the folder itself is tested.
    return fs::is_directory(folder, ec);
}

bool FolderExists(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

bool FileExists(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

fs::path ExecutableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return fs::current_path(ec);
    return exe.parent_path();
}

}  // namespace win32
