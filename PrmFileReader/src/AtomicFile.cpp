/*
 * Replaces a file through a temporary beside it: create, write, flush, close, rename, then flush
 * the folder. The content must reach the disk before the rename, or a power loss could leave the
 * final name on incomplete data.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace prmfile {

namespace {

// A name of our own in the same folder, so that the rename stays on one file system.
int CreateTemporary(const std::filesystem::path& file, std::filesystem::path& temp) {
    static std::atomic<unsigned> sequence{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = file;
        temp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(sequence++);
        // O_EXCL refuses a name that already exists; only that error moves on to the next sequence
        // number, for at most 16 names.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        // A signal may interrupt the write before any byte went out, so it is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the rename itself survive a power loss.
void SyncFolder(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::path temp;
    const int fd = CreateTemporary(file, temp);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, text);
    ok = ok && ::fsync(fd) == 0;
    // close comes first in the expression so that it runs even after a failed write.
    ok = (::close(fd) == 0) && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, file, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    SyncFolder(file);
    return true;
}

}  // namespace prmfile
