#pragma once
// One TCP connection of the scanner link. Failures answer false or -1 and print a short reason
// on the standard error stream. Every socket is close-on-exec (the scanner application we start
// must inherit none), and every send is MSG_NOSIGNAL (a peer that went away must not end the
// process with SIGPIPE).
#include <atomic>
#include <cstdint>

class SimpleTCPSocket {
public:
    // The receive flags of the link, by name.
    static constexpr int32_t kPeek = 0x02;      // MSG_PEEK
    static constexpr int32_t kWaitAll = 0x100;  // MSG_WAITALL
    static constexpr int32_t kSendTimeoutMs = 200;

    SimpleTCPSocket() = default;
    virtual ~SimpleTCPSocket();
    SimpleTCPSocket(const SimpleTCPSocket&) = delete;
    SimpleTCPSocket& operator=(const SimpleTCPSocket&) = delete;

    // Sends all *length bytes (repeating partial sends); -1 when closed or on an error (the
    // send time-out included), else *length. *length is left unchanged.
    virtual int32_t Send(const void* buffer, const int32_t* length);
    // One receive of at most *length bytes: the count, 0 when the peer closed, -1 when closed,
    // on an error or when the receive time-out passed.
    virtual int32_t Receive(void* buffer, const int32_t* length, int32_t flags);
    // Shuts both directions down (which wakes a thread blocked in Receive), then closes. True
    // when closed (also at once when it was not open).
    virtual bool Close();
    // Ends a receive blocked on another thread without releasing the descriptor; Close follows
    // once that thread has let go.
    void ShutDown();
    bool IsOpen() const { return fd_.load() >= 0; }

protected:
    std::atomic<int> fd_{-1};
};

class SimpleTCPClientSocket : public SimpleTCPSocket {
public:
    // Connects to host:port with the given receive time-out, the send time-out of 200 ms and
    // no-delay. A socket that is still open is closed first. False on any failure (closed then).
    virtual bool Connect(const char* host, int32_t port, int32_t receiveTimeoutMs);
};
