/*
 * Wraps a POSIX named semaphore: both factories turn the plain name into "/name", open it and hand
 * the handle to an object whose destructor closes it. The name and its pending posts outlive the
 * handles until remove unlinks the name.
 */
#include "scanner/shm/NamedSemaphore.h"

#include <fcntl.h>
#include <semaphore.h>

#include <cerrno>
#include <ctime>

namespace sharedqueue {

namespace {
constexpr std::size_t kNameLimit = 200;

// POSIX names are "/<name>" with no further slash.
bool PosixName(const std::string& name, std::string& out) {
    if (name.empty() || name.size() > kNameLimit || name.find('/') != std::string::npos) return false;
    out = "/" + name;
    return true;
}
}  // namespace

std::unique_ptr<NamedSemaphore> NamedSemaphore::open(const std::string& name) {
    std::string posix;
    if (!PosixName(name, posix)) return nullptr;
    sem_t* handle = ::sem_open(posix.c_str(), 0);
    if (handle == SEM_FAILED) return nullptr;
    return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(handle));
}

std::unique_ptr<NamedSemaphore> NamedSemaphore::openOrCreate(const std::string& name) {
    std::string posix;
    if (!PosixName(name, posix)) return nullptr;
    // Without O_EXCL an existing semaphore is taken as it is; the owner-only mode and the count 0
    // apply only when it is made here.
    sem_t* handle = ::sem_open(posix.c_str(), O_CREAT, 0600, 0);
    if (handle == SEM_FAILED) return nullptr;
    return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(handle));
}

bool NamedSemaphore::remove(const std::string& name) {
    std::string posix;
    return PosixName(name, posix) && ::sem_unlink(posix.c_str()) == 0;
}

NamedSemaphore::~NamedSemaphore() { ::sem_close(static_cast<sem_t*>(handle_)); }

bool NamedSemaphore::post() { return ::sem_post(static_cast<sem_t*>(handle_)) == 0; }

bool NamedSemaphore::wait(uint32_t timeoutMs) {
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    // 1500 ms added to 0.7 s gives 1200000000 ns, carried to 200000000 and one more second;
    // sem_clockwait refuses a larger nanosecond field.
    if (deadline.tv_nsec >= 1000000000L) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        // The deadline is absolute, so a retry after a signal does not lengthen the wait.
        if (::sem_clockwait(static_cast<sem_t*>(handle_), CLOCK_MONOTONIC, &deadline) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace sharedqueue
