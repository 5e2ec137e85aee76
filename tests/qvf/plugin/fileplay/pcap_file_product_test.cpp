// The packet capture reader: python-made captures as one table of how bytes reach the file,
// and live captures of ffprobe playing a GStreamer RTSP mount over TCP and over UDP, taken
// in a network namespace of the test's own (loopback at MTU 1500, offload off).
#include "qvf/plugin/fileplay/media_product/pcap_file_product.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_fileplay.h"

using fileplaytest::CCollector;
using fileplaytest::ReadToEnd;

namespace {

const uint32_t kVideoHead = 40;
const uint32_t kAudioHead = 96;

class PcapProductTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new orxtest::TempDir("pcapcases");
        s_made = orxtest::RunCommand("/usr/bin/python3 '" + std::string(ORX_TEST_SOURCE_DIR) + "/make_pcap_cases.py' '" +
                                     s_dir->Path() + "'") == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static orxtest::TempDir *s_dir;
    static bool s_made;
};

orxtest::TempDir *PcapProductTest::s_dir = nullptr;
bool PcapProductTest::s_made = false;

size_t Pictures(const CCollector &sink) { return fileplaytest::CountItems(sink, true); }

// Plays a capture to its end; the reads that answered 1 and the media information.
int Play(const std::string &path, CCollector &sink, CProductMediaInfo &info)
{
    CPcapFileProduct product(path.c_str());
    product.SetCallback(&sink);
    product.SetHeadRoom(kVideoHead, kAudioHead);
    product.Open(info);
    EXPECT_EQ(product.GetDuration(), 86400u);
    int reads = ReadToEnd(product);
    EXPECT_EQ(product.Read(), 0) << "the reader has closed itself";
    return reads;
}

TEST_F(PcapProductTest, CaptureCasesGiveTheirPictures)
{
    ASSERT_TRUE(s_made);
    struct Case {
        const char *name;
        size_t pictures;   // the five pictures, less those that must not reach the splice
        bool described;    // the media information comes from the DESCRIBE answer
        const char *line;  // a log line the case must produce, or null
    };
    const Case cases[] = {
        {"plain", 5, true, nullptr},
        {"header_split_1", 5, true, nullptr},
        {"header_split_2", 5, true, nullptr},
        {"header_split_3", 5, true, nullptr},
        {"frame_split", 5, true, nullptr},
        {"side_channels", 5, true, nullptr},
        {"over_2000", 3, true, nullptr},
        {"big_endian", 5, true, nullptr},
        {"ihl_6", 5, true, nullptr},
        {"vlan", 0, false, nullptr},
        {"linux_cooked", 0, false, "not Ethernet: refused"},
        {"udp", 5, true, nullptr},
        {"longer_than_buffers", 5, true, "longer than 2000000: skipped"},
        {"torn_end", 5, true, "File read over or error Found"},
    };
    for (const Case &c : cases) {
        orxtest::LogCapture log;
        CCollector sink(kVideoHead, kAudioHead);
        CProductMediaInfo info;
        Play(s_dir->Path() + "/" + c.name + ".pcap", sink, info);
        EXPECT_EQ(Pictures(sink), c.pictures) << c.name;
        EXPECT_EQ((sink.items.size() - Pictures(sink)), 0u) << c.name << ": audio is not replayed";
        if (c.described) {
            EXPECT_EQ(info.m_nVideoType, 1u) << c.name;
            EXPECT_EQ(info.m_nVideoClockRate, 90000u) << c.name;
            EXPECT_EQ(info.m_dFrameRate, 30.0) << c.name;
            EXPECT_EQ(info.m_nAudioType, 2u) << c.name;
            EXPECT_EQ(info.m_nAudioSampleRate, 8000u) << c.name;
            EXPECT_EQ(info.m_nChannels, 1u) << c.name;
        } else {
            EXPECT_EQ(info.m_nVideoType, 0u) << c.name;
            EXPECT_EQ(info.m_nVideoClockRate, 0u) << c.name;
        }
        if (c.line) {
            EXPECT_NE(log.Lines().find(c.line), std::string::npos) << c.name << "\n" << log.Lines();
        }
        // Every picture is Annex B behind the owner's head room, in time order.
        uint32_t last = 0;
        for (const fileplaytest::Item &item : sink.items) {
            EXPECT_EQ(item.payload.compare(0, 4, std::string("\0\0\0\1", 4)), 0) << c.name;
            EXPECT_GT(item.ts, last) << c.name;
            last = item.ts;
        }
        if (!sink.items.empty()) {
            EXPECT_EQ(sink.items[0].ts, 3000u) << c.name;
        }
    }
    // The scan buffer's limit: a 1600-byte record among the first ones is skipped with a line.
    orxtest::LogCapture log;
    CCollector sink(kVideoHead, kAudioHead);
    CProductMediaInfo info;
    Play(s_dir->Path() + "/longer_than_buffers.pcap", sink, info);
    EXPECT_NE(log.Lines().find("1600 bytes is longer than 1514: skipped"), std::string::npos) << log.Lines();
    EXPECT_NE(log.Lines().find("3000 bytes on channel 0 is longer than 2048: skipped"), std::string::npos);
}

TEST_F(PcapProductTest, ReadAnswersOneWhileRecordsRemainAndSeekDoesNothing)
{
    ASSERT_TRUE(s_made);
    // A capture of 2000 pictures over UDP, 199 records a read.
    const std::string path = s_dir->Path() + "/many.pcap";
    ASSERT_EQ(orxtest::RunCommand(
                  "/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" + std::string(ORX_TEST_SOURCE_DIR) + "'); "
                  "import make_pcap_cases as m; s = m.Session().start(); "
                  "[s.udp(m.rtp(i + 1, 3000 * (i + 1), bytes([0x41, 0x9A, 7]))) for i in range(2000)]; "
                  "open('" + path + "', 'wb').write(m.pcap(s.frames))\""),
              0);
    fileplaytest::CCollectedReader<CPcapFileProduct> r(path, kVideoHead, kAudioHead);
    EXPECT_EQ(r.product.Read(), 1);
    size_t first = r.sink.items.size();
    EXPECT_GT(first, 190u);
    r.product.Seek(0);
    EXPECT_EQ(r.product.Read(), 1);
    EXPECT_EQ(r.sink.items[first].ts, r.sink.items[first - 1].ts + 3000)
        << "Seek has not moved the reading";
    int more = ReadToEnd(r.product);
    EXPECT_EQ(more, 8);  // 2000 records: ten reads of 199 and the end in the eleventh
    EXPECT_EQ(r.sink.items.size(), 2000u);
    r.product.Close();  // already closed at the end: nothing more to release
}

TEST_F(PcapProductTest, MissingFileAndWrongMagicEndWithoutPictures)
{
    orxtest::LogCapture log;
    CCollector sink(kVideoHead, kAudioHead);
    CProductMediaInfo info;
    EXPECT_EQ(Play(s_dir->Path() + "/absent.pcap", sink, info), 0);
    EXPECT_NE(log.Lines().find("File Handle is invalid.FileName:"), std::string::npos);
    std::string bad = orxtest::ReadFileBytes(s_dir->Path() + "/plain.pcap");
    bad[0] = 'X';
    FILE *f = std::fopen((s_dir->Path() + "/bad.pcap").c_str(), "wb");
    std::fwrite(bad.data(), 1, bad.size(), f);
    std::fclose(f);
    EXPECT_EQ(Play(s_dir->Path() + "/bad.pcap", sink, info), 0);
    EXPECT_NE(log.Lines().find("Error File."), std::string::npos);
    EXPECT_EQ(sink.items.size(), 0u);
}

// The service picks the capture reader by the ".pcap" extension and plays every picture.
TEST_F(PcapProductTest, ServicePlaysACaptureByItsExtension)
{
    ASSERT_TRUE(s_made);
    fileplaytest::FileplayChain chain;
    ASSERT_EQ(0, chain.Start(s_dir->Path() + "/plain.pcap"));
    EXPECT_NE(dynamic_cast<CPcapFileProduct *>(chain.svc->GetProduct()), nullptr);
    auto vinit = chain.TakeInit(chain.vdec);
    ASSERT_EQ(1u, vinit.size());
    EXPECT_EQ(1, vinit[0].m_nVideoType);
    chain.AnswerAll();
    size_t pictures = 0;
    for (int i = 0; i < 2000 && chain.manager.Take<CStopPlayRsp>().empty(); ++i) {
        chain.Tick();
        pictures += chain.TakeVideo().size();
    }
    EXPECT_EQ(pictures, 5u);
}

// ffprobe plays a GStreamer mount while the namespace's loopback is captured; replayed, the
// capture gives every picture of the stream.
TEST(PcapLiveCaptureTest, FfprobeSessionOverTcpAndUdpReplaysEveryPicture)
{
    if (orxtest::RunCommand("unshare -rn true >/dev/null 2>&1") != 0 || orxtest::GstRtspPython().empty() ||
        !orxtest::HaveProgram("ffprobe") || !orxtest::HaveProgram("ethtool"))
        GTEST_SKIP() << "needs unprivileged network namespaces, ethtool, ffprobe and the GStreamer RTSP "
                        "server (bash scripts/deps.sh)";
    const int kPictures = 50;
    const std::string launch = "( videotestsrc num-buffers=" + std::to_string(kPictures) +
                               " ! video/x-raw,width=320,height=240,framerate=25/1 ! "
                               "x264enc key-int-max=25 bframes=0 ! rtph264pay name=pay0 pt=96 config-interval=-1 )";
    orxtest::TempDir dir("pcaplive");
    for (const char *transport : {"tcp", "udp"}) {
        const std::string path = dir / (std::string(transport) + ".pcap");
        const std::string out = orxtest::ShellOutput(
            "unshare -rn /usr/bin/python3 '" + std::string(ORX_TEST_SUPPORT_DIR) + "/rtsp_capture.py' '" + path +
            "' --transport " + transport + " '" + launch + "' 2>&1");
        // ffprobe decodes the stream as it is played (it may leave the last picture when the
        // server's BYE comes first); the capture holds it whole.
        int frames = 0;
        ASSERT_EQ(std::sscanf(out.c_str(), "FRAMES %d", &frames), 1) << out;
        ASSERT_GE(frames, kPictures - 1) << transport << ": " << out;

        fileplaytest::CCollectedReader<CPcapFileProduct> r(path, kVideoHead, kAudioHead);
        EXPECT_EQ(r.info.m_nVideoType, 1u) << transport;
        EXPECT_EQ(r.info.m_nVideoClockRate, 90000u) << transport;
        EXPECT_EQ(r.product.GetVideoMediaInfo().m_nPayload, 96u) << transport;
        EXPECT_EQ(r.product.GetDuration(), 86400u);
        r.product.Seek(30);
        ReadToEnd(r.product);
        EXPECT_EQ(Pictures(r.sink), size_t(kPictures)) << transport;
        ASSERT_FALSE(r.sink.items.empty());
        // The first picture is the key frame led by its parameter sets (SPS: NAL type 7).
        EXPECT_EQ(r.sink.items[0].type, 2u) << transport;
        EXPECT_EQ(r.sink.items[0].payload[4] & 0x1F, 7) << transport;
    }
}

} // namespace
