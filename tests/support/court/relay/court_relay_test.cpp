// The court's media relay core driven as its program drives it, with an output that keeps what
// it sent: links in TCP mode (media on the link, so every packet can be read back), the
// stand-in's control lines, a virtual participant's RTP. What a publisher sends reaches each
// granted player unchanged but for its SSRC; whatever a link may not do is refused in the
// init answer and changes nothing; bytes that are no frame close that link alone; no event
// line carries a token or a play key.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qvf/plugin/rtcsvc/rtc_classes.h"
#include "qvf/plugin/rtcsvc/rtc_signalling.h"
#include "tests/support/court/relay/court_relay.h"

namespace {

using court::Addr;
using court::CCourtRelay;

const std::string kTokenA(32, 'a');
const std::string kTokenB(32, 'b');
const std::string kTokenC(32, 'c');
const std::string kKeyB = "0123456789abcdef0123456789abcdef";  // B may play u1's camera
const uint32_t kCamera = 0xFFFFFFFFu;
const uint32_t kDesktop = 0xFFFFFFFEu;
const uint32_t kTcp = 1;

struct Output : court::IRelayOutput {
    std::map<int, std::vector<uint8_t>> sent;
    std::set<int> closed;
    std::vector<std::string> events;
    std::vector<std::vector<uint8_t>> taps;
    uint16_t nextPort = 41000;

    void SendUdp(court::Channel, const Addr &, const uint8_t *, size_t) override {}
    bool SendLink(int link, const uint8_t *data, size_t len) override
    {
        sent[link].insert(sent[link].end(), data, data + len);
        return true;
    }
    void CloseLink(int link) override { closed.insert(link); }
    bool OpenSource(int, uint16_t &videoPort, uint16_t &audioPort) override
    {
        videoPort = nextPort++;
        audioPort = nextPort++;
        return true;
    }
    void CloseSource(int) override {}
    void SendTap(const Addr &, const uint8_t *data, size_t len) override { taps.emplace_back(data, data + len); }
    void Event(const std::string &line) override { events.push_back(line); }

    // What a link received since the last call: init answers and media frames.
    struct Received {
        std::vector<CRtcStreamInitRsp> answers;
        std::vector<CRtcStreamCtrlReq> controls;
        std::vector<std::vector<uint8_t>> media;
    };
    Received Take(int link)
    {
        Received r;
        std::vector<uint8_t> &b = sent[link];
        size_t pos = 0;
        while (b.size() - pos >= RTC_PACKET_HEADER) {
            const uint32_t len = RtcGet32(&b[pos]);
            const uint32_t type = RtcGet32(&b[pos + 4]);
            if (len < RTC_PACKET_HEADER || b.size() - pos < len)
                break;
            if (type == RTC_FRAME_SIGNALLING) {
                CKvCommonMsg carrier;
                if (RtcDecodeCarrier(&b[pos + RTC_PACKET_HEADER], len - RTC_PACKET_HEADER, carrier)) {
                    CRtcStreamInitRsp rsp;
                    CRtcStreamCtrlReq ctrl;
                    if (RtcDecodeSignalling(carrier, rsp))
                        r.answers.push_back(rsp);
                    else if (RtcDecodeSignalling(carrier, ctrl))
                        r.controls.push_back(ctrl);
                }
            } else {
                r.media.emplace_back(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + len));
            }
            pos += len;
        }
        b.erase(b.begin(), b.begin() + static_cast<long>(pos));
        return r;
    }
};

std::vector<uint8_t> InitFrame(const std::string &token, uint32_t session, const std::string &url = "")
{
    CRtcStreamInitReq req;
    req.m_strUUID = token.c_str();
    req.m_nSessionId = session;
    req.m_nTsType = kTcp;
    req.m_strUrl = url.c_str();
    req.m_rtcStreamParams.m_nSrcWidth = 640;
    req.m_rtcStreamParams.m_nSrcHeight = 360;
    std::vector<uint8_t> frame;
    EXPECT_TRUE(RtcEncodeSignalling(req, frame));
    return frame;
}

// An RTP packet behind the RTC header, as a media frame on a TCP-mode link.
std::vector<uint8_t> MediaFrame(uint32_t type, uint32_t ssrc, uint16_t seq, uint8_t fill)
{
    std::vector<uint8_t> p(RTC_PACKET_HEADER + 12 + 40, fill);
    RtcPut32(&p[0], static_cast<uint32_t>(p.size()));
    RtcPut32(&p[4], type);
    p[8] = 0x80;
    p[9] = 96;
    p[10] = static_cast<uint8_t>(seq >> 8);
    p[11] = static_cast<uint8_t>(seq);
    RtcPut32(&p[12], 90000u * seq);
    RtcPut32(&p[16], ssrc);
    return p;
}

std::string PlayUrl(const std::string &key) { return "rtc://127.0.0.1:5000/court/" + key; }

class CourtRelayTest : public ::testing::Test {
protected:
    Output out;
    CCourtRelay relay{&out, Addr{0x7f000001, 0}, 5001, 5002};

    void SetUp() override
    {
        ASSERT_TRUE(relay.OnControl("allow " + kTokenA + " u1"));
        ASSERT_TRUE(relay.OnControl("allow " + kTokenB + " u2"));
        ASSERT_TRUE(relay.OnControl("allow " + kTokenC + " u3"));
        ASSERT_TRUE(relay.OnControl("grant " + kKeyB + " " + kTokenB + " u1 camera"));
        for (int link : {1, 2, 3})
            relay.OnLinkOpen(link, Addr{0x7f000001, static_cast<uint16_t>(50000 + link)});
    }
    void TearDown() override
    {
        // Whatever a test did, no event line named a token or a play key.
        for (const std::string &e : out.events)
            for (const std::string &secret : {kTokenA, kTokenB, kTokenC, kKeyB})
                EXPECT_EQ(e.find(secret), std::string::npos) << e;
    }
    void Send(int link, const std::vector<uint8_t> &bytes) { relay.OnLinkBytes(link, bytes.data(), bytes.size()); }
    CRtcStreamInitRsp Answer(int link)
    {
        Output::Received r = out.Take(link);
        EXPECT_EQ(r.answers.size(), 1u);
        return r.answers.empty() ? CRtcStreamInitRsp() : r.answers.back();
    }
};

// Whether the player asks before or after the publisher starts, it gets the publisher's packets,
// byte for byte but for the SSRC, which is its own session's.
TEST_F(CourtRelayTest, APlayerGetsThePublishersPacketsUnchangedButForItsSsrc)
{
    for (const bool playFirst : {true, false}) {
        SCOPED_TRACE(playFirst ? "play first" : "publish first");
        const uint32_t play = playFirst ? 7 : 8;
        if (playFirst) {
            Send(2, InitFrame(kTokenB, play, PlayUrl(kKeyB)));
            EXPECT_TRUE(out.Take(2).answers.empty());  // waits for the publisher
        }
        Send(1, InitFrame(kTokenA, kCamera));
        Output::Received toPublisher = out.Take(1);
        ASSERT_EQ(toPublisher.answers.size(), 1u);
        const CRtcStreamInitRsp pub = toPublisher.answers[0];
        ASSERT_EQ(pub.m_nResultCode, 0);
        if (!playFirst)
            Send(2, InitFrame(kTokenB, play, PlayUrl(kKeyB)));
        const CRtcStreamInitRsp sub = Answer(2);
        ASSERT_EQ(sub.m_nResultCode, 0);
        EXPECT_EQ(sub.m_nSessionId, play);
        EXPECT_EQ(sub.m_rtcStreamParams.m_nSrcWidth, 640u);
        EXPECT_NE(sub.m_nSSRC, pub.m_nSSRC);
        // The publisher is asked for a key frame for its new player.
        const size_t asks = toPublisher.controls.size() + out.Take(1).controls.size();
        EXPECT_EQ(asks, 1u);

        const std::vector<uint8_t> video = MediaFrame(RTC_PKT_VIDEO, pub.m_nSSRC, 1, 0x11);
        const std::vector<uint8_t> audio = MediaFrame(RTC_PKT_AUDIO, pub.m_nSSRC, 2, 0x22);
        Send(1, video);
        Send(1, audio);
        const Output::Received got = out.Take(2);
        ASSERT_EQ(got.media.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            std::vector<uint8_t> want = i == 0 ? video : audio;
            RtcPut32(&want[RTC_PACKET_HEADER + 8], sub.m_nSSRC);
            EXPECT_EQ(got.media[i], want);
        }
        // Nobody else got them: not the third link, not the publisher.
        EXPECT_TRUE(out.Take(3).media.empty());
        EXPECT_TRUE(out.Take(1).media.empty());
        // The session stops: nothing more reaches it.
        CRtcStreamCtrlReq stop;
        stop.m_strUUID = kTokenB.c_str();
        stop.m_nSessionId = play;
        stop.m_nCtrlId = QVF_RTC_CTRL_STREAM_STOPPED;
        std::vector<uint8_t> frame;
        ASSERT_TRUE(RtcEncodeSignalling(stop, frame));
        Send(2, frame);
        Send(1, MediaFrame(RTC_PKT_VIDEO, pub.m_nSSRC, 3, 0x33));
        EXPECT_TRUE(out.Take(2).media.empty());
    }
    EXPECT_EQ(relay.LinkCount(), 3u);
}

// What a link may not do is refused in its init answer; nothing is published or played.
TEST_F(CourtRelayTest, RefusalsChangeNothing)
{
    // The third link first binds its own token, so that "another token" has one to differ from.
    Send(3, InitFrame(kTokenC, kDesktop));
    ASSERT_EQ(Answer(3).m_nResultCode, 0);
    Send(1, InitFrame(kTokenA, kCamera));
    const uint32_t ssrc = Answer(1).m_nSSRC;
    struct Case {
        const char *name;
        int link;
        std::vector<uint8_t> frame;
        const char *why;
    };
    relay.OnLinkOpen(4, Addr{0x7f000001, 50004});
    relay.OnLinkOpen(5, Addr{0x7f000001, 50005});
    const std::string unknown(32, 'd');
    const std::vector<Case> cases = {
        {"a token the court never allowed", 4, InitFrame(unknown, kCamera), "unknown token"},
        {"a token another link holds", 5, InitFrame(kTokenA, kCamera), "token held by another link"},
        {"a second token on a bound link", 3, InitFrame(kTokenB, kCamera), "not this link's token"},
        {"a play key granted to someone else", 3, InitFrame(kTokenC, 9, PlayUrl(kKeyB)), "no play grant"},
        {"a URL of no play key", 3, InitFrame(kTokenC, 9, "rtc://127.0.0.1:5000/other/" + kKeyB), "no play grant"},
        {"a key that is no key", 3, InitFrame(kTokenC, 9, PlayUrl("../../etc")), "no play grant"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t events = out.events.size();
        Send(c.link, c.frame);
        const CRtcStreamInitRsp rsp = Answer(c.link);
        EXPECT_EQ(rsp.m_nResultCode, 1);
        EXPECT_EQ(std::string(rsp.m_strResultDescribe.c_str()), c.why);
        ASSERT_GT(out.events.size(), events);
        EXPECT_EQ(out.events.back(), "refuse " + std::to_string(c.link) + " " + c.why);
    }
    // u1's camera still goes to nobody, and the desktop of u3 was published as a desktop.
    Send(1, MediaFrame(RTC_PKT_VIDEO, ssrc, 1, 0x44));
    for (int link : {2, 3, 4, 5})
        EXPECT_TRUE(out.Take(link).media.empty()) << link;
    EXPECT_EQ(relay.Forwarded(), 0u);
    EXPECT_NE(std::find(out.events.begin(), out.events.end(), "publish u3 desktop"), out.events.end());
    EXPECT_NE(std::find(out.events.begin(), out.events.end(), "publish u1 camera"), out.events.end());
}

// Bytes that are no frame close that link alone; the others keep forwarding.
TEST_F(CourtRelayTest, BadBytesCloseThatLinkAlone)
{
    Send(1, InitFrame(kTokenA, kCamera));
    const uint32_t ssrc = Answer(1).m_nSSRC;
    Send(2, InitFrame(kTokenB, 7, PlayUrl(kKeyB)));
    ASSERT_EQ(Answer(2).m_nResultCode, 0);
    std::vector<uint8_t> tooLong(8), tooShort(8), garbage = InitFrame(kTokenC, 1);
    RtcPut32(&tooLong[0], court::RELAY_MAX_SIGNAL + 1);
    RtcPut32(&tooLong[4], RTC_FRAME_SIGNALLING);
    RtcPut32(&tooShort[0], 3);
    RtcPut32(&tooShort[4], RTC_FRAME_SIGNALLING);
    RtcPut32(&garbage[RTC_PACKET_HEADER], 0xFFFFFF);  // the carrier's text length runs past it
    const std::vector<std::pair<std::vector<uint8_t>, const char *>> cases = {
        {tooLong, "frame length"}, {tooShort, "frame length"}, {garbage, "carrier"}};
    int link = 10;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        relay.OnLinkOpen(link, Addr{0x7f000001, static_cast<uint16_t>(50000 + link)});
        Send(link, c.first);
        EXPECT_TRUE(out.closed.count(link));
        EXPECT_EQ(out.events.back(), "link " + std::to_string(link) + " closed " + c.second);
        ++link;
    }
    // Input past its cap without a whole frame closes the link too.
    relay.OnLinkOpen(link, Addr{0x7f000001, 50099});
    std::vector<uint8_t> partial(1000, 0);
    RtcPut32(&partial[0], court::RELAY_MAX_MEDIA);
    RtcPut32(&partial[4], RTC_PKT_VIDEO);
    Send(link, partial);
    EXPECT_FALSE(out.closed.count(link));
    Send(link, std::vector<uint8_t>(court::RELAY_MAX_LINK_INPUT, 0));
    EXPECT_TRUE(out.closed.count(link));
    EXPECT_EQ(out.events.back(), "link 13 closed input over its cap");

    EXPECT_EQ(out.closed, (std::set<int>{10, 11, 12, 13}));
    Send(1, MediaFrame(RTC_PKT_VIDEO, ssrc, 1, 0x55));
    EXPECT_EQ(out.Take(2).media.size(), 1u);
}

// Control lines of the wrong shape are reported and change nothing.
TEST_F(CourtRelayTest, ControlLinesOfTheWrongShapeChangeNothing)
{
    const std::string shortToken(31, 'e');
    const std::vector<std::string> bad = {
        "allow " + shortToken + " u9",
        "allow " + std::string(32, 'E') + " u9",
        "allow " + std::string(32, 'e') + " u9 extra",
        "allow " + std::string(32, 'e') + " u/9",
        "grant 0123 " + kTokenC + " u1 camera",
        "grant " + kKeyB + "ff " + kTokenC + " u1 speaker",
        "source v1 camera 640 360 25 44 1",
        "source v1 camera 99999999999 360 25 48000 1",
        "tap u1 camera 0 5000",
        "frobnicate",
        kTokenA + " u1",  // a token where the command goes: not echoed in the event
        std::string(court::RELAY_MAX_CONTROL + 1, 'x'),
    };
    for (const std::string &line : bad) {
        SCOPED_TRACE(line.substr(0, 60));
        const size_t events = out.events.size();
        EXPECT_TRUE(relay.OnControl(line));
        ASSERT_EQ(out.events.size(), events + 1);
        EXPECT_EQ(out.events.back().rfind("control-error ", 0), 0u);
    }
    // The token of the first line was not allowed: a link showing it is refused.
    relay.OnLinkOpen(9, Addr{0x7f000001, 50009});
    Send(9, InitFrame(std::string(32, 'e'), kCamera));
    EXPECT_EQ(Answer(9).m_nResultCode, 1);
    EXPECT_FALSE(relay.OnControl("quit"));
}

// A virtual participant's RTP goes to its granted players with the stream's SSRC and payload
// types, and to a recording tap as plain RTP; a player whose grant goes is dropped.
TEST_F(CourtRelayTest, AVirtualParticipantsRtpReachesItsPlayersAndTheTap)
{
    ASSERT_TRUE(relay.OnControl("source v1 camera 640 360 25 48000 1"));
    ASSERT_EQ(out.events.back(), "source v1 camera 41000 41001");
    const std::string key = "fedcba9876543210fedcba9876543210";
    ASSERT_TRUE(relay.OnControl("grant " + key + " " + kTokenB + " v1 camera"));
    Send(2, InitFrame(kTokenB, 7, PlayUrl(key)));
    const CRtcStreamInitRsp sub = Answer(2);
    ASSERT_EQ(sub.m_nResultCode, 0);
    ASSERT_TRUE(relay.OnControl("tap v1 camera 6000 6002"));

    std::vector<uint8_t> rtp = MediaFrame(RTC_PKT_VIDEO, 0x1234, 5, 0x66);
    rtp.erase(rtp.begin(), rtp.begin() + RTC_PACKET_HEADER);
    relay.OnSourceRtp(1, court::VIDEO, rtp.data(), rtp.size());
    const Output::Received got = out.Take(2);
    ASSERT_EQ(got.media.size(), 1u);
    EXPECT_EQ(RtcGet32(&got.media[0][RTC_PACKET_HEADER + 8]), sub.m_nSSRC);
    EXPECT_EQ(got.media[0][RTC_PACKET_HEADER + 1] & 0x7f, sub.m_rtcStreamParams.m_nVideoPayload & 0x7f);
    EXPECT_TRUE(std::equal(rtp.begin() + 12, rtp.end(), got.media[0].begin() + RTC_PACKET_HEADER + 12));
    ASSERT_EQ(out.taps.size(), 1u);
    EXPECT_EQ(out.taps[0].size(), rtp.size());

    // Not RTP (version bits), too short, or of no source: dropped and counted.
    const uint64_t dropped = relay.Dropped();
    std::vector<uint8_t> v1 = rtp;
    v1[0] = 0x40;
    relay.OnSourceRtp(1, court::VIDEO, v1.data(), v1.size());
    relay.OnSourceRtp(1, court::VIDEO, rtp.data(), 11);
    relay.OnSourceRtp(99, court::VIDEO, rtp.data(), rtp.size());
    EXPECT_EQ(relay.Dropped(), dropped + 3);
    EXPECT_TRUE(out.Take(2).media.empty());

    ASSERT_TRUE(relay.OnControl("ungrant " + key));
    relay.OnSourceRtp(1, court::VIDEO, rtp.data(), rtp.size());
    EXPECT_TRUE(out.Take(2).media.empty());
}

// Datagrams on a UDP-mode link's own addresses that are too short to be read are dropped and
// counted, and so is anything from an address no link announced.
TEST_F(CourtRelayTest, ShortOrStrayDatagramsAreDroppedAndCounted)
{
    CRtcStreamInitReq req;
    req.m_strUUID = kTokenA.c_str();
    req.m_nSessionId = kCamera;
    req.m_nTsType = 0;
    req.m_nSelfAudioPort = 52000;
    req.m_nSelfVideoPort = 52001;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(RtcEncodeSignalling(req, frame));
    Send(1, frame);
    ASSERT_EQ(Answer(1).m_nResultCode, 0);
    const Addr audio{0x7f000001, 52000}, video{0x7f000001, 52001}, stray{0x7f000001, 52002};
    const std::vector<uint8_t> bytes(64, 0xAB);
    struct Case {
        court::Channel channel;
        Addr from;
        size_t len;
    };
    const std::vector<Case> cases = {{court::VIDEO, video, 1},  {court::VIDEO, video, 3},
                                     {court::VIDEO, video, 27}, {court::AUDIO, audio, 7},
                                     {court::AUDIO, audio, 0},  {court::AUDIO, stray, 64}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.len);
        const uint64_t dropped = relay.Dropped();
        relay.OnUdp(c.channel, c.from, bytes.data(), c.len);
        EXPECT_EQ(relay.Dropped(), dropped + 1);
    }
    EXPECT_EQ(relay.LinkCount(), 3u);
}

TEST(CourtRelayUrl, GrantKeysComeOnlyFromTheCourtsPath)
{
    const std::string key = "0123456789abcdef";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"rtc://127.0.0.1:5000/court/" + key, key},
        {"rtc://127.0.0.1:5000/court/" + key + "/x", ""},
        {"rtc://127.0.0.1:5000/court/" + key.substr(1), ""},
        {"rtc://127.0.0.1:5000/court/" + std::string(65, 'a'), ""},
        {"rtc://127.0.0.1:5000/court/0123456789ABCDEF", ""},
        {"rtsp://127.0.0.1:5000/court/" + key, ""},
        {"rtc://127.0.0.1:5000", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(court::GrantKeyOfUrl(c.first), c.second) << c.first;
}

} // namespace
