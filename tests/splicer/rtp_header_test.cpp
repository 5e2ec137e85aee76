// The shared RTP header rule: contributing sources, extension and padding are all counted,
// and nothing of the header may lie past the packet.
#include <gtest/gtest.h>

#include <vector>

#include "splicer/rtp_header.h"

namespace {

// One row of the table. The two lengths are compared only when accepted is true, so refused rows
// just hold 0 there.
struct HeaderCase {
    const char *name;
    std::vector<uint8_t> packet;
    bool accepted;
    uint32_t headerLength;
    uint32_t payloadLength;
};

// The first byte sets version, padding bit, extension bit and CSRC count; the tail is whatever
// follows the 12 fixed bytes. A packet shorter than those 12 has to be built without this helper.
std::vector<uint8_t> Packet(uint8_t first, std::vector<uint8_t> tail)
{
    // 0xE0 is the marker bit 0x80 plus payload type 0x60. The checks at the end of the test repeat
    // these type, sequence and time stamp values, so both must change together.
    std::vector<uint8_t> p = {first, 0xE0, 0x12, 0x34, 0x00, 0x01, 0x02, 0x03, 9, 9, 9, 9};
    p.reserve(p.size() + tail.size());
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
}

TEST(RtpHeaderTest, HeaderLengthFollowsCsrcExtensionAndPaddingWithinThePacket)
{
    // The length field says 1 word beyond the 4-byte extension head: 4 + 4 = 8 bytes, so the
    // header ends at 12 + 8 = 20.
    const std::vector<uint8_t> ext1 = {0xBE, 0xDE, 0x00, 0x01, 1, 2, 3, 4};
    // Two 4-byte CSRCs come before the extension: 12 + 8 + 8 = 28, leaving 0x55 as the single
    // payload byte.
    std::vector<uint8_t> csrc2ext1 = {1, 1, 1, 1, 2, 2, 2, 2};
    csrc2ext1.reserve(csrc2ext1.size() + ext1.size() + 1);
    csrc2ext1.insert(csrc2ext1.end(), ext1.begin(), ext1.end());
    csrc2ext1.push_back(0x55);
    std::vector<uint8_t> ext1Payload = ext1;
    ext1Payload.reserve(ext1.size() + 3);
    ext1Payload.insert(ext1Payload.end(), {7, 7, 7});
    // The last padding byte counts itself: the tail {5, 6, 0, 2} keeps 2 payload bytes, while a
    // count of 0, or of 9 in a 2-byte tail, is refused.
    const HeaderCase cases[] = {
        {"fixed header only", Packet(0x80, {0xAA, 0xBB}), true, 12, 2},
        {"empty payload", Packet(0x80, {}), true, 12, 0},
        {"two CSRCs then extension", Packet(0x92, csrc2ext1), true, 28, 1},
        {"extension of one word", Packet(0x90, ext1Payload), true, 20, 3},
        {"padding of two", Packet(0xA0, {5, 6, 0, 2}), true, 12, 2},
        {"short of the fixed header", std::vector<uint8_t>(11, 0x80), false, 0, 0},
        {"version 1", Packet(0x40, {1}), false, 0, 0},
        {"CSRCs past the end", Packet(0x83, {1, 2, 3, 4}), false, 0, 0},
        {"extension head past the end", Packet(0x90, {0xBE, 0xDE}), false, 0, 0},
        {"extension words past the end", Packet(0x90, {0xBE, 0xDE, 0x00, 0x02, 1, 2, 3, 4}), false, 0, 0},
        {"padding past the payload", Packet(0xA0, {1, 9}), false, 0, 0},
        {"padding count zero", Packet(0xA0, {1, 0}), false, 0, 0},
    };
    for (const HeaderCase &c : cases) {
        RtpHeaderView view;
        // A mark that no row expects, showing that a refused packet leaves the header length
        // unwritten.
        view.headerLength = 777;
        bool ok = ReadRtpHeader(c.packet.data(), uint32_t(c.packet.size()), view);
        EXPECT_EQ(ok, c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(view.headerLength, 777u) << c.name;
            continue;
        }
        EXPECT_EQ(view.headerLength, c.headerLength) << c.name;
        EXPECT_EQ(view.payloadLength, c.payloadLength) << c.name;
        EXPECT_EQ(view.payloadType, 0x60) << c.name;
        EXPECT_TRUE(view.marker) << c.name;
        EXPECT_EQ(view.sequence, 0x1234) << c.name;
        EXPECT_EQ(view.timestamp, 0x00010203u) << c.name;
    }
}

} // namespace
