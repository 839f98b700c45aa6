// Garbage both ways: a controller that talks nonsense to the kernel, and a client that talks
// nonsense to the simulator. Neither side crashes or hangs.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "LinkTestHelpers.h"
#include "tck3/KernelLog.h"
#include "tck3/LinkProtocol.h"

using namespace linktest;

namespace {

// Returns a listening socket owned by the caller, or -1 if bind or listen fails.
int Listen(const char* address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Several tests bind the same address and port one after another; without this option,
    // connections left over from the previous one could make bind fail.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int Connect(const char* address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one frame (not a heartbeat) within the bound; false on time-out, close or garbage.
bool ReadFrame(int fd, tck3::FrameReader& reader, tck3::Frame& f, int boundMs = 3000) {
    uint8_t buf[4096];
    const auto t0 = std::chrono::steady_clock::now();
    while (ElapsedMs(t0) < boundMs) {
        // Buffered bytes are tried before the socket, because one recv can bring several frames
        // and the later ones would otherwise wait for new data.
        if (reader.next(f, nullptr) == tck3::FrameReader::Status::Frame) {
            if (f.kind != tck3::FrameKind::Heartbeat) return true;
            continue;
        }
        // The short wait lets the loop check its overall bound about every 50 ms even when nothing
        // arrives.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        reader.append(buf, static_cast<size_t>(n));
    }
    return false;
}

// Accepts one kernel and answers every byte it receives with `reply`.
class FakeController {
public:
    FakeController(const char* address, std::string reply) : reply_(std::move(reply)) {
        // Listening starts before the thread does, so a client may connect as soon as the
        // constructor returns. If it fails, fd_ is -1, which poll ignores, and the thread ends
        // after its 5 s wait.
        fd_ = Listen(address, tck3::kLinkPort);
        thread_ = std::thread([this] {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return;
            const int c = ::accept(fd_, nullptr, nullptr);
            char buf[4096];
            while (!stop_) {
                pollfd q{c, POLLIN, 0};
                // Waiting in steps of 20 ms keeps the thread responsive to stop_ while the client
                // is silent.
                if (::poll(&q, 1, 20) <= 0) continue;
                if (::recv(c, buf, sizeof buf, 0) <= 0) break;
                // One reply goes out per recv, however many bytes it brought, and an empty reply_
                // makes a silent controller. MSG_NOSIGNAL turns a send to a closed connection into
                // an error instead of a SIGPIPE that would end the test program.
                if (!reply_.empty()) ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            }
            ::close(c);
        });
    }
    // The thread uses fd_, so it is joined before the socket is closed. Without any client the
    // join can last until the 5 s accept wait is over.
    ~FakeController() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    bool listening() const { return fd_ >= 0; }

private:
    std::string reply_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Swallows kernel log output for the length of a scope. The tests declare it first, so it is
// destroyed last and also covers the closing of the other objects.
struct QuietLog {
    QuietLog() { tck3::SetLogSink([](tck3::LogLevel, const std::string&) {}); }
    ~QuietLog() { tck3::SetLogSink(nullptr); }
};

}  // namespace

TEST(GarbagePeer, KernelRefusesAControllerThatSendsGarbage) {
    QuietLog quiet;
    const std::string garbage[] = {
        std::string(64, '\xAB'),
        [] {  // a well-formed header announcing an oversized frame
            std::string h;
            tck3::EncodeFrame(tck3::FrameKind::Reply, tck3::Op::Hello, 1, nullptr, 0, h);
            // Byte 14 belongs to the length field, so the header stays well formed while it
            // promises far more payload than is allowed.
            h[14] = '\x10';
            return h;
        }(),
    };
    for (const auto& g : garbage) {
        FakeController controller("127.0.0.52", g);
        ASSERT_TRUE(controller.listening());
        S_SIXDTRACKER k;
        const auto ip = AddressBytes("127.0.0.52");
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(k.OpenLink(ip.data()), 0);
        EXPECT_LT(ElapsedMs(t0), 1500);  // garbage is noticed on arrival, not at the time-out
        EXPECT_FALSE(k.IsLinkUp());
        EXPECT_EQ(k.Ping(), 0);
    }
}

TEST(GarbagePeer, KernelGivesUpOnASilentController) {
    QuietLog quiet;
    FakeController controller("127.0.0.52", "");
    ASSERT_TRUE(controller.listening());
    S_SIXDTRACKER k;
    const auto ip = AddressBytes("127.0.0.52");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(k.OpenLink(ip.data()), 0);
    // The silent peer sends nothing that could be refused early, so only the link time-out ends
    // the wait; 1500 ms are allowed on top of it.
    EXPECT_LT(ElapsedMs(t0), tck3::kDefaultLinkTimeoutMs + 1500);
}

TEST(GarbagePeer, KernelFailsFastWithoutController) {
    QuietLog quiet;
    S_SIXDTRACKER k;
    const auto ip = AddressBytes("127.0.0.54");  // nothing listens here
    EXPECT_EQ(k.OpenLink(ip.data()), 0);
    EXPECT_EQ(k.StartRTDataTransmission(), 0);
    TCKRTDATA f;
    EXPECT_EQ(k.RetrieveRTData(&f), 0);
}

TEST(GarbagePeer, SimulatorAnswersGarbageAndKeepsServingOthers) {
    QuietLog quiet;
    sim::SimConfig config;
    config.address = "127.0.0.53";
    config.controlChannel = false;
    sim::TrackerSimulator simulator(config);
    std::string error;
    ASSERT_TRUE(simulator.start(&error)) << error;
    // This client connects before the misbehaving one and is pinged at the end, to show that the
    // trouble stayed on the other connection.
    S_SIXDTRACKER good;
    const auto ip = AddressBytes("127.0.0.53");
    ASSERT_EQ(good.OpenLink(ip.data()), 1);

    // A well-framed request for an unknown operation: an error frame, the connection stays.
    const int c = Connect("127.0.0.53", tck3::kLinkPort);
    ASSERT_GE(c, 0);
    std::string req;
    // EncodeFrame appends, so all three requests leave in a single send. The sequence numbers 5, 6
    // and 7 tie each answer to its request.
    tck3::EncodeFrame(tck3::FrameKind::Request, static_cast<tck3::Op>(999), 5, nullptr, 0, req);
    tck3::EncodeFrame(tck3::FrameKind::Request, tck3::Op::MoveAbsolute, 6, nullptr, 0, req);  // no arguments
    tck3::EncodeFrame(tck3::FrameKind::Request, tck3::Op::Ping, 7, nullptr, 0, req);
    ASSERT_EQ(::send(c, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    tck3::Frame f;
    tck3::FrameReader reader;
    ASSERT_TRUE(ReadFrame(c, reader, f));
    EXPECT_EQ(f.kind, tck3::FrameKind::Error);
    EXPECT_EQ(f.sequence, 5u);
    ASSERT_TRUE(ReadFrame(c, reader, f));
    EXPECT_EQ(f.kind, tck3::FrameKind::Error);
    EXPECT_EQ(f.sequence, 6u);
    ASSERT_TRUE(ReadFrame(c, reader, f));
    EXPECT_EQ(f.kind, tck3::FrameKind::Reply);
    EXPECT_EQ(f.sequence, 7u);

    // Garbage: an error frame, then the connection is closed.
    const std::string junk(100, '\x5A');
    ::send(c, junk.data(), junk.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(ReadFrame(c, reader, f));
    EXPECT_EQ(f.kind, tck3::FrameKind::Error);
    char b;
    pollfd p{c, POLLIN, 0};
    // The bounded poll keeps recv from blocking forever; a readable socket on which recv returns 0
    // means that the peer has closed.
    EXPECT_EQ(::poll(&p, 1, 3000), 1);
    EXPECT_EQ(::recv(c, &b, 1, 0), 0);
    ::close(c);

    EXPECT_EQ(good.Ping(), 1);
    good.Close_ComPort();
    simulator.stop();
}
