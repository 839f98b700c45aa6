/*
 * Checks how tracker addresses are parsed and how the device type is asked for over UDP. The text
 * form of the query parses the address first and refuses a bad one before sending, while the byte
 * form takes the address ready-made, with the port and number of attempts in its options. Loopback
 * responders play scripted replies and count requests, which shows both what was accepted and how
 * many attempts it took.
 */
#include <gtest/gtest.h>

#include <string>

#include "UdpResponder.h"
#include "device/TrackerDiscovery.h"

using testudp::UdpResponder;
using testudp::ValidReply;

namespace {

struct AddressCase {
    const wchar_t* text;
    bool valid;
    // Compared only when valid is true; for a refused text the test expects the starting bytes
    // instead.
    uint8_t bytes[4];
};

class AddressParsing : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressParsing, AcceptsOnlyStrictDottedQuads) {
    const AddressCase& c = GetParam();
    // No valid row yields four nines, so a partial write shows up: storing 1, 2 and 3 before
    // refusing "1.2.3.x" would fail the comparison.
    uint8_t bytes[4] = {9, 9, 9, 9};
    EXPECT_EQ(TVNSVII::ParseTrackerAddress(c.text, bytes), c.valid);
    const std::vector<uint8_t> untouched{9, 9, 9, 9};
    const std::vector<uint8_t> expected = c.valid ? std::vector<uint8_t>(c.bytes, c.bytes + 4) : untouched;
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, AddressParsing,
    ::testing::Values(AddressCase{L"10.0.0.5", true, {10, 0, 0, 5}},
                      AddressCase{L"255.255.255.255", true, {255, 255, 255, 255}},
                      AddressCase{L"0.0.0.0", true, {0, 0, 0, 0}},
                      AddressCase{L"1.2.3", false, {}},
                      AddressCase{L"300.1.1.1", false, {}},
                      AddressCase{L"1.2.3.4.5", false, {}},
                      AddressCase{L"1..2.3", false, {}},
                      AddressCase{L"1.2.3.", false, {}},
                      AddressCase{L" 1.2.3.4", false, {}},
                      AddressCase{L"1.2.3.4 ", false, {}},
                      AddressCase{L"+1.2.3.4", false, {}},
                      AddressCase{L"01.2.3.4", false, {}},
                      AddressCase{L"1.2.3.0004", false, {}},
                      AddressCase{L"1.2.3.x", false, {}},
                      AddressCase{L"1.2.3.\u0664", false, {}},
                      AddressCase{L"", false, {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(AddressParsing, NullIsRefused) {
    uint8_t bytes[4];
    EXPECT_FALSE(TVNSVII::ParseTrackerAddress(nullptr, bytes));
}

// A responder on 127.0.0.120, and texts that a lenient parser (low 8 bits, unchecked dots,
// trailing junk) would turn into that address: none of them may reach it.
TEST(DeviceTypeQuery, MalformedAddressSendsNothing) {
    UdpResponder responder("127.0.0.120", 0, {{ValidReply(60)}});
    ASSERT_TRUE(responder.ok());
    // 376 is 256 + 120, so keeping the low 8 bits would give 120 and reach the responder.
    for (const wchar_t* text : {L"127.0.0.376", L"127.0.0.120x", L"127.0.0.120.1", L"127.0..120",
                                L"127.0.0.0120", L"127.0.0.120 ", L"127.0.0"}) {
        uint32_t deviceType = 1;
        EXPECT_EQ(TVNSVII::QueryDeviceType(text, deviceType, responder.port()),
                  TVNSVII::DeviceTypeQueryResult::BadAddress)
            << testing::PrintToString(std::wstring(text));
        EXPECT_EQ(deviceType, 1u);
    }
    uint32_t deviceType = 1;
    EXPECT_EQ(TVNSVII::QueryDeviceType(nullptr, deviceType), TVNSVII::DeviceTypeQueryResult::BadAddress);
    EXPECT_EQ(responder.requests(), 0);
}

TEST(DeviceTypeQuery, ValidReplySetsTheDeviceType) {
    UdpResponder responder("127.0.0.121", 0, {{ValidReply(110)}});
    ASSERT_TRUE(responder.ok());
    uint32_t deviceType = 1;
    EXPECT_EQ(TVNSVII::QueryDeviceType(L"127.0.0.121", deviceType, responder.port()),
              TVNSVII::DeviceTypeQueryResult::Answered);
    EXPECT_EQ(deviceType, 110u);
    // One request means the reply ended the query at once, without using further attempts.
    EXPECT_EQ(responder.requests(), 1);
    EXPECT_TRUE(responder.allRequestsWellFormed());
}

// Each ignored datagram costs one attempt; the valid reply to the next request is taken.
TEST(DeviceTypeQuery, IgnoresInvalidRepliesAndForeignSenders) {
    // The replies carry different type numbers, 11 to 16 and then 60, so a wrongly accepted one
    // can be recognised by the value it leaves in deviceType.
    auto shortReply = ValidReply(11);
    shortReply.pop_back();
    auto longReply = ValidReply(12);
    longReply.push_back(0);
    auto wrongEnd = ValidReply(13);
    wrongEnd[24] = 0;
    auto wrongStart = ValidReply(14);
    wrongStart[0] = 0;
    UdpResponder responder("127.0.0.122", 0,
                           {{shortReply}, {longReply}, {wrongEnd}, {wrongStart},
                            {ValidReply(15), "", true},            // right address, other port
                            {ValidReply(16), "127.0.0.123", false},  // other address
                            {ValidReply(60)}});
    ASSERT_TRUE(responder.ok());
    ipconfiger::Ipv4Bytes address{127, 0, 0, 122};
    uint32_t deviceType = 1;
    // Seven attempts are just enough: six are spent on the ignored replies and the seventh gets
    // the valid one. With six, the query would end without an answer.
    const ipconfiger::DeviceTypeQueryOptions options{responder.port(), 7, 300};
    EXPECT_EQ(ipconfiger::QueryDeviceType(address, deviceType, options),
              ipconfiger::DeviceTypeQueryOutcome::Answered);
    EXPECT_EQ(deviceType, 60u);
    EXPECT_EQ(responder.requests(), 7);
}

TEST(DeviceTypeQuery, NoReplyAfterTheLastAttemptLeavesTheTypeAlone) {
    UdpResponder silent("127.0.0.124", 0, {});
    ASSERT_TRUE(silent.ok());
    ipconfiger::Ipv4Bytes address{127, 0, 0, 124};
    uint32_t deviceType = 7;
    const ipconfiger::DeviceTypeQueryOptions options{silent.port(), 6, 100};
    EXPECT_EQ(ipconfiger::QueryDeviceType(address, deviceType, options),
              ipconfiger::DeviceTypeQueryOutcome::NoReply);
    // The output keeps its starting value when the query fails, so a caller must look at the
    // outcome before using the type.
    EXPECT_EQ(deviceType, 7u);
    EXPECT_EQ(silent.requests(), 6);
}

}  // namespace
