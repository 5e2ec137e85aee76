// The RTSP source's readers of server text, its intake, and IRtspsrcService driven directly:
// frames to the decoders and renderers, the speed and key-frame filters, the crypto module's
// round trip, audio, and stream resets. The probes give every frame back (leak sanitizer).
#include <gtest/gtest.h>

#include <ace/OS_NS_stdlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qvf/plugin/media_source/rtspsrc/rtp_media_handler.h"
#include "qvf/plugin/media_source/rtspsrc/rtsp_tcp_media_source.h"
#include "support/orx_test_logcapture.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_parse.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_harness.h"

using namespace srctest;

namespace {

// A transport line passes when server_port holds two ports that are not zero and fit in 16 bits:
// 6970-6971 is read, while a lone 6970, an open 6970-, 0-1 and 70000-70001 are refused. A
// client_port pair does not stand in for it.
TEST(RtspsrcParse, ServerPortsOfATransport)
{
    struct Case {
        const char *text;
        bool ok;
        // Compared just for rows with ok set; the zeros in the refused rows are not checked.
        uint16_t rtp, rtcp;
    } cases[] = {
        {"RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971;ssrc=1A", true, 6970, 6971},
        {"RTP/AVP;unicast;server_port=6970", false, 0, 0},
        {"RTP/AVP;unicast;server_port=6970-", false, 0, 0},
        {"RTP/AVP;unicast;server_port=0-1", false, 0, 0},
        {"RTP/AVP;unicast;server_port=70000-70001", false, 0, 0},
        {"RTP/AVP;unicast;client_port=5000-5001", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case &c : cases) {
        uint16_t rtp = 0, rtcp = 0;
        EXPECT_EQ(c.ok, rtspsrc::TransportServerPorts(c.text, rtp, rtcp)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.rtp, rtp);
            EXPECT_EQ(c.rtcp, rtcp);
        }
    }
    // Null text is refused in the same way as the empty string in the table.
    uint16_t a = 0, b = 0;
    EXPECT_FALSE(rtspsrc::TransportServerPorts(nullptr, a, b));
}

// A scheme counts where a challenge begins, in either letter case. The same word inside quotes
// (realm="Digest zone") or as a parameter's value (title=Basic) does not, and one header may offer
// both schemes.
TEST(RtspsrcParse, ChallengeSchemesAreTokensNotWords)
{
    struct Case {
        const char *value;
        bool basic, digest;
    } cases[] = {
        {"Basic realm=\"cam\"", true, false},
        {"Digest realm=\"cam\", nonce=\"abc\"", false, true},
        {"Basic realm=\"cam\", Digest realm=\"cam\", nonce=\"abc\"", true, true},
        {"Basic realm=\"Digest zone\"", true, false},
        {"Digest realm=\"Basic\", nonce=\"x\"", false, true},
        {"basic realm=x", true, false},
        {"Bearer realm=\"Basic, Digest\"", false, false},
        {"Newauth realm=\"x\", title=Basic", false, false},
        {"", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.basic, rtspsrc::ChallengeOffers(c.value, "Basic")) << c.value;
        EXPECT_EQ(c.digest, rtspsrc::ChallengeOffers(c.value, "Digest")) << c.value;
    }
}

// Calls into the service run through h.OnThread, which has finished its callable when it returns,
// so the tests may capture locals by reference. Messages to other tasks are read after h.Flush().
class RtspsrcDirect : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running against a service that was not hosted.
    void SetUp() override { ASSERT_TRUE(h.hosted); }

    // A video block as the media source makes it: the raw head's room, then the payload.
    static char *VideoBlock(const std::string &payload)
    {
        // The head's room is left unset; the payload starts sizeof(CRawVideoFrameHead) bytes in,
        // which is where SendVideoData expects it.
        auto *b = static_cast<char *>(ACE_OS::malloc(sizeof(CRawVideoFrameHead) + payload.size()));
        std::memcpy(b + sizeof(CRawVideoFrameHead), payload.data(), payload.size());
        return b;
    }
    void Video(uint32_t frameType, const std::string &payload = "frame", uint64_t ts = 90000, uint32_t pts = 5)
    {
        // The block goes over to the service with the call, so nothing here frees it. The size
        // passed is the payload's, without the head's room.
        char *b = VideoBlock(payload);
        h.OnThread([&] { h.svc->SendVideoData(ts, b, static_cast<uint32_t>(payload.size()), frameType, pts, 7); });
    }
    // Counts what has reached the video decoder since the test began, not since the last call;
    // tests that send in rounds must compare running totals.
    size_t DecoderFrames()
    {
        h.Flush();
        return h.Messages(CRawVideoFrameMsg::kMsgType, RTSPSRC_VDECODE_TASK_TYPE).size();
    }

    SrcHarness h;
};

TEST_F(RtspsrcDirect, IntakeTakesItsTypesAndDropsTheRest)
{
    // Comparing vectors checks the order of the types as well as the set.
    EXPECT_EQ((std::vector<int>{45004, 45010, 45264, 45367, 45350, 45460, 45347, 45440}), h.QueryTypes());
    // A type outside the list is passed over with 0, while the two listed types below fail with -1
    // because their bodies are too short to read.
    EXPECT_EQ(0, h.SendRaw(45999, "xyz", h.Addr(RTSPSRC_CHAIN_TASK_TYPE)));
    EXPECT_EQ(-1, h.SendRaw(CStartPlayReq::kMsgType, "ab", h.Addr(RTSPSRC_CHAIN_TASK_TYPE)));
    EXPECT_EQ(-1, h.SendRaw(CCmMsgDecryptRsp::kMsgType, std::string(27, '\0'), h.Addr(RTSPSRC_CRYPTO_TASK_TYPE)));
    h.Flush();
    EXPECT_TRUE(h.Messages().empty());
}

TEST_F(RtspsrcDirect, JpegGoesToTheRendererAs720p)
{
    // The format is set before the frame is sent because it decides the route: JPEG goes round the
    // decoder straight to the renderer.
    h.OnThread([&] { h.svc->VideoInfo().m_nFomart = VIDEO_TYPE_ASTAR_JPEG; });
    const std::string jpeg(300, 'j');
    // As the splicers hand pictures on: an ACE_OS::malloc block, the frame's room in front.
    auto *block = static_cast<char *>(ACE_OS::malloc(FrameHeadroom<CVideoFrame>() + jpeg.size()));
    // The room in front is that of CVideoFrame, not of CRawVideoFrameHead, so the Video helper
    // does not fit here.
    std::memcpy(block + FrameHeadroom<CVideoFrame>(), jpeg.data(), jpeg.size());
    h.OnThread([&] { h.svc->SendVideoData(1, block, 300, FRAME_TYPE_I, 0, 7); });
    // DecoderFrames also flushes, so the renderer's messages can be read right after it.
    EXPECT_EQ(0u, DecoderFrames());
    ASSERT_EQ(1u, h.Messages(CDecodedVideoFrameMsg::kMsgType, RTSPSRC_VRENDER_TASK_TYPE).size());
    // The test sets no picture size, so 1280x720 comes from the service's handling of JPEG.
    EXPECT_EQ("1280x720 type 12 len 300", h.Payloads().at(0));
}

// Four frames go in and two come out: the first two P frames have no key frame before them, the
// IDR opens the stream, and the P frame after it passes.
TEST_F(RtspsrcDirect, MobileStreamDropsPFramesUntilAKeyFrame)
{
    h.OnThread([&] { h.svc->SetMobileStream(true); });
    Video(FRAME_TYPE_P);
    Video(FRAME_TYPE_P);
    EXPECT_EQ(0u, DecoderFrames());
    Video(FRAME_TYPE_IDR);
    Video(FRAME_TYPE_P);
    EXPECT_EQ(2u, DecoderFrames());
    const auto heads = h.VideoHeads();
    // The first frame to arrive being the IDR shows that the early P frames were dropped, not
    // merely delayed.
    EXPECT_EQ(static_cast<uint32_t>(FRAME_TYPE_IDR), heads[0].nFrameType);
    // Five is the length of the default payload "frame", and 90000 below is the helper's default
    // time stamp.
    EXPECT_EQ(5u, heads[0].nSize);
    EXPECT_EQ(90000u, heads[0].ullTimeStamp);
    // A frame that skipped the crypto module has release kind 0; one that came back from it has 1,
    // as the encrypted test checks.
    EXPECT_EQ(0u, heads[0].nReleaseKind);
}

// The filter works at exactly 8.0: speeds of 7.5, 8.5 and 16 let P frames through, and so does a
// PS stream at 8.0.
TEST_F(RtspsrcDirect, EightTimesSpeedKeepsOnlyKeyFramesExceptForPs)
{
    struct Case {
        float speed;
        uint32_t code;
        size_t frames;  // of I, P, P
    } cases[] = {{8.0f, VIDEO_TYPE_H264, 1}, {4.0f, VIDEO_TYPE_H264, 3},  {7.5f, VIDEO_TYPE_H264, 3},
                 {8.5f, VIDEO_TYPE_H264, 3}, {16.0f, VIDEO_TYPE_H264, 3}, {8.0f, VIDEO_TYPE_PS, 3}};
    // The message record is not cleared between cases, so the expected count grows: 1, 4, 7, 10,
    // 13, 16.
    size_t total = 0;
    for (const Case &c : cases) {
        h.OnThread([&] {
            h.svc->StartReq().m_fSpeed = c.speed;
            h.svc->VideoInfo().m_nFomart = c.code;
        });
        Video(FRAME_TYPE_I);
        Video(FRAME_TYPE_P);
        Video(FRAME_TYPE_P);
        total += c.frames;
        EXPECT_EQ(total, DecoderFrames()) << c.speed << " " << c.code;
    }
}

TEST_F(RtspsrcDirect, EncryptedVideoComesBackFromTheCryptoModuleAsAnRcFrame)
{
    // With a decrypt session set, the frame goes to the crypto task first and reaches the decoder
    // after the answer.
    h.OnThread([&] { h.svc->StartReq().m_nDecryptSessionID = 77; });
    Video(FRAME_TYPE_IDR, "secret-frame", 1234, 9);
    h.Flush();
    EXPECT_EQ(0u, DecoderFrames());
    const auto reqs = h.Messages(CCmMsgDecryptReq::kMsgType, RTSPSRC_CRYPTO_TASK_TYPE);
    ASSERT_EQ(1u, reqs.size());
    // This 40 is the length of the request's body; the 40 two checks below is the room in front of
    // the data.
    EXPECT_EQ(40u, reqs[0].body.size());
    CCmMsgDecryptReq req;
    ASSERT_EQ(0, ReadDecryptReq(reqs[0].body, req));
    EXPECT_EQ(5u, req.m_nDataKind);
    EXPECT_EQ(40u, req.m_nHeadRoom);
    // The length of "secret-frame", without the head's room.
    EXPECT_EQ(12u, req.m_nDataLen);
    EXPECT_EQ(77u, req.m_nCryptoSessionID);
    EXPECT_EQ(1u, h.AnswerDecrypts());
    // The time stamp, pts and frame type given to SendVideoData must survive the round trip and
    // turn up in the head.
    ASSERT_EQ(1u, DecoderFrames());
    const CRawVideoFrameHead head = h.VideoHeads().at(0);
    EXPECT_EQ(1u, head.nReleaseKind);
    EXPECT_EQ(12u, head.nSize);
    EXPECT_EQ(1234u, head.ullTimeStamp);
    EXPECT_EQ(9u, head.nPts);
    EXPECT_EQ(static_cast<uint32_t>(FRAME_TYPE_IDR), head.nFrameType);
    EXPECT_EQ("secret-frame", h.Payloads().at(0));
}

// The whole bodies of both requests, byte for byte, in the crypto module's one layout: the
// buffer holding the data is the user pointer, the decoder's room the head room.
TEST_F(RtspsrcDirect, DecryptRequestsKeepTheirBytes)
{
    h.OnThread([&] { h.svc->StartReq().m_nDecryptSessionID = 77; });
    // The address is kept to work out the expected pointers; once sent, the block is not read
    // through it.
    char *video = VideoBlock("secret-frame");
    h.OnThread([&] { h.svc->SendVideoData(1234, video, 12, FRAME_TYPE_IDR, 9, 7); });
    auto *source = new CRtspTcpMediaSource(h.svc, nullptr);
    source->SetUseNetEq(false);
    h.OnThread([&] { h.svc->AdoptMediaSource(source); });
    // 0x80 is RTP version 2 with no extension and no CSRC entries, so the header takes 12 bytes
    // and 28 of the 40 are payload.
    char packet[40] = {static_cast<char>(0x80)};
    h.OnThread([&] { h.svc->ProcessEncryptedData(packet, sizeof packet, 5); });
    h.Flush();
    const auto reqs = h.Messages(CCmMsgDecryptReq::kMsgType, RTSPSRC_CRYPTO_TASK_TYPE);
    ASSERT_EQ(2u, reqs.size());
    CCmMsgDecryptReq v, a;
    ASSERT_EQ(0, ReadDecryptReq(reqs[0].body, v));
    ASSERT_EQ(0, ReadDecryptReq(reqs[1].body, a));
    // The release functions' addresses cannot be known beforehand, so they are checked for not
    // being null and then copied into the expected images.
    EXPECT_NE(nullptr, v.m_pfnRelease.m_ptr);
    EXPECT_NE(nullptr, a.m_pfnRelease.m_ptr);
    // Video comes first because it was sent first. Its data lies 40 bytes into the block, behind
    // the decoder's room, and the user pointer is the block's start.
    EXPECT_EQ(qvftest::CryptoReqImage(5, video + 40, 12, 77, video, 40, v.m_pfnRelease.m_ptr), reqs[0].body);
    // The audio buffer's address is known just from the request. Its data starts past the 12-byte
    // RTP header, with a head room of 0 as NetEq is off.
    char *audio = static_cast<char *>(a.m_pUserData.m_ptr);
    EXPECT_EQ(qvftest::CryptoReqImage(0, audio + 12, 28, 5, audio, 0, a.m_pfnRelease.m_ptr), reqs[1].body);
    // Both requests are answered and flushed so that their buffers finish the trip before the test
    // ends.
    EXPECT_EQ(2u, h.AnswerDecrypts());
    h.Flush();
}

TEST_F(RtspsrcDirect, EncryptedAudioReachesTheMediaSourceWithAndWithoutNetEq)
{
    for (bool neteq : {false, true}) {
        SCOPED_TRACE(neteq);
        // The second pass adopts a new source on the same service, and messages from the first
        // pass stay on record.
        auto *source = new CRtspTcpMediaSource(h.svc, nullptr);
        source->SetUseNetEq(neteq);
        h.OnThread([&] { h.svc->AdoptMediaSource(source); });
        char packet[40];
        std::memset(packet, 0, sizeof packet);
        packet[0] = static_cast<char>(0x80);
        // The time stamp fills bytes 4 to 7 with the highest byte first, so setting byte 7 makes
        // it 42.
        packet[7] = 42;  // RTP time stamp
        h.OnThread([&] { h.svc->ProcessEncryptedData(packet, sizeof packet, 5); });
        h.OnThread([&] { h.svc->ProcessEncryptedData(packet, 8, 5); });  // shorter than a header: dropped
        h.Flush();
        const auto reqs = h.Messages(CCmMsgDecryptReq::kMsgType);
        ASSERT_FALSE(reqs.empty());
        CCmMsgDecryptReq req;
        // The last request is this pass's own; earlier entries may belong to the pass before.
        ASSERT_EQ(0, ReadDecryptReq(reqs.back().body, req));
        EXPECT_EQ(0u, req.m_nDataKind);
        // With NetEq the head room equals the RTP header's 12 bytes, as a whole packet goes on;
        // without it none is asked for.
        EXPECT_EQ(neteq ? 12u : 0u, req.m_nHeadRoom);
        EXPECT_EQ(28u, req.m_nDataLen);
        // Counted before the answer, so that the one extra message found later must come from the
        // decryption.
        const size_t before = h.Messages(neteq ? CRawRtpAudioDataMsg::kMsgType : CRawAudioFrameMsg::kMsgType).size();
        // One answer shows that the 8-byte packet made no request and that none was left over from
        // the pass before.
        EXPECT_EQ(1u, h.AnswerDecrypts());
        h.Flush();
        // The decrypted audio goes on through the media source: a NetEq packet or an audio frame.
        EXPECT_EQ(before + 1,
                  h.Messages(neteq ? CRawRtpAudioDataMsg::kMsgType : CRawAudioFrameMsg::kMsgType).size());
    }
}

TEST_F(RtspsrcDirect, AudioFramesAndRtpAudioGoToTheirServices)
{
    h.OnThread([&] {
        h.svc->AudioInfo().m_nSampleRate = 16000;
        h.svc->AudioInfo().m_nFomart = AUDIO_TYPE_AAC;
    });
    // Audio blocks come from RcAllocWithContext, unlike the malloc blocks of video. The frame's
    // block has head room before its 20 bytes; the RTP block below is 32 bytes with none.
    auto *block = static_cast<char *>(RcAllocWithContext(nullptr, FrameHeadroom<CAudioFrame>() + 20));
    auto *rtp = static_cast<char *>(RcAllocWithContext(nullptr, 32));
    h.OnThread([&] {
        h.svc->SendAudioData(block, 20, 160, 3, 7, -1);
        h.svc->SendRtpAudioData(rtp, 32, 7);
    });
    h.Flush();
    EXPECT_EQ(1u, h.Messages(CRawAudioFrameMsg::kMsgType, RTSPSRC_ADECODE_TASK_TYPE).size());
    const auto rtps = h.Records<CRawRtpAudioDataMsg>(RTSPSRC_ARENDER_TASK_TYPE);
    ASSERT_EQ(1u, rtps.size());
    EXPECT_EQ(32u, rtps[0].m_nLength);
}

TEST_F(RtspsrcDirect, ResetStreamIsForwardedOnlyWithItsFlag)
{
    auto *source = new CRtspTcpMediaSource(h.svc, nullptr);
    h.OnThread([&] { h.svc->AdoptMediaSource(source); });
    CResetStreamReq req;
    req.m_nCacheTime = 300;
    req.m_nRefTimeStamp = 9000;
    req.m_nRefPts = 77;
    EXPECT_EQ(0, h.Send(req));
    h.Flush();
    EXPECT_TRUE(h.Messages(CResetStreamReq::kMsgType).empty());
    // The flag is the one thing that differs between the two requests, so the forwarding must hang
    // on it.
    req.m_bFlag1 = true;
    EXPECT_EQ(0, h.Send(req));
    h.Flush();
    EXPECT_EQ(1u, h.Messages(CResetStreamReq::kMsgType, RTSPSRC_VDECODE_TASK_TYPE).size());
    // Both reached the media source's clock.
    h.OnThread([&] { EXPECT_EQ(300, source->GetCacheTime()); });
    // The media source's own resets go to the video decoder and the audio renderer.
    h.OnThread([&] { h.svc->SendResetStreamReq(req); });
    h.Flush();
    // Two at the decoder are the forwarded request and the source's own. The single one at the
    // audio renderer shows that the forwarded request did not go there.
    EXPECT_EQ(2u, h.Messages(CResetStreamReq::kMsgType, RTSPSRC_VDECODE_TASK_TYPE).size());
    EXPECT_EQ(1u, h.Messages(CResetStreamReq::kMsgType, RTSPSRC_ARENDER_TASK_TYPE).size());
}

// A loopback UDP socket with its port.
int UdpSocket(uint16_t &port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    // The port stays 0, so the system picks a free one at bind and getsockname reads it back.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    // A receive gives up after two seconds, so a missing report fails the test instead of hanging
    // it.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// The datagram leaves from the port fd is bound to; that source address is what tells the server
// from the stranger.
void SendTo(int fd, uint16_t port, const std::string &bytes)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

// The UDP RTCP handler: reports every 10 ticks to the server's port with SSRC + 1, and a BYE
// from the server (only from it: the socket is connected) ends the handler's media session.
TEST_F(RtspsrcDirect, UdpRtcpReportsAndBye)
{
    uint16_t serverPort = 0, clientPort = 0, strangerPort = 0;
    const int server = UdpSocket(serverPort);
    const int stranger = UdpSocket(strangerPort);
    const int client = UdpSocket(clientPort);
    // The handler takes over the client socket, which is why the test closes just the other two at
    // the end.
    auto *handler = new CSourceRtcpMediaHandler(h.svc, 42, client);
    handler->m_strServerIp = "127.0.0.1";
    handler->m_nServerPort = serverPort;
    handler->m_nSsrc = 0x11223344;
    int opened = -1;
    h.OnThread([&] { opened = handler->Open(); });
    ASSERT_EQ(0, opened);
    h.Tick(10);
    unsigned char report[128];
    // The buffer is larger than the 60 bytes expected, so a longer report would show in the
    // length.
    const ssize_t n = ::recv(server, report, sizeof report, 0);
    ASSERT_EQ(60, n);
    // A receiver report with one block: its length field of 7 means 8 words, or 32 of the 60
    // bytes. The handler's own SSRC, 0x11223345, comes first, then the server's 0x11223344.
    EXPECT_EQ(std::string("\x81\xc9\x00\x07\x11\x22\x33\x45\x11\x22\x33\x44", 12),
              std::string(reinterpret_cast<char *>(report), 12));
    orxtest::LogCapture log;
    // The length is given because the bytes hold a zero, at which a plain C string would end.
    const std::string bye("\x81\xcb\x00\x01\x11\x22\x33\x44", 8);
    SendTo(stranger, clientPort, bye);  // not from the server: never read
    // The condition cannot come true, so this is a plain wait of 100 ms for a wrong delivery to
    // show itself.
    WaitFor([] { return false; }, 100);
    // An empty call passes through the service's thread, so work queued there earlier is done
    // before the log is read.
    h.OnThread([] {});
    EXPECT_EQ(std::string::npos, log.Lines().find("service rtcp bye"));
    // The same bytes as the stranger sent, so the sender alone makes the difference.
    SendTo(server, clientPort, bye);
    EXPECT_TRUE(WaitFor([&] { return log.Lines().find("BxnSessionID[42] service rtcp bye") != std::string::npos; }));
    // The end is reported for media session 42 (no such session here: the service says so).
    EXPECT_TRUE(WaitFor([&] { return log.Lines().find("no rtsp tcp source session, bxn id:42") != std::string::npos; }));
    h.OnThread([&] {
        handler->Stop();
        handler->ReleaseServiceHandler();
    });
    ::close(server);
    ::close(stranger);
}

// A handler whose server address cannot be connected to stays closed and unregistered.
TEST_F(RtspsrcDirect, UdpHandlerThatCannotConnectStaysUnregistered)
{
    uint16_t port = 0;
    auto *handler = new CRtpMediaHandler(h.svc, UdpSocket(port));
    handler->m_strServerIp = "not an address";
    handler->m_nServerPort = 5000;
    // Starts at 0 so that the -1 must come from Open; the test above starts at -1 for the opposite
    // reason.
    int opened = 0;
    h.OnThread([&] { opened = handler->Open(); });
    EXPECT_EQ(-1, opened);
    EXPECT_FALSE(handler->IsConnected());
    EXPECT_EQ(-1, handler->GetSlotIndex());
    // Close is called even though Open failed, and the handler is then released on the service's
    // thread; the test does not close the socket itself.
    h.OnThread([&] {
        handler->Close();
        handler->ReleaseServiceHandler();
    });
}

} // namespace
