/*
 * Runs a body on a std::thread and adds what that class lacks: a join with a time limit, a kernel
 * id and a priority hint. The new thread reports through a shared State, first its id and at the
 * end the finished flag. Start waits for the id, Join waits for the flag, and Running reads it.
 */
#include "win32/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "win32/clock.h"

namespace win32 {

// Owned by both the Thread object and the running closure; m guards finished and tid.
struct Thread::State {
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    uint32_t tid = 0;
};

uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

namespace {
// Best effort: raising priority needs privileges that a normal user lacks; the hint is then
// ignored, as the library runs correctly at normal priority.
void ApplyPriority(ThreadPriority p) {
    int nice = 0;
    switch (p) {
        case ThreadPriority::Normal: return;
        case ThreadPriority::AboveNormal: nice = -5; break;
        case ThreadPriority::Highest: nice = -10; break;
        case ThreadPriority::TimeCritical: nice = -15; break;
    }
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(GetCurrentThreadId()), nice);
}
}  // namespace

Thread::~Thread() {
    if (thread_.joinable()) thread_.join();
}

bool Thread::Start(std::function<void()> body, ThreadPriority priority) {
    if (Running()) return false;
    // Assigning to a std::thread that is still joinable ends the process, so an ended one is
    // joined first.
    if (thread_.joinable()) thread_.join();
    auto st = std::make_shared<State>();
    try {
        thread_ = std::thread([st, body = std::move(body), priority] {
            {
                std::lock_guard<std::mutex> g(st->m);
                st->tid = GetCurrentThreadId();
                st->cv.notify_all();
            }
            // Done on the new thread, as the priority is set for the calling thread's own id.
            ApplyPriority(priority);
            body();
            std::lock_guard<std::mutex> g(st->m);
            // Set only after body has returned: Join takes it as the sign that thread_.join() will
            // be short.
            st->finished = true;
            st->cv.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    state_ = st;
    // Known at once, as Win32 CreateThread gives it.
    std::unique_lock<std::mutex> lock(st->m);
    // 0 means not yet reported; a kernel thread id is never 0.
    st->cv.wait(lock, [&] { return st->tid != 0; });
    return true;
}

bool Thread::Join(uint32_t timeoutMs) {
    if (!thread_.joinable()) return true;
    {
        // Real time on purpose: a thread's end is not something a virtual clock can bring.
        std::unique_lock<std::mutex> lock(state_->m);
        if (timeoutMs == INFINITE) {
            state_->cv.wait(lock, [&] { return state_->finished; });
        } else if (!state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [&] { return state_->finished; })) {
            // The thread stays joinable, so Join may be called again.
            return false;
        }
    }
    thread_.join();
    return true;
}

bool Thread::Running() const {
    if (!state_ || !thread_.joinable()) return false;
    std::lock_guard<std::mutex> g(state_->m);
    return !state_->finished;
}

uint32_t Thread::Id() const {
    // Before the first successful start there is no id; after the thread ends its id stays
    // readable.
    if (!state_) return 0;
    std::lock_guard<std::mutex> g(state_->m);
    return state_->tid;
}

}  // namespace win32
