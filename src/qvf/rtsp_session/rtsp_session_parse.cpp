/*
 * Reads the few values the RTSP clients need out of URLs, header texts and RTCP bytes, and builds
 * the receiver report and parameter-set buffers they use. The text readers look for a fixed marker
 * such as "timeout=" and parse the number right behind it, mostly through Decimal, which saturates
 * instead of wrapping. InterleavedRtcpBye chains the RTCP checks: length first, then the head of
 * the first packet, then the walk for a BYE. No function keeps state between calls.
 */
#include "qvf/rtsp_session/rtsp_session_parse.h"

#include <ace/Codecs.h>
#include <ace/OS_NS_stdlib.h>

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>

#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"

namespace rtspsession {

COrxString PeerText(const char *text)
{
    return LogMaskedUrl(text);
}

std::string StripUrlCredentials(const std::string &url)
{
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of("/?#", start);
    const size_t authorityEnd = end == std::string::npos ? url.size() : end;
    if (authorityEnd <= start)
        return url;
    const size_t at = url.rfind('@', authorityEnd - 1);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

bool DecodeParamSet(const char *text, std::vector<uint8_t> &out)
{
    out.clear();
    size_t n = 0;
    // The scan stops at 4097 characters at the latest, which is enough to know that the text is
    // over the cap.
    while (n <= MAX_PARAM_SET_TEXT && text[n] &&
           (std::isalnum(static_cast<unsigned char>(text[n])) || text[n] == '+' || text[n] == '/' || text[n] == '='))
        ++n;
    if (n == 0 || n > MAX_PARAM_SET_TEXT)
        return false;
    // The copy ends where this set ends, so the decoder cannot run on into the text behind it.
    const std::string piece(text, n);
    size_t len = 0;
    std::unique_ptr<ACE_Byte[]> bytes(ACE_Base64::decode(reinterpret_cast<const ACE_Byte *>(piece.c_str()), &len));
    if (!bytes || len == 0)
        return false;
    out.assign(bytes.get(), bytes.get() + len);
    return true;
}

namespace {

// The decimal number at text, saturated to 32 bits; false when text holds no digit.
bool Decimal(const char *text, uint32_t &value)
{
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    uint64_t v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        v = v * 10 + static_cast<unsigned>(*text - '0');
        // Clamping at each digit keeps the next multiplication within 64 bits, however long the
        // number is.
        if (v > 0xFFFFFFFFull)
            v = 0xFFFFFFFFull;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

void PutU16(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

void PutU32(unsigned char *p, uint32_t v)
{
    PutU16(p, v >> 16);
    PutU16(p + 2, v);
}

const char kCname[] = "kv@20130729_123";

// Bytes of a parameter-set buffer for n decoded bytes: start code, the bytes, zero padding.
uint32_t ParamSetBufferSize(uint32_t n) { return 32 * ((n + 35) / 32) + 32; }

} // namespace

bool SessionTimeout(const char *session, uint32_t &seconds)
{
    const char *t = std::strstr(session, "timeout=");
    return t && Decimal(t + 8, seconds);
}

uint32_t TransportSsrc(const char *transport)
{
    const char *s = std::strstr(transport, "ssrc=");
    // Zero stands both for a missing "ssrc=" and for one with no hexadecimal digits behind it.
    return s ? static_cast<uint32_t>(std::strtoul(s + 5, nullptr, 16)) : 0;
}

bool TransportChannels(const char *transport, uint8_t &rtp, uint8_t &rtcp)
{
    const char *il = std::strstr(transport, "interleaved=");
    uint32_t first = 0, second = 0;
    if (!il || !Decimal(il + 12, first) || first > 255)
        return false;
    const char *dash = il + 12;
    while (std::isdigit(static_cast<unsigned char>(*dash)))
        ++dash;
    // An unusable second number is replaced as a missing one is: "interleaved=2" gives 2 and 3,
    // and "interleaved=255" gives 255 twice, as a channel is one byte.
    if (*dash != '-' || !Decimal(dash + 1, second) || second > 255)
        second = first + 1 > 255 ? 255 : first + 1;
    rtp = static_cast<uint8_t>(first);
    rtcp = static_cast<uint8_t>(second);
    return true;
}

std::string SeekRange(int32_t start, uint32_t end)
{
    char text[48];
    if (end != 0)
        std::snprintf(text, sizeof text, "npt=%d-%u", start, end);
    else
        std::snprintf(text, sizeof text, "npt=%d-", start);
    return text;
}

bool RtcpHeadValid(const unsigned char *data, uint32_t length)
{
    return data && length >= RTCP_HEAD && (data[0] & 0xC0) == 0x80 && (data[0] & 0x20) == 0 && data[1] >= RTCP_SR &&
           data[1] <= RTCP_LAST_TYPE;
}

bool RtcpHasBye(const unsigned char *data, uint32_t length)
{
    uint32_t pos = 0;
    while (length - pos >= RTCP_HEAD) {
        if (data[pos + 1] == RTCP_BYE)
            return true;
        // The length field counts 32-bit words less one, so 7 means 32 bytes. The size is at least
        // 4, which keeps the walk moving, and is checked against the rest before pos grows, so
        // length - pos cannot wrap.
        const uint32_t size = ((static_cast<uint32_t>(data[pos + 2]) << 8 | data[pos + 3]) + 1) * 4;
        if (size > length - pos)
            break;  // the next packet would pass the end of the frame
        pos += size;
    }
    return false;
}

bool InterleavedRtcpBye(uint8_t channel, const unsigned char *data, uint32_t length)
{
    if (length < RTCP_HEAD) {
        ORX_LOG_WARNING("len[%d] less than rtp head size", static_cast<int>(length));
        return false;
    }
    if (!RtcpHeadValid(data, length)) {
        ORX_LOG_WARNING("illegal rpcp head");
        return false;
    }
    if (!RtcpHasBye(data, length))
        return false;
    ORX_LOG_WARNING("service rtcp bye, chan id:%d", channel);
    return true;
}

void BuildReceiverReport(uint8_t channel, uint32_t ssrc, unsigned char out[RECEIVER_REPORT_BYTES])
{
    std::memset(out, 0, RECEIVER_REPORT_BYTES);
    out[0] = '$';
    out[1] = channel;
    // The frame length leaves out the four interleaved header bytes: 60 is a 32-byte receiver
    // report plus a 28-byte source description.
    PutU16(out + 2, RECEIVER_REPORT_BYTES - 4);
    out[4] = 0x81;  // version 2, one report block
    out[5] = 201;   // receiver report
    PutU16(out + 6, 7);
    // The reporter's own SSRC is derived from the track's so that the two differ; the source
    // description below must repeat the same value.
    PutU32(out + 8, ssrc + 1);
    PutU32(out + 12, ssrc);
    out[17] = out[18] = out[19] = 0xFF;  // cumulative lost unknown
    out[36] = 0x81;                      // version 2, one chunk
    out[37] = 202;                       // source description
    PutU16(out + 38, 6);
    PutU32(out + 40, ssrc + 1);
    out[44] = 1;  // CNAME
    out[45] = sizeof kCname - 1;
    std::memcpy(out + 46, kCname, sizeof kCname - 1);
}

unsigned char *NewParamSet(const uint8_t *bytes, uint32_t n)
{
    // Rounds start code and data up to 32 bytes and adds 32 more: 10 bytes take 64, 29 bytes take
    // 96.
    const uint32_t size = ParamSetBufferSize(n);
    auto *buf = static_cast<unsigned char *>(ACE_OS::malloc(size));
    if (!buf)
        return nullptr;
    std::memset(buf, 0, size);
    // With the zeroed bytes before it this forms the start code 00 00 00 01. The caller releases
    // the buffer with ACE_OS::free, as CSpsPpsInfo::Free does.
    buf[3] = 1;
    std::memcpy(buf + 4, bytes, n);
    return buf;
}

} // namespace rtspsession
