// The RTSP source against a GStreamer RTSP server on 127.0.0.1 (python3-gi with the rtsp-server
// typelib; tests/support/rtsp_test_server.py) serving H.264 with AAC: the start over the RTSP
// connection and over UDP, without and with authorisation (Basic, Digest), and media reaching
// the media source. Skips only when the server cannot start here.
#include <gtest/gtest.h>

#include "qvf/plugin/media_source/rtspsrc/rtspsrc_harness.h"
#include "qvf/plugin/media_source/rtspsrc/rtsp_tcp_media_source.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"

using namespace srctest;

namespace {

const std::string kLaunch =
    "( videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=25/1 ! x264enc tune=zerolatency "
    "key-int-max=25 ! rtph264pay name=pay0 pt=96 audiotestsrc is-live=true ! audio/x-raw,rate=16000,channels=1 ! "
    "voaacenc ! rtpmp4gpay name=pay1 pt=97 )";

TEST(RtspsrcGstreamer, PlaysOverTcpAndUdpWithAndWithoutCredentials)
{
    struct Case {
        std::string name;
        int32_t transport;
        std::vector<std::string> extra;
    } cases[] = {
        {"tcp", 1, {}},
        {"udp", 0, {}},
        {"tcp basic", 1, {"--auth", "basic", "--user", "viewer", "--password", "pw-9Zq"}},
        {"tcp digest", 1, {"--auth", "digest", "--user", "viewer", "--password", "pw-9Zq"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        orxtest::GstRtspTestServer server(kLaunch, c.extra);
        if (server.Port() == 0)
            GTEST_SKIP() << "the GStreamer RTSP server cannot start here (python3-gi, gir1.2-gst-rtsp-server-1.0, "
                            "gstreamer1.0-plugins-good/ugly/bad: bash scripts/deps.sh)";
        orxtest::LogCapture log;
        SrcHarness h;
        ASSERT_TRUE(h.hosted);
        std::string url = server.Url();
        if (!c.extra.empty())
            url = "rtsp://viewer:pw-9Zq@127.0.0.1:" + std::to_string(server.Port()) + "/test";
        // The video decoder is busy with queued work: its init request goes ahead of it.
        h.Hold(RTSPSRC_VDECODE_TASK_TYPE);
        EXPECT_EQ(0, h.Send(StartReq(url, QVF_PLAY_RTSP_REALPLAY_URL, 11, c.transport)));
        ASSERT_TRUE(h.WaitRecords<CInitMediaReq>(3, 30000));
        h.Release();
        ASSERT_TRUE(h.WaitRecords<CInitMediaReq>(4, 30000));
        h.Flush();
        EXPECT_EQ((std::vector<int>{CInitMediaReq::kMsgType, SrcHarness::kMarker, SrcHarness::kMarker}),
                  h.Order(RTSPSRC_VDECODE_TASK_TYPE));
        const CInitMediaReq init = h.Records<CInitMediaReq>()[0];
        EXPECT_EQ(VIDEO_TYPE_H264, init.m_nVideoType);
        EXPECT_EQ(AUDIO_TYPE_AAC, init.m_nAudioType);
        EXPECT_EQ(25, init.m_nFrameRate);
        EXPECT_GT(init.m_strSps.length(), 4u);
        EXPECT_GT(init.m_strPps.length(), 4u);
        h.AnswerInits();
        ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1, 30000));
        EXPECT_EQ(0, h.Records<CStartPlayRsp>()[0].m_nCode);
        // Media arrives in real time: frames reach the video decoder with their heads, AAC the
        // audio decoder as access units.
        EXPECT_TRUE(WaitFor([&] { return h.VideoHeads().size() >= 3; }, 30000));
        EXPECT_TRUE(h.WaitRecords<CRawAudioFrameMsg>(3, 30000));
        const auto heads = h.VideoHeads();
        ASSERT_FALSE(heads.empty());
        EXPECT_TRUE(IsKeyFrameType(static_cast<int32_t>(heads[0].nFrameType)));
        for (const CRawVideoFrameHead &head : heads)
            EXPECT_GT(head.nSize, 0u);
        CStopPlayReq stop;
        stop.m_nServiceSessionID = 11;
        EXPECT_EQ(0, h.Send(stop));
        h.Exit();
        EXPECT_EQ(1u, h.Records<CStopPlayRsp>().size());
        EXPECT_EQ(std::string::npos, log.Lines().find("pw-9Zq"));
    }
}

// Each codec pair over the RTSP connection and over UDP: video frames reach the video decoder
// with their heads (a key frame first), audio the audio decoder.
TEST(RtspsrcGstreamer, CodecsOverTcpAndUdp)
{
    const std::string video = "videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=25/1 ! ";
    struct Case {
        std::string name;
        std::string launch;
        int32_t videoType, audioType;
        bool audio;
    } cases[] = {
        {"H.264 + PCMA",
         "( " + video + "x264enc tune=zerolatency key-int-max=25 ! rtph264pay name=pay0 pt=96 audiotestsrc "
         "is-live=true ! audio/x-raw,rate=8000,channels=1 ! alawenc ! rtppcmapay name=pay1 )",
         VIDEO_TYPE_H264, AUDIO_TYPE_G711A, true},
        {"HEVC + Opus",
         "( " + video + "x265enc tune=zerolatency key-int-max=25 ! rtph265pay name=pay0 pt=96 audiotestsrc "
         "is-live=true ! audio/x-raw,rate=48000,channels=1 ! opusenc ! rtpopuspay name=pay1 pt=97 )",
         VIDEO_TYPE_H265, AUDIO_TYPE_OPUS, true},
        {"MP2T",
         "( " + video + "x264enc tune=zerolatency key-int-max=25 ! mpegtsmux ! rtpmp2tpay name=pay0 pt=33 )",
         VIDEO_TYPE_TS, AUDIO_TYPE_AAC_TS, false},
    };
    for (const Case &c : cases) {
        for (int32_t transport : {1, 0}) {
            SCOPED_TRACE(c.name + (transport ? " tcp" : " udp"));
            orxtest::GstRtspTestServer server(c.launch);
            if (server.Port() == 0)
                GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
            SrcHarness h;
            ASSERT_TRUE(h.hosted);
            EXPECT_EQ(0, h.Send(StartReq(server.Url(), QVF_PLAY_RTSP_REALPLAY_URL, 11, transport)));
            ASSERT_TRUE(h.WaitRecords<CInitMediaReq>(4, 30000));
            const CInitMediaReq init = h.Records<CInitMediaReq>()[0];
            EXPECT_EQ(c.videoType, init.m_nVideoType);
            EXPECT_EQ(c.audioType, init.m_nAudioType);
            h.AnswerInits();
            ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1, 30000));
            EXPECT_TRUE(WaitFor([&] { return h.VideoHeads().size() >= 3; }, 30000));
            const auto heads = h.VideoHeads();
            ASSERT_FALSE(heads.empty());
            EXPECT_TRUE(IsKeyFrameType(static_cast<int32_t>(heads[0].nFrameType)));
            if (c.audio) {
                EXPECT_TRUE(h.WaitRecords<CRawAudioFrameMsg>(3, 30000));
            }
            CStopPlayReq stop;
            stop.m_nServiceSessionID = 11;
            EXPECT_EQ(0, h.Send(stop));
            h.Exit();
            EXPECT_EQ(1u, h.Records<CStopPlayRsp>().size());
        }
    }
}

TEST(RtspsrcGstreamer, AnMjpegMountSendsItsPicturesToTheVideoRenderer)
{
    orxtest::GstRtspTestServer server(
        "( videotestsrc is-live=true ! video/x-raw,format=I420,width=160,height=120,framerate=25/1 ! jpegenc ! "
        "rtpjpegpay name=pay0 )");
    if (server.Port() == 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
    SrcHarness h;
    ASSERT_TRUE(h.hosted);
    EXPECT_EQ(0, h.Send(StartReq(server.Url(), QVF_PLAY_RTSP_REALPLAY_URL, 11, 1)));
    ASSERT_TRUE(h.WaitRecords<CInitMediaReq>(1, 30000));
    EXPECT_EQ(VIDEO_TYPE_MJPEG, h.Records<CInitMediaReq>()[0].m_nVideoType);
    h.AnswerInits();
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1, 30000));
    EXPECT_TRUE(WaitFor([&] { return h.Pictures().size() >= 3; }, 30000));
    const std::vector<std::string> pictures = h.Pictures();
    ASSERT_FALSE(pictures.empty());
    EXPECT_TRUE(h.VideoHeads().empty()) << "JPEG pictures bypass the video decoder";
    for (const std::string &text : h.Payloads())
        EXPECT_NE(std::string::npos, text.find("type 12")) << text;
    // Whole baseline pictures of the mount's size: SOI, the frame header's 160x120, EOI.
    const std::string &p = pictures[0];
    ASSERT_GT(p.size(), 600u);
    EXPECT_EQ('\xFF', p[0]);
    EXPECT_EQ('\xD8', p[1]);
    EXPECT_EQ('\xD9', p.back());
    const size_t sof = p.find("\xFF\xC0");
    ASSERT_NE(std::string::npos, sof);
    EXPECT_EQ(120, static_cast<uint8_t>(p[sof + 5]) << 8 | static_cast<uint8_t>(p[sof + 6]));
    EXPECT_EQ(160, static_cast<uint8_t>(p[sof + 7]) << 8 | static_cast<uint8_t>(p[sof + 8]));
    CStopPlayReq stop;
    stop.m_nServiceSessionID = 11;
    EXPECT_EQ(0, h.Send(stop));
    h.Exit();
}

} // namespace
