// The download service against the scripted python3 RTSP server on 127.0.0.1: the start
// sequence and its requests, the answers' headers (Public, Session, Transport, CSeq), the
// session description, the start guard and the keep-alive, the intake, and the start
// failures. Ticks are handed out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_download_handler.h"
#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_media_download.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_rtsp_peer.h"
#include "qvf/plugin/media_source/rtspfetch/fetch_harness.h"
#include "qvf/plugin/media_source/rtspfetch/peer_script.h"

using namespace fetchtest;
using orxtest::RtspScriptPeer;

namespace {

// Headers in order; the CSeq lines of a request.
std::vector<std::string> HeaderNames(const std::string &text)
{
    std::vector<std::string> names;
    std::istringstream in(text.substr(0, text.find("\r\n\r\n")));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
        if (line.find(':') != std::string::npos)
            names.push_back(line.substr(0, line.find(':')));
    return names;
}

TEST_F(FetchPeerTest, StartSetsUpTheTracksOfTheDescriptionThenPlays)
{
    struct Case {
        bool video, audio;
        std::vector<std::string> methods;
        std::vector<std::string> transports;
    } cases[] = {
        {true, true, {"OPTIONS", "DESCRIBE", "SETUP", "SETUP", "PLAY"}, {"interleaved=0-1", "interleaved=2-3"}},
        {true, false, {"OPTIONS", "DESCRIBE", "SETUP", "PLAY"}, {"interleaved=0-1"}},
        {false, true, {"OPTIONS", "DESCRIBE", "SETUP", "PLAY"}, {"interleaved=2-3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.video) + std::to_string(c.audio));
        FetchHarness local;
        Script script;
        script.describe = Answer(200, {{"Content-Base", "rtsp://127.0.0.1:{port}/rec/"}}, Sdp(c.video, c.audio));
        RtspScriptPeer peer(script.Json());
        ASSERT_NE(0, peer.Port());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url(), 7, 0, 3600)));
        ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
        EXPECT_EQ(0, local.Records<CStartPlayRsp>()[0].m_nCode);
        EXPECT_EQ(7, local.Records<CStartPlayRsp>()[0].m_nServiceSessionID);
        const auto reqs = peer.Requests();
        EXPECT_EQ(c.methods, peer.Methods());
        const std::string base = "rtsp://127.0.0.1:" + std::to_string(peer.Port()) + "/rec";
        size_t t = 0;
        for (const auto &r : reqs) {
            const auto names = HeaderNames(r.text);
            ASSERT_FALSE(names.empty());
            EXPECT_EQ("CSeq", names[0]) << r.text;
            EXPECT_EQ(1, std::count(names.begin(), names.end(), "CSeq")) << r.text;
            if (r.Method() == "SETUP") {
                ASSERT_LT(t, c.transports.size());
                EXPECT_NE(std::string::npos, r.Header("Transport").find(c.transports[t])) << r.text;
                const std::string track = c.transports[t] == "interleaved=0-1" ? "/trackID=1" : "/trackID=2";
                EXPECT_EQ(0u, r.text.find("SETUP " + base + track + " RTSP/1.0")) << r.text;
                if (t > 0) {
                    EXPECT_EQ("5A3F", r.Header("Session"));
                }
                ++t;
            }
            if (r.Method() == "PLAY") {
                EXPECT_EQ("npt=0-3600", r.Header("Range"));
                EXPECT_EQ("1.00000000", r.Header("Scale"));
                EXPECT_EQ("5A3F", r.Header("Session"));
                EXPECT_EQ(0u, r.text.find("PLAY " + base + " RTSP/1.0")) << r.text;
            }
        }
        EXPECT_EQ(c.transports.size(), t);
        if (c.video) {
            local.OnThread([&] {
                EXPECT_EQ(18u, local.svc->GetSpsPps().m_nSpsLen);
                EXPECT_EQ(8u, local.svc->GetSpsPps().m_nPpsLen);
            });
        }
    }
}

TEST_F(FetchPeerTest, DescriptionWithoutTracksIsTornDown)
{
    Script script;
    script.describe = Answer(200, {}, "v=0\r\ns=empty\r\nt=0 0\r\n");
    RtspScriptPeer peer(script.Json());
    Start(peer, 2);
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    EXPECT_EQ(-1, h.Records<CStopPlayRsp>()[0].m_nCode);
    EXPECT_EQ(7, h.Records<CStopPlayRsp>()[0].m_nServiceSessionID);
    EXPECT_TRUE(WaitFor([&] { return peer.Methods().size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"OPTIONS", "DESCRIBE", "TEARDOWN"}), peer.Methods());
    h.Flush();
    EXPECT_TRUE(h.Records<CStartPlayRsp>().empty());
    EXPECT_EQ(1u, h.Records<CStopPlayRsp>().size());
}

TEST_F(FetchPeerTest, PublicHeaderChoosesTheKeepAliveMethod)
{
    struct Case {
        const char *publicValue;  // null: no Public header
        const char *method;
    } cases[] = {
        {"OPTIONS, DESCRIBE, GET_PARAMETER", "GET_PARAMETER"},
        {"OPTIONS, GET_PARAMETER, SET_PARAMETER", "SET_PARAMETER"},
        {"OPTIONS, DESCRIBE", "SET_PARAMETER"},
        {nullptr, "SET_PARAMETER"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        FetchHarness local;
        Script script;
        script.options = c.publicValue ? Answer(200, {{"Public", c.publicValue}}) : Answer(200);
        script.setup = Answer(200, {{"Session", "5A3F;timeout=8"}});
        RtspScriptPeer peer(script.Json());
        ASSERT_NE(0, peer.Port());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url())));
        ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
        local.Tick(3);  // the interval is 8 - 5
        ASSERT_TRUE(WaitFor([&] { return peer.Requests().size() == 6; })) << Joined(peer.Methods());
        const auto keepalive = peer.Requests().back();
        EXPECT_EQ(c.method, keepalive.Method());
        EXPECT_EQ("5A3F", keepalive.Header("Session"));
        EXPECT_EQ("", keepalive.Header("Authorization"));
    }
}

TEST_F(FetchPeerTest, SessionTimeoutSetsKeepAliveIntervalAndResponseTimeOut)
{
    struct Case {
        const char *session;
        int32_t interval;
    } cases[] = {{"5A3F;timeout=60", 55}, {"5A3F;timeout=30", 25}, {"5A3F;timeout=5", 55}, {"5A3F", 55}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.session);
        FetchHarness local;
        Script script;
        script.setup = Answer(200, {{"Session", c.session}});
        RtspScriptPeer peer(script.Json());
        ASSERT_NE(0, peer.Port());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url())));
        ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
        local.OnThread([&] {
            CRtspfetchService *svc = local.svc;
            EXPECT_EQ(c.interval, svc->GetKeepaliveInterval());
            const CRtspfetchSession *record = svc->FindSession(svc->GetCurrentHandle());
            ASSERT_NE(nullptr, record);
            EXPECT_STREQ("5A3F", record->m_strRtspSession.c_str());
            auto *handler = static_cast<COrxClientRtspHandler *>(svc->GetRtspTcpHandler(record->m_nConnectionId));
            ASSERT_NE(nullptr, handler);
            EXPECT_EQ(c.interval + 5, handler->GetTimeOut());
        });
    }
}

TEST_F(FetchPeerTest, TransportSsrcReachesTheReceiverReports)
{
    Script script;
    script.setup = Answer(200, {{"Session", "5A3F"}, {"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=1A2B3C4D"}});
    script.describe = Answer(200, {{"Content-Base", "rtsp://127.0.0.1:{port}/rec/"}}, Sdp(true, false));
    RtspScriptPeer peer(script.Json());
    Start(peer, 4);
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    h.OnThread([&] {
        CRtspTcpMediaDownload *media = h.svc->GetMediaDownload();
        ASSERT_NE(nullptr, media);
        EXPECT_EQ(0x1A2B3C4Du, media->m_nVideoSsrc);
        EXPECT_EQ(1, media->m_nVideoRtcpChannel);
    });
    h.Tick(10);
    ASSERT_TRUE(WaitFor([&] { return !peer.Frames().empty(); }));
    const std::string frame = peer.Frames()[0];
    // Channel 1; own SSRC = the stream's + 1 at 8, the stream's at 12.
    EXPECT_EQ(0u, frame.find("1 81c900071a2b3c4e1a2b3c4d00ffffff")) << frame;
}

TEST_F(FetchPeerTest, AnswersFindTheirSlotsWhateverTheCSeqSpelling)
{
    struct Case {
        const char *extra;
    } cases[] = {{",\"cseq\":\"-1\""}, {",\"cseq\":\"{} \""}, {",\"cseq\":\"{}a\""}, {",\"key\":\"CSEQ\""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra);
        FetchHarness local;
        Script script;
        script.describe =
            Answer(200, {{"Content-Base", "rtsp://127.0.0.1:{port}/rec/"}}, Sdp(true, false), c.extra);
        RtspScriptPeer peer(script.Json());
        ASSERT_NE(0, peer.Port());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url())));
        EXPECT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
        EXPECT_EQ((std::vector<std::string>{"OPTIONS", "DESCRIBE", "SETUP", "PLAY"}), peer.Methods());
    }
}

TEST_F(FetchPeerTest, SecondSessionHeaderIsIgnored)
{
    Script script;
    script.setup = Answer(200, {{"Session", "FIRST;timeout=60"}, {"Session", "SECOND"}});
    RtspScriptPeer peer(script.Json());
    Start(peer, 5);
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    const auto reqs = peer.Requests();
    EXPECT_EQ("FIRST", reqs[3].Header("Session"));
    EXPECT_EQ("FIRST", reqs[4].Header("Session"));
}

TEST_F(FetchPeerTest, PlayRefusedAnswersMinusOneAndKeepsTheSessionAlive)
{
    Script script;
    script.play = Answer(454, {{"Session", "5A3F"}});
    RtspScriptPeer peer(script.Json());
    Start(peer, 5);
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    EXPECT_EQ(-1, h.Records<CStartPlayRsp>()[0].m_nCode);
    const uint32_t conn = ConnId();
    h.OnThread([&] {
        const CFetchKeepalive *ka = h.svc->FindKeepalive(conn);
        ASSERT_NE(nullptr, ka);
        EXPECT_EQ(1, ka->m_bActive);
    });
    h.Tick(10);  // the start guard was cancelled
    h.Flush();
    EXPECT_TRUE(h.Records<CStopPlayRsp>().empty());
    EXPECT_EQ(5u, peer.Requests().size());
}

TEST_F(FetchPeerTest, NoPlayAnswerWithinTenTicksTearsDown)
{
    Script script;
    script.play = "";
    RtspScriptPeer peer(script.Json());
    Start(peer, 5);
    h.Tick(9);
    h.Flush();
    EXPECT_TRUE(h.Records<CStopPlayRsp>().empty());
    h.Tick();
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    EXPECT_EQ(-1, h.Records<CStopPlayRsp>()[0].m_nCode);
    EXPECT_TRUE(WaitFor([&] { return peer.Methods().size() == 6; }));
    const auto teardown = peer.Requests().back();
    EXPECT_EQ("TEARDOWN", teardown.Method());
    EXPECT_EQ("5A3F", teardown.Header("Session"));
    EXPECT_TRUE(WaitFor([&] { return peer.ClosedCount() == 1; }));
    h.Tick(2);
    h.Flush();
    EXPECT_EQ(1u, h.Records<CStopPlayRsp>().size());
    EXPECT_TRUE(h.Records<CStartPlayRsp>().empty());
}

TEST_F(FetchPeerTest, KeepAliveDueBeforePlayAnswerClosesTheConnection)
{
    Script script;
    script.play = "";
    script.setup = Answer(200, {{"Session", "5A3F;timeout=8"}});
    RtspScriptPeer peer(script.Json());
    Start(peer, 5);
    h.Tick(3);
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    EXPECT_EQ(-1, h.Records<CStopPlayRsp>()[0].m_nCode);
    EXPECT_TRUE(WaitFor([&] { return peer.ClosedCount() == 1; }));
    h.Tick(8);  // the start guard is gone with the download
    h.Flush();
    EXPECT_EQ(1u, h.Records<CStopPlayRsp>().size());
    EXPECT_EQ(5u, peer.Requests().size());  // no keep-alive, no TEARDOWN
}

TEST_F(FetchPeerTest, SizeNoticeEveryTickOnceTheMediaObjectExists)
{
    // 100 bytes of video RTP after the PLAY answer.
    const std::string rtp = "8060000100000000000000aa" + std::string(176, '0');
    Script script;
    script.describe = Answer(200, {{"Content-Base", "rtsp://127.0.0.1:{port}/rec/"}}, Sdp(true, false));
    script.play = Answer(200, {{"Session", "5A3F"}}, "", ",\"frames\":[[0,\"" + rtp + "\"]]");
    RtspScriptPeer peer(script.Json());
    h.Tick();
    h.Flush();
    EXPECT_TRUE(h.Records<CDownloadSizeNotify>().empty());  // no media object yet
    Start(peer, 4);
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    ASSERT_TRUE(WaitFor([&] {
        uint32_t n = 0;
        h.OnThread([&] { n = h.svc->GetMediaDownload() ? 1 : 0; });
        return n == 1;
    }));
    // One notice per tick; the frame may still be on its way, so tick until a notice carries it.
    uint32_t total = 0;
    for (size_t i = 1; i <= 50 && total < 100; ++i) {
        h.Tick();
        ASSERT_TRUE(h.WaitRecords<CDownloadSizeNotify>(i));
        total = 0;
        for (const auto &n : h.Records<CDownloadSizeNotify>())
            total += n.m_receivedByte;
    }
    EXPECT_EQ(100u, total);
    const size_t before = h.Records<CDownloadSizeNotify>().size();
    h.Tick(2);
    ASSERT_TRUE(h.WaitRecords<CDownloadSizeNotify>(before + 2));
    const auto notices = h.Records<CDownloadSizeNotify>();
    ASSERT_EQ(before + 2, notices.size());
    EXPECT_EQ(0u, notices.back().m_receivedByte);
    EXPECT_EQ(7, notices.back().m_nSessionID);
}

TEST_F(FetchPeerTest, CredentialsOfTheUrlStayOutOfRequestLinesAndLogs)
{
    Script script;
    RtspScriptPeer peer(script.Json());
    orxtest::LogCapture logs;
    const std::string url = "rtsp://alice:s3cret@127.0.0.1:" + std::to_string(peer.Port()) + "/rec";
    Start(peer, 5, url);
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    for (const auto &r : peer.Requests()) {
        EXPECT_EQ(std::string::npos, r.text.find("s3cret")) << r.text;
        EXPECT_EQ(std::string::npos, r.text.find("alice")) << r.text;
        EXPECT_EQ("", r.Header("Authorization"));  // not challenged
    }
    EXPECT_EQ(std::string::npos, logs.Lines().find("s3cret"));
}

TEST_F(FetchPeerTest, DigestChallengeIsAnsweredForTheUrlWithoutCredentials)
{
    Script script;
    script.describe = "[" +
                      Answer(401, {{"WWW-Authenticate", "Basic realm=\"r\", Digest realm=\"r\", nonce=\"abc\""}}) +
                      "," + script.describe + "]";
    RtspScriptPeer peer(script.Json());
    const std::string url = "rtsp://alice:s3cret@127.0.0.1:" + std::to_string(peer.Port()) + "/rec";
    Start(peer, 6, url);
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    const auto reqs = peer.Requests();
    ASSERT_EQ("DESCRIBE", reqs[2].Method());
    const std::string auth = reqs[2].Header("Authorization");
    EXPECT_EQ(0u, auth.find("Digest ")) << auth;  // preferred over Basic
    EXPECT_NE(std::string::npos, auth.find("uri=\"" + peer.Url() + "\"")) << auth;
    EXPECT_EQ(0u, reqs[3].Header("Authorization").find("Digest "));
    EXPECT_NE(std::string::npos, reqs[5].Header("Authorization").find("uri=")) << reqs[5].text;
}

TEST_F(FetchPeerTest, ShortFreeSpaceKeepsTheDownloadFromStarting)
{
    orxtest::LogCapture logs;
    Script script;
    RtspScriptPeer peer(script.Json());
    h.OnThread([&] { h.svc->SetFreeSpaceReader([](const std::string &) -> int64_t { return int64_t(1) << 30; }); });
    Start(peer, 2);
    h.Flush();
    EXPECT_TRUE(WaitFor([&] { return logs.Lines().find("Create DownLoadFile Fail.Filename:") != std::string::npos; }));
    EXPECT_NE(std::string::npos, logs.Lines().find("There is not enough space left.")) << logs.Lines();
    h.Tick(10);  // the start guard ends it
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    EXPECT_EQ(-1, h.Records<CStopPlayRsp>()[0].m_nCode);
    EXPECT_TRUE(WaitFor([&] { return peer.Methods().size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"OPTIONS", "DESCRIBE", "TEARDOWN"}), peer.Methods());
    h.Flush();
    EXPECT_TRUE(h.Records<CStartPlayRsp>().empty());
}

TEST_F(FetchPeerTest, IntakeDecodesItsFourTypesAndRefusesShortBodies)
{
    EXPECT_EQ((std::vector<int>{45004, 45010, 45367, 45440}), h.QueryTypes());
    EXPECT_EQ(-1, h.SendRaw(CStopPlayReq::kMsgType, std::string(4, '\0')));
    EXPECT_EQ(-1, h.SendRaw(CFetchPlayControlReq::kMsgType, std::string(11, '\0')));
    EXPECT_EQ(-1, h.SendRaw(CStartPlayReq::kMsgType, std::string(10, '\0')));
    EXPECT_EQ(0, h.SendRaw(31999, ""));  // not ours: ignored
    // A stop with nothing running still answers once, with the start request's session id.
    EXPECT_EQ(0, h.SendRaw(CStopPlayReq::kMsgType, std::string(8, '\0')));
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    EXPECT_EQ(-1, h.Records<CStopPlayRsp>()[0].m_nCode);
}

TEST_F(FetchPeerTest, UnreadableUrlIsAnsweredWithoutSendingAnything)
{
    orxtest::LogCapture logs;
    EXPECT_EQ(-1, h.Send(StartReq("rtsp://bob:pw9@/nohost", 9)));
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    EXPECT_EQ(-1, h.Records<CStopPlayRsp>()[0].m_nCode);
    EXPECT_EQ(9, h.Records<CStopPlayRsp>()[0].m_nServiceSessionID);
    h.OnThread([&] {
        EXPECT_EQ(0u, h.svc->GetSessionCount());
        EXPECT_EQ(0u, h.svc->GetPendingConnectCount());
    });
    const std::string lines = logs.Lines();
    EXPECT_NE(std::string::npos, lines.find("get ip adddr, port from url failed")) << lines;
    EXPECT_EQ(std::string::npos, lines.find("pw9")) << lines;
}

TEST_F(FetchPeerTest, UrlWithoutPortConnectsTo554)
{
    orxtest::LogCapture logs;
    h.Send(StartReq("rtsp://127.0.0.1/rec", 5));
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1, 40000));  // nothing listens on 554 here
    EXPECT_EQ(-1, h.Records<CStopPlayRsp>()[0].m_nCode);
    EXPECT_NE(std::string::npos, logs.Lines().find("127.0.0.1:554")) << logs.Lines();
    h.OnThread([&] { EXPECT_EQ(0u, h.svc->GetSessionCount()); });
}

} // namespace
