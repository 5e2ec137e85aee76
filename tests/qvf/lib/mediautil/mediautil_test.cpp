// mediautil: credentials and addresses of RTSP URLs, session descriptions split into lines,
// and the media records filled from descriptions that real peers emit (ffmpeg -sdp_file, the
// DESCRIBE answers of a GStreamer RTSP server) and from small hand-made ones.
#include <gtest/gtest.h>

#include <string>

#include "qvf/lib/mediautil/mediautil.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"

namespace {

OrxInfoList LinesOf(const std::string &body)
{
    OrxInfoList lines;
    ORX_CODEC::COrxBlob blob(reinterpret_cast<unsigned char *>(const_cast<char *>(body.data())),
                             static_cast<uint32_t>(body.size()));
    EXPECT_EQ(GetOrxInfoList(lines, blob), 0) << body;
    return lines;
}

struct Tracks {
    CMediaDataInfo data;
    CAudioMediaInfo audio;
    CVideoMediaInfo video;
    int found = -1;
};

Tracks Describe(const std::string &body)
{
    Tracks t;
    t.found = GetMediaInfo(t.data, t.audio, t.video, LinesOf(body));
    return t;
}

std::string S(const COrxString &s) { return std::string(s.c_str(), s.length()); }

void ExpectVideoAsConstructed(const CVideoMediaInfo &v)
{
    CVideoMediaInfo fresh;
    EXPECT_EQ(v.m_nInfoTag, fresh.m_nInfoTag);
    EXPECT_EQ(v.m_nPayload, 0u);
    EXPECT_EQ(v.m_nFomart, 0u);
    EXPECT_EQ(v.m_nClockRate, 0u);
    EXPECT_EQ(v.m_nFrameRate, 25u);
    EXPECT_EQ(v.m_nSpare, -1);
    EXPECT_TRUE(v.m_strControl.empty());
    EXPECT_TRUE(v.m_strFmtp.empty());
    EXPECT_TRUE(v.m_strEncodeName.empty());
}

void ExpectAudioAsConstructed(const CAudioMediaInfo &a)
{
    EXPECT_EQ(a.m_nPayload, 0u);
    EXPECT_EQ(a.m_nFomart, 0u);
    EXPECT_EQ(a.m_nSampleRate, 0u);
    EXPECT_EQ(a.m_nChannels, 1u);
    EXPECT_TRUE(a.m_strControl.empty());
}

} // namespace

TEST(MediaUtilUrl, CredentialsAndAddressFromTable)
{
    struct Case {
        const char *url;
        bool hasCred;
        const char *user, *password;
        int ipResult;
        const char *ip;
        unsigned short port;
    } cases[] = {
        {"rtsp://10.0.0.5:8554/ch1", false, "", "", 0, "10.0.0.5", 8554},
        {"rtsp://10.0.0.5/ch1", false, "", "", 0, "10.0.0.5", 554},
        {"rtsp://10.0.0.5", false, "", "", 0, "10.0.0.5", 554},
        {"rtsp://admin:secret@10.0.0.5:10554/ch1?x=1", true, "admin", "secret", 0, "10.0.0.5", 10554},
        {"rtsp://admin:p%40ss%3Aw%2Frd@10.0.0.5/x", true, "admin", "p@ss:w/rd", 0, "10.0.0.5", 554},
        {"rtsp://admin:p@ss@10.0.0.5/x", true, "admin", "p@ss", 0, "10.0.0.5", 554},
        {"rtsp://viewer@127.0.0.1:9000", true, "viewer", "", 0, "127.0.0.1", 9000},
        {"rtsp://localhost:7000/live", false, "", "", 0, "127.0.0.1", 7000},
        {"rtsp://u:p@[::1]:8000/x", true, "u", "p", 0, "::1", 8000},
        {"rtsp://10.0.0.5:/ch1", false, "", "", 0, "10.0.0.5", 554},
        {"rtsp://u%zz:p@127.0.0.1/", false, "", "", 0, "127.0.0.1", 554},
        {"rtsp://:p@127.0.0.1/", false, "", "", 0, "127.0.0.1", 554},
        {"not a url", false, "", "", -1, "", 554},
        {"rtsp://", false, "", "", -1, "", 554},
        {"rtsp://10.0.0.5:99999/", false, "", "", -1, "", 554},
        {"rtsp://10.0.0.5:12a/", false, "", "", -1, "", 554},
        {"rtsp://bad host/", false, "", "", -1, "", 554},
        {"rtsp://[::1/", false, "", "", -1, "", 554},
        {"rtsp://no-such-host.invalid/x", false, "", "", -1, "", 554},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        COrxString url(c.url), user("keep"), password("keep"), ip("keep");
        EXPECT_EQ(ParseUserAndPasswdByUrl(url, user, password), c.hasCred);
        if (c.hasCred) {
            EXPECT_EQ(S(user), c.user);
            EXPECT_EQ(S(password), c.password);
        } else {
            EXPECT_EQ(S(user), "keep");
        }
        unsigned short port = 554;
        EXPECT_EQ(GetIpAddr(ip, port, url) == 0 ? 0 : -1, c.ipResult);
        EXPECT_EQ(S(ip), c.ipResult == 0 ? c.ip : "keep");
        EXPECT_EQ(port, c.port);
    }
}

TEST(MediaUtilLines, SplitsOnLfOrCrLfAndRefusesBadBodies)
{
    OrxInfoList lines = LinesOf("v=0\r\no=- 1 1 IN IP4 1.2.3.4\n\r\n\ns=x\r\na=last");
    std::vector<std::string> got;
    for (const COrxString &l : lines)
        got.push_back(S(l));
    EXPECT_EQ(got, (std::vector<std::string>{"v=0", "o=- 1 1 IN IP4 1.2.3.4", "s=x", "a=last"}));

    OrxInfoList kept = LinesOf("v=0\n");
    ORX_CODEC::COrxBlob empty;
    EXPECT_NE(GetOrxInfoList(kept, empty), 0);
    std::string binary("v=0\n\0a=x\n", 9);
    ORX_CODEC::COrxBlob bin(reinterpret_cast<unsigned char *>(binary.data()), 9);
    EXPECT_NE(GetOrxInfoList(kept, bin), 0);
    std::string many;
    for (int i = 0; i <= MEDIAUTIL_MAX_SDP_LINES; ++i)
        many += "a=x\n";
    ORX_CODEC::COrxBlob big(reinterpret_cast<unsigned char *>(many.data()),
                            static_cast<uint32_t>(many.size()));
    EXPECT_NE(GetOrxInfoList(kept, big), 0);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(S(kept.front()), "v=0");
}

TEST(MediaUtilSdp, DescriptionsFromFfmpeg)
{
    if (!orxtest::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    const std::string video264 = "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.12 -map 0:v "
                                 "-c:v libx264 -preset ultrafast -f rtp rtp://127.0.0.1:9 ";
    const std::string video265 = "-f lavfi -i testsrc=size=64x64:rate=25:duration=0.08 -map 0:v "
                                 "-c:v libx265 -preset ultrafast -x265-params log-level=none "
                                 "-f rtp rtp://127.0.0.1:9 ";
    struct Case {
        const char *name;
        std::string args;
        int found;
        uint32_t videoCode, videoPt, videoClock;
        const char *videoFmtpHas;
        uint32_t audioCode, audioPt, audioRate, audioChannels;
        const char *audioFmtpHas;
    } cases[] = {
        {"h264+aac",
         video264 + "-f lavfi -i sine=sample_rate=44100:duration=0.12 -map 1:a -c:a aac -ac 2 "
                    "-f rtp rtp://127.0.0.1:9",
         2, VIDEO_TYPE_H264, 96, 90000, "packetization-mode=1", AUDIO_TYPE_AAC, 97, 44100, 2,
         "mode=AAC-hbr"},
        {"hevc+opus",
         video265 + "-f lavfi -i sine=sample_rate=48000:duration=0.08 -map 1:a -c:a libopus "
                    "-f rtp rtp://127.0.0.1:9",
         2, VIDEO_TYPE_H265, 96, 90000, "", AUDIO_TYPE_OPUS, 97, 48000, 2, ""},
        {"pcma",
         "-f lavfi -i sine=sample_rate=8000:duration=0.1 -c:a pcm_alaw -f rtp rtp://127.0.0.1:9", 1,
         0, 0, 0, "", AUDIO_TYPE_G711A, 8, 8000, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        orxtest::TempDir dir;
        const std::string sdp = dir / "out.sdp";
        ASSERT_EQ(orxtest::RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + c.args +
                                      " -sdp_file " + sdp + " >/dev/null 2>&1"),
                  0);
        const std::string body = orxtest::ReadFileBytes(sdp);
        Tracks t = Describe(body);
        SCOPED_TRACE(body);
        EXPECT_EQ(t.found, c.found);
        if (c.videoCode) {
            EXPECT_EQ(t.video.m_nFomart, c.videoCode);
            EXPECT_EQ(t.video.m_nPayload, c.videoPt);
            EXPECT_EQ(t.video.m_nClockRate, c.videoClock);
            EXPECT_NE(S(t.video.m_strFmtp).find(c.videoFmtpHas), std::string::npos);
            EXPECT_EQ(t.video.m_nFrameRate, 25u);
        } else {
            ExpectVideoAsConstructed(t.video);
        }
        EXPECT_EQ(t.audio.m_nFomart, c.audioCode);
        EXPECT_EQ(t.audio.m_nPayload, c.audioPt);
        EXPECT_EQ(t.audio.m_nSampleRate, c.audioRate);
        EXPECT_EQ(t.audio.m_nChannels, c.audioChannels);
        EXPECT_NE(S(t.audio.m_strFmtp).find(c.audioFmtpHas), std::string::npos);
        EXPECT_TRUE(t.audio.m_strControl.empty()); // ffmpeg writes no control lines
        EXPECT_EQ(t.data.m_nRangeStart, 0u);
        EXPECT_EQ(t.data.m_nRangeEnd, 0u);
    }
}

TEST(MediaUtilSdp, DescribeAnswersOfGstreamerServer)
{
    if (orxtest::GstRtspPython().empty())
        GTEST_SKIP() << "python3-gi with the GStreamer RTSP server typelib not installed";
    struct Case {
        const char *launch;
        uint32_t videoCode, videoPt;
        const char *videoFmtpHas;
        uint32_t audioCode, audioPt, audioRate;
        const char *audioControl;
    } cases[] = {
        {"( videotestsrc ! video/x-raw,width=64,height=48 ! x264enc speed-preset=ultrafast ! "
         "rtph264pay name=pay0 pt=96 audiotestsrc ! audio/x-raw,rate=8000 ! alawenc ! "
         "rtppcmapay name=pay1 )",
         VIDEO_TYPE_H264, 96, "sprop-parameter-sets=", AUDIO_TYPE_G711A, 8, 8000, "stream=1"},
        // MP2T: ffmpeg writes no description for its RTP MPEG-TS output, so the server gives it.
        {"( videotestsrc ! video/x-raw,width=64,height=48 ! x264enc speed-preset=ultrafast ! "
         "mpegtsmux ! rtpmp2tpay name=pay0 )",
         VIDEO_TYPE_TS, 33, "", 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.launch);
        orxtest::GstRtspTestServer server(c.launch);
        ASSERT_GT(server.Port(), 0);
        const std::string answer = orxtest::RtspExchange(
            server.Port(), "DESCRIBE " + server.Url() +
                               " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n");
        ASSERT_EQ(orxtest::StatusCode(answer), 200) << answer;
        EXPECT_EQ(orxtest::HeaderValue(answer, "Content-Base"), server.Url() + "/");
        Tracks t = Describe(answer.substr(answer.find("\r\n\r\n") + 4));
        EXPECT_EQ(t.video.m_nFomart, c.videoCode);
        EXPECT_EQ(t.video.m_nPayload, c.videoPt);
        EXPECT_EQ(t.video.m_nClockRate, 90000u);
        EXPECT_EQ(S(t.video.m_strControl), "stream=0"); // relative to Content-Base
        EXPECT_NE(S(t.video.m_strFmtp).find(c.videoFmtpHas), std::string::npos);
        if (c.audioCode) {
            EXPECT_EQ(t.audio.m_nFomart, c.audioCode);
            EXPECT_EQ(t.audio.m_nPayload, c.audioPt);
            EXPECT_EQ(t.audio.m_nSampleRate, c.audioRate);
            EXPECT_EQ(S(t.audio.m_strControl), c.audioControl);
        } else {
            ExpectAudioAsConstructed(t.audio);
        }
    }
}

TEST(MediaUtilSdp, RecorderDescriptionWithAbsoluteControlsRangeAndFrameRate)
{
    Tracks t = Describe("v=0\r\ns=rec\r\na=control:*\r\na=range:npt=12.5-3600.75\r\n"
                        "m=video 0 RTP/AVP 98 96\r\na=rtpmap:96 H264/90000\r\n"
                        "a=rtpmap:98 MP2P/90000\r\na=fmtp:96 not=mine\r\na=framerate:29.97\r\n"
                        "a=control:rtsp://10.0.0.5/rec/trackID=1\r\n"
                        "m=audio 0 RTP/AVP 0\r\na=control:rtsp://10.0.0.5/rec/trackID=2\r\n"
                        "m=audio 0 RTP/AVP 8\r\na=control:trackID=3\r\n"
                        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n");
    EXPECT_EQ(t.found, 2);
    EXPECT_EQ(t.data.m_nRangeStart, 12u);
    EXPECT_EQ(t.data.m_nRangeEnd, 3600u);
    EXPECT_EQ(t.video.m_nPayload, 98u); // the first format of the first video track
    EXPECT_EQ(t.video.m_nFomart, static_cast<uint32_t>(VIDEO_TYPE_PS));
    EXPECT_TRUE(t.video.m_strFmtp.empty());
    EXPECT_EQ(t.video.m_nFrameRate, 30u);
    EXPECT_EQ(S(t.video.m_strControl), "rtsp://10.0.0.5/rec/trackID=1");
    // Static payload type 0 without an rtpmap is PCMU/8000.
    EXPECT_EQ(t.audio.m_nFomart, static_cast<uint32_t>(AUDIO_TYPE_G711U));
    EXPECT_EQ(t.audio.m_nSampleRate, 8000u);
    EXPECT_EQ(S(t.audio.m_strControl), "rtsp://10.0.0.5/rec/trackID=2");
}

TEST(MediaUtilSdp, MissingTracksAndBadLinesLeaveTheRecordsAsConstructed)
{
    struct Case {
        const char *body;
        int found;
    } cases[] = {
        {"v=0\r\ns=-\r\n", 0},
        {"v=0\nm=video\nm=video 0 RTP/AVP\nm=audio 0 RTP/AVP x\nm=video 0 RTP/AVP 128\n", 0},
        {"m=application 0 RTP/AVP 96\na=rtpmap:96 H264/90000\na=control:track9\n", 0},
        {"a=range:npt=5-\na=range:clock=19961108T143720.25Z-\nm=text 0 RTP/AVP 98\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        Tracks t = Describe(c.body);
        EXPECT_EQ(t.found, c.found);
        ExpectVideoAsConstructed(t.video);
        ExpectAudioAsConstructed(t.audio);
    }
    Tracks open = Describe("a=range:npt=5-\nm=audio 0 RTP/AVP 97\na=rtpmap:97 opus/48000\n"
                           "a=rtpmap:97 L16/16000/999\na=rtpmap:97 PCMA\na=framerate:nan\n");
    EXPECT_EQ(open.data.m_nRangeStart, 5u);
    EXPECT_EQ(open.data.m_nRangeEnd, 0u);
    EXPECT_EQ(open.audio.m_nFomart, static_cast<uint32_t>(AUDIO_TYPE_OPUS)); // bad rtpmaps skipped
    EXPECT_EQ(open.audio.m_nSampleRate, 48000u);
    EXPECT_EQ(open.audio.m_nChannels, 1u);
    ExpectVideoAsConstructed(open.video);
}

TEST(MediaUtilCodes, EncodingNamesMapToTheWireCodes)
{
    EXPECT_EQ(VideoTypeCodeOfName("h264"), VIDEO_TYPE_H264);
    EXPECT_EQ(VideoTypeCodeOfName("MP4V-ES"), VIDEO_TYPE_MPEG4);
    EXPECT_EQ(VideoTypeCodeOfName("MP2P"), VIDEO_TYPE_PS);
    EXPECT_EQ(VideoTypeCodeOfName("MP2T"), VIDEO_TYPE_TS);
    EXPECT_EQ(VideoTypeCodeOfName("H265"), VIDEO_TYPE_H265);
    EXPECT_EQ(VideoTypeCodeOfName("JPEG"), VIDEO_TYPE_MJPEG);
    EXPECT_EQ(VideoTypeCodeOfName("VP8"), 0);
    EXPECT_EQ(VideoTypeCodeOfName(nullptr), 0);
    EXPECT_EQ(AudioTypeCodeOfName("mpeg4-generic"), AUDIO_TYPE_AAC);
    EXPECT_EQ(AudioTypeCodeOfName("PCMA"), AUDIO_TYPE_G711A);
    EXPECT_EQ(AudioTypeCodeOfName("PCMU"), AUDIO_TYPE_G711U);
    EXPECT_EQ(AudioTypeCodeOfName("L16"), AUDIO_TYPE_L16);
    EXPECT_EQ(AudioTypeCodeOfName("MP4A-LATM"), AUDIO_TYPE_AAC_LATM);
    EXPECT_EQ(AudioTypeCodeOfName("opus"), AUDIO_TYPE_OPUS);
    EXPECT_EQ(AudioTypeCodeOfName("telephone-event"), 0);
}
