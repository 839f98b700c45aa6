/*
 * Exercises the UDP responder that tells a client its device type. The tests start it on a
 * loopback address, send datagrams from a UdpPeer and check both the reply bytes and the
 * responder's answered and ignored counters. Malformed input is derived from one valid query, so
 * each variant shows which deviation has to be ignored. The last test covers starts that must fail
 * with a false result.
 */
#include <gtest/gtest.h>

#include "UdpQuery.h"
#include "sim/DeviceTypeResponder.h"

namespace {

using simtest::UdpPeer;

// The first test binds the constant device-type port, so this address must not be shared with a
// test that runs at the same time and binds that port too.
constexpr const char* kAddress = "127.0.0.81";

// Copies the query into a vector so that tests can change its bytes and its length.
std::vector<uint8_t> Query() {
    const auto q = sim::DeviceTypeQuery();
    return {q.begin(), q.end()};
}

TEST(DeviceTypeResponderTest, AnswersTheQueryWithTheConfiguredType) {
    sim::DeviceTypeResponder responder;
    std::string error;
    ASSERT_TRUE(responder.start(kAddress, 110, &error)) << error;
    EXPECT_EQ(responder.port(), sim::kDeviceTypePort);

    UdpPeer peer;
    ASSERT_TRUE(peer.send(kAddress, responder.port(), Query()));
    const auto reply = peer.receive(10000);
    // The reply is 28 bytes long; 0x6E is 110, the type given to start().
    const std::vector<uint8_t> expected = {0x80, 0x80, 0x80, 0x80, 0x9A, 0xF0, 0x85, 0x50, 0x6E, 0, 0, 0, 0, 0,
                                           0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0x81, 0x81, 0x81, 0x81};
    EXPECT_EQ(reply, expected);
    EXPECT_EQ(sim::ParseDeviceTypeReply(reply.data(), reply.size()), 110u);
    EXPECT_EQ(responder.answered(), 1u);
}

TEST(DeviceTypeResponderTest, IgnoresMalformedDatagramsAndKeepsServing) {
    sim::DeviceTypeResponder responder;
    std::string error;
    ASSERT_TRUE(responder.start(kAddress, 7, &error, 0)) << error;

    auto changed = [](size_t at, uint8_t value) {
        auto q = Query();
        q[at] = value;
        return q;
    };
    auto shorter = Query();
    shorter.pop_back();
    auto longer = Query();
    longer.push_back(0);
    auto huge = Query();
    // Keeps the 16 query bytes and appends 4080 bytes of 0x81, so only the length gives it away.
    huge.resize(4096, 0x81);
    const std::vector<std::vector<uint8_t>> malformed = {
        {},                                       // empty
        shorter,                                  // 15 bytes
        longer,                                   // 17 bytes
        huge,                                     // starts like a query, far too long
        changed(0, 0x00),                         // start marker
        changed(4, 0x00),                         // query identifier
        changed(8, 0x60),                         // command
        changed(15, 0x80),                        // end marker
        std::vector<uint8_t>(28, 0x80),           // a reply-sized datagram
    };
    UdpPeer peer;
    // The malformed datagrams go out first and the valid query last, from the same peer.
    for (const auto& datagram : malformed) ASSERT_TRUE(peer.send(kAddress, responder.port(), datagram));
    ASSERT_TRUE(peer.send(kAddress, responder.port(), Query()));

    // Datagrams are handled in order: had any malformed one been answered, that answer
    // would come first.
    const auto reply = peer.receive(10000);
    EXPECT_EQ(sim::ParseDeviceTypeReply(reply.data(), reply.size()), 7u);
    // The valid query has been answered by now, so the nine datagrams before it have already been
    // counted.
    EXPECT_EQ(responder.ignored(), malformed.size());
    EXPECT_EQ(responder.answered(), 1u);
    EXPECT_TRUE(peer.receive(0).empty());
}

TEST(DeviceTypeResponderTest, RefusesABadAddressAndATakenPort) {
    sim::DeviceTypeResponder first, second, bad;
    std::string error;
    ASSERT_TRUE(first.start(kAddress, 1, &error, 0)) << error;
    // The first responder is still in scope and holds its port, which makes this start collide.
    EXPECT_FALSE(second.start(kAddress, 1, &error, first.port()));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    // Three number groups do not make a full IPv4 address.
    EXPECT_FALSE(bad.start("127.0.0", 1, &error));
    bad.stop();  // harmless when never started
}

}  // namespace
