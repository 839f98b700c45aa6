/*
 * Tests the framing that the kernel and the simulator share, without any socket. EncodeFrame
 * builds bytes, and FrameReader collects them until next can report a frame or a malformed stream.
 * The payload reader and the operation names are checked on their own.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tck3/LinkProtocol.h"

using namespace tck3;

namespace {

std::string Encoded(FrameKind kind, Op op, uint32_t seq, const std::vector<uint8_t>& payload) {
    std::string out;
    EXPECT_TRUE(EncodeFrame(kind, op, seq, payload.data(), payload.size(), out));
    return out;
}

}  // namespace

TEST(LinkProtocol, FramesSurviveAByteByByteStream) {
    const std::vector<uint8_t> payload{1, 2, 3, 250};
    std::string stream = Encoded(FrameKind::Request, Op::MoveAbsolute, 7, payload) +
                         Encoded(FrameKind::Heartbeat, Op::None, 0, {});
    FrameReader reader;
    std::vector<Frame> frames;
    Frame f;
    // After each single byte next has to cope with an incomplete frame; only the last byte of a
    // frame makes it report one.
    for (char c : stream) {
        reader.append(reinterpret_cast<const uint8_t*>(&c), 1);
        while (reader.next(f, nullptr) == FrameReader::Status::Frame) frames.push_back(f);
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, FrameKind::Request);
    EXPECT_EQ(frames[0].op, Op::MoveAbsolute);
    EXPECT_EQ(frames[0].sequence, 7u);
    EXPECT_EQ(frames[0].payload, payload);
    EXPECT_EQ(frames[1].kind, FrameKind::Heartbeat);
    EXPECT_EQ(reader.buffered(), 0u);
}

TEST(LinkProtocol, MalformedFramesAreRecognised) {
    const std::string good = Encoded(FrameKind::Reply, Op::Ping, 1, {1, 0, 0, 0});
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        const char* reason;
    };
    // Each case changes one byte of a valid frame, at the given offset, and expects a reason of
    // its own. The oversized length must be refused from the header alone; a reader that waited
    // for the announced bytes would never report it.
    const Case cases[] = {
        {"magic", 0, 0x00, "bad magic"},
        {"version", 4, 9, "unsupported protocol version"},
        {"kind", 5, 77, "unknown frame kind"},
        {"length", 14, 0x7F, "oversized frame"},
        {"checksum", 21, 0xEE, "checksum mismatch"},
    };
    for (const auto& c : cases) {
        std::string bad = good;
        bad[c.offset] = static_cast<char>(c.value);
        FrameReader reader;
        reader.append(reinterpret_cast<const uint8_t*>(bad.data()), bad.size());
        Frame f;
        std::string why;
        EXPECT_EQ(reader.next(f, &why), FrameReader::Status::Malformed) << c.name;
        EXPECT_EQ(why, c.reason) << c.name;
    }
}

TEST(LinkProtocol, OversizedPayloadIsNotEncoded) {
    std::vector<uint8_t> big(kMaxPayload + 1);
    std::string out;
    EXPECT_FALSE(EncodeFrame(FrameKind::Request, Op::XbeeComm, 1, big.data(), big.size(), out));
    EXPECT_TRUE(out.empty());
}

TEST(LinkProtocol, EveryOperationHasAUniqueName) {
    for (uint16_t id = 1; id < static_cast<uint16_t>(Op::OpEnd); ++id) {
        const Op op = static_cast<Op>(id);
        const std::string name = OpName(op);
        if (name == "?") continue;
        // The round trip proves uniqueness: if two operations shared a name, the lookup could
        // return only one of them and the other would fail here. Ids without a name give "?" and
        // are skipped.
        EXPECT_EQ(OpFromName(name), op) << name;
    }
    EXPECT_EQ(OpFromName("NoSuchOperation"), Op::None);
}

TEST(LinkProtocol, PayloadReaderRefusesShortData) {
    PayloadWriter w;
    w.put(uint16_t{5});
    PayloadReader r(w.bytes);
    uint32_t v = 42;
    // Four bytes are asked for and only two are there. The failed read consumes nothing, so the
    // 16-bit read below still gets 5.
    EXPECT_FALSE(r.get(v));
    EXPECT_EQ(v, 42u);
    uint16_t s = 0;
    EXPECT_TRUE(r.get(s));
    EXPECT_EQ(s, 5);
}
