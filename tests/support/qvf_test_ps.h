// Building MPEG program streams in tests, for what ffmpeg's muxer will not write (G.711 audio,
// a stream map): an MPEG-2 pack header, a stream map naming (stream type, stream id) pairs, and
// PES packets with a 90 kHz time stamp.
#ifndef TESTS_SUPPORT_QVF_TEST_PS_H_
#define TESTS_SUPPORT_QVF_TEST_PS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orxtest {

// A 14-byte MPEG-2 pack header (SCR 0, no stuffing).
inline std::string PsPackHeader()
{
    return std::string("\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8", 14);
}

// A stream map with one elementary-stream entry per (type, id) pair; the CRC is not checked.
inline std::string PsStreamMap(const std::vector<std::pair<uint8_t, uint8_t>> &entries)
{
    std::string body("\xE0\xFF\x00\x00", 4);  // current, version; no program info
    uint32_t esLength = 4 * static_cast<uint32_t>(entries.size());
    body += char(esLength >> 8);
    body += char(esLength & 0xFF);
    for (const auto &e : entries) {
        body += char(e.first);
        body += char(e.second);
        body += std::string("\x00\x00", 2);
    }
    body += std::string(4, '\0');  // CRC
    std::string m("\x00\x00\x01\xBC", 4);
    m += char(body.size() >> 8);
    m += char(body.size() & 0xFF);
    return m + body;
}

// One PES packet (payload at most 65526 bytes) with an MPEG-2 header carrying pts.
inline std::string PsPes(uint8_t streamId, uint32_t pts, const std::string &payload)
{
    std::string pes("\x00\x00\x01", 3);
    pes += char(streamId);
    uint32_t length = 3 + 5 + static_cast<uint32_t>(payload.size());
    pes += char(length >> 8);
    pes += char(length & 0xFF);
    pes += char(0x80);
    pes += char(0x80);  // PTS only
    pes += char(5);
    uint64_t v = pts;
    pes += char(0x21 | ((v >> 29) & 0x0E));
    pes += char((v >> 22) & 0xFF);
    pes += char(0x01 | ((v >> 14) & 0xFE));
    pes += char((v >> 7) & 0xFF);
    pes += char(0x01 | ((v << 1) & 0xFE));
    return pes + payload;
}

}  // namespace orxtest

#endif  // TESTS_SUPPORT_QVF_TEST_PS_H_
