// The download service's pieces that need no peer: the parameter sets of a session
// description and the receiver report.
#include <gtest/gtest.h>

#include <ace/OS_Memory.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_download_handler.h"
#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_media_download.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_service.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_tasks.h"

namespace {

TEST(RtspfetchSdp, ParameterSetsAreTakenBehindStartCodesInPaddedBuffers)
{
    orx_test::TestNode();
    CRtspfetchService svc;
    CSpsPpsInfo info;
    ASSERT_TRUE(svc.GetSpsPps("packetization-mode=1;sprop-parameter-sets=Z0IAHpWoLQ9puAgICBA=,aM48gA==;x=1", info));
    EXPECT_EQ(18u, info.m_nSpsLen);
    EXPECT_EQ(8u, info.m_nPpsLen);
    const unsigned char sps[] = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1e, 0x95, 0xa8, 0x2d, 0x0f, 0x69, 0xb8, 0x08, 0x08, 0x08, 0x10};
    const unsigned char pps[] = {0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80};
    EXPECT_EQ(0, std::memcmp(sps, info.m_pSps, sizeof sps));
    EXPECT_EQ(0, std::memcmp(pps, info.m_pPps, sizeof pps));
    // Both buffers are 64 bytes, zero after the set.
    for (int i = 18; i < 64; ++i)
        EXPECT_EQ(0, info.m_pSps[i]);
    for (int i = 8; i < 64; ++i)
        EXPECT_EQ(0, info.m_pPps[i]);
    EXPECT_GT(info.m_nWidth, 0u);
    info.Free();
}

TEST(RtspfetchSdp, UnusableParameterSetsLeaveTheRecordAlone)
{
    orx_test::TestNode();
    struct Case {
        const char *fmtp;
        const char *log;  // null: nothing logged
    } cases[] = {
        {"packetization-mode=1", nullptr},
        {"sprop-parameter-sets=", "format error"},
        {"sprop-parameter-sets=Z0IAHpWoLQ9puAgICBA=", "Cannot Find PPSinfo"},
        {"sprop-parameter-sets=Z0IAHpWoLQ9puAgICBA=,", "Cannot Find PPSinfo"},
        {"sprop-parameter-sets=,aM48gA==", "Base64Decode sps fail"},
        {"sprop-parameter-sets=Z0IAHpWoLQ9puAgICBA=,;", "Base64Decode pps fail"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fmtp);
        orxtest::LogCapture logs;
        CRtspfetchService svc;
        CSpsPpsInfo info;
        EXPECT_FALSE(svc.GetSpsPps(c.fmtp, info));
        EXPECT_EQ(nullptr, info.m_pSps);
        EXPECT_EQ(0u, info.m_nSpsLen);
        if (c.log) {
            EXPECT_NE(std::string::npos, logs.Lines().find(c.log)) << logs.Lines();
        }
    }
}

TEST(RtspfetchRtcp, ReceiverReportCarriesTheStreamAndItsOwnSsrc)
{
    unsigned char r[CRtspTcpMediaDownload::RECEIVER_REPORT_BYTES];
    CRtspTcpMediaDownload::BuildReceiverReport(3, 0xFFFFFFFFu, r);
    const unsigned char head[] = {'$', 3, 0, 60, 0x81, 201, 0, 7, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0xff, 0xff, 0xff};
    EXPECT_EQ(0, std::memcmp(head, r, sizeof head));
    const unsigned char sdes[] = {0x81, 202, 0, 6, 0, 0, 0, 0, 1, 15};
    EXPECT_EQ(0, std::memcmp(sdes, r + 36, sizeof sdes));
    EXPECT_EQ(0, std::memcmp("kv@20130729_123", r + 46, 15));
    EXPECT_EQ(0, r[61] | r[62] | r[63]);
}

} // namespace

namespace {

// A vendor stream (type 4) through the media object into ".kvav" and ".index" files.
class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        orx_test::TestNode();
        dir = ::testing::TempDir() + "kvav_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        CVideoMediaInfo video;
        video.m_nFomart = 4;
        video.m_nClockRate = 90000;
        CAudioMediaInfo audio;
        audio.m_nFomart = 6;
        audio.m_nSampleRate = 8000;
        media.SetMediaInfo(video, audio);
        media.SetDownloadPath(dir + "\\cam1.mp4");  // a Windows-style path works too
    }
    void TearDown() override
    {
        media.Release();
        std::filesystem::remove_all(dir);
    }
    void Frame(uint32_t kind, uint32_t length, unsigned char fill)
    {
        auto *buf = static_cast<unsigned char *>(ACE_OS::malloc(length));
        std::memset(buf, fill, length);
        media.OnFrameCallback(0, buf, length, kind);
    }
    std::string File(const std::string &name) { return orxtest::ReadFileBytes(dir + "/" + name); }
    static uint32_t Le(const std::string &b, size_t at)
    {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
               uint32_t(uint8_t(b[at + 3])) << 24;
    }

    std::string dir;
    CRtspTcpMediaDownload media{nullptr, nullptr};
};

TEST_F(PrivateFiles, RecordsIndexAndGeneratedTimeStamps)
{
    ASSERT_EQ(0, media.Init());
    Frame(1, 100, 0x11);
    Frame(3, 100, 0x22);
    Frame(3, 100, 0x33);
    media.Release();
    const std::string kvav = File("cam1.kvav");
    ASSERT_EQ(32u + 3 * 112, kvav.size());
    EXPECT_EQ(4u, Le(kvav, 0));
    EXPECT_EQ(6u, Le(kvav, 4));
    EXPECT_EQ(90000u, Le(kvav, 8));
    EXPECT_EQ(8000u, Le(kvav, 12));
    EXPECT_EQ(1u, Le(kvav, 16));
    double fps = 0;
    std::memcpy(&fps, kvav.data() + 24, 8);
    EXPECT_EQ(25.0, fps);
    // Records: length, time stamp (48 ms steps), kind, data.
    const uint32_t ts[] = {0, 4320, 8640};
    const uint32_t kinds[] = {1, 3, 3};
    for (int i = 0; i < 3; ++i) {
        const size_t at = 32 + 112 * i;
        EXPECT_EQ(100u, Le(kvav, at));
        EXPECT_EQ(ts[i], Le(kvav, at + 4));
        EXPECT_EQ(kinds[i], Le(kvav, at + 8));
    }
    const std::string index = File("cam1.index");
    ASSERT_EQ(24u, index.size());
    EXPECT_EQ(0u, Le(index, 0));
    EXPECT_EQ(32u, Le(index, 4));
    EXPECT_EQ(4320u, Le(index, 8));
    EXPECT_EQ(144u, Le(index, 12));
    EXPECT_EQ(256u, Le(index, 20));
}

TEST_F(PrivateFiles, SegmentsStartWithTheHeaderAndTheStreamHead)
{
    media.SetFileSettings(250, {});
    ASSERT_EQ(0, media.Init());
    Frame(4, 40, 0x44);  // the stream head
    for (int i = 0; i < 6; ++i)
        Frame(1, 100, static_cast<unsigned char>(i));
    media.Release();
    for (const char *name : {"cam1_1.kvav", "cam1_2.kvav"}) {
        const std::string kvav = File(name);
        ASSERT_GE(kvav.size(), 32u + 52) << name;
        EXPECT_EQ(4u, Le(kvav, 0)) << name;
        EXPECT_EQ(40u, Le(kvav, 32)) << name;
        EXPECT_EQ(0u, Le(kvav, 36)) << name;
        EXPECT_EQ(4u, Le(kvav, 40)) << name;
        EXPECT_EQ(std::string(40, '\x44'), kvav.substr(44, 40)) << name;
        EXPECT_FALSE(File(std::string(name).replace(std::string(name).find(".kvav"), 5, ".index")).empty()) << name;
    }
}

} // namespace

namespace {

std::string Rtp(uint8_t pt, uint16_t seq, uint32_t ts, const std::string &payload, int extWords = -1)
{
    std::string p = {static_cast<char>(extWords >= 0 ? 0x90 : 0x80), static_cast<char>(pt), static_cast<char>(seq >> 8),
                     static_cast<char>(seq), static_cast<char>(ts >> 24), static_cast<char>(ts >> 16),
                     static_cast<char>(ts >> 8), static_cast<char>(ts), 0, 0, 0, 1};
    if (extWords >= 0) {
        p += std::string{static_cast<char>(0xBE), static_cast<char>(0xDE), 0, static_cast<char>(extWords)};
        p += std::string(static_cast<size_t>(extWords) * 4, '\0');
    }
    return p + payload;
}

TEST(RtspfetchMediaPath, AudioPayloadTypeSwitchesTheCodecAndEveryByteCounts)
{
    orx_test::TestNode();
    CRtspTcpMediaDownload media(nullptr, nullptr);
    CVideoMediaInfo video;
    video.m_nFomart = 1;
    video.m_nPayload = 96;
    CAudioMediaInfo audio;
    audio.m_nFomart = 1;
    audio.m_nPayload = 97;
    media.SetMediaInfo(video, audio);
    const std::string alaw = Rtp(8, 1, 160, std::string(160, '\xd5'));
    media.OnRtpPacket(alaw.data(), static_cast<uint32_t>(alaw.size()), false);
    EXPECT_EQ(static_cast<uint32_t>(AUDIO_TYPE_G711A), media.GetAudioInfo().m_nFomart);
    EXPECT_EQ(8u, media.GetAudioInfo().m_nPayload);
    const std::string ulaw = Rtp(0, 2, 320, std::string(160, '\xff'));
    media.OnRtpPacket(ulaw.data(), static_cast<uint32_t>(ulaw.size()), false);
    EXPECT_EQ(static_cast<uint32_t>(AUDIO_TYPE_G711U), media.GetAudioInfo().m_nFomart);
    // A header with a two-word extension is 24 bytes: a packet of exactly that has no payload,
    // and one shorter than its extension claims is dropped whole.
    const std::string ext = Rtp(0, 3, 480, "", 2);
    EXPECT_EQ(24u, ext.size());
    media.OnRtpPacket(ext.data(), static_cast<uint32_t>(ext.size()), false);
    const std::string cut = Rtp(0, 4, 640, "", 2).substr(0, 20);
    media.OnRtpPacket(cut.data(), static_cast<uint32_t>(cut.size()), false);
    EXPECT_EQ(alaw.size() + ulaw.size() + ext.size() + cut.size(), media.TakeReceivedBytes());
    EXPECT_EQ(0u, media.TakeReceivedBytes());
}

} // namespace
