// The audio renderers' playing side with a player the test pulls by hand: frames wait for their
// tick, the audio reference is published as they play, pause, volume, mute and the output
// device reach the player; the meeting renderer hands its jitter buffer over and plays through
// the mixer or a player of its own; RTSP audio as RTP (45402) plays through the jitter buffer.
#include "qvf/lib/render/render_audio_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qvf/lib/common/g711.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/stream_clock.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_chain_msg.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_opus.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"

namespace {

struct PlayerLog {
    std::vector<std::string> calls;
    SAudioRenderParameter param;
    uint32_t volume = 0;
    IAudioRenderCallback *callback = nullptr;
    int live = 0;
    uint32_t outputDelayMs = 0;  // what the player says waits ahead of each block
};

// A player whose device pulls only when the test says so.
class CPulledPlayer : public IAudioRender {
public:
    explicit CPulledPlayer(PlayerLog *log) : m_log(log) { ++m_log->live; }
    ~CPulledPlayer() override { --m_log->live; }
    int32_t ReservedOp2(int32_t) override { return 0; }
    int32_t Init(const SAudioRenderParameter &p) override
    {
        m_log->calls.push_back("Init " + std::to_string(p.m_nSampleRate) + " " + std::to_string(p.m_nChannels) + " " +
                               p.m_strDevice.c_str());
        m_log->param = p;
        return 0;
    }
    int32_t StartPlay() override { return 0; }
    int32_t StopPlay() override { return 0; }
    bool IsPlaying() override { return true; }
    int32_t SetVolume(uint32_t v) override
    {
        m_log->volume = v;
        return 0;
    }
    void SetAudioCallback(IAudioRenderCallback *cb) override { m_log->callback = cb; }
    void UnInit() override { m_log->calls.push_back("UnInit"); }
    uint32_t GetOutputDelayMs() override { return m_log->outputDelayMs; }

private:
    PlayerLog *m_log;
};

class CPulledAllocator : public IAudioRenderAllocator {
public:
    explicit CPulledAllocator(PlayerLog *log) : m_log(log) {}
    IAudioRender *CreateAudioRender() override { return new CPulledPlayer(m_log); }

private:
    PlayerLog *m_log;
};

// A player that refuses every format.
class CRefusingAllocator : public IAudioRenderAllocator {
public:
    explicit CRefusingAllocator(PlayerLog *log) : m_log(log) {}
    IAudioRender *CreateAudioRender() override
    {
        class CRefusing : public CPulledPlayer {
        public:
            using CPulledPlayer::CPulledPlayer;
            int32_t Init(const SAudioRenderParameter &p) override
            {
                CPulledPlayer::Init(p);
                return -1;
            }
        };
        return new CRefusing(m_log);
    }

private:
    PlayerLog *m_log;
};

// 10 ms of 16-bit mono at 8 kHz of one value, due at pts, time stamp ts (8 kHz clock).
CAudioFrame *Pcm(int16_t value, uint32_t pts, uint64_t ts)
{
    const size_t bytes = 160;
    void *block = RcAllocWithContext(nullptr, FrameHeadroom<CAudioFrame>() + bytes);
    CAudioFrame *f = ConstructFrameInBlock<CAudioFrame>(block);
    f->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<CAudioFrame>();
    auto *s = reinterpret_cast<int16_t *>(f->m_pData);
    for (size_t i = 0; i < bytes / 2; ++i)
        s[i] = value;
    f->m_nDataLen = bytes;
    f->m_nPts = pts;
    f->m_ullTimeStamp = ts;
    f->m_nClockRate = 8000;
    f->m_nChannels = 1;
    f->m_nBitsPerSample = 16;
    return f;
}

class AudioRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orx_test::TestNode();
        m_clock.SetTickMs(7000000);
        m_prev = TuSetClockSource(&m_clock);
        m_players[0] = &m_alloc;
    }
    void TearDown() override { TuSetClockSource(m_prev); }
    // One pull of 10 ms (160 bytes at 8 kHz mono); the last sample.
    int16_t Pull(IAudioRenderCallback *cb, uint32_t bytes = 160)
    {
        std::vector<uint8_t> buf(bytes, 0xEE);
        cb->onAudioDataRequest(buf.data(), bytes, 0);
        int16_t last;
        std::memcpy(&last, buf.data() + bytes - 2, 2);
        return last;
    }
    uint32_t Now() const { return TuGetTickCount(); }

    CManualClockSource m_clock;
    ITuClockSource *m_prev = nullptr;
    PlayerLog m_log;
    CPulledAllocator m_alloc{&m_log};
    CRenderSoundAllocatorMap m_players;
};

// Stamps that begin again below the first block's (a stream restarted after a seek) count the
// played time from there, never as a wrapped difference.
TEST_F(AudioRenderTest, APlayedTimeBelowTheFirstBeginsTheCountAgain)
{
    CAudioPlayout playout(m_players);
    const uint64_t steps[][2] = {{5000, 0}, {7000, 2000}, {1000, 0}, {3000, 2000}};  // stamp ms, then ms played
    for (const auto &step : steps) {
        playout.PushFrame(Pcm(1000, Now(), 8 * step[0]));
        EXPECT_EQ(1000, Pull(&playout));
        uint32_t first = 0, last = 0;
        ASSERT_TRUE(playout.GetPlayedMediaMs(first, last));
        EXPECT_EQ(step[1], last - first) << "stamp " << step[0];
        m_clock.AdvanceMs(10);
    }
    playout.Close();
}

TEST_F(AudioRenderTest, FramesPlayAtTheirTickAndPublishTheAudioReference)
{
    CAudioPlayout playout(m_players);
    CSharedTimingInfo *timing = new CSharedTimingInfo(5);
    playout.SetTimingInfo(timing);
    const uint32_t t0 = Now();
    playout.PushFrame(Pcm(1000, t0 + 20, 8000));
    playout.PushFrame(Pcm(2000, t0 + 30, 8080));
    ASSERT_EQ(1u, m_log.calls.size());
    EXPECT_EQ("Init 8000 1 ", m_log.calls[0]);
    EXPECT_EQ(80, m_log.param.m_nSamplesPerBlock);
    ASSERT_EQ(&playout, m_log.callback);

    uint32_t ms = 0, tick = 0;
    EXPECT_EQ(0, Pull(&playout));  // early: silence
    EXPECT_FALSE(timing->GetAudioReference(ms, tick));
    m_clock.AdvanceMs(20);
    EXPECT_EQ(1000, Pull(&playout));
    // The reference: the due tick of what plays, and when it plays.
    ASSERT_TRUE(timing->GetAudioReference(ms, tick));
    EXPECT_EQ(t0 + 20, ms);
    EXPECT_EQ(Now(), tick);
    m_clock.AdvanceMs(15);  // the player runs 5 ms late
    EXPECT_EQ(2000, Pull(&playout));
    ASSERT_TRUE(timing->GetAudioReference(ms, tick));
    EXPECT_EQ(t0 + 30, ms);
    EXPECT_EQ(t0 + 35, tick);
    // A player that holds 30 ms ahead of each block: what it is handed now is heard 30 ms on.
    m_log.outputDelayMs = 30;
    playout.PushFrame(Pcm(2500, Now(), 8120));
    EXPECT_EQ(2500, Pull(&playout));
    ASSERT_TRUE(timing->GetAudioReference(ms, tick));
    EXPECT_EQ(t0 + 35, ms);
    EXPECT_EQ(Now() + 30, tick);
    m_log.outputDelayMs = 0;

    // Pause: silence and the queue kept.
    playout.PushFrame(Pcm(3000, Now(), 8160));
    playout.SetPause(true);
    EXPECT_EQ(0, Pull(&playout));
    playout.SetPause(false);
    EXPECT_EQ(3000, Pull(&playout));

    // Volume and mute reach the player; a new device reopens it there.
    playout.SetVolume(40);
    EXPECT_EQ(40u, m_log.volume);
    playout.SetMute(true);
    EXPECT_EQ(0u, m_log.volume);
    playout.SetMute(false);
    EXPECT_EQ(40u, m_log.volume);
    playout.SetOutputDevice("0000abcd-0001-0002-0304-050607080910");
    EXPECT_EQ("Init 8000 1 0000abcd-0001-0002-0304-050607080910", m_log.calls.back());
    EXPECT_EQ(1, m_log.live);
    playout.Close();
    EXPECT_EQ(0, m_log.live);
    timing->Release();
}

// Without a sound player (a node that loads none) a stream's frames are dropped quietly: the
// missing player is logged once for the session, not once a frame; a player that refuses the
// format is asked again only for a new one.
TEST_F(AudioRenderTest, AMissingPlayerIsLoggedOnceASession)
{
    for (bool refusing : {false, true}) {
        CRefusingAllocator refuser{&m_log};
        CRenderSoundAllocatorMap players;
        if (refusing)
            players[0] = &refuser;
        orxtest::LogCapture log(LOG_GRADE_INFO);
        {
            CAudioPlayout playout(players);
            for (uint32_t i = 0; i < 50; ++i)
                playout.PushFrame(Pcm(1000, Now(), 8000 + 80 * i));
            EXPECT_FALSE(playout.HasPlayer());
        }
        const std::string lines = log.Lines();
        size_t count = 0;
        for (size_t at = lines.find("no audio player"); at != std::string::npos; at = lines.find("no audio player", at + 1))
            ++count;
        EXPECT_EQ(1u, count) << lines;
        EXPECT_EQ(refusing ? 1u : 0u, m_log.calls.size());
        m_log.calls.clear();
    }
}

TEST_F(AudioRenderTest, TheMeetingRendererHandsOverItsJitterBufferAndPlaysMixedOrAlone)
{
    qvftest::CChainPeer source(15998, 12);
    struct Case {
        bool mixed;
        int players;
    };
    for (const Case &c : {Case{true, 0}, Case{false, 1}}) {
        CRtcAudioService svc(m_players);
        svc.SetTaskType(RENDER_AUDIO_TASK_TYPE);
        svc.SetTaskID(12);
        ASSERT_EQ(0, svc.OnInit());
        CInitMediaReq req;
        req.m_nServiceSessionID = 9;
        req.m_bRtcAudioMix = c.mixed;
        COrxMsg *msg = qvftest::ChainRecordMsg(req, 15998, 12, RENDER_AUDIO_TASK_TYPE, 12);
        svc.OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
        auto rsps = source.Take<CInitMediaRsp>();
        ASSERT_EQ(1u, rsps.size());
        EXPECT_EQ(0, rsps[0].m_nResult);
        EXPECT_EQ(static_cast<void *>(svc.GetNetEq()), rsps[0].m_pReserved.m_ptr);
        EXPECT_NE(nullptr, svc.GetNetEq());
        EXPECT_EQ(c.players, m_log.live) << c.mixed;
        svc.OnExit();
        EXPECT_EQ(0, m_log.live);
    }
}

// A-law RTP of 20 ms at 8 kHz: a voiced tone (200 Hz with its harmonics) or silence.
std::vector<uint8_t> AlawPacket(uint16_t seq, bool tone)
{
    const uint32_t ts = seq * 160u;
    std::vector<uint8_t> p = {0x80, 8, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                              static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                              static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 0, 0, 0, 1};
    for (uint32_t i = 0; i < 160; ++i) {
        double v = 0;
        if (tone)
            for (int k = 1; k <= 10; ++k)
                v += std::sin(2 * M_PI * 200.0 * k * (ts + i) / 8000.0) / k;
        p.push_back(G711Transcode::linear2alaw(static_cast<int16_t>(v * 5000)));
    }
    return p;
}

TEST_F(AudioRenderTest, TheMeetingRendererSendsVoiceActivityOnChangesOnlyWithoutPolling)
{
    qvftest::CChainPeer manager(RENDER_MANAGER_TASK_TYPE, 1);
    CRtcAudioService svc(m_players);
    svc.SetTaskType(RENDER_AUDIO_TASK_TYPE);
    svc.SetTaskID(12);
    ASSERT_EQ(0, svc.OnInit());
    CInitMediaReq req;
    req.m_nServiceSessionID = 9;
    req.m_bRtcAudioMix = true;
    COrxMsg *msg = qvftest::ChainRecordMsg(req, 15998, 12, RENDER_AUDIO_TASK_TYPE, 12);
    svc.OnOrxServiceMessage(msg);
    ORX::FreeOrxMsg(msg);
    manager.Clear();
    // Between changes the idle step sleeps until the next one-second notice, not 10 ms.
    m_clock.AdvanceMs(300);
    svc.OnIdle();
    EXPECT_EQ(700u, svc.GetWaitAfterIdle());
    m_clock.AdvanceMs(700);
    svc.OnIdle();
    EXPECT_EQ(1000u, svc.GetWaitAfterIdle());
    manager.Clear();
    // The playout says when the activity changes (the service's own listener wakes its thread):
    // the idle step runs only then here.
    int wakes = 0;
    svc.GetPlayout().SetVadListener([&wakes] { ++wakes; });
    CRenderNetEq *neteq = svc.GetPlayout().GetNetEq();
    ASSERT_NE(nullptr, neteq);
    const uint32_t block = static_cast<uint32_t>(neteq->GetRate() / 100 * 2);
    // 1.5 s of tone, then 1.5 s of silence, as the mixer pulls it (10 ms blocks).
    struct Change {
        int at;  // packet index when the notice went out
        int vad;
        int session;
    };
    std::vector<Change> changes;
    const int tonePackets = 75, packets = 150;
    for (int n = 0; n < packets; ++n) {
        const std::vector<uint8_t> p = AlawPacket(static_cast<uint16_t>(n), n < tonePackets);
        ASSERT_EQ(0, neteq->InsertRtp(p.data(), p.size()));
        m_clock.AdvanceMs(20);
        for (int k = 0; k < 2; ++k) {
            const int before = wakes;
            Pull(&svc, block);
            if (wakes != before)
                svc.PollVad();
            for (const CPlayVadActivityNotify &m : manager.Take<CPlayVadActivityNotify>())
                changes.push_back({n, m.m_nVadActivity, m.m_nServiceSessionID});
        }
    }
    EXPECT_EQ(2, wakes);
    ASSERT_EQ(2u, changes.size());
    EXPECT_EQ(1, changes[0].vad);
    EXPECT_EQ(0, changes[1].vad);
    EXPECT_EQ(9, changes[0].session);
    EXPECT_EQ(9, changes[1].session);
    // Voice while the tone plays; quiet within the hang-over plus the jitter buffer's delay
    // after the silence starts.
    EXPECT_LT(changes[0].at, tonePackets);
    EXPECT_GT(changes[1].at, tonePackets);
    EXPECT_LT(changes[1].at, tonePackets + 40);
    svc.OnExit();
}

// A play started with its audio off (a tile of a grid, the SDK's audio switched off) plays
// muted: its player runs at volume 0, so the mute control turns the sound on at once; a later
// initialisation (a restarted stream) leaves the control's choice alone.
TEST_F(AudioRenderTest, APlayStartedWithItsAudioOffPlaysMutedUntilTheMuteControlEndsIt)
{
    CRenderAudioService svc(m_players);
    const auto deliver = [&svc](const auto &rec) {
        COrxMsg *msg = qvftest::ChainRecordMsg(rec, 15274, 12, RENDER_AUDIO_TASK_TYPE, 12);
        EXPECT_EQ(0, svc.OnOrxServiceMessage(msg));
        ORX::FreeOrxMsg(msg);
    };
    CInitMediaReq init;
    init.m_nServiceSessionID = 9;
    init.m_nAudioEnable = 0;
    deliver(init);
    CDecodedAudioFrameMsg frame;
    frame.m_nServiceSessionID = 9;
    frame.m_pFrame.m_ptr = Pcm(1000, Now(), 8000);
    deliver(frame);
    ASSERT_EQ(1, m_log.live);
    EXPECT_EQ(0u, m_log.volume);
    CAudioCtrlReq unmute;
    unmute.m_nServiceSessionID = 9;
    unmute.m_nCtrlType = 2;
    unmute.m_nValue = 0;
    deliver(unmute);
    EXPECT_EQ(100u, m_log.volume);
    deliver(init);
    EXPECT_EQ(100u, m_log.volume);
    EXPECT_EQ(1, m_log.live);  // the same player all along
    svc.GetPlayout().Close();
}

TEST_F(AudioRenderTest, RtspAudioAsRtpPlaysThroughTheJitterBuffer)
{
    CRenderAudioService svc(m_players);
    // A-law silence code 0xD5 decodes to 8; 30 packets of 20 ms.
    for (uint16_t seq = 0; seq < 30; ++seq) {
        const uint32_t ts = seq * 160u;
        const uint8_t head[12] = {0x80, 8, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                                  static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                                  static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 0, 0, 0, 1};
        auto *packet = static_cast<uint8_t *>(RcAllocWithContext(nullptr, 12 + 160));
        std::memcpy(packet, head, 12);
        std::memset(packet + 12, 0xD5, 160);
        CRawRtpAudioDataMsg m;
        m.m_nServiceSessionID = 9;
        m.m_pPacket.m_ptr = packet;
        m.m_nLength = 172;
        COrxMsg *msg = qvftest::ChainRecordMsg(m, 15274, 12, RENDER_AUDIO_TASK_TYPE, 12);
        EXPECT_EQ(0, svc.OnOrxServiceMessage(msg));
        ORX::FreeOrxMsg(msg);
        m_clock.AdvanceMs(20);
    }
    ASSERT_NE(nullptr, svc.GetPlayout().GetNetEq());
    EXPECT_EQ(29, svc.GetPlayout().GetNetEq()->GetLastSequenceNumber());
    // The player was opened for the jitter buffer's output (mono at its rate) and gets the audio.
    EXPECT_EQ(1, m_log.live);
    EXPECT_EQ(1, m_log.param.m_nChannels);
    const uint32_t block = static_cast<uint32_t>(m_log.param.m_nSampleRate / 100 * 2);
    int16_t last = 0;
    for (int i = 0; i < 5; ++i)
        last = Pull(m_log.callback, block);
    EXPECT_NEAR(8, last, 2);
}

// A stream announced with its own Opus payload type (a LAN device's 97) and sent as RTP: the
// jitter buffer the first packet makes decodes that type, and the player gets the tone.
TEST_F(AudioRenderTest, RtpOfTheAnnouncedOpusPayloadTypePlaysThroughTheJitterBuffer)
{
    const auto opus = orxtest::OpusToneClip(1, 1.0, 20);
    ASSERT_GT(opus.size(), 40u) << "ffmpeg made no Opus clip";
    qvftest::CChainPeer source(15998, 12);
    CRenderAudioService svc(m_players);
    CInitMediaReq init;
    init.m_nServiceSessionID = 9;
    init.m_nAudioType = 12;
    init.m_nAudioSampleRate = 48000;
    init.m_nAudioPayloadType = 97;
    COrxMsg *msg = qvftest::ChainRecordMsg(init, 15998, 12, RENDER_AUDIO_TASK_TYPE, 12);
    EXPECT_EQ(0, svc.OnOrxServiceMessage(msg));
    ORX::FreeOrxMsg(msg);
    const uint16_t count = 40;
    for (uint16_t seq = 0; seq < count; ++seq) {
        const uint32_t ts = seq * 960u;
        const uint8_t head[12] = {0x80, 97, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                                  static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                                  static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 0, 0, 0, 1};
        const std::vector<uint8_t> &payload = opus[seq];
        auto *packet = static_cast<uint8_t *>(RcAllocWithContext(nullptr, 12 + payload.size()));
        std::memcpy(packet, head, 12);
        std::memcpy(packet + 12, payload.data(), payload.size());
        CRawRtpAudioDataMsg m;
        m.m_nServiceSessionID = 9;
        m.m_pPacket.m_ptr = packet;
        m.m_nLength = static_cast<uint32_t>(12 + payload.size());
        msg = qvftest::ChainRecordMsg(m, 15274, 12, RENDER_AUDIO_TASK_TYPE, 12);
        EXPECT_EQ(0, svc.OnOrxServiceMessage(msg));
        ORX::FreeOrxMsg(msg);
        m_clock.AdvanceMs(20);
    }
    ASSERT_NE(nullptr, svc.GetPlayout().GetNetEq());
    EXPECT_EQ(count - 1, svc.GetPlayout().GetNetEq()->GetLastSequenceNumber());
    ASSERT_NE(nullptr, m_log.callback);
    const uint32_t block = static_cast<uint32_t>(m_log.param.m_nSampleRate / 100 * 2);
    double energy = 0;
    size_t samples = 0;
    for (int i = 0; i < 30; ++i) {
        std::vector<uint8_t> buf(block, 0);
        m_log.callback->onAudioDataRequest(buf.data(), block, 0);
        for (size_t k = 0; k + 1 < buf.size(); k += 2) {
            int16_t v;
            std::memcpy(&v, &buf[k], 2);
            energy += static_cast<double>(v) * v;
            ++samples;
        }
    }
    EXPECT_GT(std::sqrt(energy / samples), 1000.0);
    svc.OnExit();
}

}  // namespace

namespace {
struct PcmRecord {
    std::vector<unsigned> bytes, rates, channels;
    std::vector<int16_t> first;
    void *user = nullptr;
};
void RecordPcm(void *pcm, unsigned bytes, unsigned rate, unsigned channels, void *user)
{
    auto *r = static_cast<PcmRecord *>(user);
    r->bytes.push_back(bytes);
    r->rates.push_back(rate);
    r->channels.push_back(channels);
    r->first.push_back(*static_cast<const int16_t *>(pcm));
    r->user = user;
}
template <class Svc>
void InitWithPcmCallback(Svc &svc, PcmRecord *record, bool mixed)
{
    CInitMediaReq req;
    req.m_nServiceSessionID = 9;
    req.m_bRtcAudioMix = mixed;
    req.m_pPass1.m_ptr = reinterpret_cast<void *>(&RecordPcm);
    req.m_pPass2.m_ptr = record;
    COrxMsg *msg = qvftest::ChainRecordMsg(req, 15998, 12, RENDER_AUDIO_TASK_TYPE, 12);
    svc.OnOrxServiceMessage(msg);
    ORX::FreeOrxMsg(msg);
}
}  // namespace

// A play's PCM callback (the source's first pass pointer, its user the second) gets every decoded
// block of the session with rate and channels: an RTSP play's decoded frames as they arrive, a
// meeting stream's jitter-buffer blocks as the mixer pulls them, before the mix.
TEST_F(AudioRenderTest, APlaysPcmCallbackGetsEachDecodedBlockOfItsSession)
{
    qvftest::CChainPeer source(15998, 12);
    {
        PcmRecord record;
        CRenderAudioService svc(m_players);
        InitWithPcmCallback(svc, &record, false);
        svc.GetPlayout().PushFrame(Pcm(1000, Now(), 8000));
        svc.GetPlayout().PushFrame(Pcm(-7, Now(), 8080));
        ASSERT_EQ(2u, record.bytes.size());
        EXPECT_EQ((std::vector<unsigned>{160, 160}), record.bytes);
        EXPECT_EQ((std::vector<unsigned>{8000, 8000}), record.rates);
        EXPECT_EQ((std::vector<unsigned>{1, 1}), record.channels);
        EXPECT_EQ((std::vector<int16_t>{1000, -7}), record.first);
        EXPECT_EQ(&record, record.user);
        svc.GetPlayout().Close();
    }
    {
        PcmRecord record;
        CRtcAudioService svc(m_players);
        svc.SetTaskType(RENDER_AUDIO_TASK_TYPE);
        svc.SetTaskID(12);
        ASSERT_EQ(0, svc.OnInit());
        InitWithPcmCallback(svc, &record, true);
        source.Take<CInitMediaRsp>();
        for (uint16_t seq = 0; seq < 30; ++seq) {
            const std::vector<uint8_t> rtp = AlawPacket(seq, true);
            auto *packet = static_cast<uint8_t *>(RcAllocWithContext(nullptr, rtp.size()));
            std::memcpy(packet, rtp.data(), rtp.size());
            CRawRtpAudioDataMsg m;
            m.m_nServiceSessionID = 9;
            m.m_pPacket.m_ptr = packet;
            m.m_nLength = static_cast<int32_t>(rtp.size());
            COrxMsg *msg = qvftest::ChainRecordMsg(m, 15998, 12, RENDER_AUDIO_TASK_TYPE, 12);
            svc.OnOrxServiceMessage(msg);
            ORX::FreeOrxMsg(msg);
            m_clock.AdvanceMs(20);
        }
        ASSERT_NE(nullptr, svc.GetPlayout().GetNetEq());
        const int rate = svc.GetPlayout().GetNetEq()->GetRate();
        const uint32_t block = static_cast<uint32_t>(rate / 100 * 2);
        for (int i = 0; i < 5; ++i)
            Pull(&svc, block);
        ASSERT_EQ(5u, record.bytes.size());
        for (size_t i = 0; i < record.bytes.size(); ++i) {
            EXPECT_EQ(block, record.bytes[i]);
            EXPECT_EQ(static_cast<unsigned>(rate), record.rates[i]);
            EXPECT_EQ(1u, record.channels[i]);
        }
        EXPECT_EQ(&record, record.user);
        svc.OnExit();
    }
}
