// The RTSP source against the scripted python3 RTSP server on 127.0.0.1: the start from
// OPTIONS to PLAY and what it tells the chain, the answers' headers as tables, the chain's
// init answers, time-outs and keep-alive, stop, restart, and the ways a start or a stream
// fails. Ticks are handed out by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "qvf/plugin/media_source/rtspsrc/rtsp_tcp_source_handler.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_harness.h"
#include "qvf/plugin/media_source/rtspsrc/rtsp_tcp_media_source.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_rtsp_peer.h"
#include "support/orx_test_rtsp_script.h"

using namespace srctest;
using orxtest::RtspAnswer;
using orxtest::RtspScriptPeer;

namespace {

const char kSpsPps[] = "sprop-parameter-sets=Z0IAHpWoLQ9puAgICBA=,aM48gA==";

std::string Sdp(bool video, bool audio, const std::string &videoControl = "trackID=1",
                const std::string &rtpmap = "H264/90000", const std::string &extra = "")
{
    std::string s = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\n" + extra;
    if (video)
        s += "m=video 0 RTP/AVP 96\r\na=rtpmap:96 " + rtpmap + "\r\na=fmtp:96 packetization-mode=1;" +
             std::string(kSpsPps) + "\r\na=control:" + videoControl + "\r\n";
    if (audio)
        s += "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/1\r\na=fmtp:97 streamtype=5;mode=AAC-hbr;"
             "config=1408;sizelength=13;indexlength=3;indexdeltalength=3\r\na=control:trackID=2\r\n";
    return s;
}

struct Script {
    std::string options = RtspAnswer(200, {{"Public", "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, SET_PARAMETER"}});
    std::string describe = RtspAnswer(
        200, {{"Content-Base", "rtsp://127.0.0.1:{port}/cam/"}, {"Content-Type", "application/sdp"}}, Sdp(true, true));
    std::string setup = RtspAnswer(200, {{"Session", "5A3F;timeout=60"}, {"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"}});
    std::string play = RtspAnswer(200, {{"Session", "5A3F"}});
    std::string Json() const
    {
        std::string s = "{\"OPTIONS\":" + options + ",\"DESCRIBE\":" + describe + ",\"SETUP\":" + setup +
                        ",\"TEARDOWN\":" + RtspAnswer(200) + ",\"SET_PARAMETER\":" + RtspAnswer(200) +
                        ",\"GET_PARAMETER\":" + RtspAnswer(200);
        if (!play.empty())
            s += ",\"PLAY\":" + play;
        return s + "}";
    }
};

class SrcPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (orxtest::RunCommand("/usr/bin/python3 -c pass") != 0)
            GTEST_SKIP() << "python3 is not installed";
        ASSERT_TRUE(h.hosted);
    }
    // Starts and waits until the four init requests are out.
    void StartToInit(RtspScriptPeer &peer, int32_t playType = QVF_PLAY_RTSP_REALPLAY_URL, const std::string &path = "/cam")
    {
        ASSERT_NE(0, peer.Port());
        EXPECT_EQ(0, h.Send(StartReq(peer.Url(path), playType)));
        ASSERT_TRUE(h.WaitRecords<CInitMediaReq>(4)) << Joined(peer.Methods());
        h.Flush();
    }
    // The whole start: init answered, PLAY answered.
    void StartToPlay(RtspScriptPeer &peer, int32_t playType = QVF_PLAY_RTSP_REALPLAY_URL)
    {
        StartToInit(peer, playType);
        h.AnswerInits();
        ASSERT_TRUE(WaitFor([&] { return Count(peer, "PLAY") >= 1; })) << Joined(peer.Methods());
        ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    }
    static size_t Count(const RtspScriptPeer &peer, const std::string &method)
    {
        const auto m = peer.Methods();
        return static_cast<size_t>(std::count(m.begin(), m.end(), method));
    }
    static std::string Joined(const std::vector<std::string> &v)
    {
        std::string s;
        for (const std::string &x : v)
            s += x + " ";
        return s;
    }
    static RtspScriptPeer::Request Last(const RtspScriptPeer &peer, const std::string &method)
    {
        RtspScriptPeer::Request out{0, ""};
        for (const auto &r : peer.Requests())
            if (r.Method() == method)
                out = r;
        return out;
    }
    uint32_t ConnId()
    {
        uint32_t id = 0;
        h.OnThread([&] {
            if (const CRtspsrcSession *s = h.svc->FindSession(h.svc->GetLastMediaSessionId()))
                id = s->m_nConnectionId;
        });
        return id;
    }
    size_t StopAnswers()
    {
        h.Flush();
        return h.Records<CStopPlayRsp>(RTSPSRC_CHAIN_TASK_TYPE).size();
    }

    SrcHarness h;
};

TEST_F(SrcPeerTest, StartRunsOptionsToPlayAndTellsTheChain)
{
    RtspScriptPeer peer(Script().Json());
    StartToInit(peer);
    EXPECT_EQ((std::vector<std::string>{"OPTIONS", "DESCRIBE"}), peer.Methods());
    const auto describe = Last(peer, "DESCRIBE");
    EXPECT_EQ("application/sdp", describe.Header("Accept"));
    EXPECT_EQ("npt=0-", describe.Header("Range"));
    // Four init requests, in order, each the same record.
    const auto all = h.Messages(CInitMediaReq::kMsgType);
    ASSERT_EQ(4u, all.size());
    std::vector<short> to;
    for (const auto &r : all)
        to.push_back(r.to);
    std::sort(to.begin(), to.end());
    EXPECT_EQ((std::vector<short>{15266, 15267, 15268, 15269}), to);
    const CInitMediaReq init = h.Records<CInitMediaReq>()[0];
    EXPECT_EQ(7, init.m_nServiceSessionID);
    EXPECT_EQ(1, init.m_nMediaSessionID);
    EXPECT_EQ(VIDEO_TYPE_H264, init.m_nVideoType);
    EXPECT_EQ(AUDIO_TYPE_AAC, init.m_nAudioType);
    EXPECT_EQ(96, init.m_nVideoPayloadType);
    EXPECT_EQ(97, init.m_nAudioPayloadType);
    EXPECT_EQ(16000, init.m_nAudioSampleRate);
    EXPECT_EQ(2097152, init.m_nBufferSize);
    EXPECT_TRUE(init.m_bHasAudio);
    ASSERT_GT(init.m_strSps.length(), 4u);
    EXPECT_EQ(0, std::memcmp(init.m_strSps.c_str(), "\0\0\0\1\x67", 5));
    EXPECT_EQ(std::string("\0\0\0\1\x68\xce\x3c\x80", 8), std::string(init.m_strPps.c_str(), init.m_strPps.length()));
    EXPECT_GT(init.m_nFrameRate, 0);
    ASSERT_EQ(1u, h.Records<CPlayBackRange>(RTSPSRC_CHAIN_TASK_TYPE).size());

    h.AnswerInits();
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1)) << Joined(peer.Methods());
    EXPECT_EQ((std::vector<std::string>{"OPTIONS", "DESCRIBE", "SETUP", "SETUP", "PLAY"}), peer.Methods());
    const auto reqs = peer.Requests();
    EXPECT_EQ("RTP/AVP/TCP;unicast;interleaved=0-1", reqs[2].Header("Transport"));
    EXPECT_EQ(peer.Url("/cam/trackID=1"), reqs[2].text.substr(6, reqs[2].text.find(" RTSP") - 6));
    EXPECT_EQ("RTP/AVP/TCP;unicast;interleaved=2-3", reqs[3].Header("Transport"));
    EXPECT_EQ("5A3F", reqs[3].Header("Session"));
    EXPECT_EQ("npt=0-", reqs[4].Header("Range"));
    EXPECT_EQ("1.00000000", reqs[4].Header("Scale"));
    EXPECT_EQ("5A3F", reqs[4].Header("Session"));
    const auto start = h.Records<CStartPlayRsp>();
    EXPECT_EQ(0, start[0].m_nCode);
    EXPECT_EQ(7, start[0].m_nServiceSessionID);
    h.Flush();
    // A live stream sets neither play time nor speed.
    EXPECT_TRUE(h.Messages(CSetPlayTimeReq::kMsgType).empty());
    EXPECT_TRUE(h.Messages(CSetPlaybackSpeedReq::kMsgType).empty());
    bool playing = false;
    h.OnThread([&] { playing = h.svc->GetMediaSource() && h.svc->GetMediaSource()->IsPlaying(); });
    EXPECT_TRUE(playing);
}

// The PLAY answer's RTP-Info gives each track the RTP time of the range start, matched by
// the track's control URL (absolute or relative, in any order); what it does not name, or a
// value over its cap, leaves the media unaligned by it.
TEST_F(SrcPeerTest, ThePlayAnswersRtpInfoGivesEachTrackItsRangeStart)
{
    struct Case {
        const char *name;
        std::string rtpInfo;  // empty: no header
        int64_t video, audio;  // -1: none
    } cases[] = {
        {"absolute", "url=rtsp://127.0.0.1:{port}/cam/trackID=1;seq=1;rtptime=1000,"
                     "url=rtsp://127.0.0.1:{port}/cam/trackID=2;seq=7;rtptime=4000000000", 1000, 4000000000},
        {"relative, audio first", "url=trackID=2;rtptime=5, url=trackID=1;rtptime=6", 6, 5},
        {"video only", "url=trackID=1;rtptime=9", 9, -1},
        {"no rtptime", "url=trackID=1;seq=3,url=trackID=2;seq=4", -1, -1},
        {"none", "", -1, -1},
        {"over the cap", "url=trackID=1;rtptime=1,url=trackID=2;rtptime=2;x=" + std::string(5000, 'x'), -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SrcHarness local;
        Script s;
        if (!c.rtpInfo.empty())
            s.play = RtspAnswer(200, {{"Session", "5A3F"}, {"RTP-Info", c.rtpInfo}});
        RtspScriptPeer peer(s.Json());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url("/cam"), QVF_PLAY_RTSP_REALPLAY_URL)));
        ASSERT_TRUE(local.WaitRecords<CInitMediaReq>(4));
        local.AnswerInits();
        ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
        bool hasVideo = false, hasAudio = false;
        uint32_t video = 0, audio = 0;
        local.OnThread([&] {
            if (CMediaSourceDemuxer *m = local.svc->GetMediaSource()) {
                hasVideo = m->Lineup().GetRangeStart(true, video);
                hasAudio = m->Lineup().GetRangeStart(false, audio);
            }
        });
        EXPECT_EQ(c.video >= 0, hasVideo);
        EXPECT_EQ(c.audio >= 0, hasAudio);
        if (c.video >= 0) {
            EXPECT_EQ(static_cast<uint32_t>(c.video), video);
        }
        if (c.audio >= 0) {
            EXPECT_EQ(static_cast<uint32_t>(c.audio), audio);
        }
    }
}

TEST_F(SrcPeerTest, PlaybackStartSetsPlayTimeAndSpeed)
{
    RtspScriptPeer peer(Script().Json());
    StartToPlay(peer, QVF_PLAY_RTSP_PLAYBACK_URL);
    h.Flush();
    EXPECT_EQ(1u, h.Messages(CSetPlayTimeReq::kMsgType, RTSPSRC_VRENDER_TASK_TYPE).size());
    EXPECT_EQ(1u, h.Messages(CSetPlayTimeReq::kMsgType, RTSPSRC_ARENDER_TASK_TYPE).size());
    EXPECT_EQ(1u, h.Messages(CSetPlaybackSpeedReq::kMsgType, RTSPSRC_ADECODE_TASK_TYPE).size());
    EXPECT_EQ(1u, h.Messages(CSetPlaybackSpeedReq::kMsgType, RTSPSRC_VDECODE_TASK_TYPE).size());
}

TEST_F(SrcPeerTest, PublicHeaderChoosesTheKeepAliveMethod)
{
    struct Case {
        std::string pub;
        std::string method;
    } cases[] = {{"OPTIONS, GET_PARAMETER, SET_PARAMETER", "SET_PARAMETER"},
                 {"OPTIONS, DESCRIBE, GET_PARAMETER", "GET_PARAMETER"},
                 {"", "SET_PARAMETER"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pub);
        SrcHarness local;
        Script s;
        s.options = c.pub.empty() ? RtspAnswer(200) : RtspAnswer(200, {{"Public", c.pub}});
        RtspScriptPeer peer(s.Json());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url("/cam"))));
        ASSERT_TRUE(local.WaitRecords<CInitMediaReq>(4));
        std::string method;
        local.OnThread([&] {
            const CRtspsrcSession *rec = local.svc->FindSession(1);
            ASSERT_NE(nullptr, rec);
            const CRtspsrcKeepalive *ka = local.svc->FindKeepalive(rec->m_nConnectionId);
            ASSERT_NE(nullptr, ka);
            method = ka->m_strMethod.c_str();
        });
        EXPECT_EQ(c.method, method);
    }
}

TEST_F(SrcPeerTest, SetupAnswerHeadersAsATable)
{
    struct Case {
        std::string session, transport;
        int32_t interval;
        uint8_t videoRtp, videoRtcp;
        uint32_t ssrc;
    } cases[] = {
        {"5A3F;timeout=60", "RTP/AVP/TCP;unicast;interleaved=0-1", 55, 0, 1, 0},
        {"5A3F;timeout=5", "RTP/AVP/TCP;unicast;interleaved=0-1", 55, 0, 1, 0},
        {"5A3F;timeout=20", "RTP/AVP/TCP;unicast;interleaved=4-5;ssrc=1A2B3C4D", 15, 4, 5, 0x1A2B3C4D},
        {"5A3F", "RTP/AVP/TCP;unicast", 55, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.session + " " + c.transport);
        SrcHarness local;
        Script s;
        s.setup = RtspAnswer(200, {{"Session", c.session}, {"Transport", c.transport}});
        RtspScriptPeer peer(s.Json());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url("/cam"))));
        ASSERT_TRUE(local.WaitRecords<CInitMediaReq>(4));
        local.AnswerInits();
        ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
        local.OnThread([&] {
            EXPECT_EQ(c.interval, local.svc->GetKeepaliveInterval());
            const CRtspsrcSession *rec = local.svc->FindSession(1);
            ASSERT_NE(nullptr, rec);
            EXPECT_EQ("5A3F", std::string(rec->m_strRtspSession.c_str()));
            auto *handler = dynamic_cast<CRtspTcpSourceHanler *>(local.svc->GetRtspTcpHandler(rec->m_nConnectionId));
            ASSERT_NE(nullptr, handler);
            EXPECT_EQ(c.videoRtp, handler->m_nVideoRtpChannel);
            EXPECT_EQ(c.videoRtcp, handler->m_nVideoRtcpChannel);
            auto *source = dynamic_cast<CRtspTcpMediaSource *>(local.svc->GetMediaSource());
            ASSERT_NE(nullptr, source);
            EXPECT_EQ(c.ssrc, source->m_nVideoSsrc);
        });
        // The keep-alive goes out every interval once PLAY is answered.
        local.Tick(c.interval);
        EXPECT_TRUE(WaitFor([&] { return Count(peer, "SET_PARAMETER") == 1; })) << Joined(peer.Methods());
    }
}

TEST_F(SrcPeerTest, DescriptionShapesTheSetups)
{
    struct Case {
        std::string name, sdp, contentBase;
        std::vector<std::string> setupUrls;  // after the peer's base URL
        int audioType, audioRate, audioChannels;
    } cases[] = {
        {"audio only", Sdp(false, true), "rtsp://127.0.0.1:{port}/cam/", {"/cam/trackID=2"}, AUDIO_TYPE_AAC, 16000, 1},
        {"absolute control", Sdp(true, false, "rtsp://127.0.0.1:{port}/cam/v0"), "rtsp://127.0.0.1:{port}/cam",
         {"/cam/v0"}, 0, 0, 1},
        {"no content base", Sdp(true, false, "rtsp://127.0.0.1:{port}/x/v"), "", {"/x/v"}, 0, 0, 1},
        {"PS stream", Sdp(true, true, "trackID=1", "MP2P/90000"), "rtsp://127.0.0.1:{port}/cam/",
         {"/cam/trackID=1", "/cam/trackID=2"}, AUDIO_TYPE_G711A, 8000, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SrcHarness local;
        Script s;
        orxtest::RtspHeaders hd = {{"Content-Type", "application/sdp"}};
        if (!c.contentBase.empty())
            hd.push_back({"Content-Base", c.contentBase});
        s.describe = RtspAnswer(200, hd, c.sdp);
        RtspScriptPeer peer(s.Json());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url("/cam"))));
        ASSERT_TRUE(local.WaitRecords<CInitMediaReq>(4));
        const CInitMediaReq init = local.Records<CInitMediaReq>()[0];
        if (c.audioType) {
            EXPECT_EQ(c.audioType, init.m_nAudioType);
            EXPECT_EQ(c.audioRate, init.m_nAudioSampleRate);
            EXPECT_EQ(c.audioChannels, init.m_nChannels);
        }
        local.AnswerInits();
        ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1)) << Joined(peer.Methods());
        std::vector<std::string> urls;
        for (const auto &r : peer.Requests())
            if (r.Method() == "SETUP")
                urls.push_back(r.text.substr(6, r.text.find(" RTSP") - 6));
        std::vector<std::string> want;
        for (const std::string &u : c.setupUrls)
            want.push_back(peer.Url(u));
        EXPECT_EQ(want, urls);
    }
}

TEST_F(SrcPeerTest, InitAnswersGateTheFirstSetup)
{
    RtspScriptPeer peer(Script().Json());
    StartToInit(peer);
    h.AnswerInits({0, 0, 0});
    CInitMediaRsp foreign;
    foreign.m_nServiceSessionID = 7;
    foreign.m_nMediaSessionID = 1;
    foreign.m_nResult = 0;
    EXPECT_EQ(0, h.Send(foreign, 15290));  // not one of the four
    h.Flush();
    EXPECT_EQ(0u, Count(peer, "SETUP"));
    size_t owed = 0;
    h.OnThread([&] { owed = h.svc->GetOwedInitCount(); });
    EXPECT_EQ(1u, owed);
    // The fourth answer sends the first SETUP.
    CInitMediaRsp last = foreign;
    EXPECT_EQ(0, h.Send(last, RTSPSRC_ARENDER_TASK_TYPE));
    EXPECT_TRUE(WaitFor([&] { return Count(peer, "SETUP") >= 1; }));
}

TEST_F(SrcPeerTest, FailedInitAnswerStopsTheStream)
{
    RtspScriptPeer peer(Script().Json());
    StartToInit(peer);
    h.AnswerInits({0, -1});
    EXPECT_TRUE(WaitFor([&] { return Count(peer, "TEARDOWN") == 1; })) << Joined(peer.Methods());
    EXPECT_EQ(1u, StopAnswers());
    EXPECT_EQ(0u, Count(peer, "SETUP"));
    // A late answer finds nothing.
    h.AnswerInits({0});
    EXPECT_EQ(1u, StopAnswers());
}

TEST_F(SrcPeerTest, NoPlayAnswerWithinTenTicksTearsDown)
{
    Script s;
    s.play.clear();
    RtspScriptPeer peer(s.Json());
    StartToInit(peer);
    h.AnswerInits();
    ASSERT_TRUE(WaitFor([&] { return Count(peer, "PLAY") == 1; }));
    h.Tick(9);
    EXPECT_EQ(0u, StopAnswers());
    h.Tick(1);
    EXPECT_TRUE(WaitFor([&] { return Count(peer, "TEARDOWN") == 1; })) << Joined(peer.Methods());
    EXPECT_EQ(1u, StopAnswers());
    EXPECT_TRUE(h.Records<CStartPlayRsp>().empty());
}

TEST_F(SrcPeerTest, StartTimeOutWhileTheChainIsSilentTearsDown)
{
    // Nothing is pending on the connection while the init answers are owed.
    RtspScriptPeer peer(Script().Json());
    StartToInit(peer);
    h.Tick(10);
    EXPECT_TRUE(WaitFor([&] { return Count(peer, "TEARDOWN") == 1; })) << Joined(peer.Methods());
    EXPECT_EQ(peer.Url("/cam"), Last(peer, "TEARDOWN").text.substr(9, Last(peer, "TEARDOWN").text.find(" RTSP") - 9));
    EXPECT_EQ(1u, StopAnswers());
}

TEST_F(SrcPeerTest, KeepAliveDueBeforePlayAnswerClosesTheConnection)
{
    Script s;
    s.play.clear();
    s.setup = RtspAnswer(200, {{"Session", "5A3F;timeout=8"}, {"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"}});
    RtspScriptPeer peer(s.Json());
    StartToInit(peer);
    h.AnswerInits();
    ASSERT_TRUE(WaitFor([&] { return Count(peer, "PLAY") == 1; }));
    h.Tick(3);
    EXPECT_TRUE(WaitFor([&] { return peer.ClosedCount() == 1; }));
    EXPECT_TRUE(WaitFor([&] {
        h.OnThread([] {});
        return StopAnswers() == 1;
    }));
    EXPECT_EQ(0u, Count(peer, "SET_PARAMETER"));
}

TEST_F(SrcPeerTest, StopPlaySendsOneTeardownAndAnswersOnce)
{
    RtspScriptPeer peer(Script().Json());
    StartToPlay(peer);
    CStopPlayReq stop;
    stop.m_nServiceSessionID = 7;
    EXPECT_EQ(0, h.Send(stop));
    EXPECT_TRUE(WaitFor([&] { return peer.ClosedCount() == 1; }));
    h.Tick(2);
    EXPECT_EQ(1u, Count(peer, "TEARDOWN"));
    EXPECT_EQ(1u, StopAnswers());
    size_t sessions = 1;
    h.OnThread([&] { sessions = h.svc->GetSessionCount(); });
    EXPECT_EQ(0u, sessions);
}

TEST_F(SrcPeerTest, ReGetStreamStartsANewSessionAndAnswersOnlyPlayback)
{
    for (int32_t type : {QVF_PLAY_RTSP_REALPLAY_URL, QVF_PLAY_RTSP_PLAYBACK_URL}) {
        SCOPED_TRACE(type);
        SrcHarness local;
        RtspScriptPeer peer(Script().Json());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url("/cam"), type)));
        ASSERT_TRUE(local.WaitRecords<CInitMediaReq>(4));
        local.AnswerInits();
        ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
        local.OnThread([&] { local.svc->ReGetStream(); });
        // The restart skips the chain's initialisation and plays again.
        EXPECT_TRUE(WaitFor([&] { return Count(peer, "PLAY") == 2; })) << Joined(peer.Methods());
        local.Flush();
        local.OnThread([&] {
            EXPECT_EQ(2u, local.svc->GetLastMediaSessionId());
            EXPECT_EQ(1u, local.svc->GetSessionCount());
            EXPECT_NE(nullptr, local.svc->FindSession(2));
        });
        EXPECT_EQ(4u, local.Records<CInitMediaReq>().size());
        const size_t starts = type == QVF_PLAY_RTSP_PLAYBACK_URL ? 2u : 1u;
        if (starts == 2u) {
            EXPECT_TRUE(local.WaitRecords<CStartPlayRsp>(2));
        }
        local.Flush();
        EXPECT_EQ(starts, local.Records<CStartPlayRsp>().size());
    }
}

TEST_F(SrcPeerTest, ByeReportEndsTheStreamWithOneStopAnswer)
{
    RtspScriptPeer peer(Script().Json());
    StartToPlay(peer);
    h.OnThread([&] { h.svc->MediaSourceErrorProc(1, true, 0); });
    EXPECT_EQ(1u, StopAnswers());
    h.OnThread([&] { h.svc->MediaSourceErrorProc(1, true, 0); });  // unknown now: a warning only
    EXPECT_EQ(1u, StopAnswers());
}

TEST_F(SrcPeerTest, StartFailuresAnswerOnceAsATable)
{
    struct Case {
        std::string name;
        Script script;
        bool viaPeer;
    };
    Script refusedSetup;
    refusedSetup.setup = RtspAnswer(454, {{"Session", "5A3F"}});
    Script refusedPlay;
    refusedPlay.play = RtspAnswer(500, {{"Session", "5A3F"}});
    Script noTracks;
    noTracks.describe = RtspAnswer(200, {{"Content-Type", "application/sdp"}}, "v=0\r\ns=x\r\n");
    for (const Case &c : {Case{"setup refused", refusedSetup, true}, Case{"play refused", refusedPlay, true},
                          Case{"no tracks", noTracks, true}}) {
        SCOPED_TRACE(c.name);
        SrcHarness local;
        RtspScriptPeer peer(c.script.Json());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url("/cam"))));
        if (c.name != "no tracks") {
            ASSERT_TRUE(local.WaitRecords<CInitMediaReq>(4));
            local.AnswerInits();
        }
        EXPECT_TRUE(local.WaitRecords<CStopPlayRsp>(1)) << Joined(peer.Methods());
        EXPECT_TRUE(WaitFor([&] { return peer.ClosedCount() == 1; }));
        local.Tick(11);
        local.Flush();
        EXPECT_EQ(1u, local.Records<CStopPlayRsp>().size());
        EXPECT_EQ(-1, local.Records<CStopPlayRsp>()[0].m_nBxnSessionID);
        EXPECT_TRUE(local.Records<CStartPlayRsp>().empty());
    }
}

// A camera that echoes the request URL, credentials and all, in its description (Content-Base,
// a=control) and in a refusal's reason phrase leaves no password in the log at any grade.
TEST_F(SrcPeerTest, EchoedCredentialsStayOutOfTheLogAtEveryGrade)
{
    const std::string echoed = "rtsp://admin:s3cret@127.0.0.1:{port}/cam";
    std::string sdp = Sdp(true, true, echoed + "/trackID=1", "H264/90000", "a=x-url:" + echoed + "\r\n");
    const std::string reason = ",\"reason\":\"Not Found rtsp://admin:s3cret@127.0.0.1/cam\"";
    for (bool refusePlay : {false, true}) {
        SCOPED_TRACE(refusePlay ? "play refused" : "play answered");
        SrcHarness local;
        orxtest::LogCapture log(LOG_GRADE_FINE);
        Script s;
        s.describe = RtspAnswer(200, {{"Content-Base", echoed + "/"}, {"Content-Type", "application/sdp"}}, sdp);
        if (refusePlay)
            s.play = RtspAnswer(454, {{"Session", "5A3F"}}, "", reason);
        RtspScriptPeer peer(s.Json());
        EXPECT_EQ(0, local.Send(StartReq("rtsp://admin:s3cret@127.0.0.1:" + std::to_string(peer.Port()) + "/cam")));
        ASSERT_TRUE(local.WaitRecords<CInitMediaReq>(4)) << Joined(peer.Methods());
        local.AnswerInits();
        if (refusePlay) {
            ASSERT_TRUE(local.WaitRecords<CStopPlayRsp>(1));
        } else {
            ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
            CStopPlayReq stop;
            stop.m_nServiceSessionID = 7;
            EXPECT_EQ(0, local.Send(stop));
            ASSERT_TRUE(local.WaitRecords<CStopPlayRsp>(1));
        }
        local.Tick(2);
        local.Flush();
        const std::string lines = log.Lines();
        EXPECT_NE(std::string::npos, lines.find("a=x-url:rtsp://***@127.0.0.1")) << lines;
        if (refusePlay) {
            EXPECT_NE(std::string::npos, lines.find("Not Found rtsp://***@127.0.0.1/cam")) << lines;
        }
        EXPECT_EQ(std::string::npos, lines.find("s3cret")) << lines;
    }
}

TEST_F(SrcPeerTest, BadUrlAndRefusedConnectAnswerOnce)
{
    EXPECT_EQ(-1, h.Send(StartReq("rtsp://")));
    EXPECT_EQ(1u, StopAnswers());
    SrcHarness local;
    int port = 0;
    {
        RtspScriptPeer gone(Script().Json());
        port = gone.Port();
    }
    local.Send(StartReq("rtsp://127.0.0.1:" + std::to_string(port) + "/cam"));
    EXPECT_TRUE(local.WaitRecords<CStopPlayRsp>(1));
    local.Tick(11);
    local.Flush();
    EXPECT_EQ(1u, local.Records<CStopPlayRsp>().size());
}

TEST_F(SrcPeerTest, PeerClosingMidPlaybackEndsIt)
{
    Script s;
    s.play = RtspAnswer(200, {{"Session", "5A3F"}}, "", ",\"close\":true");
    RtspScriptPeer peer(s.Json());
    StartToPlay(peer, QVF_PLAY_RTSP_PLAYBACK_URL);
    EXPECT_TRUE(WaitFor([&] {
        h.OnThread([] {});
        return StopAnswers() == 1;
    }));
    h.Tick(2);
    EXPECT_EQ(1u, StopAnswers());
}

TEST_F(SrcPeerTest, UdpSetupWithoutServerPortsFails)
{
    Script s;
    s.setup = RtspAnswer(200, {{"Session", "5A3F"}, {"Transport", "RTP/AVP;unicast;client_port=5000-5001"}});
    RtspScriptPeer peer(s.Json());
    ASSERT_NE(0, peer.Port());
    EXPECT_EQ(0, h.Send(StartReq(peer.Url("/cam"), QVF_PLAY_RTSP_REALPLAY_URL, 7, 0)));
    ASSERT_TRUE(h.WaitRecords<CInitMediaReq>(4));
    h.AnswerInits();
    EXPECT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    const auto setup = Last(peer, "SETUP");
    EXPECT_EQ(0u, setup.Header("Transport").find("RTP/AVP;unicast;client_port="));
    EXPECT_EQ(0u, Count(peer, "PLAY"));
}

TEST_F(SrcPeerTest, ChallengesAreAnsweredByScheme)
{
    struct Case {
        std::string challenge;
        std::string prefix;
    } cases[] = {
        {"Basic realm=\"cam\"", "Basic "},
        {"Digest realm=\"cam\", nonce=\"n1\"", "Digest "},
        {"Basic realm=\"cam\", Digest realm=\"cam\", nonce=\"n1\"", "Digest "},
        {"Basic realm=\"Digest zone\"", "Basic "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.challenge);
        SrcHarness local;
        orxtest::LogCapture log;
        Script s;
        s.describe = "[" + RtspAnswer(401, {{"WWW-Authenticate", c.challenge}}) + "," + s.describe + "]";
        RtspScriptPeer peer(s.Json());
        EXPECT_EQ(0, local.Send(StartReq("rtsp://admin:s3cret@127.0.0.1:" + std::to_string(peer.Port()) + "/cam")));
        ASSERT_TRUE(local.WaitRecords<CInitMediaReq>(4)) << Joined(peer.Methods());
        local.AnswerInits();
        ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
        const auto reqs = peer.Requests();
        ASSERT_EQ(6u, reqs.size());
        EXPECT_EQ("", reqs[1].Header("Authorization"));
        for (size_t i = 2; i < reqs.size(); ++i) {
            const std::string auth = reqs[i].Header("Authorization");
            EXPECT_EQ(0u, auth.find(c.prefix)) << reqs[i].Method() << " " << auth;
            if (c.prefix == "Digest ") {
                EXPECT_NE(std::string::npos, auth.find("uri=\"" + peer.Url("/cam"))) << auth;
            }
        }
        // Each request's Digest is computed for its own method, so they differ.
        if (c.prefix == "Digest ") {
            EXPECT_NE(reqs[3].Header("Authorization"), reqs[5].Header("Authorization"));
        }
        for (const auto &r : reqs)
            EXPECT_EQ(std::string::npos, r.text.find("s3cret")) << r.text;
        EXPECT_EQ(std::string::npos, log.Lines().find("s3cret"));
    }
}

// RTCP over the RTSP connection: receiver reports every 10 ticks per track with the server's
// SSRC + 1 as sender, channels from the SETUP answer, and a BYE (behind a report in one frame)
// ending the stream with one stop answer.
TEST_F(SrcPeerTest, InterleavedReportsAndByeAsATable)
{
    const std::string rrBye = "81c90001" "11223344" "81cb0001" "11223344";
    struct Case {
        const char *name;
        bool audio;
        std::string transport;
        std::string frames;          // sent behind the PLAY answer
        std::vector<int> channels;   // of the reports after 10 ticks
    } cases[] = {
        {"video only, 4-5", false, "RTP/AVP/TCP;unicast;interleaved=4-5;ssrc=11223344", "", {5}},
        {"video and audio", true, "RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=11223344", "", {1, 1}},
        {"bye on channel 1", false, "RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=11223344",
         ",\"frames\":[[1,\"" + rrBye + "\"]]", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SrcHarness local;
        Script s;
        s.describe = RtspAnswer(200, {{"Content-Base", "rtsp://127.0.0.1:{port}/cam/"}, {"Content-Type", "application/sdp"}},
                                Sdp(true, c.audio));
        s.setup = RtspAnswer(200, {{"Session", "5A3F;timeout=60"}, {"Transport", c.transport}});
        s.play = RtspAnswer(200, {{"Session", "5A3F"}}, "", c.frames);
        RtspScriptPeer peer(s.Json());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url("/cam"))));
        ASSERT_TRUE(local.WaitRecords<CInitMediaReq>(4));
        local.AnswerInits();
        ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
        if (!c.frames.empty()) {
            ASSERT_TRUE(local.WaitRecords<CStopPlayRsp>(1));
            local.Tick(12);
            local.Flush();
            EXPECT_EQ(1u, local.Records<CStopPlayRsp>().size());
            EXPECT_TRUE(WaitFor([&] { return peer.ClosedCount() >= 1; }));
            continue;
        }
        local.Tick(9);
        local.Flush();
        EXPECT_TRUE(peer.Frames().empty());
        local.Tick(1);
        ASSERT_TRUE(WaitFor([&] { return peer.Frames().size() >= c.channels.size(); }));
        const auto frames = peer.Frames();
        ASSERT_EQ(c.channels.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(std::to_string(c.channels[i]), frames[i].substr(0, frames[i].find(' ')));
            const std::string hex = frames[i].substr(frames[i].find(' ') + 1);
            ASSERT_EQ(120u, hex.size());  // 60 bytes
            EXPECT_EQ("81c90007" "11223345" "11223344", hex.substr(0, 24));
            EXPECT_EQ("81ca0006" "11223345" "010f", hex.substr(64, 20));
        }
    }
}

// Media over the RTSP connection reach the decoders; frames on a channel nobody set up do not.
TEST_F(SrcPeerTest, InterleavedMediaReachTheDecoders)
{
    auto rtp = [](int pt, int seq, uint32_t ts, const std::string &payloadHex) {
        char head[32];
        std::snprintf(head, sizeof head, "80%02x%04x%08x11223344", 0x80 | pt, seq, ts);
        return std::string(head) + payloadHex;
    };
    const std::string frames = ",\"frames\":[[0,\"" + rtp(96, 1, 3000, "6588801020") + "\"],[0,\"" +
                               rtp(96, 2, 6000, "419a0203") + "\"],[0,\"" + rtp(96, 3, 9000, "419a0304") +
                               "\"],[0,\"" + rtp(96, 4, 12000, "419a0405") + "\"],[0,\"" +
                               rtp(96, 5, 15000, "419a0506") + "\"],[0,\"" + rtp(96, 6, 18000, "419a0607") + "\"],[2,\"" +
                               rtp(97, 1, 1600, "00100018616263") + "\"],[9,\"" + rtp(96, 5, 15000, "419a05") + "\"]]";
    Script s;
    s.setup = "[" + RtspAnswer(200, {{"Session", "5A3F"}, {"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"}}) + "," +
              RtspAnswer(200, {{"Session", "5A3F"}, {"Transport", "RTP/AVP/TCP;unicast;interleaved=2-3"}}) + "]";
    s.play = RtspAnswer(200, {{"Session", "5A3F"}}, "", frames);
    RtspScriptPeer peer(s.Json());
    orxtest::LogCapture log;
    StartToPlay(peer);
    ASSERT_TRUE(WaitFor([&] { return h.VideoHeads().size() >= 2; }));
    ASSERT_TRUE(h.WaitRecords<CRawAudioFrameMsg>(1));
    const auto heads = h.VideoHeads();
    EXPECT_EQ(static_cast<uint32_t>(FRAME_TYPE_I), heads[0].nFrameType);
    EXPECT_EQ(3000u, heads[0].ullTimeStamp);
    EXPECT_EQ(std::string("\x65\x88\x80\x10\x20", 5), h.Payloads().at(0).substr(h.Payloads().at(0).size() - 5));
    // Channel 9 was never set up.
    EXPECT_TRUE(WaitFor([&] { return log.Lines().find("nChannelID is wrong,id:9") != std::string::npos; }));
}

std::string ControlBody(uint32_t type, int32_t value, uint32_t session = 7)
{
    std::string b(12, '\0');
    const uint32_t words[3] = {session, type, static_cast<uint32_t>(value)};
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 4; ++i)
            b[static_cast<size_t>(w * 4 + i)] = static_cast<char>(words[w] >> (24 - 8 * i));
    return b;
}

// Play control against the peer: the request each type sends, and what the chain hears once
// the server answered (a live stream gets no control answer, a playback one gets it first).
TEST_F(SrcPeerTest, PlayControlAsATable)
{
    struct Case {
        const char *name;
        int32_t playType;
        uint32_t type;
        int32_t value;
        const char *method;  // null: nothing is sent
        const char *range;
        const char *scale;
        size_t controlAnswers, playTimes, speeds;
    } cases[] = {
        {"live seek", QVF_PLAY_RTSP_REALPLAY_URL, 1, -5, "PLAY", "npt=-5-", "", 0, 2, 0},
        {"playback seek", QVF_PLAY_RTSP_PLAYBACK_URL, 1, 30, "PLAY", "npt=30-", "", 1, 2, 0},
        {"speed", QVF_PLAY_RTSP_PLAYBACK_URL, 2, 4, "PLAY", "", "4", 1, 0, 2},
        {"pause", QVF_PLAY_RTSP_PLAYBACK_URL, 3, 1, "PAUSE", "", "", 0, 0, 0},
        {"resume", QVF_PLAY_RTSP_PLAYBACK_URL, 3, 0, "PLAY", "", "", 1, 0, 0},
        {"unknown type", QVF_PLAY_RTSP_PLAYBACK_URL, 7, 1, nullptr, "", "", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SrcHarness local;
        Script s;
        s.options = RtspAnswer(200, {{"Public", "OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, SET_PARAMETER"}});
        std::string json = s.Json();
        json.insert(json.size() - 1, ",\"PAUSE\":" + RtspAnswer(200, {{"Session", "5A3F"}}));
        RtspScriptPeer peer(json);
        EXPECT_EQ(0, local.Send(StartReq(peer.Url("/cam"), c.playType)));
        ASSERT_TRUE(local.WaitRecords<CInitMediaReq>(4));
        local.AnswerInits();
        ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
        ASSERT_TRUE(WaitFor([&] { return Count(peer, "PLAY") == 1; }));
        local.Flush();
        const size_t times0 = local.Records<CSetPlayTimeReq>().size();
        const size_t speeds0 = local.Records<CSetPlaybackSpeedReq>().size();
        const size_t requests0 = peer.Requests().size();
        EXPECT_EQ(0, local.SendRaw(45367, ControlBody(c.type, c.value), local.Addr(RTSPSRC_CHAIN_TASK_TYPE)));
        if (!c.method) {
            local.Flush();
            WaitFor([] { return false; }, 200);
            EXPECT_EQ(requests0, peer.Requests().size());
            EXPECT_TRUE(local.Records<CPlayControlRsp>().empty());
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return Count(peer, c.method) == (std::string(c.method) == "PLAY" ? 2u : 1u); }));
        const auto req = Last(peer, c.method);
        EXPECT_EQ(c.range, req.Header("Range"));
        EXPECT_EQ(c.scale, req.Header("Scale"));
        EXPECT_EQ("5A3F", req.Header("Session"));
        // The answer's effects, then a marker round to see that nothing more follows.
        WaitFor([&] { return local.Records<CPlayControlRsp>().size() >= c.controlAnswers &&
                             local.Records<CSetPlayTimeReq>().size() >= times0 + c.playTimes &&
                             local.Records<CSetPlaybackSpeedReq>().size() >= speeds0 + c.speeds; });
        WaitFor([] { return false; }, 200);
        local.Flush();
        EXPECT_EQ(c.controlAnswers, local.Records<CPlayControlRsp>().size());
        EXPECT_EQ(times0 + c.playTimes, local.Records<CSetPlayTimeReq>().size());
        EXPECT_EQ(speeds0 + c.speeds, local.Records<CSetPlaybackSpeedReq>().size());
        if (c.speeds) {
            EXPECT_FLOAT_EQ(4.0f, local.Records<CSetPlaybackSpeedReq>(RTSPSRC_VDECODE_TASK_TYPE).back().m_fSpeed);
            EXPECT_FLOAT_EQ(4.0f, local.Records<CSetPlaybackSpeedReq>(RTSPSRC_ADECODE_TASK_TYPE).back().m_fSpeed);
            // A restart asks the server for the stored speed.
            local.OnThread([&] { local.svc->ReGetStream(); });
            ASSERT_TRUE(WaitFor([&] { return Count(peer, "PLAY") == 3; }));
            EXPECT_EQ("4.00000000", Last(peer, "PLAY").Header("Scale"));
        }
    }
}

// A refused seek or speed change is reported to the requester and changes nothing else.
TEST_F(SrcPeerTest, RefusedPlayControlLeavesTheChainAsItWas)
{
    Script s;
    s.play = "[" + RtspAnswer(200, {{"Session", "5A3F"}}) + "," + RtspAnswer(457, {{"Session", "5A3F"}}) + "]";
    RtspScriptPeer peer(s.Json());
    StartToPlay(peer, QVF_PLAY_RTSP_PLAYBACK_URL);
    h.Flush();
    const size_t times0 = h.Records<CSetPlayTimeReq>().size();
    const size_t speeds0 = h.Records<CSetPlaybackSpeedReq>().size();
    EXPECT_EQ(0, h.SendRaw(45367, ControlBody(1, 40), h.Addr(RTSPSRC_CHAIN_TASK_TYPE)));
    ASSERT_TRUE(h.WaitRecords<CPlayControlRsp>(1));
    EXPECT_EQ(0, h.SendRaw(45367, ControlBody(2, 2), h.Addr(RTSPSRC_CHAIN_TASK_TYPE)));
    ASSERT_TRUE(h.WaitRecords<CPlayControlRsp>(2));
    h.Flush();
    EXPECT_EQ(times0, h.Records<CSetPlayTimeReq>().size());
    EXPECT_EQ(speeds0, h.Records<CSetPlaybackSpeedReq>().size());
    float speed = 0;
    h.OnThread([&] { speed = h.svc->StartReq().m_fSpeed; });
    EXPECT_FLOAT_EQ(1.0f, speed);
}

// Background play: before the PLAY answer it only logs and flips the video flag; after it the
// keep-alive method goes out with EnableVideo 0, then 1.
TEST_F(SrcPeerTest, BackgroundPlaySendsEnableVideo)
{
    Script s;
    s.play = "";  // no PLAY answer at first
    RtspScriptPeer silent(s.Json());
    StartToInit(silent);
    h.AnswerInits();
    ASSERT_TRUE(WaitFor([&] { return Count(silent, "PLAY") == 1; }));
    CEnableBGPlayReq bg;
    bg.m_nServiceSessionID = 7;
    bg.m_bEnableBGPlay = true;
    orxtest::LogCapture log;
    EXPECT_EQ(0, h.Send(bg));
    h.Flush();
    int32_t videoEnable = -1;
    h.OnThread([&] { videoEnable = h.svc->StartReq().m_nVideoEnable; });
    EXPECT_EQ(0, videoEnable);
    EXPECT_EQ(0u, Count(silent, "SET_PARAMETER"));
    EXPECT_NE(std::string::npos, log.Lines().find("Stream is not already when control play"));

    SrcHarness local;
    RtspScriptPeer peer(Script().Json());
    EXPECT_EQ(0, local.Send(StartReq(peer.Url("/cam"))));
    ASSERT_TRUE(local.WaitRecords<CInitMediaReq>(4));
    local.AnswerInits();
    ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
    // A resume of a stream that plays changes nothing: no request, and the media source keeps
    // what it has (a reset would wait for the next key frame).
    bg.m_bEnableBGPlay = false;
    {
        orxtest::LogCapture resumed(LOG_GRADE_INFO);
        local.Send(bg);
        local.Flush();
        EXPECT_EQ(std::string::npos, resumed.Lines().find("ResetResource")) << resumed.Lines();
    }
    bg.m_bEnableBGPlay = true;
    local.Send(bg);
    ASSERT_TRUE(WaitFor([&] { return Count(peer, "SET_PARAMETER") == 1; }));
    EXPECT_EQ("0", Last(peer, "SET_PARAMETER").Header("EnableVideo"));
    EXPECT_EQ("5A3F", Last(peer, "SET_PARAMETER").Header("Session"));
    bg.m_bEnableBGPlay = false;
    local.Send(bg);
    ASSERT_TRUE(WaitFor([&] { return Count(peer, "SET_PARAMETER") == 2; }));
    EXPECT_EQ("1", Last(peer, "SET_PARAMETER").Header("EnableVideo"));
    local.Send(bg);
    local.Flush();
    EXPECT_EQ(2u, Count(peer, "SET_PARAMETER"));
}

// A server's ANNOUNCE: the tracks it now has go to the video decoder; without video the media
// source starts again from a key frame.
TEST_F(SrcPeerTest, AnnounceTellsTheDecoderWhichTracksThereAre)
{
    struct Case {
        const char *name;
        bool video;
        uint32_t audioStat, videoStat;
    } cases[] = {{"audio and video", true, 1, 1}, {"audio only", false, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SrcHarness local;
        const std::string sdp = Sdp(c.video, true);
        const std::string announce = "ANNOUNCE rtsp://127.0.0.1:{port}/cam RTSP/1.0\r\nCSeq: 90\r\nContent-Type: "
                                     "application/sdp\r\nContent-Length: " +
                                     std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
        Script s;
        s.play = RtspAnswer(200, {{"Session", "5A3F"}}, "", ",\"after\":" + orxtest::Js(announce));
        RtspScriptPeer peer(s.Json());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url("/cam"))));
        ASSERT_TRUE(local.WaitRecords<CInitMediaReq>(4));
        local.AnswerInits();
        ASSERT_TRUE(local.WaitRecords<CStreamStatNotify>(1));
        const CStreamStatNotify stat = local.Records<CStreamStatNotify>(RTSPSRC_VDECODE_TASK_TYPE).at(0);
        EXPECT_EQ(7, stat.m_nSessionID);
        EXPECT_EQ(c.audioStat, stat.m_nAudioStat);
        EXPECT_EQ(c.videoStat, stat.m_nVideoStat);
    }
}

// A program stream over RTP (as a camera sends it): the H.264 that leaves the unpacker is the
// elementary stream ffmpeg copies out of the same file.
TEST_F(SrcPeerTest, ProgramStreamOverRtpBecomesTheElementaryStream)
{
    if (!orxtest::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string dir = ::testing::TempDir() + "rtspsrc_ps_" + std::to_string(::getpid()) + "_" +
                            std::to_string(h.Id());
    ASSERT_EQ(0, orxtest::RunCommand("mkdir -p '" + dir + "' && ffmpeg -v error -y -f lavfi -i "
                                     "testsrc=size=160x120:rate=25 -t 0.4 -c:v libx264 -bf 0 -g 5 -an -f mpeg '" +
                                     dir + "/clip.mpg' && ffmpeg -v error -y -i '" + dir +
                                     "/clip.mpg' -c:v copy -f h264 '" + dir + "/clip.h264'"));
    const std::string ps = orxtest::ReadFileBytes(dir + "/clip.mpg");
    const std::string reference = orxtest::ReadFileBytes(dir + "/clip.h264");
    orxtest::RunCommand("rm -rf '" + dir + "'");
    ASSERT_FALSE(ps.empty());
    ASSERT_FALSE(reference.empty());
    auto hex = [](const std::string &bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    auto rtp = [](uint16_t seq, uint32_t ts, bool marker, const std::string &payload) {
        std::string p(12, '\0');
        p[0] = static_cast<char>(0x80);
        p[1] = static_cast<char>((marker ? 0x80 : 0) | 96);
        p[2] = static_cast<char>(seq >> 8);
        p[3] = static_cast<char>(seq);
        for (int i = 0; i < 4; ++i)
            p[4 + static_cast<size_t>(i)] = static_cast<char>(ts >> (24 - 8 * i));
        return p + payload;
    };
    // The whole program stream as one RTP frame, then empty packs that push it out of the splicer.
    std::string frames = ",\"frames\":[";
    uint16_t seq = 1;
    for (size_t at = 0; at < ps.size(); at += 1400) {
        const bool last = at + 1400 >= ps.size();
        frames += std::string(at > 0 ? "," : "") + "[0,\"" + hex(rtp(seq, 3600, last, ps.substr(at, 1400))) + "\"]";
        ++seq;
    }
    const std::string pack = ps.substr(0, 12);  // a pack header on its own
    for (uint32_t ts = 7200; ts <= 3600 * 5; ts += 3600)
    {
        frames += ",[0,\"" + hex(rtp(seq, ts, true, pack)) + "\"]";
        ++seq;
    }
    frames += "]";
    Script s;
    s.describe = RtspAnswer(200, {{"Content-Base", "rtsp://127.0.0.1:{port}/cam/"}, {"Content-Type", "application/sdp"}},
                            Sdp(true, false, "trackID=1", "MP2P/90000"));
    s.play = RtspAnswer(200, {{"Session", "5A3F"}}, "", frames);
    RtspScriptPeer peer(s.Json());
    StartToPlay(peer);
    const std::string &want = reference;
    std::string got;
    WaitFor([&] {
        got.clear();
        for (const std::string &p : h.Payloads())
            got += p;
        return got.size() >= want.size();
    });
    EXPECT_EQ(want.size(), got.size());
    EXPECT_TRUE(want == got);
    EXPECT_TRUE(IsKeyFrameType(static_cast<int32_t>(h.VideoHeads().at(0).nFrameType)));
}

} // namespace
