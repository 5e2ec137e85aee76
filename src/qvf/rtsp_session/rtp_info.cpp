/*
 * Reads the timing hints of an RTSP session from two sources. ReadRtpInfo parses RTP-Info text
 * into one entry per track, and RtpInfoForTrack then finds the entry that belongs to a track's
 * control URL, ignoring credentials in either. FindSenderReport works on its own: it walks a
 * compound RTCP packet and takes the NTP and RTP times of the first sender report. No state is
 * kept between calls.
 */
#include "qvf/rtsp_session/rtp_info.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace rtspsession {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t SkipBlanks(const std::string &s, size_t i)
{
    while (i < s.size() && Blank(s[i]))
        ++i;
    return i;
}

bool StartsWithNoCase(const std::string &s, size_t i, const char *word)
{
    const size_t n = std::strlen(word);
    // i must not exceed s.size(), or the unsigned subtraction would wrap.
    return s.size() - i >= n && strncasecmp(s.c_str() + i, word, n) == 0;
}

// A comma at i that ends the track: the next one follows ("url=" after blanks) or nothing does.
bool TrackEndsAt(const std::string &s, size_t i)
{
    // A URL may itself hold commas. In "url=host/a,b, url=host/c" the comma before b stays in the
    // URL and the one before the second "url=" ends the track.
    const size_t next = SkipBlanks(s, i + 1);
    return next >= s.size() || StartsWithNoCase(s, next, "url=");
}

// A decimal number of blanks and digits only, at most max; false otherwise.
bool Number(const std::string &text, uint64_t max, uint64_t &value)
{
    size_t i = SkipBlanks(text, 0);
    size_t end = text.size();
    while (end > i && Blank(text[end - 1]))
        --end;
    // Ten digits are enough for 4294967295 and cannot overflow 64 bits; longer text is refused
    // even when it only has leading zeros.
    if (i == end || end - i > 10)
        return false;
    uint64_t v = 0;
    for (; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (v > max)
        return false;
    value = v;
    return true;
}

// The URL without "user[:password]@" in its authority.
std::string WithoutCredentials(const std::string &url)
{
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t slash = url.find('/', start);
    const size_t end = slash == std::string::npos ? url.size() : slash;
    // rfind takes the last "@" before the path, so one inside a password is covered:
    // "u:p@w@host/live" becomes "host/live". An "@" after the first slash belongs to the path and
    // stays.
    const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start || at >= end)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

bool EndsAtBoundary(const std::string &longer, const std::string &shorter)
{
    // Requiring a strictly shorter text also makes longer[at - 1] exist. "host/live/track1" ends
    // at a boundary with "track1"; "host/live/xtrack1" does not.
    if (shorter.empty() || shorter.size() >= longer.size())
        return false;
    const size_t at = longer.size() - shorter.size();
    return longer.compare(at, shorter.size(), shorter) == 0 && (longer[at - 1] == '/' || shorter[0] == '/');
}

uint32_t U32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

} // namespace

bool ReadRtpInfo(const char *text, std::vector<RtpInfoEntry> &out)
{
    out.clear();
    if (!text)
        return false;
    // Looking one character past the limit is enough to detect text that is too long without
    // reading it to its end.
    const size_t length = strnlen(text, MAX_RTP_INFO_TEXT + 1);
    if (length > MAX_RTP_INFO_TEXT)
        return false;
    const std::string s(text, length);
    size_t i = 0;
    while (i < s.size() && out.size() < MAX_RTP_INFO_ENTRIES) {
        RtpInfoEntry entry;
        bool haveUrl = false, urlTooLong = false;
        // One track: parameters up to the comma that ends it.
        while (true) {
            i = SkipBlanks(s, i);
            const size_t eq = s.find_first_of("=;,", i);
            if (eq == std::string::npos || s[eq] != '=') {
                // A parameter without a value: skipped.
                i = eq == std::string::npos ? s.size() : eq;
            } else {
                std::string name = s.substr(i, eq - i);
                while (!name.empty() && Blank(name.back()))
                    name.pop_back();
                i = eq + 1;
                std::string value;
                if (strcasecmp(name.c_str(), "url") == 0) {
                    i = SkipBlanks(s, i);
                    size_t end;
                    if (i < s.size() && s[i] == '"') {
                        // Inside quotes, ";" and "," belong to the URL. Without a closing quote
                        // the URL runs to the end of the text.
                        end = s.find('"', i + 1);
                        if (end == std::string::npos)
                            end = s.size();
                        value = s.substr(i + 1, end - i - 1);
                        end = end < s.size() ? end + 1 : end;
                    } else {
                        end = i;
                        while (end < s.size() && s[end] != ';' && !(s[end] == ',' && TrackEndsAt(s, end)))
                            ++end;
                        value = s.substr(i, end - i);
                        while (!value.empty() && Blank(value.back()))
                            value.pop_back();
                    }
                    i = end;
                    // An over-long URL makes the whole track be dropped below, while an empty one
                    // is ignored as if absent.
                    if (value.size() > MAX_RTP_INFO_URL) {
                        urlTooLong = true;
                    } else if (!value.empty()) {
                        entry.url = value;
                        haveUrl = true;
                    }
                } else {
                    const size_t end = std::min(s.find_first_of(";,", i), s.size());
                    value = s.substr(i, end - i);
                    i = end;
                    uint64_t n = 0;
                    // A value that Number refuses leaves the field unset, but the track is still
                    // kept.
                    if (strcasecmp(name.c_str(), "seq") == 0 && Number(value, 0xFFFF, n)) {
                        entry.hasSeq = true;
                        entry.seq = static_cast<uint16_t>(n);
                    } else if (strcasecmp(name.c_str(), "rtptime") == 0 && Number(value, 0xFFFFFFFFull, n)) {
                        entry.hasRtpTime = true;
                        entry.rtpTime = static_cast<uint32_t>(n);
                    }
                }
                // What is left before the next separator (after a quoted URL) is not ours.
                while (i < s.size() && s[i] != ';' && s[i] != ',')
                    ++i;
            }
            if (i >= s.size())
                break;
            if (s[i] == ',') {
                ++i;
                break;
            }
            ++i;  // ';'
        }
        // "url=host/a;seq=10,seq=20,url=host/b" yields host/a with seq 10 and host/b; the middle
        // track has no URL and is dropped.
        if (haveUrl && !urlTooLong)
            out.push_back(entry);
    }
    return !out.empty();
}

const RtpInfoEntry *RtpInfoForTrack(const std::vector<RtpInfoEntry> &entries, const std::string &control)
{
    if (control.empty())
        return nullptr;
    const std::string track = WithoutCredentials(control);
    // Exact matches are tried on all entries first, so an earlier entry that only ends alike
    // cannot win over a later exact one. The returned pointer points into entries and holds only
    // while that vector is unchanged.
    for (const RtpInfoEntry &e : entries)
        if (WithoutCredentials(e.url) == track)
            return &e;
    for (const RtpInfoEntry &e : entries) {
        const std::string url = WithoutCredentials(e.url);
        // Either URL may be the relative one, so both directions are tried.
        if (EndsAtBoundary(url, track) || EndsAtBoundary(track, url))
            return &e;
    }
    return nullptr;
}

bool FindSenderReport(const unsigned char *data, uint32_t length, SenderReport &out)
{
    if (!data)
        return false;
    uint32_t pos = 0;
    // size is checked against the rest before it is added to pos, so pos never passes length and
    // the subtraction cannot wrap.
    while (length - pos >= 4) {
        const unsigned char *p = data + pos;
        if ((p[0] & 0xC0) != 0x80)
            return false;
        // The length field counts 32-bit words less one: 6 means 28 bytes. The result is at least
        // 4, so the loop always advances.
        const uint32_t size = ((static_cast<uint32_t>(p[2]) << 8 | p[3]) + 1) * 4;
        if (size > length - pos)
            return false;
        // Type 200 is a sender report. Other types, and one that is too short, are stepped over;
        // out is written only on a match.
        if (p[1] == 200 && size >= RTCP_SENDER_REPORT_BYTES) {
            out.ssrc = U32(p + 4);
            out.ntp = static_cast<uint64_t>(U32(p + 8)) << 32 | U32(p + 12);
            out.rtpTime = U32(p + 16);
            return true;
        }
        pos += size;
    }
    return false;
}

} // namespace rtspsession
