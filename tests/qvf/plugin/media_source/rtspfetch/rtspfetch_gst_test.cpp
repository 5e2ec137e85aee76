// The download service against a GStreamer RTSP server on 127.0.0.1 (python3-gi with the
// rtsp-server typelib; tests/support/rtsp_test_server.py): H.264 with AAC and H.264 alone are
// set up and played over interleaved TCP, the server's relative control URLs are joined to
// its Content-Base, and the received bytes are reported every tick. Skips only when the
// server cannot start here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "qvf/plugin/media_source/rtspfetch/fetch_harness.h"
#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_media_download.h"
#include "qvf/message/qvf_sdk_params.h"
#include "support/orx_test_media.h"
#include "support/orx_test_rerun.h"
#include "support/orx_test_workroot.h"

using namespace fetchtest;

namespace {

const std::string kVideo =
    "videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=25/1 ! x264enc tune=zerolatency "
    "key-int-max=25 ! rtph264pay name=pay0 pt=96";
const std::string kAudio =
    "audiotestsrc is-live=true ! audio/x-raw,rate=16000,channels=1 ! voaacenc ! rtpmp4gpay name=pay1 pt=97";
const std::string kPcma = "audiotestsrc is-live=true ! audio/x-raw,rate=8000,channels=1 ! alawenc ! rtppcmapay name=pay1";
const std::string kOpus =
    "audiotestsrc is-live=true ! audio/x-raw,rate=48000,channels=2 ! opusenc ! rtpopuspay name=pay1 pt=97";

// "codec_name,codec_type" of each stream of a file, in order.
std::string Streams(const std::string &file)
{
    const std::string out = file + ".probe";
    orxtest::RunCommand("ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 '" + file + "' > '" +
                        out + "' 2>&1");
    std::string text = orxtest::ReadFileBytes(out);
    ::unlink(out.c_str());
    return text;
}

// What ffmpeg says when it decodes the whole file (nothing for a clean file).
std::string DecodeErrors(const std::string &file)
{
    const std::string out = file + ".decode";
    orxtest::RunCommand("ffmpeg -v error -i '" + file + "' -f null - > '" + out + "' 2>&1");
    std::string text = orxtest::ReadFileBytes(out);
    ::unlink(out.c_str());
    return text;
}

// Packets of the first audio stream (0 when none).
int AudioPackets(const std::string &file)
{
    const std::string out = file + ".audio";
    orxtest::RunCommand("ffprobe -v error -select_streams a:0 -count_packets -show_entries stream=nb_read_packets "
                        "-of csv=p=0 '" + file + "' > '" + out + "' 2>&1");
    const int n = std::atoi(orxtest::ReadFileBytes(out).c_str());
    ::unlink(out.c_str());
    return n;
}

// The picture type of the first video frame ("I" for a key frame).
std::string FirstPictureType(const std::string &file)
{
    const std::string out = file + ".first";
    orxtest::RunCommand("ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_entries frame=pict_type "
                        "-of csv=p=0 '" + file + "' > '" + out + "' 2>&1");
    std::string text = orxtest::ReadFileBytes(out);
    ::unlink(out.c_str());
    return text.substr(0, text.find_first_of(",\r\n"));
}

TEST(RtspfetchGstreamer, DownloadsPlayAndReportTheirBytes)
{
    if (!orxtest::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed (ffmpeg: bash scripts/deps.sh)";
    struct Case {
        std::string launch;
        bool audio;
        std::string streams;  // of the MP4 file
        int32_t code = VIDEO_TYPE_H264;
    } cases[] = {
        {"( " + kVideo + " " + kAudio + " )", true, "h264,video\naac,audio\n"},
        {"( " + kVideo + " )", false, "h264,video\n"},
        {"( " + kVideo + " " + kPcma + " )", true, "h264,video\naac,audio\n"},
        {"( " + kVideo + " " + kOpus + " )", true, "h264,video\naac,audio\n"},
        {"( videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=25/1 ! x265enc "
         "tune=zerolatency key-int-max=25 ! rtph265pay name=pay0 pt=96 config-interval=-1 )",
         false, "hevc,video\n", VIDEO_TYPE_H265},
        {"( " + kVideo.substr(0, kVideo.find(" ! rtph264pay")) + " ! mpegtsmux ! rtpmp2tpay name=pay0 )", false,
         "h264,video\n", VIDEO_TYPE_TS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.launch);
        orxtest::GstRtspTestServer server(c.launch);
        if (server.Port() == 0)
            GTEST_SKIP() << "the GStreamer RTSP server cannot start here (python3-gi, gir1.2-gst-rtsp-server-1.0, "
                            "gstreamer1.0-plugins-good/ugly/bad: bash scripts/deps.sh)";
        FetchHarness h;
        ASSERT_TRUE(h.hosted);
        EXPECT_EQ(0, h.Send(StartReq(server.Url(), 11, 0, 3600)));
        ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1, 30000));
        EXPECT_EQ(0, h.Records<CStartPlayRsp>()[0].m_nCode);
        EXPECT_EQ(11, h.Records<CStartPlayRsp>()[0].m_nServiceSessionID);
        h.OnThread([&] {
            const CRtspfetchSession *record = h.svc->FindSession(h.svc->GetCurrentHandle());
            ASSERT_NE(nullptr, record);
            const std::string base = server.Url() + "/";
            EXPECT_EQ(0u, std::string(record->m_strVideoUrl.c_str()).find(base + "stream=0"))
                << record->m_strVideoUrl.c_str();
            if (c.audio)
                EXPECT_EQ(0u, std::string(record->m_strAudioUrl.c_str()).find(base + "stream=1"))
                    << record->m_strAudioUrl.c_str();
            else
                EXPECT_TRUE(record->m_strAudioUrl.empty());
            EXPECT_FALSE(record->m_strRtspSession.empty());
            EXPECT_EQ(c.code, static_cast<int>(h.svc->GetVideoInfo().m_nFomart));
            if (c.code == VIDEO_TYPE_H264) {
                EXPECT_GT(h.svc->GetSpsPps().m_nSpsLen, 4u);
                EXPECT_EQ(160u, h.svc->GetSpsPps().m_nWidth);
                EXPECT_EQ(120u, h.svc->GetSpsPps().m_nHeight);
            }
        });
        // Every tick reports; media arrives in real time, so wait for bytes between ticks.
        uint32_t total = 0;
        for (int i = 0; i < 500 && total < 40000; ++i) {
            WaitFor([] { return false; }, 20);
            h.Tick();
            for (const auto &n : h.Records<CDownloadSizeNotify>())
                total += n.m_receivedByte;
        }
        EXPECT_GT(total, 0u);
        const auto notices = h.Records<CDownloadSizeNotify>();
        EXPECT_GE(notices.size(), 1u);
        EXPECT_EQ(11, notices.back().m_nSessionID);
        // A stop tears the download down and answers once: it did not reach its end.
        EXPECT_EQ(0, h.Send(CStopPlayReq{}));
        ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
        EXPECT_EQ(QVF_PLAY_END_UNFINISHED, h.Records<CStopPlayRsp>()[0].m_nCode);
        h.Exit();
        h.Flush();
        EXPECT_EQ(1u, h.Records<CStopPlayRsp>().size());
        // The file: reported once, both streams, a key frame first, decodes cleanly.
        const std::string file = h.dir + "/dl.mp4";
        const auto notices45396 = h.Messages(CFetchFileNotify::kMsgType);
        ASSERT_EQ(1u, notices45396.size());
        EXPECT_NE(std::string::npos, notices45396[0].body.find(file));
        EXPECT_EQ(c.streams, Streams(file));
        if (c.audio) {
            EXPECT_GT(AudioPackets(file), 0);  // the audio was written, not only declared
        }
        EXPECT_EQ("I", FirstPictureType(file));
        EXPECT_EQ("", DecodeErrors(file));
    }
}

} // namespace

namespace {

// Segments of a small size, cut at key frames; the free space runs out before the third.
TEST(RtspfetchGstreamer, SegmentsStandAloneUntilTheSpaceRunsOut)
{
    if (!orxtest::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed (ffmpeg: bash scripts/deps.sh)";
    orxtest::GstRtspTestServer server("( videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=25/1 ! "
                                      "x264enc tune=zerolatency key-int-max=5 ! rtph264pay name=pay0 pt=96 )");
    if (server.Port() == 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here";
    FetchHarness h;
    ASSERT_TRUE(h.hosted);
    h.OnThread([&] {
        h.svc->SetSegmentSize(6000);
        h.svc->SetFreeSpaceReader([](const std::string &name) -> int64_t {
            return name.size() > 6 && name.compare(name.size() - 6, 6, "_2.mp4") == 0 ? 1000 : int64_t(8) << 30;
        });
    });
    EXPECT_EQ(0, h.Send(StartReq(server.Url(), 12, 0, 3600)));
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1, 30000));
    // The writer's failure ends the download: its own answer, with its session ids.
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1, 30000));
    const CStopPlayRsp full = h.Records<CStopPlayRsp>()[0];
    EXPECT_EQ(QVF_PLAY_END_FAILED, full.m_nCode);
    EXPECT_EQ(12, full.m_nServiceSessionID);
    EXPECT_EQ(12, full.m_nBxnSessionID);
    EXPECT_STREQ("No enough space.", full.m_strResult.c_str());
    h.OnThread([&] { EXPECT_EQ(0u, h.svc->GetSessionCount()); });
    h.Exit();
    h.Flush();
    EXPECT_EQ(1u, h.Records<CStopPlayRsp>().size());
    EXPECT_EQ(2u, h.Messages(CFetchFileNotify::kMsgType).size());  // dl.mp4 and dl_1.mp4
    for (const std::string name : {"/dl.mp4", "/dl_1.mp4"}) {
        const std::string file = h.dir + name;
        EXPECT_EQ("h264,video\n", Streams(file)) << name;
        EXPECT_EQ("I", FirstPictureType(file)) << name;
        EXPECT_EQ("", DecodeErrors(file)) << name;
    }
    EXPECT_NE(0, ::access((h.dir + "/dl_2.mp4").c_str(), F_OK));
}

} // namespace

namespace {

// The server asks for credentials: DESCRIBE goes again with them and SETUP, PLAY and TEARDOWN
// carry values for their own method, which the server accepts.
TEST(RtspfetchGstreamer, ChallengedDownloadsPlay)
{
    for (const char *scheme : {"basic", "digest"}) {
        SCOPED_TRACE(scheme);
        orxtest::GstRtspTestServer server("( " + kVideo + " )", {"--auth", scheme, "--user", "alice", "--password", "s3cret"});
        if (server.Port() == 0)
            GTEST_SKIP() << "the GStreamer RTSP server cannot start here";
        FetchHarness h;
        ASSERT_TRUE(h.hosted);
        const std::string url = "rtsp://alice:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/test";
        EXPECT_EQ(0, h.Send(StartReq(url, 13, 0, 3600)));
        ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1, 30000));
        EXPECT_EQ(0, h.Records<CStartPlayRsp>()[0].m_nCode);
        EXPECT_EQ(0, h.Send(CStopPlayReq{13, 0}));
        ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
        // A wrong password never gets to PLAY: the start guard ends it.
        FetchHarness wrong;
        const std::string bad = "rtsp://alice:nope@127.0.0.1:" + std::to_string(server.Port()) + "/test";
        EXPECT_EQ(0, wrong.Send(StartReq(bad, 14, 0, 3600)));
        WaitFor([] { return false; }, 500);
        wrong.Tick(10);
        ASSERT_TRUE(wrong.WaitRecords<CStopPlayRsp>(1));
        EXPECT_EQ(-1, wrong.Records<CStopPlayRsp>()[0].m_nCode);
        wrong.Flush();
        EXPECT_TRUE(wrong.Records<CStartPlayRsp>().empty());
    }
}

} // namespace

namespace {

// A disk that fills up while a download writes (a tmpfs of the test's own, filled mid-way): the
// write that fails ends the download with the writer's code and "No enough space.", the
// download's own session ids, once; the file stays as far as it got, and no file is reported
// as finished.
TEST(RtspfetchGstreamer, AFullDiskEndsTheDownloadWithTheWritersCode)
{
    const char kChild[] = "ORX_RTSPFETCH_FULL_DISK_CHILD";
    if (!orxtest::InRerun(kChild)) {
        if (orxtest::RunCommand("unshare -rm true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no mount namespace here (needs unprivileged user namespaces)";
        orxtest::TempDir disk("rtspfetch_disk");
        EXPECT_EQ(orxtest::RunThisTestAgain(kChild, 150, "ORX_RTSPFETCH_DISK=" + disk.Path(), "unshare -rm",
                                            "mount -t tmpfs -o size=1m tmpfs " + disk.Path()),
                  0);
        return;
    }
    const std::string disk = std::getenv("ORX_RTSPFETCH_DISK");
    orxtest::GstRtspTestServer server("( " + kVideo + " )");
    if (server.Port() == 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here";
    FetchHarness h;
    ASSERT_TRUE(h.hosted);
    // Segments that the empty disk has room for, so the download starts.
    h.OnThread([&] { h.svc->SetSegmentSize(512 * 1024); });
    CStartPlayReq start = StartReq(server.Url(), 21, 0, 3600);
    start.m_strParam3 = (disk + "/dl.mp4").c_str();
    EXPECT_EQ(0, h.Send(start));
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1, 30000));
    const std::string file = disk + "/dl.mp4";
    // The first picture is whole in the file before the disk fills (on a slow machine the first
    // bytes can come well before it).
    ASSERT_TRUE(WaitFor([&] { return FirstPictureType(file) == "I"; }, 30000));
    // The disk fills up behind the writer's back.
    {
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1, 30000));
    const CStopPlayRsp full = h.Records<CStopPlayRsp>()[0];
    EXPECT_EQ(QVF_PLAY_END_FAILED, full.m_nCode);
    EXPECT_EQ(21, full.m_nServiceSessionID);
    EXPECT_EQ(21, full.m_nBxnSessionID);
    EXPECT_STREQ("No enough space.", full.m_strResult.c_str());
    h.OnThread([&] { EXPECT_EQ(0u, h.svc->GetSessionCount()); });
    h.Exit();
    h.Flush();
    EXPECT_EQ(1u, h.Records<CStopPlayRsp>().size());
    EXPECT_TRUE(h.Messages(CFetchFileNotify::kMsgType).empty());
    ::unlink((disk + "/filler").c_str());
    EXPECT_EQ("I", FirstPictureType(file));
}

} // namespace
