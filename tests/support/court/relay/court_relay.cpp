/*
 * Passes audio and video from a publishing client, or from plain RTP ports, to the players of the
 * same stream, writing each player's own SSRC into its copy. Control lines fill the tables of
 * tokens, grants, sources and taps; signalling on a link then decides which sessions publish and
 * which play. Streams are keyed by user and kind and refer to links by id, not by pointer, so a
 * link is looked up again before it is used. A play may arrive before its publisher: its request
 * is held and answered once the stream's parameters are known. Tick has to be called regularly,
 * because queued video, resends and keep-alives leave from there, and it is also the clock that
 * spaces key frame requests.
 */
#include "tests/support/court/relay/court_relay.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "qvf/plugin/rtcsvc/rtc_classes.h"
#include "qvf/plugin/rtcsvc/rtc_nat.h"
#include "qvf/plugin/rtcsvc/rtc_signalling.h"
#include "qvf/rtc_common/ikcp.h"

namespace court {

namespace {

// Capture sessions are the capture chains' ids negated (-1, -2, ... as 32 bits); the client
// captures its camera on chain 1 and its desktop share on chain 2.
bool IsCaptureSession(uint32_t id) { return id >= 0x80000000u; }
// This is -2 as 32 bits. Any other capture id is published as "camera", see OnInit.
const uint32_t kDesktopSession = 0xFFFFFFFEu;
const uint32_t kPingMs = 2000;
// Shortest time between two key frame requests to one publisher, however many players ask.
const uint32_t kKeyFrameGapMs = 500;
// Applies to frames that are neither signalling nor media, unknown types included, so a made-up
// type cannot claim a huge length.
const uint32_t kOtherFrameCap = 64 * 1024;
// Any result code but 0 makes AnswerInit write a "refuse" event.
const int kRefused = 1;
// Frames of type 21 on the link are keep-alive filler, read and dropped.
const uint32_t kIgnoredFrame = 21;

// Every value outside these three means that media travels on the link itself.
bool IsUdpMode(uint32_t tsType) { return tsType == 0 || tsType == 2 || tsType == 4; }

// The length is tested first, so an overlong string is turned down without a scan. Both bounds are
// inclusive.
bool AllOf(const std::string &s, size_t low, size_t high, bool (*ok)(char))
{
    if (s.size() < low || s.size() > high)
        return false;
    return std::all_of(s.begin(), s.end(), ok);
}

// Lower case only: keys and tokens are compared as plain text, so one value must have one
// spelling.
bool HexChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
// No spaces, so a user name stays a single word on control and event lines. The cast is needed
// because isalnum is undefined for negative char values.
bool IdChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

bool IsToken(const std::string &s) { return AllOf(s, 32, 32, HexChar); }
bool IsKey(const std::string &s) { return AllOf(s, 16, 64, HexChar); }
bool IsUser(const std::string &s) { return AllOf(s, 1, 64, IdChar); }
bool IsKind(const std::string &s) { return s == "camera" || s == "desktop"; }

// Accepts plain decimal digits without a sign. Nine digits at most keeps the value at or below
// 999999999, which fits 32 bits and cannot make stoul throw. When the value is out of range, out
// has been written all the same, so callers must go by the result.
bool Number(const std::string &s, uint32_t low, uint32_t high, uint32_t &out)
{
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    out = static_cast<uint32_t>(std::stoul(s));
    return out >= low && out <= high;
}

// Puts the relay's packet header before a body. The length field counts the header too, which is
// what ReadFrames expects when it steps from frame to frame.
std::vector<uint8_t> Packet(uint32_t type, const uint8_t *body, size_t len)
{
    std::vector<uint8_t> p(RTC_PACKET_HEADER + len);
    RtcPut32(p.data(), static_cast<uint32_t>(p.size()));
    RtcPut32(p.data() + 4, type);
    // An empty body may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (len)
        std::memcpy(p.data() + RTC_PACKET_HEADER, body, len);
    return p;
}

} // namespace

std::string GrantKeyOfUrl(const std::string &url)
{
    // sizeof counts the closing NUL, hence the -1 wherever these two arrays are measured.
    static const char kScheme[] = "rtc://";
    if (url.compare(0, sizeof kScheme - 1, kScheme) != 0)
        return std::string();
    // The search starts behind the scheme so that its own slashes are not found. With a host part
    // of six characters the slash is at 12, the prefix takes seven more, and the key starts at 19.
    const size_t path = url.find('/', sizeof kScheme - 1);
    static const char kPrefix[] = "/court/";
    if (path == std::string::npos || url.compare(path, sizeof kPrefix - 1, kPrefix) != 0)
        return std::string();
    // Everything to the end of the URL is taken as the key, so a query string or a further path
    // part makes IsKey fail and gives "".
    std::string key = url.substr(path + sizeof kPrefix - 1);
    return IsKey(key) ? key : std::string();
}

// One session of a link, either publishing (capture) or playing. The map key in Link::sessions is
// the id the client chose, so it is unique within its link only.
struct CCourtRelay::Session {
    bool capture = false;
    StreamKey key;
    std::string grant;  // the play key (play sessions)
    // For a capture, the SSRC its packets must carry to be recognised in OnMedia; for a play, the
    // SSRC written into each packet sent to it.
    uint32_t ssrc = 0;
    uint32_t subSsrc = 0;  // a capture's second (lower) layer: taken and dropped
    // Bit 1 is audio and bit 2 is video, so 3 asks for both.
    uint32_t avMode = 3;
    // Forward skips a play until this is set, because the player learns its SSRC from the answer.
    bool answered = false;
    uint64_t packets[2] = {0, 0};  // audio, video: sent to a player, or taken from a publisher
    CRtcStreamInitReq req;  // kept while the answer waits for the publisher
};

// State of one signalling connection. m_links owns it through a unique_ptr, so its address stays
// the same for as long as the link lives; the KCP callback relies on that.
struct CCourtRelay::Link {
    int id = 0;
    Addr peer;
    std::string token, user;
    bool udp = true;
    // udp is true from the start, so this flag tells a transport the client chose from the
    // default.
    bool modeSet = false;
    // Where the client receives, and also how its datagrams are recognised. The ports are 0 until
    // an init request in UDP mode sets them.
    Addr audio, video;
    // 0 means that no conversation number has been given out yet.
    uint32_t conv = 0;
    // Owned by the link but not freed by a destructor of it: whoever removes a Link has to release
    // this first.
    IKCPCB *kcp = nullptr;
    CCourtRelay *owner = nullptr;
    // Bytes received but not yet consumed; between calls it holds at most the start of an
    // unfinished frame.
    std::vector<uint8_t> in;
    std::map<uint32_t, Session> sessions;
    std::vector<uint8_t> recv;
};

// Entries are made on first mention by a publisher, a source or a player, and are not erased
// afterwards. Players and parameters therefore outlast a publisher that leaves.
struct CCourtRelay::Stream {
    int publisher = -1;  // link id of the publishing client, -1 none
    uint32_t publisherSession = 0;
    uint32_t publisherSsrc = 0;
    bool source = false;  // a virtual participant's RTP ports
    bool haveParams = false;
    CRtcStreamParams params;
    // 0 means never asked, so AskKeyFrame stores 1 when the clock itself reads 0.
    uint32_t lastKeyAsk = 0;
    std::vector<std::pair<int, uint32_t>> subscribers;  // link id, session
};

CCourtRelay::CCourtRelay(IRelayOutput *out, Addr self, uint16_t audioPort, uint16_t videoPort)
    : m_pOut(out), m_self(self), m_nAudioPort(audioPort), m_nVideoPort(videoPort)
{
    // Conversations and SSRCs differ between runs, so a restarted relay never matches old state.
    const uint64_t seed = reinterpret_cast<uintptr_t>(this) ^ static_cast<uint64_t>(audioPort) << 32 ^ videoPort;
    // Starts between 0x1000 and 0x100FFF, clear of 0, which marks a link without a conversation.
    m_nNextConv = 0x1000 + static_cast<uint32_t>(seed % 0x100000);
    // The low bit is forced on because xorshift maps 0 to 0 and would never leave it.
    m_nSsrcSeed = static_cast<uint32_t>(seed * 2654435761u) | 1u;
}

CCourtRelay::~CCourtRelay()
{
    // Link has no destructor that frees its KCP state, so it is released by hand before the map
    // goes.
    for (auto &l : m_links)
        if (l.second->kcp)
            ikcp_release(l.second->kcp);
}

// Counts each drop but reports a reason's first occurrence only. Reasons are kept in a set, so
// pass fixed texts rather than ones with changing numbers in them.
void CCourtRelay::Count(const char *what)
{
    ++m_nDropped;
    // Each reason once, for a failure's reader.
    if (m_dropReasons.insert(what).second)
        m_pOut->Event(std::string("dropped ") + what);
}

uint32_t CCourtRelay::NewSsrc()
{
    // xorshift: distinct enough for the few streams of a hearing, never 0.
    uint32_t x = m_nSsrcSeed;
    // These three shifts run through all nonzero 32-bit values before one repeats. From 1 the
    // steps give 0x2001, 0x2001 and 0x42021.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    m_nSsrcSeed = x ? x : 0x9e3779b9u;
    return m_nSsrcSeed;
}

// ---------------------------------------------------------------- control lines

bool CCourtRelay::OnControl(const std::string &line)
{
    // Returning true means "keep running", also after an error; false is kept for "quit".
    if (line.size() > RELAY_MAX_CONTROL) {
        m_pOut->Event("control-error long line");
        return true;
    }
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string word;
    // The longest command has eight words. Keeping up to nine lets the exact size checks below
    // notice a surplus word without storing a whole long line.
    while (in >> word && w.size() < 9)
        w.push_back(word);
    if (w.empty())
        return true;
    const std::string &cmd = w[0];
    // Reports the command and a reason but not the arguments, which may be tokens or keys. Callers
    // use the comma operator to report and return true in one statement.
    auto bad = [&](const char *why) { m_pOut->Event("control-error " + cmd + " " + why); };
    if (cmd == "quit")
        return false;
    if (cmd == "allow") {
        if (w.size() != 3 || !IsToken(w[1]) || !IsUser(w[2]))
            return bad("arguments"), true;
        // Allowing a token again replaces its user for links that bind later. A link already bound
        // keeps the user name it copied in OnInit.
        m_tokens[w[1]] = w[2];
        return true;
    }
    if (cmd == "revoke") {
        if (w.size() != 2 || !IsToken(w[1]))
            return bad("arguments"), true;
        // The token goes first, then the grants given to it, then the links bound to it, whose
        // sessions end with them.
        m_tokens.erase(w[1]);
        for (auto it = m_grants.begin(); it != m_grants.end();)
            it = it->second.token == w[1] ? m_grants.erase(it) : std::next(it);
        // CloseLink erases from m_links, so the links are gathered before any is closed.
        std::vector<Link *> gone;
        for (auto &l : m_links)
            if (l.second->token == w[1])
                gone.push_back(l.second.get());
        for (Link *l : gone)
            CloseLink(l, "revoked");
        return true;
    }
    if (cmd == "grant") {
        if (w.size() != 5 || !IsKey(w[1]) || !IsToken(w[2]) || !IsUser(w[3]) || !IsKind(w[4]))
            return bad("arguments"), true;
        // The token says who may play; user and kind say which stream. An existing key is
        // overwritten.
        m_grants[w[1]] = Grant{w[2], w[3], w[4]};
        return true;
    }
    if (cmd == "ungrant") {
        if (w.size() != 2 || !IsKey(w[1]))
            return bad("arguments"), true;
        // Removing the grant stops new plays; the loop then ends those running under the key. Ids
        // are collected first because DropSession erases from the map being walked.
        m_grants.erase(w[1]);
        for (auto &l : m_links) {
            std::vector<uint32_t> drop;
            for (auto &s : l.second->sessions)
                if (!s.second.capture && s.second.grant == w[1])
                    drop.push_back(s.first);
            for (uint32_t s : drop)
                DropSession(l.second.get(), s);
        }
        return true;
    }
    if (cmd == "source") {
        // source USER KIND WIDTH HEIGHT FPS AUDIO_RATE AUDIO_CHANNELS
        uint32_t width, height, fps, rate, channels;
        if (w.size() != 8 || !IsUser(w[1]) || !IsKind(w[2]) || !Number(w[3], 16, 7680, width) ||
            !Number(w[4], 16, 4320, height) || !Number(w[5], 1, 120, fps) || !Number(w[6], 8000, 48000, rate) ||
            !Number(w[7], 1, 2, channels))
            return bad("arguments"), true;
        const StreamKey key(w[1], w[2]);
        // May find an entry that waiting players made earlier; they are answered at the end of
        // this command.
        Stream &s = m_streams[key];
        if (s.publisher >= 0 || s.source)
            return bad("stream taken"), true;
        // The id is used up even when no ports can be opened, so a source id is not handed out
        // twice.
        const int id = m_nNextSource++;
        uint16_t vport = 0, aport = 0;
        if (!m_pOut->OpenSource(id, vport, aport))
            return bad("no ports"), true;
        m_sources[id] = key;
        s.source = true;
        s.haveParams = true;
        s.params = CRtcStreamParams();
        s.params.m_nFps = fps;
        s.params.m_nSrcWidth = width;
        s.params.m_nSrcHeight = height;
        s.params.m_nAudioSample = rate;
        s.params.m_nChannel = channels;
        // Must be set, like haveParams, before AnswerPending, which does nothing for a stream
        // without parameters.
        s.publisherSsrc = NewSsrc();
        m_pOut->Event("source " + w[1] + " " + w[2] + " " + std::to_string(vport) + " " + std::to_string(aport));
        AnswerPending(key);
        return true;
    }
    if (cmd == "tap" || cmd == "untap") {
        uint32_t vport = 0, aport = 0;
        const bool tap = cmd == "tap";
        // "untap" names just the stream, while "tap" adds the video port and then the audio port.
        if (w.size() != (tap ? 5u : 3u) || !IsUser(w[1]) || !IsKind(w[2]) ||
            (tap && (!Number(w[3], 1, 65535, vport) || !Number(w[4], 1, 65535, aport))))
            return bad("arguments"), true;
        const StreamKey key(w[1], w[2]);
        if (!tap) {
            m_taps.erase(key);
            return true;
        }
        Tap t;
        // Recorders are reached at the relay's own address, so the command gives ports alone.
        t.video = Addr{m_self.ip, static_cast<uint16_t>(vport)};
        t.audio = Addr{m_self.ip, static_cast<uint16_t>(aport)};
        // Stored by stream name, so a tap may be set before the stream exists and takes effect
        // when packets arrive.
        m_taps[key] = t;
        auto it = m_streams.find(key);
        // A recording that starts in mid-stream has no picture to decode until a key frame comes.
        if (it != m_streams.end())
            AskKeyFrame(it->second);
        return true;
    }
    // The word itself is not echoed: a line of the wrong shape may hold anything.
    m_pOut->Event("control-error unknown command");
    return true;
}

// ---------------------------------------------------------------- links

CCourtRelay::Link *CCourtRelay::FindLink(int link)
{
    auto it = m_links.find(link);
    return it == m_links.end() ? nullptr : it->second.get();
}

// Finds the link that announced this address for this channel. OnInit refuses ports already
// announced by another UDP link, so the first match is the one meant.
CCourtRelay::Link *CCourtRelay::LinkOfAddr(Channel channel, const Addr &from)
{
    for (auto &l : m_links) {
        Link *k = l.second.get();
        if (k->udp && (channel == AUDIO ? k->audio : k->video) == from && from.port != 0)
            return k;
    }
    return nullptr;
}

void CCourtRelay::OnLinkOpen(int link, const Addr &peer)
{
    auto l = std::make_unique<Link>();
    l->id = link;
    l->peer = peer;
    l->owner = this;
    m_links[link] = std::move(l);
    m_pOut->Event("link " + std::to_string(link) + " open");
}

void CCourtRelay::OnLinkBytes(int id, const uint8_t *data, size_t len)
{
    Link *link = FindLink(id);
    if (!link)
        return;
    // Checked before the bytes are stored. The cap is twice the largest frame ReadFrames accepts.
    if (link->in.size() + len > RELAY_MAX_LINK_INPUT) {
        // CloseLink destroys the link, so nothing may touch it afterwards.
        CloseLink(link, "input over its cap");
        return;
    }
    link->in.insert(link->in.end(), data, data + len);
    ReadFrames(link);
}

// Cuts the buffered bytes into frames and hands each one on. False means that the link was closed
// and its pointer is dead.
bool CCourtRelay::ReadFrames(Link *link)
{
    // Copied because the link may be gone when OnFrame returns.
    const int id = link->id;
    size_t pos = 0;
    while (link->in.size() - pos >= RTC_PACKET_HEADER) {
        const uint8_t *p = link->in.data() + pos;
        const uint32_t len = RtcGet32(p);
        const uint32_t type = RtcGet32(p + 4);
        const uint32_t cap = type == RTC_FRAME_SIGNALLING ? RELAY_MAX_SIGNAL
                             : (type == RTC_PKT_AUDIO || type == RTC_PKT_VIDEO) ? RELAY_MAX_MEDIA
                                                                                 : kOtherFrameCap;
        // Judged from the header alone, before the body has arrived. The lower bound keeps the
        // body length from wrapping below zero and makes each pass move forward.
        if (len < RTC_PACKET_HEADER || len > cap) {
            CloseLink(link, "frame length");
            return false;
        }
        // The rest of this frame is still on its way; it stays buffered until the next call.
        if (link->in.size() - pos < len)
            break;
        OnFrame(link, type, p, len);
        if (!FindLink(id))
            return false;  // the frame closed it
        pos += len;
    }
    // Consumed bytes are removed once, after the loop. With two frames of 100 bytes and 30 bytes
    // of a third, pos ends at 200 and the 30 bytes move to the front.
    link->in.erase(link->in.begin(), link->in.begin() + static_cast<long>(pos));
    return true;
}

void CCourtRelay::OnFrame(Link *link, uint32_t type, const uint8_t *frame, uint32_t len)
{
    switch (type) {
    case RTC_FRAME_SIGNALLING:
        OnSignal(link, frame + RTC_PACKET_HEADER, len - RTC_PACKET_HEADER);
        return;
    case kIgnoredFrame:
        return;
    default:
        // In UDP mode media has to come through the ports, so a copy on the link is dropped
        // without closing it.
        if (link->udp && link->modeSet && (type == RTC_PKT_AUDIO || type == RTC_PKT_VIDEO)) {
            Count("media on the link in UDP mode");
            return;
        }
        // Anything but video counts as the audio channel here. For a keep-alive this decides which
        // of the link's ports the answer names.
        OnPacket(link, type == RTC_PKT_VIDEO ? VIDEO : AUDIO, frame, len);
    }
}

// Ends a link from the relay's side. Sessions are dropped while the link can still be found, then
// KCP is released, then the entry is erased, which destroys the object.
void CCourtRelay::CloseLink(Link *link, const char *why)
{
    const int id = link->id;
    // DropSession erases from link->sessions, so the ids are copied out before the loop.
    std::vector<uint32_t> sessions;
    for (auto &s : link->sessions)
        sessions.push_back(s.first);
    for (uint32_t s : sessions)
        DropSession(link, s);
    if (link->kcp)
        ikcp_release(link->kcp);
    m_pOut->Event("link " + std::to_string(id) + " closed " + why);
    m_links.erase(id);
    // Comes after the erase and uses the saved id, since link no longer points to anything.
    m_pOut->CloseLink(id);
}

// The connection has already ended, so this tidies up as CloseLink does but does not ask the
// output to close it. An id that CloseLink removed earlier is not found and nothing happens.
void CCourtRelay::OnLinkClosed(int id)
{
    Link *link = FindLink(id);
    if (!link)
        return;
    std::vector<uint32_t> sessions;
    for (auto &s : link->sessions)
        sessions.push_back(s.first);
    for (uint32_t s : sessions)
        DropSession(link, s);
    if (link->kcp)
        ikcp_release(link->kcp);
    m_pOut->Event("link " + std::to_string(id) + " closed eof");
    m_links.erase(id);
}

// ---------------------------------------------------------------- signalling

template <class T> void CCourtRelay::SendSignal(Link *link, const T &msg)
{
    // Signalling travels on the link even when media uses UDP. A message that cannot be encoded is
    // not sent.
    std::vector<uint8_t> frame;
    if (RtcEncodeSignalling(msg, frame))
        m_pOut->SendLink(link->id, frame.data(), frame.size());
}

void CCourtRelay::OnSignal(Link *link, const uint8_t *body, uint32_t len)
{
    // Decoding takes two steps: the carrier yields the message type, which selects the request to
    // decode from it. Bytes that fail either step close the link, since the peer cannot be
    // understood.
    CKvCommonMsg carrier;
    if (!RtcDecodeCarrier(body, len, carrier)) {
        CloseLink(link, "carrier");
        return;
    }
    switch (carrier.m_nMsgType) {
    case CRtcStreamInitReq::kMsgType: {
        CRtcStreamInitReq req;
        if (!RtcDecodeSignalling(carrier, req)) {
            CloseLink(link, "init request");
            return;
        }
        OnInit(link, req);
        return;
    }
    case CRtcStreamCtrlReq::kMsgType: {
        CRtcStreamCtrlReq req;
        if (!RtcDecodeSignalling(carrier, req)) {
            CloseLink(link, "control request");
            return;
        }
        OnStreamCtrl(link, req);
        return;
    }
    default:
        // Readable, but nothing this relay serves (transcoding among them).
        m_pOut->Event("link " + std::to_string(link->id) + " ignored " + std::to_string(carrier.m_nMsgType));
        return;
    }
}

// Sends the answer to an init request, good or bad. The request's UUID and session id are returned
// with it, so the client can tell which session it belongs to.
void CCourtRelay::AnswerInit(Link *link, const CRtcStreamInitReq &req, int code, const char *text, uint32_t ssrc,
                             const CRtcStreamParams &params, uint32_t subSsrc)
{
    CRtcStreamInitRsp rsp;
    rsp.m_nResultCode = code;
    rsp.m_strResultDescribe = text;
    rsp.m_strUUID = req.m_strUUID;
    rsp.m_nSessionId = req.m_nSessionId;
    // Fits the longest dotted form, 15 characters and the closing NUL.
    char ip[16];
    // The address is in host order with its first part in the top byte: 0x7F000001 becomes
    // 127.0.0.1.
    std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", m_self.ip >> 24, (m_self.ip >> 16) & 255, (m_self.ip >> 8) & 255,
                  m_self.ip & 255);
    rsp.m_strServerIP = ip;
    rsp.m_nAudioPort = m_nAudioPort;
    rsp.m_nVideoPort = m_nVideoPort;
    // Two general-purpose fields carry relay values: the SSRC for a capture's second layer, 0 if
    // there is none, and below it the conversation number that OnUdp demands in video segments.
    rsp.m_nAudioParam = subSsrc;
    rsp.m_nVideoParam = link->conv;
    rsp.m_nSSRC = ssrc;
    rsp.m_rtcStreamParams = params;
    SendSignal(link, rsp);
    if (code != 0)
        m_pOut->Event("refuse " + std::to_string(link->id) + " " + text);
}

// Checks in order the token, the transport, the ports and the session count, then sets up a
// capture or a play. A request that fails is answered with a reason and the link stays open.
void CCourtRelay::OnInit(Link *link, const CRtcStreamInitReq &req)
{
    const std::string token = req.m_strUUID.c_str();
    auto refuse = [&](const char *why) { AnswerInit(link, req, kRefused, why, 0, CRtcStreamParams()); };
    // The first known token binds the link. The binding holds even if a later check refuses this
    // request.
    if (link->token.empty()) {
        auto t = m_tokens.find(token);
        if (t == m_tokens.end())
            return refuse("unknown token");
        for (auto &l : m_links)
            if (l.second.get() != link && l.second->token == token)
                return refuse("token held by another link");
        link->token = token;
        link->user = t->second;
    } else if (token != link->token) {
        return refuse("not this link's token");
    }
    const bool udp = IsUdpMode(req.m_nTsType);
    // The transport is fixed by the first request that passes the port checks, as all sessions of
    // a link share its addresses and KCP state.
    if (link->modeSet && udp != link->udp)
        return refuse("transport changed on the link");
    if (udp) {
        // The range is tested before the casts to 16 bits, which would otherwise turn 65537 into
        // port 1.
        if (req.m_nSelfAudioPort == 0 || req.m_nSelfAudioPort > 65535 || req.m_nSelfVideoPort == 0 ||
            req.m_nSelfVideoPort > 65535)
            return refuse("no UDP ports");
        // The ports the client announces, on the address its link comes from.
        const Addr audio{link->peer.ip, static_cast<uint16_t>(req.m_nSelfAudioPort)};
        const Addr video{link->peer.ip, static_cast<uint16_t>(req.m_nSelfVideoPort)};
        // Datagrams carry no link id, so two links announcing the same port could not be told
        // apart in LinkOfAddr.
        for (auto &l : m_links)
            if (l.second.get() != link && l.second->udp && (l.second->audio == audio || l.second->video == video))
                return refuse("UDP ports of another link");
        // KCP is rebuilt only for new addresses or when there is none. Further sessions on the
        // same ports keep the conversation, since a new one would cut off video already in flight.
        if (!(audio == link->audio) || !(video == link->video) || !link->kcp) {
            link->audio = audio;
            link->video = video;
            MakeKcp(link);
        }
    } else if (link->conv == 0) {
        link->conv = m_nNextConv++;
    }
    link->udp = udp;
    link->modeSet = true;
    const uint32_t id = req.m_nSessionId;
    // A repeated id starts that session over. It is dropped before the count, so a link with 64
    // sessions can still renew one of them.
    if (link->sessions.count(id))
        DropSession(link, id);
    if (link->sessions.size() >= RELAY_MAX_SESSIONS)
        return refuse("too many sessions");

    if (IsCaptureSession(id)) {
        const std::string url = req.m_strUrl.c_str();
        const StreamKey key(link->user, id == kDesktopSession ? "desktop" : "camera");
        // Different capture ids can name one stream: -1 and -3 both mean the camera.
        for (auto &other : link->sessions)
            if (other.second.capture && other.second.key == key)
                return refuse("the link publishes that stream already");
        Stream &s = m_streams[key];
        if (s.source)
            return refuse("stream of a virtual participant");
        // One user may hold several tokens and so several links; the newest publisher wins.
        if (s.publisher >= 0 && s.publisher != link->id) {
            if (Link *old = FindLink(s.publisher)) {
                m_pOut->Event("link " + std::to_string(old->id) + " replaced as publisher");
                // Erased directly instead of through DropSession: the stream passes straight to
                // the new publisher, so no "unpublish" event is written. The old link itself stays
                // open.
                old->sessions.erase(s.publisherSession);
            }
        }
        Session &session = link->sessions[id];
        session.capture = true;
        session.key = key;
        session.ssrc = NewSsrc();
        // The client then sends a second layer under its own SSRC, which OnMedia must recognise in
        // order to discard it.
        if (url.find("dualstream=1") != std::string::npos)
            session.subSsrc = NewSsrc();
        session.answered = true;
        // Publisher and parameters are complete before AnswerPending runs, because it sends them
        // on to the waiting players.
        s.publisher = link->id;
        s.publisherSession = id;
        s.publisherSsrc = session.ssrc;
        s.params = req.m_rtcStreamParams;
        s.haveParams = true;
        AnswerInit(link, req, 0, "ok", session.ssrc, s.params, session.subSsrc);
        m_pOut->Event("publish " + key.first + " " + key.second);
        AnswerPending(key);
        return;
    }
    const std::string grantKey = GrantKeyOfUrl(req.m_strUrl.c_str());
    auto g = m_grants.find(grantKey);
    // A malformed URL, an unknown key and a key granted to another token get the same answer, so
    // the client cannot tell which it was.
    if (grantKey.empty() || g == m_grants.end() || g->second.token != link->token)
        return refuse("no play grant");
    const StreamKey key(g->second.user, g->second.kind);
    size_t pending = 0;
    for (auto &s : link->sessions)
        pending += s.second.answered ? 0 : 1;
    Stream &s = m_streams[key];
    // The limit matters just for a play that would have to wait; with known parameters it is
    // answered at once.
    if (!s.haveParams && pending >= RELAY_MAX_PENDING)
        return refuse("too many plays waiting");
    Session &session = link->sessions[id];
    session.key = key;
    session.grant = grantKey;
    session.ssrc = NewSsrc();
    // A copy is kept because AnswerPending may need it long after this call has ended.
    session.req = req;
    s.subscribers.emplace_back(link->id, id);
    m_pOut->Event("play " + std::to_string(link->id) + " " + key.first + " " + key.second);
    // Without parameters the play stays unanswered until a publisher or source brings them.
    if (s.haveParams) {
        session.answered = true;
        AnswerInit(link, req, 0, "ok", session.ssrc, s.params);
        AskKeyFrame(s);
    }
}

// Answers the plays that came before their stream had parameters. Those answered earlier are
// passed over, so a change of publisher sends them no second answer.
void CCourtRelay::AnswerPending(const StreamKey &key)
{
    auto it = m_streams.find(key);
    if (it == m_streams.end() || !it->second.haveParams)
        return;
    Stream &s = it->second;
    bool any = false;
    for (auto &sub : s.subscribers) {
        Link *link = FindLink(sub.first);
        if (!link)
            continue;
        auto ses = link->sessions.find(sub.second);
        if (ses == link->sessions.end() || ses->second.answered)
            continue;
        ses->second.answered = true;
        AnswerInit(link, ses->second.req, 0, "ok", ses->second.ssrc, s.params);
        any = true;
    }
    // One request after the loop serves all the players just answered.
    if (any)
        AskKeyFrame(s);
}

void CCourtRelay::OnStreamCtrl(Link *link, const CRtcStreamCtrlReq &req)
{
    // Concerns the whole link, so it is handled before the session id is looked up.
    if (req.m_nCtrlId == QVF_RTC_CTRL_ALL_STOPPED) {
        std::vector<uint32_t> all;
        for (auto &s : link->sessions)
            all.push_back(s.first);
        for (uint32_t s : all)
            DropSession(link, s);
        return;
    }
    auto it = link->sessions.find(req.m_nSessionId);
    if (it == link->sessions.end())
        return;
    switch (req.m_nCtrlId) {
    case QVF_RTC_CTRL_STREAM_STOPPED:
        DropSession(link, req.m_nSessionId);
        return;
    case QVF_RTC_CTRL_KEY_FRAME:
        // A key frame is wanted by a player; the same request naming a capture session is ignored.
        if (!it->second.capture) {
            auto s = m_streams.find(it->second.key);
            if (s != m_streams.end())
                AskKeyFrame(s->second);
        }
        return;
    case QVF_RTC_CTRL_AV_WANTED:
        // wParam switches audio and lParam video. With 0 and 1 the mode becomes 2, and Forward
        // sends this session video only.
        it->second.avMode = (req.m_wParam ? 1u : 0u) | (req.m_lParam ? 2u : 0u);
        return;
    default:
        return;
    }
}

// Ends one session, publishing or playing, and writes its packet counts to the event line. An
// unknown id is ignored. The client is not sent a message.
void CCourtRelay::DropSession(Link *link, uint32_t id)
{
    auto it = link->sessions.find(id);
    if (it == link->sessions.end())
        return;
    // Copied before the erase, because the key and the counters are needed below.
    const Session session = it->second;
    link->sessions.erase(it);
    auto s = m_streams.find(session.key);
    if (s == m_streams.end())
        return;
    // What went through the session, for a failure's reader.
    const std::string packets =
        " audio " + std::to_string(session.packets[0]) + " video " + std::to_string(session.packets[1]);
    if (session.capture) {
        Unpublish(session.key, link, id, packets);
        return;
    }
    auto &subs = s->second.subscribers;
    // Link id and session id are compared together, since different links may use the same session
    // id.
    subs.erase(std::remove(subs.begin(), subs.end(), std::make_pair(link->id, id)), subs.end());
    m_pOut->Event("stop " + std::to_string(link->id) + " " + session.key.first + " " + session.key.second + packets);
}

void CCourtRelay::Unpublish(const StreamKey &key, Link *publisher, uint32_t session, const std::string &packets)
{
    auto it = m_streams.find(key);
    // Clears the publisher only if this very session still holds that place, so an old session
    // cannot take a stream away from its successor.
    if (it == m_streams.end() || it->second.publisher != publisher->id || it->second.publisherSession != session)
        return;
    // Parameters and players are left in place: the next publisher of this name reaches the same
    // players.
    it->second.publisher = -1;
    m_pOut->Event("unpublish " + key.first + " " + key.second + packets);
}

void CCourtRelay::AskKeyFrame(Stream &stream)
{
    // A virtual participant has publisher -1 and is not asked. Requests inside the gap are
    // dropped, not postponed: after one at 1000 ms, 1400 is ignored and 1500 goes out. The
    // unsigned difference stays right when the clock wraps.
    if (stream.publisher < 0 || (m_nNow - stream.lastKeyAsk < kKeyFrameGapMs && stream.lastKeyAsk != 0))
        return;
    Link *pub = FindLink(stream.publisher);
    if (!pub)
        return;
    stream.lastKeyAsk = m_nNow ? m_nNow : 1;
    CRtcStreamCtrlReq req;
    req.m_strUUID = pub->token.c_str();
    req.m_nSessionId = stream.publisherSession;
    req.m_nCtrlId = QVF_RTC_CTRL_KEY_FRAME;
    req.m_wParam = stream.publisherSsrc;
    req.m_lParam = 0;
    SendSignal(pub, req);
}

// ---------------------------------------------------------------- datagrams and media

void CCourtRelay::MakeKcp(Link *link)
{
    // Data still queued in the old state is lost with it.
    if (link->kcp)
        ikcp_release(link->kcp);
    // A fresh number makes OnUdp refuse late segments of the previous conversation. It must be set
    // before AnswerInit, which tells it to the client.
    link->conv = m_nNextConv++;
    // The link is passed as the user pointer and comes back in KcpOutput.
    link->kcp = ikcp_create(link->conv, link);
    if (!link->kcp)
        return;
    link->kcp->output = KcpOutput;
    // As the client's own connection runs it.
    link->kcp->nodelay = 1;
    // Tuned for low delay: resends wait at least 30 ms, the state is flushed every 20 ms, a
    // segment is resent once two later ones are acknowledged, and the congestion window is off.
    link->kcp->rx_minrto = 30;
    link->kcp->interval = 20;
    link->kcp->fastresend = 2;
    link->kcp->nocwnd = 1;
}

// KCP calls this with each finished datagram. Only video runs through KCP, so the channel is
// fixed.
int CCourtRelay::KcpOutput(const char *buf, int len, IKCPCB *, int, void *user)
{
    Link *link = static_cast<Link *>(user);
    link->owner->m_pOut->SendUdp(VIDEO, link->video, reinterpret_cast<const uint8_t *>(buf), static_cast<size_t>(len));
    return 0;
}

void CCourtRelay::OnUdp(Channel channel, const Addr &from, const uint8_t *data, size_t len)
{
    Link *link = LinkOfAddr(channel, from);
    if (!link || len == 0 || len > 65536) {
        Count("datagram from an unknown address");
        return;
    }
    if (channel == AUDIO) {
        // The checked length is passed on instead of the datagram's, so only the packet itself is
        // handled.
        const uint32_t n = RtcCheckPacket(data, len);
        if (n == 0) {
            Count("malformed audio datagram");
            return;
        }
        OnPacket(link, AUDIO, data, n);
        return;
    }
    // A segment is at least its header; the conversation is read from the header.
    if (!link->kcp || len < IKCP_OVERHEAD || ikcp_getconv(data) != link->conv ||
        ikcp_input(link->kcp, reinterpret_cast<const char *>(data), static_cast<long>(len)) != 0) {
        Count("video datagram refused by the reliable layer");
        return;
    }
    // Saved for the same reason as in ReadFrames: handling a packet may remove the link.
    const int id = link->id;
    // One segment can fill a gap and complete several messages at once, so reading goes on until
    // none is left.
    for (;;) {
        const int size = ikcp_peeksize(link->kcp);
        if (size <= 0)
            break;
        // The size is looked at before the buffer grows, so an oversized message takes no memory
        // here.
        if (static_cast<uint32_t>(size) > RELAY_MAX_MEDIA) {
            CloseLink(link, "reliable-layer message over its cap");
            return;
        }
        link->recv.resize(static_cast<size_t>(size));
        const int got = ikcp_recv(link->kcp, reinterpret_cast<char *>(link->recv.data()), size);
        if (got <= 0)
            break;
        const uint32_t n = RtcCheckPacket(link->recv.data(), static_cast<size_t>(got));
        if (n == 0) {
            Count("malformed video packet");
            // The bad message has already been taken out of the queue, so the loop moves on to the
            // next.
            continue;
        }
        const std::vector<uint8_t> packet(link->recv.begin(), link->recv.begin() + n);
        OnPacket(link, VIDEO, packet.data(), n);
        if (!FindLink(id))
            return;
    }
}

// Handles a whole packet from either transport. The type in the header decides what it is, so
// media is sorted by its type and not by the port it came in on.
void CCourtRelay::OnPacket(Link *link, Channel channel, const uint8_t *packet, uint32_t len)
{
    const uint32_t type = RtcGet32(packet + 4);
    switch (type) {
    case RTC_PKT_AUDIO:
    case RTC_PKT_VIDEO:
        OnMedia(link, type == RTC_PKT_VIDEO ? VIDEO : AUDIO, packet, len);
        return;
    case RTC_PKT_PING:
    case RTC_PKT_NAT_PROBE: {
        RtcNatBody in;
        if (!RtcDecodeNatBody(type, packet + RTC_PACKET_HEADER, len - RTC_PACKET_HEADER, in)) {
            Count("malformed keep-alive");
            return;
        }
        RtcNatBody out;
        // The answer names the port known for this channel and returns the sender's value and
        // tick, so the sender can match it to its request.
        const Addr &a = channel == AUDIO ? link->audio : link->video;
        out.ip = "127.0.0.1";
        out.port = a.port;
        out.value = in.value;
        out.tick = in.tick;
        const uint32_t answer = type == RTC_PKT_PING ? RTC_PKT_PONG : RTC_PKT_NAT_PROBE_RSP;
        SendControl(link, channel, answer, RtcEncodeNatBody(answer, out));
        return;
    }
    case RTC_PKT_PONG:
    case RTC_PKT_NACK:
    case RTC_PKT_NAT_PROBE_RSP:
    case RTC_PKT_STREAM_STAT:
        return;  // read and let go: this relay keeps no packet history
    default:
        Count("unknown packet type");
        return;
    }
}

void CCourtRelay::OnMedia(Link *from, Channel channel, const uint8_t *packet, uint32_t len)
{
    uint32_t ssrc = 0;
    // 12 bytes is the fixed RTP header, whose last field, at offset 8, is the SSRC read below.
    if (len < RTC_PACKET_HEADER + 12) {
        Count("short media packet");
        return;
    }
    ssrc = RtcGet32(packet + RTC_PACKET_HEADER + 8);
    for (auto &s : from->sessions) {
        if (s.second.capture && s.second.subSsrc != 0 && s.second.subSsrc == ssrc)
            return;  // the second layer: every player here takes the first
        // Play sessions are skipped, so a client cannot send into a stream it merely watches.
        if (!s.second.capture || s.second.ssrc != ssrc)
            continue;
        ++s.second.packets[channel == VIDEO ? 1 : 0];
        auto it = m_streams.find(s.second.key);
        // Packets count for the session, but they are forwarded only while this link is still the
        // stream's publisher.
        if (it != m_streams.end() && it->second.publisher == from->id)
            Forward(it->second, channel, packet, len);
        return;
    }
    Count("media of no published session");
}

void CCourtRelay::OnSourceRtp(int source, Channel channel, const uint8_t *data, size_t len)
{
    auto it = m_sources.find(source);
    // The top two bits of the first byte are the RTP version, which must be 2: 0x80 shifted by 6
    // gives 2.
    if (it == m_sources.end() || len < 12 || len > 8192 || (data[0] >> 6) != 2) {
        Count("source datagram");
        return;
    }
    auto s = m_streams.find(it->second);
    if (s == m_streams.end())
        return;
    // The RTP is copied behind a relay header so that it can take the same path as client media.
    // In its second byte the top bit, the marker, is kept and the low seven bits are replaced:
    // 0xE0 with payload type 111 becomes 0xEF.
    std::vector<uint8_t> p = Packet(channel == VIDEO ? RTC_PKT_VIDEO : RTC_PKT_AUDIO, data, len);
    // The payload types the RTC source expects of the stream's parameters.
    p[RTC_PACKET_HEADER + 1] = static_cast<uint8_t>(
        (p[RTC_PACKET_HEADER + 1] & 0x80) |
        (channel == VIDEO ? s->second.params.m_nVideoPayload : s->second.params.m_nAudioPayload));
    RtcPut32(&p[RTC_PACKET_HEADER + 8], s->second.publisherSsrc);
    Forward(s->second, channel, p.data(), static_cast<uint32_t>(p.size()));
}

void CCourtRelay::Forward(Stream &stream, Channel channel, const uint8_t *packet, uint32_t len)
{
    // One copy serves all players, since only the four SSRC bytes differ between them. It is
    // overwritten for the next player and freed on return, so a send must not keep the pointer.
    std::vector<uint8_t> copy(packet, packet + len);
    for (auto &sub : stream.subscribers) {
        Link *link = FindLink(sub.first);
        if (!link)
            continue;
        auto ses = link->sessions.find(sub.second);
        if (ses == link->sessions.end() || !ses->second.answered)
            continue;
        // The bit tested matches avMode: 2 for video, 1 for audio.
        if (!(ses->second.avMode & (channel == VIDEO ? 2u : 1u)))
            continue;
        RtcPut32(&copy[RTC_PACKET_HEADER + 8], ses->second.ssrc);
        ++ses->second.packets[channel == VIDEO ? 1 : 0];
        SendPacket(link, channel, copy.data(), len);
        // Counts packets handed to SendPacket, including those it then has to drop.
        ++m_nForwarded;
    }
    // Taps are stored by name while this method has just the stream, so the entry is matched by
    // address. They get the bare RTP with the publisher's SSRC, taken from packet because copy has
    // been altered.
    for (auto &t : m_taps) {
        auto s = m_streams.find(t.first);
        if (s != m_streams.end() && &s->second == &stream)
            m_pOut->SendTap(channel == VIDEO ? t.second.video : t.second.audio, packet + RTC_PACKET_HEADER,
                            len - RTC_PACKET_HEADER);
    }
}

void CCourtRelay::SendPacket(Link *link, Channel channel, const uint8_t *packet, uint32_t len)
{
    // In TCP mode both channels share the link. A full queue costs this one packet and the link
    // stays open.
    if (!link->udp) {
        if (!m_pOut->SendLink(link->id, packet, len))
            Count("link queue full");
        return;
    }
    if (channel == AUDIO) {
        m_pOut->SendUdp(AUDIO, link->audio, packet, len);
        return;
    }
    // This only queues the packet; it leaves with a later ikcp_update in Tick. Audio skips KCP
    // because a late resend is of little use to it.
    if (link->kcp && ikcp_send(link->kcp, reinterpret_cast<const char *>(packet), static_cast<int>(len)) != 0)
        Count("reliable layer refused a packet");
}

void CCourtRelay::SendControl(Link *link, Channel channel, uint32_t type, const std::vector<uint8_t> &body)
{
    const std::vector<uint8_t> p = Packet(type, body.data(), body.size());
    SendPacket(link, channel, p.data(), static_cast<uint32_t>(p.size()));
}

void CCourtRelay::Tick(uint32_t nowMs)
{
    m_nNow = nowMs;
    // Unsigned subtraction keeps the interval right when the millisecond clock wraps to 0.
    const bool ping = nowMs - m_nLastPing >= kPingMs;
    if (ping)
        m_nLastPing = nowMs;
    for (auto &l : m_links) {
        Link *link = l.second.get();
        // Links in TCP mode have neither pings nor a reliable layer to drive.
        if (!link->udp || !link->kcp)
            continue;
        if (ping && !link->sessions.empty()) {
            // The client resets a link that has been silent for five seconds.
            RtcNatBody body;
            body.ip = "127.0.0.1";
            body.tick = nowMs;
            body.port = link->audio.port;
            SendControl(link, AUDIO, RTC_PKT_PING, RtcEncodeNatBody(RTC_PKT_PING, body));
            body.port = link->video.port;
            SendControl(link, VIDEO, RTC_PKT_PING, RtcEncodeNatBody(RTC_PKT_PING, body));
        }
        // Sends queued video, acknowledgements and due resends. It follows the ping so that the
        // video ping is already queued when KCP flushes.
        ikcp_update(link->kcp, nowMs);
    }
}

} // namespace court
