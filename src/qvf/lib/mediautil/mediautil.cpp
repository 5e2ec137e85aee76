// URLs are read as scheme "://" [userinfo "@"] host [":" port] [path]; the authority ends
// at the first "/", "?" or "#", and the userinfo at its last "@", so a password may hold an
// unescaped "@". Session descriptions are read line by line; a line that does not parse is
// skipped, never half applied.
#include "qvf/lib/mediautil/mediautil.h"

#include "orx/base/orx_hex.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orx/log/orx_log.h"

namespace {

// Finds a name in a code table without regard to case, so "pcmu" and "PCMU" give the same code.
// The first match wins, rows without an sdpName are skipped, and 0 answers both a null name and
// one the table lacks.
int32_t CodeOfName(const StMediaCodeRow *rows, size_t n, const char *name)
{
    if (!name)
        return 0;
    for (size_t i = 0; i < n; ++i)
        if (rows[i].sdpName && strcasecmp(rows[i].sdpName, name) == 0)
            return rows[i].code;
    return 0;
}

// What ParseUrl found. The userinfo is still percent-encoded here. The flags tell an absent part
// from an empty one: the authority "@cam" has an empty userinfo, "cam" has none.
struct UrlParts {
    bool hasUserinfo = false;
    std::string userinfo;
    std::string host; // without IPv6 brackets
    bool bracketed = false;
    bool hasPort = false;
    unsigned port = 0;
};

// The unsigned cast keeps isalnum defined for bytes above 127. Colon and percent pass only in
// brackets, where an IPv6 address needs its colons.
bool HostCharOk(char c, bool bracketed)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_')
        return true;
    return bracketed && (c == ':' || c == '%');
}

// Splits a URL into its parts; on false, out may be partly filled and must not be used. For the
// authority "user:p@ss@cam:8554" the last "@" gives the userinfo "user:p@ss", and the rest gives
// the host "cam" and the port 8554.
bool ParseUrl(const COrxString &url, UrlParts &out)
{
    if (url.length() == 0 || url.length() > MEDIAUTIL_MAX_URL_BYTES)
        return false;
    std::string s(url.c_str(), url.length());
    size_t sep = s.find("://");
    if (sep == std::string::npos || sep == 0)
        return false;
    for (size_t i = 0; i < sep; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    size_t begin = sep + 3;
    size_t end = s.find_first_of("/?#", begin);
    if (end == std::string::npos)
        end = s.size();
    std::string authority = s.substr(begin, end - begin);
    size_t at = authority.rfind('@');
    std::string hostport = authority;
    if (at != std::string::npos) {
        out.hasUserinfo = true;
        out.userinfo = authority.substr(0, at);
        hostport = authority.substr(at + 1);
    }
    std::string portText;
    bool colon = false;
    if (!hostport.empty() && hostport[0] == '[') {
        size_t close = hostport.find(']');
        if (close == std::string::npos)
            return false;
        out.bracketed = true;
        out.host = hostport.substr(1, close - 1);
        std::string rest = hostport.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            colon = true;
            portText = rest.substr(1);
        }
    } else {
        // The first colon ends the host, so an IPv6 address must stand in brackets: a bare "::1"
        // leaves an empty host and is refused below. With no colon, substr takes the whole text.
        size_t c = hostport.find(':');
        out.host = hostport.substr(0, c);
        if (c != std::string::npos) {
            colon = true;
            portText = hostport.substr(c + 1);
        }
    }
    if (out.host.empty())
        return false;
    for (char c : out.host)
        if (!HostCharOk(c, out.bracketed))
            return false;
    // A colon with nothing behind it counts as no port, and hasPort stays false. The limit of five
    // digits comes before the sum, so v cannot pass 99999 and the range check sees the true
    // number.
    if (colon && !portText.empty()) {
        if (portText.size() > 5)
            return false;
        unsigned v = 0;
        for (char c : portText) {
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        if (v == 0 || v > 65535)
            return false;
        out.hasPort = true;
        out.port = v;
    }
    return true;
}

// Turns each %XX into one byte and refuses the whole text on a cut or non-hex escape: "p%40ss"
// gives "p@ss", "p%4" fails. A "+" stays a plus. %00 yields a NUL byte, so the result must be
// passed on with its length.
bool PercentDecode(const std::string &in, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size())
            return false;
        int hi = OrxHexValue(in[i + 1]);
        int lo = OrxHexValue(in[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Gives the numeric text of a host. Literal addresses go through inet_pton and back through
// inet_ntop without a lookup, which also brings them to one spelling; only a name reaches
// getaddrinfo, which can block.
bool ResolveHost(const UrlParts &u, std::string &ip)
{
    char text[INET6_ADDRSTRLEN];
    if (u.bracketed) {
        in6_addr a6;
        if (inet_pton(AF_INET6, u.host.c_str(), &a6) != 1)
            return false;
        inet_ntop(AF_INET6, &a6, text, sizeof text);
        ip = text;
        return true;
    }
    in_addr a4;
    if (inet_pton(AF_INET, u.host.c_str(), &a4) == 1) {
        inet_ntop(AF_INET, &a4, text, sizeof text);
        ip = text;
        return true;
    }
    // IPv4 first: the RTSP client and the UDP pairs speak IPv4.
    const int families[2] = {AF_INET, AF_UNSPEC};
    // The second pass runs only when the first gave no usable address, and then takes IPv6 as
    // well. The first address that converts ends the walk, and the list is freed before the result
    // is tested, so both outcomes release it.
    for (int family : families) {
        addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *res = nullptr;
        if (getaddrinfo(u.host.c_str(), nullptr, &hints, &res) != 0 || !res)
            continue;
        bool ok = false;
        for (addrinfo *p = res; p && !ok; p = p->ai_next) {
            if (p->ai_family == AF_INET)
                ok = inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(p->ai_addr)->sin_addr,
                               text, sizeof text) != nullptr;
            else if (p->ai_family == AF_INET6)
                ok = inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(p->ai_addr)->sin6_addr,
                               text, sizeof text) != nullptr;
        }
        freeaddrinfo(res);
        if (ok) {
            ip = text;
            return true;
        }
    }
    return false;
}

// ---- session descriptions ----

struct StaticPayload {
    unsigned pt;
    const char *name;
    unsigned clock;
    // 0 when the type fixes no channel count; ApplyEncoding then leaves the track's own value.
    unsigned channels;
};

// RFC 3551 static payload types that the tables above know; used when no a=rtpmap names one.
const StaticPayload kStaticPayloads[] = {
    {0, "PCMU", 8000, 1},    {4, "G723", 8000, 1},     {8, "PCMA", 8000, 1},
    {10, "L16", 44100, 2},   {11, "L16", 44100, 1},    {14, "MPA", 90000, 0},
    {26, "JPEG", 90000, 0},  {32, "MPV", 90000, 0},    {33, "MP2T", 90000, 0},
};

const char *Trim(std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r");
    s = (b == std::string::npos) ? std::string() : s.substr(b, e - b + 1);
    return s.c_str();
}

// Unsigned decimal of at most 9 digits (no sign, no blanks); false otherwise.
bool ParseSmall(const std::string &s, unsigned &v)
{
    // Nine digits reach 999999999 at most, which fits 32 bits, so the sum needs no overflow check.
    // After a bad digit v holds a partial number and means nothing.
    if (s.empty() || s.size() > 9)
        return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// One npt time: "now", seconds with an optional fraction, or h:mm:ss[.frac]. Whole seconds.
bool ParseNptTime(std::string s, uint32_t &secs)
{
    Trim(s);
    if (s == "now") {
        secs = 0;
        return true;
    }
    size_t dot = s.find('.');
    std::string whole = s.substr(0, dot);
    if (dot != std::string::npos) {
        std::string frac = s.substr(dot + 1);
        for (char c : frac)
            if (c < '0' || c > '9')
                return false;
    }
    unsigned long long total = 0;
    size_t start = 0;
    int parts = 0;
    while (true) {
        size_t colon = whole.find(':', start);
        std::string part = whole.substr(start, colon == std::string::npos ? std::string::npos
                                                                          : colon - start);
        unsigned v;
        if (!ParseSmall(part, v))
            return false;
        // Each further part multiplies the total by 60: "1:02:03" runs through 1, 62 and 3723. Two
        // parts read as minutes and seconds, and as only the parts after the first must stay below
        // 60, "90:00" gives 5400.
        total = total * (parts == 0 ? 1 : 60) + v;
        if (parts > 0 && v >= 60)
            return false;
        if (++parts > 3)
            return false;
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (total > 0xFFFFFFFFull)
        return false;
    secs = static_cast<uint32_t>(total);
    return true;
}

// Reads "npt=start-end" into locals first, so a bad end leaves both outputs as they were. The
// start is required and "npt=-30" fails; the end may be empty, and "npt=10-" gives 10 and 0.
bool ParseRange(const std::string &value, uint32_t &start, uint32_t &end)
{
    if (value.compare(0, 4, "npt=") != 0)
        return false;
    std::string v = value.substr(4);
    size_t dash = v.find('-');
    if (dash == std::string::npos)
        return false;
    uint32_t s = 0, e = 0;
    if (!ParseNptTime(v.substr(0, dash), s))
        return false;
    std::string tail = v.substr(dash + 1);
    Trim(tail);
    if (!tail.empty() && !ParseNptTime(tail, e))
        return false;
    start = s;
    end = e;
    return true;
}

enum Section { SEC_SESSION, SEC_VIDEO, SEC_AUDIO, SEC_OTHER };

// A track being read: the common fields of both records.
struct TrackFields {
    uint32_t *payload, *code, *rate, *channels;
    COrxString *name, *fmtp, *control;
    bool video;
};

// Stores an encoding in the track's record. The name is kept as written even when the table has no
// code for it; the code is then 0. A rate or channel count of 0 means not given and leaves the old
// value, and a video track never takes a channel count.
void ApplyEncoding(const TrackFields &t, const std::string &name, unsigned rate, unsigned channels)
{
    *t.name = name.c_str();
    *t.code = static_cast<uint32_t>(t.video ? VideoTypeCodeOfName(name.c_str())
                                            : AudioTypeCodeOfName(name.c_str()));
    if (rate)
        *t.rate = rate;
    if (channels && !t.video)
        *t.channels = channels;
}

// Opens a track from the format list of its m= line, using the first format alone: "96 97" reads
// as 96. RTP payload types have 7 bits, hence the limit of 127. A static type such as 0 fills in
// PCMU, 8000 Hz and one channel, which a later matching a=rtpmap replaces.
bool StartTrack(const TrackFields &t, const std::string &fmtList)
{
    std::string first = fmtList.substr(0, fmtList.find(' '));
    unsigned pt;
    if (!ParseSmall(first, pt) || pt > 127)
        return false;
    *t.payload = pt;
    for (const StaticPayload &s : kStaticPayloads)
        if (s.pt == pt)
            ApplyEncoding(t, s.name, s.clock, s.channels);
    return true;
}

// "<pt> <rest>": the rest when pt is the track's payload type.
bool ForTrack(const TrackFields &t, const std::string &value, std::string &rest)
{
    // The number must equal the payload type StartTrack stored, so attributes for the other
    // formats of the same m= line are passed over.
    size_t sp = value.find(' ');
    unsigned pt;
    if (sp == std::string::npos || !ParseSmall(value.substr(0, sp), pt) || pt != *t.payload)
        return false;
    rest = value.substr(sp + 1);
    Trim(rest);
    return true;
}

// Reads "<pt> name/rate[/channels]", as in "97 MPEG4-GENERIC/48000/2". All parts are checked
// before ApplyEncoding runs, so a bad rate or count changes nothing. Without a third part channels
// stays 0 and the track keeps its count.
void ApplyRtpmap(const TrackFields &t, const std::string &value)
{
    std::string rest;
    if (!ForTrack(t, value, rest))
        return;
    size_t s1 = rest.find('/');
    if (s1 == std::string::npos || s1 == 0)
        return;
    std::string name = rest.substr(0, s1);
    std::string after = rest.substr(s1 + 1);
    size_t s2 = after.find('/');
    unsigned rate, channels = 0;
    if (!ParseSmall(after.substr(0, s2), rate) || rate == 0)
        return;
    if (s2 != std::string::npos && (!ParseSmall(after.substr(s2 + 1), channels) || channels == 0 ||
                                    channels > 255))
        return;
    ApplyEncoding(t, name, rate, channels);
}

} // namespace

int32_t VideoTypeCodeOfName(const char *name)
{
    return CodeOfName(kVideoTypeCodes, sizeof kVideoTypeCodes / sizeof kVideoTypeCodes[0], name);
}

int32_t AudioTypeCodeOfName(const char *name)
{
    return CodeOfName(kAudioTypeCodes, sizeof kAudioTypeCodes / sizeof kAudioTypeCodes[0], name);
}

// Both parts are decoded into locals and assigned last, so a bad escape in the password leaves the
// user untouched too. The split at the first colon comes before decoding: a password may hold more
// colons, and a name may hold one as %3A. An empty name is refused; a missing password comes out
// empty.
bool ParseUserAndPasswdByUrl(COrxString &url, COrxString &user, COrxString &password)
{
    UrlParts u;
    if (!ParseUrl(url, u) || !u.hasUserinfo)
        return false;
    size_t colon = u.userinfo.find(':');
    std::string name, pass;
    if (!PercentDecode(u.userinfo.substr(0, colon), name) || name.empty())
        return false;
    if (colon != std::string::npos && !PercentDecode(u.userinfo.substr(colon + 1), pass))
        return false;
    user.assign(name.data(), static_cast<unsigned>(name.size()));
    password.assign(pass.data(), static_cast<unsigned>(pass.size()));
    return true;
}

int GetIpAddr(COrxString &ip, unsigned short &port, COrxString &url)
{
    UrlParts u;
    std::string address;
    if (!ParseUrl(url, u) || !ResolveHost(u, address))
        return -1;
    ip = address.c_str();
    if (u.hasPort)
        port = static_cast<unsigned short>(u.port);
    return 0;
}

// Collects the lines in a local list and splices it on at the end, so a refusal midway leaves the
// caller's list alone. Searches are bounded by the length, so the body needs no terminator.
int GetOrxInfoList(OrxInfoList &lines, ORX_CODEC::COrxBlob &body)
{
    const char *p = reinterpret_cast<const char *>(body.m_pData);
    uint32_t n = body.m_nLen;
    if (!p || n == 0 || n > MEDIAUTIL_MAX_SDP_BYTES || std::memchr(p, '\0', n)) {
        ORX_LOG_WARNING("session description refused: %u bytes", n);
        return -1;
    }
    OrxInfoList out;
    uint32_t pos = 0;
    while (pos < n) {
        const char *lf = static_cast<const char *>(std::memchr(p + pos, '\n', n - pos));
        uint32_t end = lf ? static_cast<uint32_t>(lf - p) : n;
        uint32_t len = end - pos;
        if (len && p[pos + len - 1] == '\r')
            --len;
        if (len) {
            if (out.size() >= MEDIAUTIL_MAX_SDP_LINES) {
                ORX_LOG_WARNING("session description refused: more than %d lines",
                                MEDIAUTIL_MAX_SDP_LINES);
                return -1;
            }
            out.emplace_back(p + pos, len);
        }
        // Steps over the line feed. After an unterminated last line pos becomes n + 1, which ends
        // the loop; the size limit above keeps this from wrapping.
        pos = end + 1;
    }
    lines.splice(lines.end(), out);
    return 0;
}

// Walks the lines once, with sec telling which record an attribute belongs to; the two TrackFields
// let the same helpers fill either one. Line order matters: rtpmap and fmtp are matched against
// the payload type that the m= line before them has set.
int GetMediaInfo(CMediaDataInfo &data, CAudioMediaInfo &audio, CVideoMediaInfo &video,
                 const OrxInfoList &lines)
{
    const TrackFields vt = {&video.m_nPayload, &video.m_nFomart, &video.m_nClockRate,
                            &video.m_nChannels, &video.m_strEncodeName, &video.m_strFmtp,
                            &video.m_strControl, true};
    const TrackFields at = {&audio.m_nPayload, &audio.m_nFomart, &audio.m_nSampleRate,
                            &audio.m_nChannels, &audio.m_strEncodeName, &audio.m_strFmtp,
                            &audio.m_strControl, false};
    Section sec = SEC_SESSION;
    bool haveVideo = false, haveAudio = false, sessionRange = false;
    for (const COrxString &line : lines) {
        std::string s(line.c_str(), line.length());
        Trim(s);
        if (s.size() < 2 || s[1] != '=')
            continue;
        std::string value = s.substr(2);
        if (s[0] == 'm') {
            // Set before the m= line is examined, so attributes behind a malformed line, another
            // medium or a second video track land in SEC_OTHER and cannot overwrite the track
            // already read.
            sec = SEC_OTHER;
            size_t sp1 = value.find(' ');
            // The value is "media port proto formats", so the formats start behind the third
            // blank: in "audio 0 RTP/AVP 97" sp3 stands before 97. An npos is carried along, and a
            // line with fewer blanks is skipped.
            size_t sp2 = sp1 == std::string::npos ? sp1 : value.find(' ', sp1 + 1);
            size_t sp3 = sp2 == std::string::npos ? sp2 : value.find(' ', sp2 + 1);
            if (sp3 == std::string::npos)
                continue;
            std::string media = value.substr(0, sp1);
            std::string fmts = value.substr(sp3 + 1);
            Trim(fmts);
            if (media == "video" && !haveVideo && StartTrack(vt, fmts)) {
                haveVideo = true;
                sec = SEC_VIDEO;
            } else if (media == "audio" && !haveAudio && StartTrack(at, fmts)) {
                haveAudio = true;
                sec = SEC_AUDIO;
            }
            continue;
        }
        if (s[0] != 'a')
            continue;
        size_t colon = value.find(':');
        std::string attr = value.substr(0, colon);
        std::string arg = colon == std::string::npos ? std::string() : value.substr(colon + 1);
        Trim(arg);
        if (attr == "range") {
            // The session's range wins; a track's serves when the session gives none.
            if ((sec == SEC_SESSION || !sessionRange) &&
                ParseRange(arg, data.m_nRangeStart, data.m_nRangeEnd) && sec == SEC_SESSION)
                sessionRange = true;
            continue;
        }
        if (sec != SEC_VIDEO && sec != SEC_AUDIO)
            continue;
        const TrackFields &t = sec == SEC_VIDEO ? vt : at;
        std::string rest;
        if (attr == "rtpmap") {
            ApplyRtpmap(t, arg);
        } else if (attr == "fmtp") {
            if (ForTrack(t, arg, rest))
                *t.fmtp = rest.c_str();
        } else if (attr == "control") {
            *t.control = arg.c_str();
        } else if (attr == "framerate" && sec == SEC_VIDEO) {
            char *endp = nullptr;
            double fps = std::strtod(arg.c_str(), &endp);
            // The whole text must parse, so "25fps" is refused; an empty value reads as 0 and
            // fails the test for fps > 0. Adding a half rounds 29.97 to 30.
            if (endp && *endp == '\0' && fps > 0 && fps <= 1000)
                video.m_nFrameRate = static_cast<uint32_t>(fps + 0.5);
        }
    }
    return (haveVideo ? 1 : 0) + (haveAudio ? 1 : 0);
}
