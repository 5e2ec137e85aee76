// CCourtRelay: the media relay of the court stand-in. Each client node keeps one RTC link with
// it (the RTC service's signalling TCP link, with media on two UDP ports, video behind the
// reliable-UDP layer, or media on the link itself in TCP mode). A capture session (-1 camera,
// -2 desktop) publishes the stream of the link's user; a play session names a stream through
// the grant key at the end of its URL. Every packet a publisher sends is passed on, unchanged
// but for its SSRC, to every play session of that stream: no transcoding. Virtual participants
// publish through plain RTP ports (ffmpeg feeds them); recordings are taps that copy a stream's
// RTP to local ports where a recorder listens.
//
// Who may do what comes from the control lines of the stand-in that runs the relay: "allow"
// names the login tokens (a link's RTC UUID) and their users, "grant" the play keys. A link is
// bound to the first token it shows; a second token, an unknown token, a token another link
// holds, a play key of someone else or a session of the wrong kind is refused in the init
// answer. A frame that cannot be read closes that link alone; a datagram from an address no
// link announced is dropped and counted. Event lines never carry tokens or keys.
//
// This class holds no sockets: the program (court_relay_main.cpp) feeds it bytes and the time
// and gives it an IRelayOutput, so the fuzz target and the tests drive it the same way.
// Threads: one; nothing here locks.
#ifndef TESTS_SUPPORT_COURT_RELAY_COURT_RELAY_H_
#define TESTS_SUPPORT_COURT_RELAY_COURT_RELAY_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qvf/message/qvf_rtc_msg.h"

struct IKCPCB;

namespace court {

// An IPv4 address and port in host order.
struct Addr {
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator==(const Addr &o) const { return ip == o.ip && port == o.port; }
    bool operator<(const Addr &o) const { return ip != o.ip ? ip < o.ip : port < o.port; }
};

enum Channel { AUDIO = 0, VIDEO = 1 };

class IRelayOutput {
public:
    virtual ~IRelayOutput() {}
    // A datagram out of the relay's audio or video port.
    virtual void SendUdp(Channel channel, const Addr &to, const uint8_t *data, size_t len) = 0;
    // Bytes queued on a link; false when the link's queue is over its cap (the packet is dropped).
    virtual bool SendLink(int link, const uint8_t *data, size_t len) = 0;
    virtual void CloseLink(int link) = 0;
    // Two UDP ports for a virtual participant's RTP (video, audio); false when none could be had.
    virtual bool OpenSource(int source, uint16_t &videoPort, uint16_t &audioPort) = 0;
    virtual void CloseSource(int source) = 0;
    // A datagram to a local recorder.
    virtual void SendTap(const Addr &to, const uint8_t *data, size_t len) = 0;
    // One event line for the stand-in (no token or key in it).
    virtual void Event(const std::string &line) = 0;
};

// Caps on what a peer may make the relay hold.
enum : uint32_t {
    RELAY_MAX_SIGNAL = 64 * 1024,     // a signalling frame
    RELAY_MAX_MEDIA = 256 * 1024,     // a media frame on a link in TCP mode
    RELAY_MAX_LINK_INPUT = 512 * 1024, // bytes held from a link before a frame is whole
    RELAY_MAX_SESSIONS = 64,           // sessions of one link
    RELAY_MAX_CONTROL = 4096,          // a control line
    RELAY_MAX_PENDING = 64,            // play sessions of a link waiting for their publisher
};

class CCourtRelay {
public:
    CCourtRelay(IRelayOutput *out, Addr self, uint16_t audioPort, uint16_t videoPort);
    ~CCourtRelay();
    CCourtRelay(const CCourtRelay &) = delete;
    CCourtRelay &operator=(const CCourtRelay &) = delete;

    // One control line of the stand-in (without its newline); false for "quit".
    bool OnControl(const std::string &line);

    void OnLinkOpen(int link, const Addr &peer);
    void OnLinkBytes(int link, const uint8_t *data, size_t len);
    void OnLinkClosed(int link);
    void OnUdp(Channel channel, const Addr &from, const uint8_t *data, size_t len);
    // Plain RTP of a virtual participant.
    void OnSourceRtp(int source, Channel channel, const uint8_t *data, size_t len);
    // The relay's clock in ms: keep-alive pings and the reliable layer's updates.
    void Tick(uint32_t nowMs);

    // For tests and the benchmark.
    size_t LinkCount() const { return m_links.size(); }
    uint64_t Dropped() const { return m_nDropped; }
    uint64_t Forwarded() const { return m_nForwarded; }

private:
    struct Session;
    struct Link;
    struct Stream;
    struct Grant {
        std::string token, user, kind;
    };
    struct Tap {
        Addr video, audio;
    };

    typedef std::pair<std::string, std::string> StreamKey;  // user, kind

    Link *FindLink(int link);
    Link *LinkOfAddr(Channel channel, const Addr &from);
    void CloseLink(Link *link, const char *why);
    bool ReadFrames(Link *link);
    void OnFrame(Link *link, uint32_t type, const uint8_t *body, uint32_t len);
    void OnSignal(Link *link, const uint8_t *body, uint32_t len);
    void OnInit(Link *link, const CRtcStreamInitReq &req);
    void OnStreamCtrl(Link *link, const CRtcStreamCtrlReq &req);
    void AnswerInit(Link *link, const CRtcStreamInitReq &req, int code, const char *text, uint32_t ssrc,
                    const CRtcStreamParams &params, uint32_t subSsrc = 0);
    void AnswerPending(const StreamKey &key);
    void DropSession(Link *link, uint32_t session);
    // packets: what the publisher sent, for the event line.
    void Unpublish(const StreamKey &key, Link *publisher, uint32_t session, const std::string &packets);
    void AskKeyFrame(Stream &stream);
    void OnPacket(Link *link, Channel channel, const uint8_t *packet, uint32_t len);
    void OnMedia(Link *from, Channel channel, const uint8_t *packet, uint32_t len);
    void Forward(Stream &stream, Channel channel, const uint8_t *packet, uint32_t len);
    void SendPacket(Link *link, Channel channel, const uint8_t *packet, uint32_t len);
    void SendControl(Link *link, Channel channel, uint32_t type, const std::vector<uint8_t> &body);
    template <class T> void SendSignal(Link *link, const T &msg);
    void MakeKcp(Link *link);
    static int KcpOutput(const char *buf, int len, IKCPCB *kcp, int xmit, void *user);
    uint32_t NewSsrc();
    void Count(const char *what);

    IRelayOutput *m_pOut;
    Addr m_self;
    uint16_t m_nAudioPort, m_nVideoPort;
    uint32_t m_nNow = 0;
    uint32_t m_nLastPing = 0;
    uint32_t m_nNextConv;
    uint32_t m_nSsrcSeed;
    int m_nNextSource = 1;
    std::map<int, std::unique_ptr<Link>> m_links;
    std::map<std::string, std::string> m_tokens;  // token -> user
    std::map<std::string, Grant> m_grants;        // play key -> grant
    std::map<StreamKey, Stream> m_streams;
    std::map<int, StreamKey> m_sources;           // source id -> its stream
    std::map<StreamKey, Tap> m_taps;
    uint64_t m_nDropped = 0;
    uint64_t m_nForwarded = 0;
    std::set<std::string> m_dropReasons;  // said once each
};

// Parses "rtc://host:port/court/KEY": the key, or "" when the URL is not of that form.
std::string GrantKeyOfUrl(const std::string &url);

} // namespace court

#endif // TESTS_SUPPORT_COURT_RELAY_COURT_RELAY_H_
