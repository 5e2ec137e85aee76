// The media source demuxer driven with hand-built RTP packets against a recording service: RTP
// headers (CSRCs, padding, extension, short packets), AAC access units, the G.711 law switch,
// NetEq, the key-frame and drop rules, other speeds, the rate watch and the statistics. The
// tick is a manual clock, so nothing here waits.
#include <gtest/gtest.h>

#include <ace/OS_NS_stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/lib/mediademux/media_source_demux.h"
#include "qvf/rtsp_session/rtp_payload.h"

namespace {

// Keeps what the demuxer hands it; frees every block it takes over.
class Recorder : public IRtspsrcService {
public:
    struct Frame {
        std::string data;
        uint64_t ts;
        uint32_t type;
        uint32_t pts;
    };
    uint32_t GetPlayType() override { return playType; }
    int ReGetStream() override
    {
        ++regets;
        return 0;
    }
    int SendResetStreamReq(CResetStreamReq &) override { return 0; }
    int SendGetMediaInfoRsp(CGetMediaInfoRsp &rsp) override
    {
        stats.push_back(rsp);
        return 0;
    }
    void ProcessEncryptedData(char *, uint32_t length, uint32_t) override { encrypted.push_back(length); }
    void SendAudioData(char *buffer, uint32_t length, uint64_t ts, uint32_t pts, int, int) override
    {
        audio.push_back({std::string(buffer + FrameHeadroom<CAudioFrame>(), length), ts, 0, pts});
        RcRelease(buffer);
    }
    void SendVideoData(uint64_t ts, char *buffer, uint32_t length, uint32_t type, uint32_t pts, int) override
    {
        video.push_back({std::string(buffer + CMediaSourceDemuxer::MEDIA_HEAD, length), ts, type, pts});
        ACE_OS::free(buffer);
    }
    void SendRtpAudioData(char *packet, uint32_t length, int) override
    {
        rtpAudio.emplace_back(packet, length);
        RcRelease(packet);
    }
    void MediaSourceErrorProc(uint32_t, bool, int) override {}
    void OnAudioTypeNotify(int type, int) override { notices.push_back(type); }

    uint32_t playType = 1;
    int regets = 0;
    std::vector<Frame> audio, video;
    std::vector<std::string> rtpAudio;
    std::vector<uint32_t> encrypted;
    std::vector<int> notices;
    std::vector<CGetMediaInfoRsp> stats;
};

std::string Rtp(int pt, uint16_t seq, uint32_t ts, const std::string &payload, bool marker = true, int csrcs = 0,
                const std::string &ext = "", int padding = 0)
{
    std::string p;
    p += static_cast<char>(0x80 | csrcs | (padding ? 0x20 : 0) | (ext.empty() ? 0 : 0x10));
    p += static_cast<char>((marker ? 0x80 : 0) | pt);
    p += static_cast<char>(seq >> 8);
    p += static_cast<char>(seq);
    for (int s = 24; s >= 0; s -= 8)
        p += static_cast<char>(ts >> s);
    p += std::string("\x11\x22\x33\x44", 4);
    for (int i = 0; i < csrcs; ++i)
        p += std::string("\0\0\0", 3) + static_cast<char>(i + 1);
    if (!ext.empty()) {
        p += std::string("\xBE\xDE", 2);
        p += static_cast<char>(0);
        p += static_cast<char>(ext.size() / 4);
        p += ext;
    }
    p += payload;
    if (padding)
        p += std::string(static_cast<size_t>(padding - 1), '\0') + static_cast<char>(padding);
    return p;
}

class DemuxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_prevClock = TuSetClockSource(&clock);
        clock.SetTickMs(100000);
        video.m_nPayload = 96;
        video.m_nFomart = VIDEO_TYPE_H264;
        video.m_nClockRate = 90000;
        audio.m_nPayload = 97;
        audio.m_nFomart = AUDIO_TYPE_AAC;
        audio.m_nSampleRate = 16000;
        audio.m_strFmtp = "streamtype=5;mode=AAC-hbr;config=1408;SizeLength=13;indexlength=3;indexdeltalength=3";
    }
    void TearDown() override
    {
        demux.reset();
        TuSetClockSource(m_prevClock);
    }
    void Make(bool neteq = false, bool mobile = false)
    {
        demux.reset(new CMediaSourceDemuxer);
        demux->SetService(&svc);
        demux->SetSessionId(7);
        demux->SetMediaInfo(video, audio);
        demux->SetUseNetEq(neteq);
        demux->SetMobileStream(mobile);
        ASSERT_EQ(0, demux->Init());
    }
    void In(const std::string &packet, int kind = 1) { demux->InputRtp(packet.data(), static_cast<uint32_t>(packet.size()), kind); }

    CManualClockSource clock;
    CVideoMediaInfo video;
    CAudioMediaInfo audio;
    Recorder svc;
    std::unique_ptr<CMediaSourceDemuxer> demux;

private:
    ITuClockSource *m_prevClock = nullptr;
};

TEST(DemuxRtp, HeaderLengthsStayInsideThePacket)
{
    struct Case {
        const char *name;
        std::string packet;
        bool ok;
        uint32_t head, payload;
    } cases[] = {
        {"plain", Rtp(0, 1, 1, "abcd"), true, 12, 4},
        {"two CSRCs", Rtp(0, 1, 1, "abcd", true, 2), true, 20, 4},
        {"extension", Rtp(0, 1, 1, "abcd", true, 0, "12345678"), true, 24, 4},
        {"CSRC and extension", Rtp(0, 1, 1, "abcd", true, 1, "1234"), true, 24, 4},
        {"padding", Rtp(0, 1, 1, "abcd", true, 0, "", 3), true, 12, 4},
        {"short", std::string("\x80\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00", 11), false, 0, 0},
        {"version 1", std::string("\x40") + Rtp(0, 1, 1, "abcd").substr(1), false, 0, 0},
        {"CSRCs past the end", Rtp(0, 1, 1, "") .replace(0, 1, 1, '\x8F'), false, 0, 0},
        {"extension past the end", Rtp(0, 1, 1, "abcd", true, 0, "1234").substr(0, 18), false, 0, 0},
        {"padding past the end", Rtp(0, 1, 1, "ab").substr(0, 13) + "\x7F", false, 0, 0},
        {"padding of zero", (Rtp(0, 1, 1, std::string("ab\x01\x00", 4)).replace(0, 1, 1, '\xA0')), false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rtspsession::RtpHeader h;
        std::string p = c.packet;
        if (std::string(c.name) == "padding past the end")
            p[0] = static_cast<char>(0xA0);
        ASSERT_EQ(c.ok, rtspsession::ReadRtpHeader(reinterpret_cast<const uint8_t *>(p.data()),
                                                  static_cast<uint32_t>(p.size()), h));
        if (c.ok) {
            EXPECT_EQ(c.head, h.headerLength);
            EXPECT_EQ(c.payload, h.payloadLength);
        }
    }
}

TEST_F(DemuxTest, AudioPayloadSkipsCsrcsExtensionAndPadding)
{
    audio.m_nFomart = AUDIO_TYPE_G711A;
    audio.m_nPayload = 8;
    audio.m_nSampleRate = 8000;
    Make();
    In(Rtp(8, 1, 160, "PCMA", true, 2, "1234", 4), 0);
    In(Rtp(8, 2, 320, "", true, 1), 0);                             // nothing behind the header
    In(std::string("\x80\x08\x00\x03\x00\x00", 6), 0);              // short
    In(Rtp(8, 4, 480, "x").replace(0, 1, 1, '\x8F'), 0);            // 15 CSRCs past the end
    ASSERT_EQ(1u, svc.audio.size());
    EXPECT_EQ("PCMA", svc.audio[0].data);
    EXPECT_EQ(160u, svc.audio[0].ts);
}

TEST_F(DemuxTest, AacPacketsBecomeAccessUnits)
{
    auto section = [](std::vector<uint32_t> sizes) {
        std::string s;
        const uint32_t bits = 16 * static_cast<uint32_t>(sizes.size());
        s += static_cast<char>(bits >> 8);
        s += static_cast<char>(bits);
        for (size_t i = 0; i < sizes.size(); ++i) {
            const uint32_t word = sizes[i] << 3 | (i == 0 ? 0 : 0);
            s += static_cast<char>(word >> 8);
            s += static_cast<char>(word);
        }
        for (size_t i = 0; i < sizes.size(); ++i)
            s += std::string(sizes[i], static_cast<char>('a' + i));
        return s;
    };
    struct Case {
        const char *name;
        std::string payload;
        std::vector<std::string> aus;
    } cases[] = {
        {"two", section({3, 2}), {"aaa", "bb"}},
        {"six", section({1, 2, 3, 4, 5, 6}), {"a", "bb", "ccc", "dddd", "eeeee", "ffffff"}},
        // The second unit claims more than the packet holds: only the first leaves.
        {"second too long", section({3, 2}).substr(0, 2 + 4 + 3 + 1), {"aaa"}},
        // A section of 0x7FF8 bits cannot fit a small payload: the packet is dropped.
        {"forged section", std::string("\x7F\xF8\x00\x18xyzw", 8), {}},
    };
    Make();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        svc.audio.clear();
        In(Rtp(97, 1, 1600, c.payload), 0);
        std::vector<std::string> got;
        for (const auto &f : svc.audio) {
            got.push_back(f.data);
            EXPECT_EQ(1600u, f.ts);
        }
        EXPECT_EQ(c.aus, got);
    }
}

TEST_F(DemuxTest, G711LawSwitchesOnceAndNetEqKeepsOnlyItsCodecs)
{
    audio.m_nFomart = AUDIO_TYPE_G711U;
    audio.m_nPayload = 0;
    audio.m_nSampleRate = 8000;
    Make(true);
    In(Rtp(0, 1, 160, "uuuu"), 0);
    In(Rtp(8, 2, 320, "aaaa", true, 1, "1234"), 0);
    In(Rtp(8, 3, 480, "aaaa"), 0);
    EXPECT_EQ((std::vector<int>{AUDIO_TYPE_G711A}), svc.notices);
    EXPECT_EQ(AUDIO_TYPE_G711A, static_cast<int>(demux->GetAudioInfo().m_nFomart));
    // NetEq: each packet as a bare 12-byte header and its payload.
    ASSERT_EQ(3u, svc.rtpAudio.size());
    EXPECT_EQ(16u, svc.rtpAudio[1].size());
    EXPECT_EQ('\x80', svc.rtpAudio[1][0]);
    EXPECT_EQ("aaaa", svc.rtpAudio[1].substr(12));
    EXPECT_TRUE(svc.audio.empty());
    EXPECT_TRUE(demux->UsesNetEq());

    // AAC: NetEq goes at the first audio packet and stays off.
    audio.m_nFomart = AUDIO_TYPE_AAC;
    audio.m_nPayload = 97;
    audio.m_nSampleRate = 16000;
    Make(true);
    In(Rtp(97, 1, 1600, std::string("\x00\x10\x00\x18xyz", 7)), 0);
    EXPECT_FALSE(demux->UsesNetEq());
    EXPECT_EQ(1u, svc.audio.size());
}

TEST_F(DemuxTest, KeyFrameWaitAndMobileDrops)
{
    for (bool mobile : {false, true}) {
        SCOPED_TRACE(mobile);
        svc.video.clear();
        Make(false, mobile);
        In(Rtp(96, 1, 1000, "\x41\x9a\x01"));                        // P before any key frame
        In(Rtp(96, 2, 4000, "\x65\x88\x02"));                        // IDR
        In(Rtp(96, 3, 7000, "\x41\x9a\x03"));
        In(Rtp(96, 4, 10000, "\x41\x9a\x04"));                       // pushes the P out of the store
        demux->SetDropFlag(true);                                     // the splicer lost a frame
        In(Rtp(96, 5, 13000, "\x41\x9a\x05"));
        In(Rtp(96, 6, 16000, "\x65\x88\x06"));
        In(Rtp(96, 7, 19000, "\x41\x9a\x07"));
        In(Rtp(96, 8, 22000, "\x41\x9a\x08"));
        std::vector<uint64_t> stamps;
        for (const auto &f : svc.video)
            stamps.push_back(f.ts);
        // The leading P never leaves; after the loss a mobile stream drops up to the next key
        // frame (13000). A mobile splicer holds nothing back; the other one keeps the newest frame.
        if (mobile)
            EXPECT_EQ((std::vector<uint64_t>{4000, 7000, 10000, 16000, 19000, 22000}), stamps);
        else
            EXPECT_EQ((std::vector<uint64_t>{4000, 7000, 10000, 13000, 16000, 19000}), stamps);
    }
}

TEST_F(DemuxTest, StreamHeadPassesBeforeTheKeyFrame)
{
    svc.video.clear();
    Make();
    demux->OnFrameCallback(90, static_cast<unsigned char *>(ACE_OS::malloc(44)), 4, 4);
    demux->OnFrameCallback(91, static_cast<unsigned char *>(ACE_OS::malloc(44)), 4, 3);
    ASSERT_EQ(1u, svc.video.size());
    EXPECT_EQ(4u, svc.video[0].type);
    EXPECT_FALSE(demux->IsKeyFrameSeen());
}

TEST_F(DemuxTest, OtherSpeedsDropAudioAndScheduleVideoSoon)
{
    Make();
    demux->SetScale(4.0);
    In(Rtp(97, 1, 1600, std::string("\x00\x10\x00\x18xyz", 7)), 0);
    In(Rtp(96, 2, 4000, "\x65\x88\x02"));
    In(Rtp(96, 3, 7000, "\x41\x9a\x03"));
    In(Rtp(96, 4, 10000, "\x41\x9a\x04"));
    EXPECT_TRUE(svc.audio.empty());
    ASSERT_FALSE(svc.video.empty());
    for (const auto &f : svc.video)
        EXPECT_EQ(TuGetTickCount() + 100, f.pts);
    // At 8 only key frames pass.
    svc.video.clear();
    demux->SetScale(8.0);
    In(Rtp(96, 5, 13000, "\x65\x88\x05"));
    In(Rtp(96, 6, 16000, "\x41\x9a\x06"));
    In(Rtp(96, 7, 19000, "\x41\x9a\x07"));
    In(Rtp(96, 8, 22000, "\x41\x9a\x08"));
    std::vector<uint32_t> types;
    for (const auto &f : svc.video)
        types.push_back(f.type);
    EXPECT_EQ((std::vector<uint32_t>{1}), types);
}

TEST_F(DemuxTest, RateWatchReconnectsLiveStreamsOnly)
{
    const std::string videoPacket = Rtp(96, 1, 1000, std::string(1100, '\x41'));
    const std::string audioPacket = Rtp(97, 1, 1600, std::string("\x00\x10\x00\x18xyz", 7) + std::string(300, 'a'));
    struct Case {
        const char *name;
        uint32_t playType;
        int normalSeconds;  // seconds of normal flow first
        bool playing;
        int expectAfter;    // checks of silence until ReGetStream; 0 never
    } cases[] = {
        {"from the start", 1, 0, true, 3 + 2},
        {"after normal flow", 0, 2, true, 3},
        {"not playing", 1, 0, false, 0},
        {"playback", 2, 0, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        svc.playType = c.playType;
        svc.regets = 0;
        Make();
        demux->SetPlaying(c.playing);
        for (int i = 0; i < c.normalSeconds; ++i) {
            In(videoPacket);
            demux->CheckStream();
        }
        int n = 0;
        while (svc.regets == 0 && n < 12) {
            demux->CheckStream();
            ++n;
        }
        EXPECT_EQ(c.expectAfter == 0 ? 0 : 1, svc.regets);
        if (c.expectAfter) {
            EXPECT_EQ(c.expectAfter, n);
        }
    }
    // Thresholds: 1 KB/s while the splicer is fed, 0.25 KB/s for audio alone.
    svc.playType = 1;
    svc.regets = 0;
    Make();
    demux->SetPlaying(true);
    for (int i = 0; i < 8; ++i) {
        In(audioPacket, 0);  // about 0.3 KB a second: enough for audio alone
        demux->CheckStream();
    }
    EXPECT_EQ(0, svc.regets);
    // Half a KB of video a second: low from the first check (the audio flow set the count to 0),
    // so one reconnect after three checks and none in the three after it.
    for (int i = 0; i < 6; ++i) {
        In(Rtp(96, static_cast<uint16_t>(10 + i), 1000, std::string(500, '\x41')));
        demux->CheckStream();
    }
    EXPECT_EQ(1, svc.regets);
}

TEST_F(DemuxTest, StatisticsEveryFiveChecks)
{
    svc.playType = 2;  // no rate watch: a silent live stream that is not playing skips statistics
    Make();
    In(Rtp(96, 1, 1000, std::string(2048 - 12, '\x41')));
    for (int i = 0; i < 10; ++i)
        demux->CheckStream();
    ASSERT_EQ(2u, svc.stats.size());
    EXPECT_EQ(7, svc.stats[0].m_nServiceSessionID);
    EXPECT_EQ(90000u, svc.stats[0].m_nVSample);
    EXPECT_EQ(16000u, svc.stats[0].m_nASample);
}

TEST_F(DemuxTest, PsFramesAreUnpackedIntoVideoWithTheirHeads)
{
    video.m_nFomart = VIDEO_TYPE_PS;
    Make();
    // A pack header and one video PES with an IDR slice, in one RTP packet per frame.
    auto ps = [](uint32_t pts90, const std::string &es) {
        std::string p("\x00\x00\x01\xba\x44\x00\x04\x00\x04\x01\x01\x89\xc3\xf8", 14);
        std::string pes("\x80\x80\x05", 3);
        pes += static_cast<char>(0x21 | ((pts90 >> 29) & 0x0E));
        pes += static_cast<char>(pts90 >> 22);
        pes += static_cast<char>(((pts90 >> 14) & 0xFE) | 1);
        pes += static_cast<char>(pts90 >> 7);
        pes += static_cast<char>(((pts90 << 1) & 0xFE) | 1);
        pes += es;
        p += std::string("\x00\x00\x01\xe0", 4);
        p += static_cast<char>(pes.size() >> 8);
        p += static_cast<char>(pes.size());
        return p + pes;
    };
    In(Rtp(96, 1, 3000, ps(3000, std::string("\x00\x00\x00\x01\x65\x88\x80\x10", 8))));
    In(Rtp(96, 2, 6000, ps(6000, std::string("\x00\x00\x00\x01\x41\x9a\x02", 7))));
    In(Rtp(96, 3, 9000, ps(9000, std::string("\x00\x00\x00\x01\x41\x9a\x03", 7))));
    In(Rtp(96, 4, 12000, ps(12000, std::string("\x00\x00\x00\x01\x41\x9a\x04", 7))));
    ASSERT_GE(svc.video.size(), 2u);
    EXPECT_EQ(1u, svc.video[0].type);
    EXPECT_EQ(std::string("\x00\x00\x00\x01\x65\x88\x80\x10", 8), svc.video[0].data);
    EXPECT_EQ(3u, svc.video[1].type);
}

} // namespace

namespace {

// An RTCP sender report of the medium's track: wall clock (ms) beside an RTP time stamp.
std::string SenderReport(uint64_t wallMs, uint32_t rtpTime)
{
    const uint64_t ntp = (wallMs / 1000) << 32 | (((wallMs % 1000) << 32) / 1000);
    std::string p("\x80\xC8\x00\x06\x11\x22\x33\x44", 8);
    for (int s = 56; s >= 0; s -= 8)
        p += static_cast<char>(ntp >> s);
    for (int s = 24; s >= 0; s -= 8)
        p += static_cast<char>(rtpTime >> s);
    p += std::string(8, '\0');
    return p;
}

} // namespace

// The two media of one session whose first frames arrive unevenly (one medium's packets come
// behind the other's by lag ms): without anything that names their common instant each medium
// is scheduled from its own first frame, so they play lag ms (and what the splicer holds) apart;
// RTP-Info of the PLAY answer, or the sender reports of both tracks, put them on one line.
TEST_F(DemuxTest, TheLineupPlaysBothMediaOfOneInstantAtOneTick)
{
    const uint32_t kVideoStart = 3000000000u, kAudioStart = 123456;  // RTP times at the range start
    enum Basis { NONE, RTP_INFO, REPORTS, RTP_INFO_FAR_OFF };
    struct Case {
        const char *name;
        Basis basis;
        int videoLagMs;  // video packets arrive this much behind the audio of the same instant
        bool aligned;
    } cases[] = {
        {"video behind, nothing", NONE, 120, false},
        {"video behind, RTP-Info", RTP_INFO, 120, true},
        {"audio behind, RTP-Info", RTP_INFO, -150, true},
        {"video behind, sender reports", REPORTS, 120, true},
        {"RTP-Info five seconds off is not applied", RTP_INFO_FAR_OFF, 120, false},
    };
    audio.m_nFomart = AUDIO_TYPE_G711A;
    audio.m_nPayload = 8;
    audio.m_nSampleRate = 8000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        svc = Recorder();
        clock.SetTickMs(100000);
        Make();
        if (c.basis == RTP_INFO || c.basis == RTP_INFO_FAR_OFF) {
            demux->SetRangeStart(true, c.basis == RTP_INFO_FAR_OFF ? kVideoStart - 90 * 5000 : kVideoStart);
            demux->SetRangeStart(false, kAudioStart);
        }
        // 2 s of 40 ms video frames and 20 ms audio packets, each sent lag ms apart as it falls due.
        const int lead = std::min(0, c.videoLagMs);
        for (int ms = lead; ms <= 2000; ++ms) {
            const int a = ms, v = ms - c.videoLagMs;  // media instants whose packets go now
            if (a >= 0 && a % 20 == 0) {
                if (c.basis == REPORTS && a == 500)
                    demux->InputRtcp(reinterpret_cast<const unsigned char *>(SenderReport(7000000 + 500, kAudioStart + 4000).data()),
                                     28, false);
                In(Rtp(8, static_cast<uint16_t>(a / 20), kAudioStart + 8 * static_cast<uint32_t>(a), "aaaa"), 0);
            }
            if (v >= 0 && v % 40 == 0) {
                if (c.basis == REPORTS && v == 0)
                    demux->InputRtcp(reinterpret_cast<const unsigned char *>(SenderReport(7000000, kVideoStart).data()), 28,
                                     true);
                In(Rtp(96, static_cast<uint16_t>(v / 40), kVideoStart + 90 * static_cast<uint32_t>(v),
                       v == 0 ? "\x65\x88\x01" : "\x41\x9a\x02"));
            }
            clock.AdvanceMs(1);
        }
        // The tick of one media instant of each medium, compared where both exist.
        ASSERT_GT(svc.audio.size(), 50u);
        ASSERT_GT(svc.video.size(), 25u);
        std::vector<int> gaps;
        for (const auto &vf : svc.video) {
            const uint32_t ms = (static_cast<uint32_t>(vf.ts) - kVideoStart) / 90;
            for (const auto &af : svc.audio)
                if ((static_cast<uint32_t>(af.ts) - kAudioStart) / 8 == ms && ms >= 1000)
                    gaps.push_back(TuTickDiff(vf.pts, af.pts));
        }
        ASSERT_GT(gaps.size(), 10u);
        for (int gap : gaps) {
            if (c.aligned)
                EXPECT_NEAR(0, gap, 2);
            else
                EXPECT_GE(std::abs(gap), 100);
        }
        const CMediaLineup::Basis want = c.basis == REPORTS ? CMediaLineup::BASIS_SENDER_REPORT
                                         : c.basis == NONE ? CMediaLineup::BASIS_NONE
                                                           : CMediaLineup::BASIS_RTP_INFO;
        EXPECT_EQ(want, demux->Lineup().GetBasis());
    }
}
