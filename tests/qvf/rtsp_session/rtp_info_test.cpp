// The readers that put the tracks of one session on one line: the PLAY answer's RTP-Info and
// the RTCP sender report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvf/rtsp_session/rtp_info.h"

namespace {

using rtspsession::RtpInfoEntry;

struct Want {
    std::string url;
    int seq;       // -1: none
    int64_t time;  // -1: none
};

TEST(RtpInfo, TracksAreReadAsServersWriteThem)
{
    struct Case {
        const char *text;
        std::vector<Want> want;
    } cases[] = {
        // GStreamer's RTSP server.
        {"url=rtsp://127.0.0.1:8554/test/stream=0;seq=13297;rtptime=2580734950, "
         "url=rtsp://127.0.0.1:8554/test/stream=1;seq=7201;rtptime=1094328111",
         {{"rtsp://127.0.0.1:8554/test/stream=0", 13297, 2580734950},
          {"rtsp://127.0.0.1:8554/test/stream=1", 7201, 1094328111}}},
        // Any order of parameters, blanks, case, unknown ones, a quoted URL with a comma and a ';'.
        {" URL = \"rtsp://h/a,b;c\" ; RTPTIME=0;seq=65535;ssrc=12 ,url=trackID=2;seq=1",
         {{"rtsp://h/a,b;c", 65535, 0}, {"trackID=2", 1, -1}}},
        // An unquoted URL keeps a comma that no "url=" follows.
        {"url=rtsp://h/x,y;seq=5", {{"rtsp://h/x,y", 5, -1}}},
        // Numbers out of range or not numbers are dropped, the track stays.
        {"url=a;seq=65536;rtptime=4294967296", {{"a", -1, -1}}},
        {"url=a;seq=-1;rtptime=12x", {{"a", -1, -1}}},
        {"url=a;rtptime=4294967295", {{"a", -1, 4294967295}}},
        // Tracks without a URL are dropped.
        {"seq=1;rtptime=2, url=b;rtptime=3", {{"b", -1, 3}}},
        {"url=;seq=1", {}},
        {"", {}},
        {";;,,;", {}},
    };
    for (const Case &c : cases) {
        std::vector<RtpInfoEntry> got;
        EXPECT_EQ(!c.want.empty(), rtspsession::ReadRtpInfo(c.text, got)) << c.text;
        ASSERT_EQ(c.want.size(), got.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.want[i].url, got[i].url) << c.text;
            EXPECT_EQ(c.want[i].seq >= 0, got[i].hasSeq) << c.text;
            if (c.want[i].seq >= 0) {
                EXPECT_EQ(c.want[i].seq, got[i].seq) << c.text;
            }
            EXPECT_EQ(c.want[i].time >= 0, got[i].hasRtpTime) << c.text;
            if (c.want[i].time >= 0) {
                EXPECT_EQ(static_cast<uint32_t>(c.want[i].time), got[i].rtpTime) << c.text;
            }
        }
    }
}

TEST(RtpInfo, LengthsFromTheServerAreCapped)
{
    std::vector<RtpInfoEntry> got;
    // A whole value over the cap is refused, however well formed its start.
    std::string huge = "url=a;rtptime=1," + std::string(rtspsession::MAX_RTP_INFO_TEXT, ' ');
    EXPECT_FALSE(rtspsession::ReadRtpInfo(huge.c_str(), got));
    EXPECT_TRUE(got.empty());
    // A URL over its cap drops its track only.
    std::string longUrl = "url=" + std::string(rtspsession::MAX_RTP_INFO_URL + 1, 'u') + ";rtptime=1,url=b;rtptime=2";
    ASSERT_TRUE(rtspsession::ReadRtpInfo(longUrl.c_str(), got));
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("b", got[0].url);
    // At most so many tracks are kept.
    std::string many;
    for (int i = 0; i < 50; ++i)
        many += "url=t" + std::to_string(i) + ";rtptime=" + std::to_string(i) + ",";
    ASSERT_TRUE(rtspsession::ReadRtpInfo(many.c_str(), got));
    EXPECT_EQ(static_cast<size_t>(rtspsession::MAX_RTP_INFO_ENTRIES), got.size());
    EXPECT_FALSE(rtspsession::ReadRtpInfo(nullptr, got));
}

TEST(RtpInfo, ATrackFindsItsEntryByItsControlUrl)
{
    std::vector<RtpInfoEntry> entries;
    ASSERT_TRUE(rtspsession::ReadRtpInfo("url=rtsp://cam:554/live/trackID=1;rtptime=10,"
                                         "url=rtsp://cam:554/live/trackID=11;rtptime=20,"
                                         "url=rtsp://cam:554/live/audio;rtptime=30",
                                         entries));
    struct Case {
        const char *control;
        int64_t time;  // -1: no entry
    } cases[] = {
        {"rtsp://cam:554/live/trackID=1", 10},
        {"rtsp://user:secret@cam:554/live/trackID=11", 20},  // the SETUP URL may carry credentials
        {"trackID=1", 10},                                    // relative: at a '/' boundary only
        {"trackID=11", 20},
        {"D=1", -1},
        {"audio", 30},
        {"video", -1},
        {"", -1},
    };
    for (const Case &c : cases) {
        const RtpInfoEntry *e = rtspsession::RtpInfoForTrack(entries, c.control);
        EXPECT_EQ(c.time >= 0, e != nullptr) << c.control;
        if (e && c.time >= 0) {
            EXPECT_EQ(static_cast<uint32_t>(c.time), e->rtpTime) << c.control;
        }
    }
    // A server that answers with the relative URL: the absolute control still finds it.
    ASSERT_TRUE(rtspsession::ReadRtpInfo("url=stream=0;rtptime=5", entries));
    const RtpInfoEntry *e = rtspsession::RtpInfoForTrack(entries, "rtsp://h/test/stream=0");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(5u, e->rtpTime);
}

TEST(RtcpSenderReport, TheFirstReportOfACompoundPacketWithinItsLength)
{
    // SR (7 words after the head: SSRC, NTP, RTP time, counts), then SDES.
    std::vector<unsigned char> sr = {0x80, 200, 0, 6,    0x11, 0x22, 0x33, 0x44, 0xE5, 0x6F, 0x00, 0x01,
                                     0x80, 0, 0, 0,      0xAB, 0xCD, 0xEF, 0x01, 0, 0, 0, 9,
                                     0,    0, 0, 99};
    std::vector<unsigned char> sdes = {0x81, 202, 0, 1, 0x11, 0x22, 0x33, 0x44};
    rtspsession::SenderReport got;
    ASSERT_TRUE(rtspsession::FindSenderReport(sr.data(), static_cast<uint32_t>(sr.size()), got));
    EXPECT_EQ(0x11223344u, got.ssrc);
    EXPECT_EQ(0xE56F000180000000ull, got.ntp);
    EXPECT_EQ(0xABCDEF01u, got.rtpTime);
    EXPECT_EQ((0xE56F0001ull * 1000) + 500, rtspsession::NtpToMs(got.ntp));
    // Behind a receiver report.
    std::vector<unsigned char> rr = {0x80, 201, 0, 1, 1, 2, 3, 4};
    std::vector<unsigned char> compound = rr;
    compound.insert(compound.end(), sr.begin(), sr.end());
    ASSERT_TRUE(rtspsession::FindSenderReport(compound.data(), static_cast<uint32_t>(compound.size()), got));
    EXPECT_EQ(0xABCDEF01u, got.rtpTime);
    // Cut short, a length that passes the end, no report, a bad version.
    EXPECT_FALSE(rtspsession::FindSenderReport(sr.data(), static_cast<uint32_t>(sr.size() - 1), got));
    std::vector<unsigned char> over = rr;
    over[3] = 200;
    EXPECT_FALSE(rtspsession::FindSenderReport(over.data(), static_cast<uint32_t>(over.size()), got));
    EXPECT_FALSE(rtspsession::FindSenderReport(sdes.data(), static_cast<uint32_t>(sdes.size()), got));
    std::vector<unsigned char> v1 = sr;
    v1[0] = 0x40;
    EXPECT_FALSE(rtspsession::FindSenderReport(v1.data(), static_cast<uint32_t>(v1.size()), got));
    // A report whose length says fewer than 28 bytes is no report.
    std::vector<unsigned char> shortSr = {0x80, 200, 0, 1, 1, 2, 3, 4};
    EXPECT_FALSE(rtspsession::FindSenderReport(shortSr.data(), 8, got));
    EXPECT_FALSE(rtspsession::FindSenderReport(nullptr, 0, got));
}

} // namespace
