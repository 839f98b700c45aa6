#pragma once
// Threads with a priority hint and a bounded join. Win32's forced termination has no safe
// POSIX equivalent: owners signal a stop flag or event, then Join with a bound.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace win32 {

enum class ThreadPriority { Normal, AboveNormal, Highest, TimeCritical };

// The calling thread's kernel id (what Win32 GetCurrentThreadId gives).
uint32_t GetCurrentThreadId();

class Thread {
public:
    Thread() = default;
    ~Thread();  // joins (without bound) a thread still running: stop it first
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when a thread is already running in this object or cannot be created.
    bool Start(std::function<void()> body, ThreadPriority priority = ThreadPriority::Normal);
    // True once the thread has ended (it is then joined); false when it is still running
    // after timeoutMs (INFINITE waits without bound). True when no thread was started.
    bool Join(uint32_t timeoutMs);
    bool Running() const;
    uint32_t Id() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace win32
