// The audio renderers' jitter buffer: G.711 and Opus RTP of a tone made by ffmpeg, sent out of
// order with 5 % loss on a hand-driven clock and pulled 10 ms at a time at 16 kHz; its bounds
// (payload cap, queue cap, late and duplicate packets, sequence wrap) and its delay target.
#include "qvf/lib/render/render_neteq.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qvf/lib/common/tbasic.h"
#include "support/orx_test_media.h"
#include "support/orx_test_opus.h"

namespace {

const int kRate = 16000;

std::vector<uint8_t> Rtp(uint8_t pt, uint16_t seq, uint32_t ts, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> p(12 + payload.size());
    const uint8_t head[12] = {0x80, pt, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                              static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                              static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 0, 0, 0, 1};
    std::memcpy(p.data(), head, sizeof head);
    if (!payload.empty())
        std::memcpy(p.data() + 12, payload.data(), payload.size());
    return p;
}

// Power of the tone at hz relative to the whole signal (Goertzel), 0..1.
double ToneShare(const std::vector<int16_t> &pcm, double hz, int rate)
{
    const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (int16_t x : pcm) {
        const double s = x + c * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += static_cast<double>(x) * x;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return energy > 0 ? 2 * power / (energy * pcm.size()) : 0;
}

double Rms(const std::vector<int16_t> &pcm)
{
    double e = 0;
    for (int16_t x : pcm)
        e += static_cast<double>(x) * x;
    return pcm.empty() ? 0 : std::sqrt(e / pcm.size());
}

// The longest run of exact zeros.
size_t LongestSilence(const std::vector<int16_t> &pcm)
{
    size_t best = 0, run = 0;
    for (int16_t x : pcm) {
        run = x == 0 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

class NetEqTest : public ::testing::Test {
protected:
    void SetUp() override { m_prev = TuSetClockSource(&m_clock); }
    void TearDown() override { TuSetClockSource(m_prev); }

    // Sends packets (20 ms each) one per 20 ms of the clock with every 20th lost and every 7th
    // pair swapped, pulling 10 ms twice per step; the output from the first sound on.
    std::vector<int16_t> Play(CRenderNetEq &neteq, const std::vector<std::vector<uint8_t>> &packets,
                              uint16_t *lastSent = nullptr)
    {
        std::vector<size_t> order;
        for (size_t i = 0; i < packets.size(); ++i)
            order.push_back(i);
        for (size_t i = 3; i + 1 < order.size(); i += 7)
            std::swap(order[i], order[i + 1]);
        std::vector<int16_t> out, block(static_cast<size_t>(neteq.SamplesPer10Ms()));
        bool started = false;
        auto pull = [&] {
            const bool played = neteq.Pull(block.data());
            started = started || played;
            if (started)
                out.insert(out.end(), block.begin(), block.end());
        };
        for (size_t n = 0; n < order.size(); ++n) {
            const size_t i = order[n];
            if (i % 20 != 19) {
                EXPECT_EQ(0, neteq.InsertRtp(packets[i].data(), packets[i].size())) << i;
                if (lastSent)
                    *lastSent = static_cast<uint16_t>(packets[i][2] << 8 | packets[i][3]);
            }
            for (int k = 0; k < 2; ++k) {
                m_clock.AdvanceMs(10);
                pull();
            }
        }
        // Play out what is left (the output stops at the first pull that finds nothing).
        for (int k = 0; k < 100 && neteq.GetBufferedMs() > 0; ++k)
            pull();
        return out;
    }

    CManualClockSource m_clock{1000000};
    ITuClockSource *m_prev = nullptr;
};

TEST_F(NetEqTest, G711AndOpusTonesPlayWithoutGapsDespiteReorderAndLoss)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    const std::string dir = ::testing::TempDir() + "neteq_" + std::to_string(::getpid());
    ASSERT_EQ(0, orxtest::RunCommand("mkdir -p " + dir));

    // G.711 mu-law at 8 kHz, 20 ms a packet, starting the sequence just below the wrap; ffmpeg
    // also decodes it to 16 kHz as the reference.
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 "
                                     "-c:a pcm_mulaw -f mulaw " + dir + "/tone.ul"));
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f mulaw -ar 8000 -ac 1 -i " + dir +
                                     "/tone.ul -ar 16000 -f s16le " + dir + "/ref.raw"));
    const std::string ulaw = orxtest::ReadFileBytes(dir + "/tone.ul");
    const std::string refBytes = orxtest::ReadFileBytes(dir + "/ref.raw");
    ASSERT_EQ(16000u, ulaw.size());
    std::vector<int16_t> ref(refBytes.size() / 2);
    std::memcpy(ref.data(), refBytes.data(), ref.size() * 2);

    std::vector<std::vector<uint8_t>> g711;
    for (size_t i = 0; i * 160 < ulaw.size(); ++i)
        g711.push_back(Rtp(CRenderNetEq::PT_PCMU, static_cast<uint16_t>(65500 + i), static_cast<uint32_t>(i * 160),
                           std::vector<uint8_t>(ulaw.begin() + i * 160, ulaw.begin() + (i + 1) * 160)));
    // Opus at 48 kHz clock, 20 ms a packet, payload type 111.
    const auto opusPackets = orxtest::OpusToneClip(1, 2.0, 20);
    ASSERT_GT(opusPackets.size(), 90u);
    std::vector<std::vector<uint8_t>> opus;
    for (size_t i = 0; i < opusPackets.size(); ++i)
        opus.push_back(Rtp(CRenderNetEq::DEFAULT_OPUS_PT, static_cast<uint16_t>(1000 + i),
                           static_cast<uint32_t>(i * 960), opusPackets[i]));

    struct Case {
        const char *name;
        const std::vector<std::vector<uint8_t>> *packets;
    };
    for (const Case &c : {Case{"g711", &g711}, Case{"opus", &opus}}) {
        CRenderNetEq neteq(kRate);
        uint16_t lastSent = 0;
        const std::vector<int16_t> out = Play(neteq, *c.packets, &lastSent);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lastSent, neteq.GetLastSequenceNumber());
        // All of it came out (losses concealed, not skipped): within 60 ms of the sent length.
        const double sentMs = c.packets->size() * 20.0, outMs = out.size() * 1000.0 / kRate;
        EXPECT_NEAR(sentMs, outMs, 60.0);
        EXPECT_GT(neteq.GetConcealedMs(), 0u);
        // No hole: never 5 ms of exact silence in a row inside the played part.
        const std::vector<int16_t> body(out.begin(), out.end() - std::min<size_t>(out.size(), kRate / 10));
        EXPECT_LT(LongestSilence(body), static_cast<size_t>(kRate / 200));
        // The tone: 440 Hz carries most of the power, at the loudness of ffmpeg's decoding.
        EXPECT_GT(ToneShare(body, 440, kRate), 0.8);
        EXPECT_NEAR(Rms(ref), Rms(body), Rms(ref) * 0.2);
    }
    orxtest::RunCommand("rm -rf " + dir);
}

TEST_F(NetEqTest, RaisingTheCacheRaisesTheDelayAndRefillsFirst)
{
    CRenderNetEq neteq(kRate);
    const std::vector<uint8_t> payload(160, 0x55);
    std::vector<int16_t> block(static_cast<size_t>(neteq.SamplesPer10Ms()));
    uint16_t seq = 0;
    auto send = [&](int n) {
        for (int i = 0; i < n; ++i, ++seq) {
            const auto p = Rtp(CRenderNetEq::PT_PCMA, seq, seq * 160u, payload);
            ASSERT_EQ(0, neteq.InsertRtp(p.data(), p.size()));
            m_clock.AdvanceMs(20);
            neteq.Pull(block.data());
            neteq.Pull(block.data());
        }
    };
    neteq.SetCacheTime(100);
    send(30);
    ASSERT_TRUE(neteq.IsPlaying());
    const uint32_t before = neteq.GetTargetDelayMs();
    EXPECT_LE(before, 100u);
    neteq.SetCacheTime(600);
    EXPECT_GE(neteq.GetTargetDelayMs(), 300u);
    // Playing stops until the buffer holds the new target, then goes on at about that delay.
    EXPECT_FALSE(neteq.IsPlaying());
    for (int i = 0; i < 30; ++i, ++seq) {
        const auto p = Rtp(CRenderNetEq::PT_PCMA, seq, seq * 160u, payload);
        neteq.InsertRtp(p.data(), p.size());
    }
    neteq.Pull(block.data());
    EXPECT_TRUE(neteq.IsPlaying());
    EXPECT_GE(neteq.GetBufferedMs(), 300u);
}

TEST_F(NetEqTest, RefusesOversizedLateDuplicateAndUnknownPacketsAndCapsTheQueue)
{
    CRenderNetEq neteq(kRate);
    const std::vector<uint8_t> small(160, 0xFF);
    struct Case {
        const char *name;
        std::vector<uint8_t> packet;
        int expected;
    };
    const Case cases[] = {
        {"first", Rtp(0, 10, 0, small), 0},
        {"duplicate", Rtp(0, 10, 0, small), -1},
        {"payload above the cap", Rtp(0, 11, 160, std::vector<uint8_t>(CRenderNetEq::MAX_PAYLOAD + 1, 0xFF)), -1},
        {"120 ms payload", Rtp(0, 12, 320, std::vector<uint8_t>(CRenderNetEq::MAX_PAYLOAD - 540, 0xFF)), 0},
        {"unknown payload type", Rtp(97, 13, 480, small), -1},
        {"empty payload", Rtp(0, 14, 640, {}), -1},
        {"header only, short", std::vector<uint8_t>(11, 0x80), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, neteq.InsertRtp(c.packet.data(), c.packet.size())) << c.name;
    EXPECT_EQ(12, neteq.GetLastSequenceNumber());

    // 250 more packets across the sequence wrap: the queue keeps the newest 200.
    CRenderNetEq capped(kRate);
    for (int i = 0; i < 250; ++i) {
        const auto p = Rtp(0, static_cast<uint16_t>(65400 + i), static_cast<uint32_t>(i * 160), small);
        ASSERT_EQ(0, capped.InsertRtp(p.data(), p.size()));
    }
    EXPECT_EQ(50u, capped.GetDroppedPackets());
    EXPECT_EQ(static_cast<uint16_t>(65400 + 249), capped.GetLastSequenceNumber());
    std::vector<int16_t> block(static_cast<size_t>(capped.SamplesPer10Ms()));
    capped.SetCacheTime(40);
    ASSERT_TRUE(capped.Pull(block.data()));
    // A packet behind the play position is late.
    const auto late = Rtp(0, 65400, 0, small);
    EXPECT_EQ(-1, capped.InsertRtp(late.data(), late.size()));
}

}  // namespace
