// The scanner link's TCP client socket on its own: closed sockets, failed and repeated connects.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestAddresses.h"
#include "scanner/SimpleTCPSocket.h"

namespace {

constexpr int kPort = 4701;

// A listening socket on the test's address.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kPort);
        ::inet_pton(AF_INET, tvntest::addresses::kScannerSocket.text, &a.sin_addr);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
    }
    ~Listener() { ::close(fd_); }
    bool ok() const { return ok_; }
    int accept() { return ::accept(fd_, nullptr, nullptr); }

private:
    int fd_ = -1;
    bool ok_ = false;
};

TEST(ScannerSocket, AClosedSocketAnswersWithoutTheSystem) {
    SimpleTCPClientSocket socket;
    EXPECT_TRUE(socket.Close());
    char buffer[4] = {};
    const int32_t length = 4;
    EXPECT_EQ(socket.Send(buffer, &length), -1);
    EXPECT_EQ(socket.Receive(buffer, &length, 0), -1);
    EXPECT_EQ(length, 4);
}

TEST(ScannerSocket, ConnectFailsWhereNothingListensAndWorksLater) {
    SimpleTCPClientSocket socket;
    EXPECT_FALSE(socket.Connect(tvntest::addresses::kScannerSocket.text, kPort, 100));
    EXPECT_FALSE(socket.IsOpen());
    Listener listener;
    ASSERT_TRUE(listener.ok());
    ASSERT_TRUE(socket.Connect(tvntest::addresses::kScannerSocket.text, kPort, 100));
    const int first = listener.accept();
    // Connecting again closes the old connection first: its peer sees the end.
    ASSERT_TRUE(socket.Connect(tvntest::addresses::kScannerSocket.text, kPort, 100));
    const int second = listener.accept();
    char byte;
    EXPECT_EQ(::recv(first, &byte, 1, 0), 0);
    // Send delivers every byte; the peer's data comes back, a time-out answers -1.
    const std::string text(100000, 'x');
    const int32_t length = int32_t(text.size());
    EXPECT_EQ(socket.Send(text.data(), &length), length);
    std::string got(text.size(), '\0');
    EXPECT_EQ(::recv(second, got.data(), got.size(), MSG_WAITALL), ssize_t(text.size()));
    char buffer[8];
    const int32_t eight = 8;
    EXPECT_EQ(socket.Receive(buffer, &eight, 0), -1);  // nothing within 100 ms
    ::send(second, "abc", 3, 0);
    EXPECT_EQ(socket.Receive(buffer, &eight, SimpleTCPSocket::kPeek), 3);
    EXPECT_EQ(socket.Receive(buffer, &eight, 0), 3);
    // A peer that went away: the send fails without SIGPIPE, and Close still closes.
    ::close(second);
    ::close(first);
    for (int i = 0; i < 100 && socket.Send(text.data(), &length) >= 0; ++i) {
    }
    EXPECT_EQ(socket.Send(text.data(), &length), -1);
    EXPECT_TRUE(socket.Close());
    EXPECT_FALSE(socket.IsOpen());
}

}  // namespace
