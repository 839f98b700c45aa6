/*
 * Runs one client connection on two threads. The reader decodes frames and calls the request
 * handler on its own thread; the writer sends what has been queued in out_. reply(), error() and
 * pushSample() go through enqueue(), so they work from other threads and do not wait for the
 * network. close() may be called from either thread or from outside: it sets closed_, and both
 * loops then leave. The descriptor stays open until the destructor has joined them.
 */
#include "LinkSession.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "Sockets.h"

namespace sim {
namespace {

int64_t NowMs() {
    using namespace std::chrono;
    // A steady clock, so that setting the system time cannot trip a time-out.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

LinkSession::LinkSession(int fd, uint32_t id, RequestHandler onRequest, StallQuery stalled)
    : fd_(fd), id_(id), onRequest_(std::move(onRequest)), stalled_(std::move(stalled)) {
    SetSendTimeout(fd_, 2000);
}

LinkSession::~LinkSession() {
    // The descriptor is released after the joins, as its number could be reused while a thread
    // still works with it. Neither thread may destroy the session, since it would join itself.
    close();
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
    CloseSocket(fd_);
}

void LinkSession::start() {
    reader_ = std::thread([this] { readerLoop(); });
    writer_ = std::thread([this] { writerLoop(); });
}

void LinkSession::close() {
    // The first caller shuts the socket down, which ends a blocked recv or send.
    if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
    // Taken so that the notice cannot fall between the writer's test of closed_ and its wait.
    std::lock_guard<std::mutex> lock(outMutex_);
    outCv_.notify_all();
}

void LinkSession::enqueue(tck3::FrameKind kind, tck3::Op op, uint32_t seq, const uint8_t* p, size_t n) {
    if (closed_) return;
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(outMutex_);
        tck3::EncodeFrame(kind, op, seq, p, n, out_);
        overflow = out_.size() > kMaxBacklog;
        outCv_.notify_one();
    }
    if (overflow) {
        std::fprintf(stderr, "tracker-sim: client %u does not read; disconnecting it\n", id_);
        // Called with outMutex_ released, because close() takes it again.
        close();
    }
}

void LinkSession::reply(const tck3::Frame& request, int32_t result, const std::vector<uint8_t>& outputs) {
    tck3::PayloadWriter w;
    // The result comes first, then the outputs; the request's sequence number lets the client
    // match the reply.
    w.put(result).putBytes(outputs.data(), outputs.size());
    enqueue(tck3::FrameKind::Reply, request.op, request.sequence, w.bytes.data(), w.bytes.size());
}

void LinkSession::error(uint32_t sequence, tck3::Op op, tck3::ErrorCode code, const std::string& text) {
    tck3::PayloadWriter w;
    w.put(static_cast<int32_t>(code)).putBytes(text.data(), text.size());
    enqueue(tck3::FrameKind::Error, op, sequence, w.bytes.data(), w.bytes.size());
}

void LinkSession::pushSample(const std::vector<uint8_t>& payload) {
    if (!transmitting) return;
    enqueue(tck3::FrameKind::Sample, tck3::Op::None, 0, payload.data(), payload.size());
}

void LinkSession::pushGarbage(size_t bytes) {
    if (closed_) return;
    std::lock_guard<std::mutex> lock(outMutex_);
    // A fixed pattern that starts 0xA5, 0xBA, 0x9B and repeats after 256 bytes.
    for (size_t i = 0; i < bytes; ++i) out_.push_back(static_cast<char>(0xA5 ^ (i * 31)));
    outCv_.notify_one();
}

void LinkSession::writerLoop() {
    int64_t lastSend = NowMs();
    std::string batch;
    while (!closed_) {
        {
            std::unique_lock<std::mutex> lock(outMutex_);
            // Waking twice per heartbeat interval keeps an idle link's heartbeat from running much
            // more than half an interval late.
            outCv_.wait_for(lock, std::chrono::milliseconds(tck3::kHeartbeatMs / 2),
                            [&] { return closed_ || !out_.empty(); });
            batch.swap(out_);
            out_.clear();
        }
        if (closed_) break;
        // lastSend stays as it was, so a heartbeat can be due as soon as the stall ends.
        if (stalled_ && stalled_()) {
            batch.clear();  // a stalled controller says nothing at all
            continue;
        }
        if (batch.empty() && NowMs() - lastSend >= static_cast<int64_t>(tck3::kHeartbeatMs))
            tck3::EncodeFrame(tck3::FrameKind::Heartbeat, tck3::Op::None, 0, nullptr, 0, batch);
        if (batch.empty()) continue;
        std::unique_lock<std::mutex> sending(sendMutex_);
        if (!SendAll(fd_, batch.data(), batch.size())) {
            // close() takes outMutex_ while sendMutex_ is held here, so code that holds outMutex_
            // must not wait for sendMutex_.
            close();
            break;
        }
        lastSend = NowMs();
        batch.clear();
    }
}

void LinkSession::readerLoop() {
    tck3::FrameReader reader;
    tck3::Frame frame;
    std::vector<uint8_t> buf(64 * 1024);
    int64_t lastReceive = NowMs();
    while (!closed_) {
        pollfd p{fd_, POLLIN, 0};
        // A short wait, so that closed_ and the time-out are also checked when no data comes in.
        const int rc = ::poll(&p, 1, 20);
        if (rc > 0) {
            const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
            if (n <= 0) {
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                break;  // the client left
            }
            // Received bytes count as a sign of life even when they are part of a frame.
            lastReceive = NowMs();
            reader.append(buf.data(), static_cast<size_t>(n));
            std::string why;
            bool malformed = false;
            for (;;) {
                const auto st = reader.next(frame, &why);
                if (st == tck3::FrameReader::Status::NeedMore) break;
                if (st == tck3::FrameReader::Status::Malformed) {
                    malformed = true;
                    break;
                }
                // A heartbeat needs no answer, as lastReceive is already set. Other kinds get an
                // error, and the connection stays up.
                if (frame.kind == tck3::FrameKind::Request)
                    onRequest_(*this, frame);
                else if (frame.kind != tck3::FrameKind::Heartbeat)
                    error(frame.sequence, frame.op, tck3::ErrorCode::Malformed, "only requests are accepted");
            }
            if (malformed) {
                std::fprintf(stderr, "tracker-sim: malformed frame from client %u (%s); disconnecting it\n", id_,
                             why.c_str());
                // Said directly, so that it leaves before the connection closes.
                tck3::PayloadWriter w;
                w.put(static_cast<int32_t>(tck3::ErrorCode::Malformed)).putBytes(why.data(), why.size());
                std::string bytes;
                tck3::EncodeFrame(tck3::FrameKind::Error, tck3::Op::None, 0, w.bytes.data(), w.bytes.size(), bytes);
                if (!(stalled_ && stalled_())) {
                    // Keeps this frame from landing in the middle of a batch the writer is
                    // sending.
                    std::lock_guard<std::mutex> lock(sendMutex_);
                    SendAll(fd_, bytes.data(), bytes.size());
                }
                break;
            }
        } else if (rc < 0 && errno != EINTR) {
            break;
        }
        // timeoutMs is read afresh here, so a new value applies to a running session.
        if (NowMs() - lastReceive > static_cast<int64_t>(timeoutMs.load())) {
            std::fprintf(stderr, "tracker-sim: client %u silent for %u ms; disconnecting it\n", id_, timeoutMs.load());
            break;
        }
    }
    close();
}

}  // namespace sim
