// The readers both RTSP clients share: the URL without credentials, the numbers of a SETUP
// answer's Session and Transport headers and the RTCP BYE walk.
#include <gtest/gtest.h>

#include <string>

#include "qvf/rtsp_session/rtsp_session_parse.h"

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
