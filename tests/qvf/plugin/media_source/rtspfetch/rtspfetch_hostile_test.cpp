// The download service against a hostile scripted server on 127.0.0.1: AAC field widths that
// cannot be walked refuse the audio track (one line, no crash, one clean stop), and a camera
// that echoes the request URL, credentials and all, in its answers leaves no password in the
// log at any grade.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/orx_test_logcapture.h"
#include "qvf/plugin/media_source/rtspfetch/peer_script.h"

using namespace fetchtest;

namespace {

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string SdpWithFmtp(const std::string &fmtp)
{
    return "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=rec\r\nt=0 0\r\n"
           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;" +
           std::string(kSpsPps) +
           "\r\na=control:trackID=1\r\n"
           "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/1\r\na=fmtp:97 " +
           fmtp + "\r\na=control:trackID=2\r\n";
}

// Two AAC packets on the audio channel (2): 16 bits of AU headers, then 8 bytes.
const char kAac1[] = "80610001" "00000000" "00000002" "0010" "0040" "1122334455667788";
const char kAac2[] = "80610002" "00000400" "00000002" "0010" "0040" "1122334455667788";
const uint32_t kAacBytes = 12 + 4 + 8;

TEST_F(FetchPeerTest, UnwalkableAacWidthsRefuseTheTrackAndStopCleanly)
{
    const char *cases[] = {
        "mode=AAC-hbr;sizelength=-1;indexlength=1;indexdeltalength=1",
        "mode=AAC-hbr;sizelength=33;indexlength=3;indexdeltalength=3",
        "mode=AAC-hbr;sizelength=0;indexlength=0;indexdeltalength=0",
        "mode=AAC-hbr;config=1408",
        "mode=AAC-hbr;sizelength=4294967309;indexlength=3;indexdeltalength=3",
    };
    for (const char *fmtp : cases) {
        SCOPED_TRACE(fmtp);
        FetchHarness local;
        orxtest::LogCapture logs;
        Script script;
        script.describe = Answer(200, {{"Content-Base", "rtsp://127.0.0.1:{port}/rec/"}}, SdpWithFmtp(fmtp));
        script.setup = "[" + Answer(200, {{"Session", "5A3F;timeout=60"}, {"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"}}) +
                       "," + Answer(200, {{"Session", "5A3F;timeout=60"}, {"Transport", "RTP/AVP/TCP;unicast;interleaved=2-3"}}) +
                       "]";
        script.play = Answer(200, {{"Session", "5A3F"}}, "",
                             ",\"frames\":[[2,\"" + std::string(kAac1) + "\"],[2,\"" + kAac2 + "\"]]");
        RtspScriptPeer peer(script.Json());
        ASSERT_NE(0, peer.Port());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url(), 7)));
        ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
        // Both packets have reached the download once the size notices add up to them.
        uint32_t total = 0;
        for (size_t i = 1; i <= 50 && total < 2 * kAacBytes; ++i) {
            local.Tick();
            ASSERT_TRUE(local.WaitRecords<CDownloadSizeNotify>(i));
            total = 0;
            for (const auto &n : local.Records<CDownloadSizeNotify>())
                total += n.m_receivedByte;
        }
        EXPECT_EQ(2 * kAacBytes, total);
        EXPECT_EQ(0, local.Send(CStopPlayReq{}));
        ASSERT_TRUE(local.WaitRecords<CStopPlayRsp>(1));
        local.Exit();
        local.Flush();
        EXPECT_EQ(1u, local.Records<CStopPlayRsp>().size());
        EXPECT_EQ(1u, Count(logs.Lines(), "AAC track refused")) << logs.Lines();
        // Nothing was written, or what was is read by ffprobe.
        const std::string file = local.dir + "/dl.mp4";
        if (std::filesystem::exists(file) && std::filesystem::file_size(file) > 0) {
            EXPECT_EQ(0, orxtest::RunCommand("ffprobe -v error '" + file + "' >/dev/null 2>&1")) << file;
        }
    }
}

TEST_F(FetchPeerTest, EchoedCredentialsStayOutOfTheLogAtEveryGrade)
{
    Script script;
    const std::string echoed = "rtsp://alice:s3cret@127.0.0.1:{port}/rec";
    std::string sdp = Sdp(true, true);
    sdp.replace(sdp.find("a=control:trackID=1"), 19, "a=control:" + echoed + "/trackID=1");
    sdp += "a=x-url:" + echoed + "\r\n";
    script.describe = Answer(200, {{"Content-Base", echoed + "/"}, {"Content-Type", "application/sdp"}}, sdp);
    RtspScriptPeer peer(script.Json());
    orxtest::LogCapture logs(LOG_GRADE_FINE);
    const std::string url = "rtsp://alice:s3cret@127.0.0.1:" + std::to_string(peer.Port()) + "/rec";
    Start(peer, 5, url);
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    h.Tick(3);
    EXPECT_EQ(0, h.Send(CStopPlayReq{}));
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    h.Exit();
    const std::string lines = logs.Lines();
    // The description was logged, with the URLs' user parts written as "***".
    EXPECT_NE(std::string::npos, lines.find("a=x-url:rtsp://***@127.0.0.1")) << lines;
    EXPECT_EQ(std::string::npos, lines.find("s3cret")) << lines;
}

} // namespace
