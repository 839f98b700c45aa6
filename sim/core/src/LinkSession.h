#pragma once
// One kernel client of the simulator: a reader thread that decodes requests and a writer
// thread that sends replies, samples and heartbeats. A client that sends a malformed frame
// gets an error frame and is disconnected; one that stays silent past its time-out is
// disconnected; other clients are not affected.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tck3/LinkProtocol.h"

namespace sim {

class LinkSession {
public:
    using RequestHandler = std::function<void(LinkSession&, const tck3::Frame&)>;
    // True while the simulator plays a stalled controller: nothing is sent.
    using StallQuery = std::function<bool()>;

    LinkSession(int fd, uint32_t id, RequestHandler onRequest, StallQuery stalled);
    ~LinkSession();  // closes and joins
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    void start();
    void close();
    bool closed() const { return closed_.load(); }
    uint32_t id() const { return id_; }

    void reply(const tck3::Frame& request, int32_t result, const std::vector<uint8_t>& outputs);
    void error(uint32_t sequence, tck3::Op op, tck3::ErrorCode code, const std::string& text);
    void pushSample(const std::vector<uint8_t>& payload);
    // Bytes that are no frame, queued like any frame (a controller gone mad).
    void pushGarbage(size_t bytes);

    std::atomic<bool> transmitting{false};
    std::atomic<uint32_t> timeoutMs{tck3::kDefaultLinkTimeoutMs};

    static constexpr size_t kMaxBacklog = 32u << 20;  // bytes queued for a client that does not read

private:
    void enqueue(tck3::FrameKind kind, tck3::Op op, uint32_t seq, const uint8_t* p, size_t n);
    void readerLoop();
    void writerLoop();

    int fd_;
    const uint32_t id_;
    RequestHandler onRequest_;
    StallQuery stalled_;
    std::atomic<bool> closed_{false};
    std::mutex sendMutex_;  // one sender at a time on the socket
    std::mutex outMutex_;
    std::condition_variable outCv_;
    std::string out_;
    std::thread reader_, writer_;
};

}  // namespace sim
