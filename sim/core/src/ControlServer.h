#pragma once
// The simulator's control channel: line commands over TCP (see sim/ControlClient.h).
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

class TrackerSimulator;

class ControlServer {
public:
    explicit ControlServer(TrackerSimulator& sim) : sim_(sim) {}
    ~ControlServer();
    bool start(const std::string& address, uint16_t port, std::string* error);
    void stop();
    uint16_t port() const { return port_; }

    // One command line to its reply lines (the first "ok ..." or "error ...").
    std::string execute(const std::string& line);

    static constexpr size_t kMaxLine = 4096;

private:
    void acceptLoop();
    void serve(int fd);

    TrackerSimulator& sim_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptThread_;
    std::mutex clientsMutex_;
    std::list<std::thread> clients_;
};

}  // namespace sim
