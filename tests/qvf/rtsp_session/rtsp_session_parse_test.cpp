// The readers both RTSP clients share: the URL without credentials, the numbers of a SETUP
// answer's Session and Transport headers and the RTCP BYE walk.
#include <gtest/gtest.h>

#include <string>

#include "qvf/rtsp_session/rtsp_session_parse.h"
#include "qvf/rtsp_session/rtp_payload.h"

namespace {

TEST(RtspfetchUrl, CredentialsAreTakenOutOfTheAuthorityOnly)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"rtsp://u:p@host:554/a", "rtsp://host:554/a"},
        {"rtsp://u@host/a", "rtsp://host/a"},
        {"rtsp://u:p@w@host/a", "rtsp://host/a"},
        {"rtsp://host/a@b", "rtsp://host/a@b"},
        {"rtsp://host", "rtsp://host"},
        {"rtsp://u:p@host", "rtsp://host"},
        {"@", ""},
        {"rtsp://@", "rtsp://"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.out, rtspsession::StripUrlCredentials(c.in)) << c.in;
}

TEST(RtspfetchTransport, SessionAndTransportNumbers)
{
    uint32_t t = 0;
    EXPECT_TRUE(rtspsession::SessionTimeout("5A3F;timeout=60", t));
    EXPECT_EQ(60u, t);
    EXPECT_TRUE(rtspsession::SessionTimeout("5A3F;timeout=99999999999", t));
    EXPECT_EQ(0xFFFFFFFFu, t);
    EXPECT_FALSE(rtspsession::SessionTimeout("5A3F;timeout=", t));
    EXPECT_EQ(0x1A2B3C4Du, rtspsession::TransportSsrc("RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=1A2B3C4D"));
    EXPECT_EQ(0u, rtspsession::TransportSsrc("RTP/AVP/TCP;unicast"));
    struct Case {
        const char *transport;
        bool found;
        uint8_t rtp, rtcp;
    } cases[] = {
        {"RTP/AVP/TCP;interleaved=2-3;ssrc=1", true, 2, 3},
        {"RTP/AVP/TCP;interleaved=10-11", true, 10, 11},
        {"RTP/AVP/TCP;interleaved=4", true, 4, 5},
        {"RTP/AVP/TCP;interleaved=300-301", false, 0, 0},
        {"RTP/AVP/TCP;unicast", false, 0, 0},
    };
    for (const Case &c : cases) {
        uint8_t rtp = 0, rtcp = 0;
        EXPECT_EQ(c.found, rtspsession::TransportChannels(c.transport, rtp, rtcp)) << c.transport;
        EXPECT_EQ(c.rtp, rtp) << c.transport;
        EXPECT_EQ(c.rtcp, rtcp) << c.transport;
    }
}

TEST(RtspfetchRtcp, ByeIsFoundInsideTheFrameOnly)
{
    // A receiver report (8 words) followed by a BYE.
    unsigned char rr_bye[40] = {0x81, 201, 0, 7};
    rr_bye[32] = 0x81;
    rr_bye[33] = 203;
    rr_bye[35] = 1;
    EXPECT_TRUE(rtspsession::RtcpHasBye(rr_bye, 40));
    // The BYE would start past the end: a length field that oversteps stops the walk.
    EXPECT_FALSE(rtspsession::RtcpHasBye(rr_bye, 32));
    unsigned char big[12] = {0x81, 201, 0xff, 0xff};
    EXPECT_FALSE(rtspsession::RtcpHasBye(big, 12));
    unsigned char bye[8] = {0x81, 203, 0, 1};
    EXPECT_TRUE(rtspsession::RtcpHasBye(bye, 8));
}

} // namespace

namespace {

// The AAC fields of an fmtp value: widths of 0 to 32 bits in plain decimals, at least one bit
// in all, or the track is refused.
TEST(RtspSessionAacFmtp, WidthsAreBoundedOrRefused)
{
    struct Case {
        const char *fmtp;
        bool ok;
        uint32_t size, index, delta;
    } cases[] = {
        {"streamtype=5;mode=AAC-hbr;config=1408;sizelength=13;indexlength=3;indexdeltalength=3", true, 13, 3, 3},
        {"Mode=aac-HBR; SizeLength=13; IndexDeltaLength=2; IndexLength=4", true, 13, 4, 2},
        {"mode=AAC-hbr;sizelength=32;indexlength=32;indexdeltalength=32", true, 32, 32, 32},
        {"mode=AAC-hbr;sizelength=0;indexlength=1;indexdeltalength=0", true, 0, 1, 0},
        {"profile-level-id=1;cpresent=0;config=40002410", true, 0, 0, 0},  // LATM: no AU headers
        {"mode=AAC-hbr;sizelength=-1;indexlength=1;indexdeltalength=1", false, 0, 0, 0},
        {"mode=AAC-hbr;sizelength=33;indexlength=3;indexdeltalength=3", false, 0, 0, 0},
        {"mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=4294967299", false, 0, 0, 0},
        {"mode=AAC-hbr;sizelength=13x;indexlength=3", false, 0, 0, 0},
        {"mode=AAC-hbr;sizelength=;indexlength=3", false, 0, 0, 0},
        {"mode=AAC-hbr;sizelength=0;indexlength=0;indexdeltalength=0", false, 0, 0, 0},
        {"mode=AAC-hbr;config=1408", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fmtp);
        rtspsession::AacFmtp aac;
        std::string why;
        EXPECT_EQ(c.ok, rtspsession::ReadAacFmtp(c.fmtp, aac, why));
        EXPECT_EQ(c.ok, why.empty()) << why;
        EXPECT_EQ(c.size, aac.sizeLength);
        EXPECT_EQ(c.index, aac.indexLength);
        EXPECT_EQ(c.delta, aac.indexDeltaLength);
    }
    rtspsession::AacFmtp aac;
    std::string why;
    ASSERT_TRUE(rtspsession::ReadAacFmtp("mode=AAC-hbr;Config=1408;CPresent=1;sizelength=13", aac, why));
    EXPECT_TRUE(aac.hbr);
    EXPECT_TRUE(aac.cpresent);
    EXPECT_EQ("1408", aac.config);
}

// Texts from the server go to the log with every URL's user part and everything behind its first
// path segment (a recording's play key) written as "***".
TEST(RtspSessionPeerText, UrlCredentialsAndKeysAreRedactedWherever)
{
    EXPECT_EQ("a=control:rtsp://***@10.0.0.1:554/rec/***",
              std::string(rtspsession::PeerText("a=control:rtsp://alice:s3cret@10.0.0.1:554/rec/trackID=1").c_str()));
    EXPECT_EQ("Not Found rtsp://***@h/a and rtsp://***@h/b",
              std::string(rtspsession::PeerText("Not Found rtsp://u:p@h/a and rtsp://v:q@h/b").c_str()));
    EXPECT_EQ("Content-Base: rtsp://127.0.0.1:8554/records/***",
              std::string(rtspsession::PeerText("Content-Base: rtsp://127.0.0.1:8554/records/0123abcd/").c_str()));
    EXPECT_EQ("m=audio 0 RTP/AVP 97", std::string(rtspsession::PeerText("m=audio 0 RTP/AVP 97").c_str()));
    EXPECT_EQ("", std::string(rtspsession::PeerText(static_cast<const char *>(nullptr)).c_str()));
}

} // namespace
