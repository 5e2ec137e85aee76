/*
 * Turns the fmtp text of an AAC track into AU header field widths, then uses such widths to cut a
 * payload into access units. ReadAacFmtp looks each field up by key in a lower-cased copy and
 * refuses widths that could not be walked; SplitAacAus takes the widths as arguments and yields
 * offsets into the caller's payload, copying no audio. The H.264 frame type is passed through from
 * framekind. No state is kept between calls.
 */
#include "qvf/rtsp_session/rtp_payload.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "qvf/lib/common/bit_vector.h"
#include "qvf/lib/common/frame_kind.h"

namespace rtspsession {

namespace {

// The value of key ("name=") in a lower-cased fmtp text, up to ";" or the end. The key only
// counts at the start or behind ";" and blanks, so "indexlength=" is not found inside
// "indexdeltalength=".
bool FmtpField(const std::string &fmtp, const char *key, std::string &value)
{
    const size_t keyLen = std::strlen(key);
    // A hit in the middle of another word is skipped and the search goes on one character later.
    // In "sizelength=13; indexlength=3" the second key is found at 15, steps back over the blank
    // to 14 and counts because ';' stands at 13.
    for (size_t at = fmtp.find(key); at != std::string::npos; at = fmtp.find(key, at + 1)) {
        size_t before = at;
        while (before > 0 && (fmtp[before - 1] == ' ' || fmtp[before - 1] == '\t'))
            --before;
        if (before != 0 && fmtp[before - 1] != ';')
            continue;
        const size_t start = at + keyLen;
        size_t end = fmtp.find(';', start);
        if (end == std::string::npos)
            end = fmtp.size();
        while (end > start && (fmtp[end - 1] == ' ' || fmtp[end - 1] == '\t' || fmtp[end - 1] == '\r'))
            --end;
        value = fmtp.substr(start, end - start);
        return true;
    }
    return false;
}

// A width in bits: 1 or 2 decimal digits of at most 32; false for anything else.
bool Width(const std::string &fmtp, const char *key, uint32_t &out, bool &given, std::string &why)
{
    std::string value;
    // An absent key is no error: out and given stay as they were.
    if (!FmtpField(fmtp, key, value))
        return true;
    given = true;
    uint32_t v = 0;
    // Two digits at most keep v below 100, so the sum cannot overflow; "032" is refused for its
    // length, "33" for its value.
    bool ok = !value.empty() && value.size() <= 2;
    for (char c : value) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!ok || v > 32) {
        why = std::string(key) + value.substr(0, 16);
        return false;
    }
    out = v;
    return true;
}

} // namespace

bool ReadAacFmtp(const std::string &text, AacFmtp &out, std::string &why)
{
    out = AacFmtp();
    why.clear();
    std::string fmtp = text;
    std::transform(fmtp.begin(), fmtp.end(), fmtp.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value;
    out.hbr = FmtpField(fmtp, "mode=", value) && value == "aac-hbr";
    if (FmtpField(fmtp, "config=", value))
        out.config = value;
    // "0" and "00" give false, "1" gives true.
    out.cpresent = FmtpField(fmtp, "cpresent=", value) && !value.empty() && value[0] >= '0' && value[0] <= '9' &&
                   value.find_first_not_of('0') != std::string::npos;
    bool given = false;
    if (!Width(fmtp, "sizelength=", out.sizeLength, given, why) ||
        !Width(fmtp, "indexlength=", out.indexLength, given, why) ||
        !Width(fmtp, "indexdeltalength=", out.indexDeltaLength, given, why)) {
        // A width read before the bad one must not survive the failure.
        out.sizeLength = out.indexLength = out.indexDeltaLength = 0;
        return false;
    }
    if ((given || out.hbr) && out.sizeLength + out.indexLength + out.indexDeltaLength == 0) {
        why = "AU header widths of 0 bits";
        return false;
    }
    return true;
}

AuResult SplitAacAus(const uint8_t *payload, uint32_t length, uint32_t sizeLength, uint32_t indexLength,
                     uint32_t indexDeltaLength, std::vector<AuSpan> &aus)
{
    aus.clear();
    if (!payload || length < 2)
        return AU_SECTION_TOO_LONG;
    const uint32_t bits = static_cast<uint32_t>(payload[0]) << 8 | payload[1];
    const uint32_t section = (bits + 7) / 8 + 2;
    if (section > length)
        return AU_SECTION_TOO_LONG;
    if (sizeLength == 0 || bits < sizeLength + indexLength)
        return AU_NO_HEADERS;
    // The check above rules out an underflow and a zero divisor. With widths 13, 3, 3 and 32 bits:
    // (32 - 16) / 16 + 1 = 2 AUs, the first at offset 6.
    uint32_t count = (bits - sizeLength - indexLength) / (sizeLength + indexDeltaLength) + 1;
    if (count > MAX_AUS_PER_PACKET)
        count = MAX_AUS_PER_PACKET;
    BitVector reader(payload + 2, 0, bits);
    uint32_t offset = section;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = reader.getBits(sizeLength > 32 ? 32 : sizeLength);
        reader.skipBits(i == 0 ? indexLength : indexDeltaLength);
        if (reader.Overrun())
            break;
        // offset never passes length, so the subtraction cannot wrap, whereas offset + size could.
        if (size <= length - offset) {
            aus.push_back({offset, size});
            offset += size;
        } else {
            // Where the next AU would start is unknown now, so later ones with a size above 0 are
            // dropped too.
            offset = length;
        }
    }
    return AU_OK;
}

uint32_t EsVideoFrameType(const uint8_t *data, uint32_t length)
{
    return framekind::H264FrameKind(data, length);
}

} // namespace rtspsession
