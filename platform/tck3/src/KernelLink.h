#pragma once
// The kernel's TCP connection to a controller: request/reply with bounded waits, pushed
// samples handed to a sink, heartbeats, and detection of a lost or stalled peer.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tck3/LinkProtocol.h"

namespace tck3 {

class KernelLink {
public:
    // Called on the link's reader thread for every Sample frame.
    using SampleSink = std::function<void(const Frame&)>;
    // Called once when the peer goes away (never for our own close), on whichever thread
    // noticed it; it must not block.
    using LostHandler = std::function<void()>;

    explicit KernelLink(SampleSink sink, LostHandler lost = {});
    ~KernelLink();
    KernelLink(const KernelLink&) = delete;
    KernelLink& operator=(const KernelLink&) = delete;

    // Connects to address:port within the time-out and starts the reader thread.
    bool open(const uint8_t address[4], uint16_t port, uint32_t timeoutMs, std::string* why);
    // Sends one request and waits for its answer, at most the time-out. The controller's
    // result (1 accepted); 0 when refused, when the link is down, or on time-out (which also
    // marks the link lost: a controller that stops answering is gone).
    int32_t call(Op op, const std::vector<uint8_t>& args, std::vector<uint8_t>* outputs);
    void setTimeout(uint32_t ms);
    uint32_t timeout() const { return timeoutMs_.load(); }
    bool alive() const { return alive_.load(); }
    // Closes the socket and joins the reader. Idempotent.
    void close();

private:
    struct Pending {
        bool done = false;
        int32_t result = 0;
        std::vector<uint8_t> outputs;
    };

    void readerLoop();
    void handleFrame(Frame& f);
    void markLost(const std::string& reason);
    bool sendFrame(FrameKind kind, Op op, uint32_t seq, const std::vector<uint8_t>& payload);

    SampleSink sink_;
    LostHandler lost_;
    int fd_ = -1;
    std::atomic<bool> alive_{false};
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> timeoutMs_{kDefaultLinkTimeoutMs};
    std::atomic<int64_t> lastSendMs_{0};
    std::thread reader_;

    std::mutex sendMutex_;
    std::mutex pendingMutex_;
    std::condition_variable pendingCv_;
    std::map<uint32_t, Pending*> pending_;
    uint32_t nextSequence_ = 1;
    std::mutex closeMutex_;
};

}  // namespace tck3
