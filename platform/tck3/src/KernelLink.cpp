/*
 * Carries one TCP conversation with a controller. open() connects and starts a reader thread;
 * call() files a Pending under a sequence number, sends the request and sleeps until the reader
 * matches an answer to that number, the time-out passes or the link dies. The reader also hands
 * samples to the sink, sends heartbeats and watches for silence. Failures after connecting meet in
 * markLost(), which wakes the waiting callers but leaves the descriptor open; close() joins the
 * reader and frees it.
 */
#include "KernelLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tck3/KernelLog.h"

namespace tck3 {
namespace {

// The link keeps real time even when tests replace the Win32 clock with a virtual one.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool ConnectWithin(int fd, const sockaddr_in& addr, uint32_t timeoutMs, std::string* why) {
    const int flags = fcntl(fd, F_GETFL, 0);
    // Non-blocking, connect returns at once with EINPROGRESS, and the poll below can bound the
    // wait.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno != EINPROGRESS) {
        if (why) *why = std::string("connect: ") + std::strerror(errno);
        return false;
    }
    if (rc != 0) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, static_cast<int>(timeoutMs));
        if (rc <= 0) {
            if (why) *why = rc == 0 ? "connect timed out" : std::string("poll: ") + std::strerror(errno);
            return false;
        }
        // A failed connect also makes the socket writable, so poll alone proves nothing; SO_ERROR
        // holds the outcome.
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            if (why) *why = std::string("connect: ") + std::strerror(err);
            return false;
        }
    }
    // Blocking mode must come back: sendFrame counts EAGAIN as failure and leaves the waiting to
    // SO_SNDTIMEO.
    fcntl(fd, F_SETFL, flags);
    return true;
}

void SetSendTimeout(int fd, uint32_t ms) {
    // 1500 ms becomes 1 s and 500000 us. A value of 0 would mean no limit to the socket.
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

KernelLink::KernelLink(SampleSink sink, LostHandler lost) : sink_(std::move(sink)), lost_(std::move(lost)) {}

KernelLink::~KernelLink() { close(); }

bool KernelLink::open(const uint8_t address[4], uint16_t port, uint32_t timeoutMs, std::string* why) {
    // Joins the reader of an earlier connection; assigning to a still joinable std::thread would
    // end the process.
    close();
    timeoutMs_ = timeoutMs;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (why) *why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    std::memcpy(&addr.sin_addr.s_addr, address, 4);
    if (!ConnectWithin(fd, addr, timeoutMs, why)) {
        ::close(fd);
        return false;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SetSendTimeout(fd, timeoutMs);
    // These are set before the thread starts, because readerLoop leaves at once when it finds
    // stop_ set or alive_ clear.
    fd_ = fd;
    stop_ = false;
    alive_ = true;
    lastSendMs_ = NowMs();
    reader_ = std::thread([this] { readerLoop(); });
    return true;
}

void KernelLink::setTimeout(uint32_t ms) {
    // A call already waiting keeps the bound it started with; the reader's silence check uses the
    // new one on its next pass.
    timeoutMs_ = ms;
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (fd_ >= 0) SetSendTimeout(fd_, ms);
}

void KernelLink::close() {
    std::lock_guard<std::mutex> closing(closeMutex_);
    // The order matters. stop_ keeps markLost from reporting our own close, shutdown wakes the
    // reader's poll, and the join comes before ::close so that the reader cannot use a descriptor
    // number that has been reused. The sink runs on the reader thread and must not call this, as
    // the thread would join itself.
    stop_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    alive_ = false;
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pendingCv_.notify_all();
}

bool KernelLink::sendFrame(FrameKind kind, Op op, uint32_t seq, const std::vector<uint8_t>& payload) {
    std::string bytes;
    if (!EncodeFrame(kind, op, seq, payload.data(), payload.size(), bytes)) return false;
    // Held until the whole frame is out, so a heartbeat from the reader cannot land inside a
    // caller's request.
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (fd_ < 0) return false;
    size_t off = 0;
    while (off < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error instead of a SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    lastSendMs_ = NowMs();
    return true;
}

int32_t KernelLink::call(Op op, const std::vector<uint8_t>& args, std::vector<uint8_t>* outputs) {
    if (!alive_) return 0;
    Pending pending;
    uint32_t seq;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        seq = nextSequence_++;
        // Registered before sending, since the answer can arrive before this thread starts to
        // wait. The entry points at a local, so each path out of here erases it first.
        pending_[seq] = &pending;
    }
    auto forget = [&] {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pending_.erase(seq);
    };
    if (!sendFrame(FrameKind::Request, op, seq, args)) {
        forget();
        markLost(std::string("cannot send ") + OpName(op));
        return 0;
    }
    std::unique_lock<std::mutex> lock(pendingMutex_);
    const bool answered = pendingCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs_.load()),
                                              [&] { return pending.done || !alive_; });
    pending_.erase(seq);
    if (!answered || !pending.done) {
        // markLost locks pendingMutex_ itself and would deadlock if it were still held. If alive_
        // is already false, the loss has been handled elsewhere and only the wait ended.
        lock.unlock();
        if (alive_) markLost(std::string("no answer to ") + OpName(op) + " within " +
                             std::to_string(timeoutMs_.load()) + " ms");
        return 0;
    }
    if (outputs) *outputs = std::move(pending.outputs);
    return pending.result;
}

void KernelLink::markLost(const std::string& reason) {
    // The exchange lets one thread through, so simultaneous failures in the reader and in a caller
    // report a single loss.
    if (alive_.exchange(false) && !stop_) {  // not on our own close
        Log(LogLevel::Error, "link lost: " + reason);
        if (lost_) lost_();
    }
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        // Only a shutdown, because the reader may still be polling this descriptor.
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }
    // Taking the mutex before notifying means a caller between its check of alive_ and its sleep
    // cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pendingCv_.notify_all();
}

void KernelLink::handleFrame(Frame& f) {
    switch (f.kind) {
    case FrameKind::Sample:
        if (sink_) sink_(f);
        return;
    case FrameKind::Heartbeat:
        return;
    case FrameKind::Reply:
    case FrameKind::Error: {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        auto it = pending_.find(f.sequence);
        if (it == pending_.end()) return;  // a late answer to a request that gave up
        Pending& p = *it->second;
        PayloadReader r(f.payload);
        int32_t result = 0;
        // A reply starts with the result and the rest is outputs. An Error frame, or a reply too
        // short for a result, ends as 0.
        if (f.kind == FrameKind::Reply && r.get(result)) {
            p.result = result;
            p.outputs.assign(r.cursor(), r.cursor() + r.remaining());
        } else {
            int32_t code = 0;
            r.get(code);
            Log(LogLevel::Warning, std::string("controller refused ") + OpName(f.op) + " (error " +
                                       std::to_string(code) + ")");
            p.result = 0;
        }
        p.done = true;
        pendingCv_.notify_all();
        return;
    }
    case FrameKind::Request:
        Log(LogLevel::Warning, "ignoring a request from the controller");
        return;
    }
}

void KernelLink::readerLoop() {
    FrameReader reader;
    Frame frame;
    std::vector<uint8_t> buf(64 * 1024);
    int64_t lastReceive = NowMs();
    while (!stop_ && alive_) {
        pollfd p{fd_, POLLIN, 0};
        // The short poll lets the loop check stop_, silence and heartbeats even when nothing
        // arrives.
        const int rc = ::poll(&p, 1, 20);
        const int64_t now = NowMs();
        if (rc > 0) {
            const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
            if (n == 0) {
                markLost("controller closed the connection");
                break;
            }
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                markLost(std::string("receive: ") + std::strerror(errno));
                break;
            }
            lastReceive = now;
            reader.append(buf.data(), static_cast<size_t>(n));
            std::string why;
            // One receive can hold several frames or a piece of one, so take out all complete
            // ones. After a malformed frame alive_ is false, which also ends the outer loop.
            for (;;) {
                const auto st = reader.next(frame, &why);
                if (st == FrameReader::Status::NeedMore) break;
                if (st == FrameReader::Status::Malformed) {
                    markLost("malformed frame from the controller: " + why);
                    break;
                }
                handleFrame(frame);
            }
        } else if (rc < 0 && errno != EINTR) {
            markLost(std::string("poll: ") + std::strerror(errno));
            break;
        }
        if (now - lastReceive > static_cast<int64_t>(timeoutMs_.load())) {
            markLost("no traffic from the controller for " + std::to_string(timeoutMs_.load()) + " ms");
            break;
        }
        // Requests refresh lastSendMs_ too, so heartbeats fill only the gaps between them.
        if (now - lastSendMs_.load() >= static_cast<int64_t>(kHeartbeatMs) &&
            !sendFrame(FrameKind::Heartbeat, Op::None, 0, {})) {
            markLost("cannot send a heartbeat");
            break;
        }
    }
}

}  // namespace tck3
