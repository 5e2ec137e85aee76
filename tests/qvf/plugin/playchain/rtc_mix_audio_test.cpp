// The meeting audio mixer: each block is the four 10 ms mixes of the providers' blocks, with
// volume, mute, the echo feed; then with dsplayd's player on ALSA's file device over null (the
// player's format, the bytes on the device, a device request, the player's life); without a
// sound allocator; and sources coming and going while a player's thread pulls.
#include "qvf/plugin/playchain/rtc_mix_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "orx/base/orx_node_state.h"
#include "orx/boot_test_util.h"
#include "platform/audiomix/audio_mixer.h"
#include "qvf/lib/common/apm_wrapper.h"
#include "platform/pcmout/pcm_out.h"
#include "qvf/plugin/playchain/playchain_test_doubles.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_sound.h"

using playchaintest::CRecordingAllocator;
using playchaintest::CToneProvider;

namespace {

const uint32_t kBlock = 1280;  // 40 ms of 16 kHz mono

std::vector<int16_t> Samples(const std::string &bytes)
{
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

int16_t Scaled(int16_t s, int volume)
{
    return static_cast<int16_t>(std::clamp<int64_t>(int64_t(s) * volume / 256, -32768, 32767));
}

// The mix a block must hold: per sample, the limited int32 sum of the sources' scaled samples.
std::vector<int16_t> ExpectedMix(const std::vector<std::vector<int16_t>> &blocks, const std::vector<int> &volumes)
{
    std::vector<int16_t> out(blocks[0].size());
    for (size_t i = 0; i < out.size(); ++i) {
        int32_t sum = 0;
        for (size_t k = 0; k < blocks.size(); ++k)
            sum += volumes[k] < 0 ? 0 : Scaled(blocks[k][i], volumes[k]);
        out[i] = audiomix::AudioMixerImpl::Limit(sum);
    }
    return out;
}

CRtcAudioSrc *Source(int session, IAudioRenderCallback *provider)
{
    auto *src = new CRtcAudioSrc(session, 16000);
    src->SetDataProvider(provider);
    return src;
}

std::vector<int16_t> Pull(CRtcAudioMixer &mixer, uint32_t length = kBlock)
{
    std::string block(length, '\x55');
    EXPECT_EQ(0, mixer.onAudioDataRequest(reinterpret_cast<uint8_t *>(&block[0]), length, 0));
    return Samples(block);
}

TEST(RtcAudioMixer, EachBlockIsTheFourTenMillisecondMixesOfTheProvidersBlocks)
{
    CToneProvider a(440, 8000), b(1000, 6000), loud(300, 30000);
    CRtcAudioMixer mixer;
    EXPECT_FALSE(mixer.HasKitMixer());
    {
        orxtest::LogCapture log;
        std::vector<int16_t> untouched = Pull(mixer);
        EXPECT_NE(std::string::npos, log.Lines().find("Mixer is null."));
        EXPECT_EQ(0x5555, static_cast<uint16_t>(untouched[0]));
    }
    ASSERT_TRUE(mixer.AddSource(Source(1, &a)));
    ASSERT_TRUE(mixer.AddSource(Source(2, &b)));
    EXPECT_EQ(16000, mixer.GetSampleRate());

    // percent, volume stored, which provider is source 1 (the loud one clips at 150 %).
    struct Case {
        int percent;
        int volume;
        bool loudFirst;
    };
    const Case cases[] = {{100, 256, false}, {50, 128, false}, {0, 0, false}, {150, 384, true}};
    for (const Case &c : cases) {
        if (c.loudFirst) {
            mixer.RemoveSessionSource(1);
            ASSERT_TRUE(mixer.AddSource(Source(1, &loud)));
        }
        mixer.SetSourceVolume(1, c.percent);
        CToneProvider &first = c.loudFirst ? loud : a;
        for (int n = 0; n < 3; ++n) {
            const std::vector<int16_t> got = Pull(mixer);
            const auto firstBlock = Samples(first.Blocks().back());
            const auto secondBlock = Samples(b.Blocks().back());
            ASSERT_EQ(got, ExpectedMix({firstBlock, secondBlock}, {c.volume, 256})) << c.percent;
            if (c.percent == 150) {
                const auto peak = std::max_element(firstBlock.begin(), firstBlock.end());
                EXPECT_EQ(32767, Scaled(*peak, c.volume));  // clipped, not wrapped
            }
        }
    }
}

TEST(RtcAudioMixer, MutedSourceIsStillPulledAndHeardAtOnceWhenUnmuted)
{
    CToneProvider a(440, 8000), b(1000, 6000);
    CRtcAudioMixer mixer;
    CRtcAudioSrc *first = Source(1, &a);
    first->SetMuted(true);  // joined with Audio 0
    first->SetVolume(128);  // a muted source is never scaled
    mixer.AddSource(first);
    mixer.AddSource(Source(2, &b));
    std::vector<int16_t> got = Pull(mixer);
    EXPECT_EQ(1u, a.Calls());
    EXPECT_EQ(got, ExpectedMix({Samples(a.Blocks().back()), Samples(b.Blocks().back())}, {-1, 256}));
    mixer.SetSourceMute(1, false);
    got = Pull(mixer);
    EXPECT_EQ(got, ExpectedMix({Samples(a.Blocks().back()), Samples(b.Blocks().back())}, {128, 256}));
    // Control requests for sessions without a source, and removing twice, change nothing.
    mixer.SetSourceMute(9, true);
    mixer.SetSourceVolume(9, 10);
    mixer.RemoveSessionSource(9);
    mixer.RemoveSessionSource(2);
    mixer.RemoveSessionSource(2);
    EXPECT_EQ(1u, mixer.SourceCount());
    got = Pull(mixer);
    EXPECT_EQ(got, ExpectedMix({Samples(a.Blocks().back())}, {128}));
    mixer.RemoveSessionSource(1);
}

TEST(RtcAudioMixer, OtherRequestLengthsMixWholeStepsAndZeroFillTheRest)
{
    CToneProvider a(440, 8000);
    CRtcAudioMixer mixer;
    mixer.AddSource(Source(1, &a));
    // 1.5 steps: one mix of 160 samples, the rest silence.
    std::vector<int16_t> got = Pull(mixer, 480);
    EXPECT_EQ(480u, a.Blocks().back().size());
    auto src = Samples(a.Blocks().back());
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 160, src.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + 160, got.end(), [](int16_t s) { return s == 0; }));
    // Longer than a source's buffer: the provider is asked for 15360 bytes, 48 steps are mixed.
    got = Pull(mixer, 20000);
    EXPECT_EQ(15360u, a.Blocks().back().size());
    src = Samples(a.Blocks().back());
    EXPECT_TRUE(std::equal(src.begin(), src.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + 7680, got.end(), [](int16_t s) { return s == 0; }));
    mixer.RemoveSessionSource(1);
}

TEST(RtcAudioMixer, ReverseStreamReachesTheEchoCancellerOnlyWhileItIsReady)
{
    CApmWrapper *apm = CApmWrapper::create();
    ASSERT_EQ(apm, CApmWrapper::instance());
    CToneProvider a(440, 8000);
    CRtcAudioMixer mixer;
    EXPECT_EQ(240, mixer.GetEchoDelay());
    mixer.AddSource(Source(1, &a));
    apm->SetReady(false);
    const uint64_t before = apm->GetReverseBytes();
    const std::vector<int16_t> plain = Pull(mixer);
    EXPECT_EQ(before, apm->GetReverseBytes());
    apm->SetReady(true);
    const std::vector<int16_t> fed = Pull(mixer);
    EXPECT_EQ(before + kBlock, apm->GetReverseBytes());
    EXPECT_EQ(fed, Samples(a.Blocks().back()));  // playback is the same either way
    apm->SetReady(false);
    mixer.RemoveSessionSource(1);
}

TEST(RtcAudioMixer, WithoutSoundAllocatorSessionsJoinAndLeaveSilently)
{
    CToneProvider a(440, 8000);
    CRtcAudioMixer mixer;
    orxtest::LogCapture log;
    mixer.AddSource(Source(1, &a));
    mixer.StartOutput({}, "");
    CRecordingAllocator declining;
    declining.decline = true;
    mixer.StartOutput({{0, &declining}, {8, &declining}}, "");
    EXPECT_EQ(nullptr, mixer.GetPlayer());
    mixer.SetOutputDevice("elsewhere");
    mixer.RemoveSessionSource(1);
    EXPECT_EQ(0u, mixer.SourceCount());
    EXPECT_EQ(std::string::npos, log.Lines().find("Mixer")) << log.Lines();
    // Ids above 7 are never tried.
    CRecordingAllocator late;
    mixer.AddSource(Source(2, &a));
    mixer.StartOutput({{8, &late}}, "");
    EXPECT_EQ(nullptr, mixer.GetPlayer());
    mixer.RemoveSessionSource(2);
}

// The rate is read once, when the kit mixer is made: a changed key afterwards moves neither
// the sources' rate, nor the player's format, nor the echo feed.
TEST(RtcAudioMixer, ChangedRateKeyAfterTheFirstSourceChangesNothing)
{
    boot_test::CTempWorkRoot root;
    ASSERT_TRUE(boot_test::MakeConfigDb(root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('QVF_WEBRTC_SAMPLERATE', "
                                              "'16000', 0, 0);\n"));
    COrxNodeState::SetWorkRoot(root.Path().c_str());
    ASSERT_EQ(16000, CRtcAudioMixer::ReadConfiguredSampleRate());
    CToneProvider a(440, 8000), b(1000, 6000);
    CRecordingAllocator allocator;  // players that pull on a thread of their own
    {
        CRtcAudioMixer mixer;
        EXPECT_EQ(16000, mixer.SourceSampleRate());
        mixer.AddSource(Source(1, &a));
        const std::string sql = "sqlite3 " + root / "conf/orx.db" +
                                " \"UPDATE T_ORX_PARAM_CONFIG SET CONFIG_VALUE = '48000' WHERE CONFIG_NAME = "
                                "'QVF_WEBRTC_SAMPLERATE'\"";
        ASSERT_EQ(0, std::system(sql.c_str()));
        ASSERT_EQ(48000, CRtcAudioMixer::ReadConfiguredSampleRate());
        EXPECT_EQ(16000, mixer.SourceSampleRate());
        auto *second = new CRtcAudioSrc(2, mixer.SourceSampleRate());
        second->SetDataProvider(&b);
        mixer.AddSource(second);
        mixer.StartOutput({{0, &allocator}}, "");
        EXPECT_EQ(16000, mixer.GetSampleRate());
        ASSERT_TRUE(orx_test::WaitFor([&] { return allocator.log.BlockCount() >= 3; }));
        mixer.RemoveSessionSource(1);
        mixer.RemoveSessionSource(2);
    }
    std::lock_guard<std::mutex> g(allocator.log.mutex);
    ASSERT_EQ(1u, allocator.log.inits.size());
    EXPECT_EQ(16000, allocator.log.inits[0].m_nSampleRate);
    EXPECT_EQ(640, allocator.log.inits[0].m_nSamplesPerBlock);
    EXPECT_EQ(kBlock, allocator.log.blocks[0].size());
}

// dsplayd's player on ALSA's file plug-in over null, through a recording wrapper.
TEST(RtcAudioMixer, PlaysTheMixThroughOnePlayerOnAlsaAndReopensItOnADeviceRequest)
{
    orxtest::TempDir dir("rtcmix");
    const std::string file = qvftest::UseAlsaFileConfig(dir.Path());
    {
        std::ofstream more(dir.Path() + "/asoundrc", std::ios::app);
        more << "pcm.orxtest2 {\n  type file\n  slave.pcm \"null\"\n  file \"" << dir.Path()
             << "/out2.raw\"\n  format \"raw\"\n  hint { show on description \"orx test 2\" }\n}\n";
    }
    auto guidOf = [](const char *name) {
        uint8_t guid[PCMOUT_GUID_BYTES];
        PcmOutGuidOfName(name, guid);
        return PcmOutGuidText(guid);
    };
    IAudioRenderAllocator *dsplay = playchaintest::DsplaydAllocator(DSPLAYD_PLUGIN_PATH);
    ASSERT_NE(nullptr, dsplay);
    CRecordingAllocator allocator(dsplay);
    CSoundAllocatorMap allocators{{0, &allocator}};
    CToneProvider a(440, 8000), b(1000, 6000);
    {
        CRtcAudioMixer mixer;
        mixer.AddSource(Source(1, &a));
        mixer.StartOutput(allocators, guidOf("orxtest").c_str());
        mixer.AddSource(Source(2, &b));
        mixer.StartOutput(allocators, guidOf("orxtest2").c_str());  // ignored while the player lives
        ASSERT_TRUE(orx_test::WaitFor([&] { return allocator.log.BlockCount() >= 12; }));
        {
            std::lock_guard<std::mutex> g(allocator.log.mutex);
            ASSERT_EQ(1u, allocator.log.inits.size());
            const SAudioRenderParameter &p = allocator.log.inits[0];
            EXPECT_EQ(1, p.m_nChannels);
            EXPECT_EQ(16000, p.m_nSampleRate);
            EXPECT_EQ(16, p.m_nBitsPerSample);
            EXPECT_EQ(640, p.m_nSamplesPerBlock);
            EXPECT_EQ(guidOf("orxtest"), std::string(p.m_strDevice.c_str()));
            EXPECT_EQ(1, allocator.log.made);
            EXPECT_EQ(1, allocator.log.setups);
            EXPECT_EQ(2, allocator.log.starts);
        }
        mixer.SetOutputDevice(guidOf("orxtest2").c_str());
        {
            std::lock_guard<std::mutex> g(allocator.log.mutex);
            EXPECT_EQ(1, allocator.log.releases);
            ASSERT_EQ(2u, allocator.log.inits.size());
            EXPECT_EQ(guidOf("orxtest2"), std::string(allocator.log.inits[1].m_strDevice.c_str()));
            EXPECT_EQ(1, allocator.log.made);
        }
        const size_t reopenedAt = allocator.log.BlockCount();
        ASSERT_TRUE(orx_test::WaitFor([&] { return allocator.log.BlockCount() >= reopenedAt + 6; }));
        mixer.RemoveSessionSource(1);
        mixer.RemoveSessionSource(2);  // the last: the player goes, the kit mixer stays
        EXPECT_EQ(nullptr, mixer.GetPlayer());
        EXPECT_TRUE(mixer.HasKitMixer());
        EXPECT_EQ(1, allocator.log.deleted);

        // Every block handed to the player is 1280 bytes; while both sources played, the mix.
        const std::vector<std::string> blocks = allocator.log.Blocks();
        const std::vector<std::string> fromA = a.Blocks(), fromB = b.Blocks();
        for (size_t i = 0; i < blocks.size(); ++i)
            ASSERT_EQ(kBlock, blocks[i].size()) << i;
        // B joined at some block d: from there each block is the mix of A's and B's blocks.
        size_t d = 0;
        while (d < fromA.size() && d < blocks.size() &&
               Samples(blocks[d]) != ExpectedMix({Samples(fromA[d]), Samples(fromB[0])}, {256, 256}))
            ++d;
        ASSERT_LT(d, std::min(fromA.size(), blocks.size()));
        size_t checked = 0;
        for (size_t k = 1; k + 1 < fromB.size() && d + k + 1 < fromA.size() && d + k < blocks.size(); ++k, ++checked)
            ASSERT_EQ(Samples(blocks[d + k]), ExpectedMix({Samples(fromA[d + k]), Samples(fromB[k])}, {256, 256}))
                << k;
        EXPECT_GE(checked, 8u);
        // The first device got the blocks before the device request, byte for byte.
        const std::string first = orxtest::ReadFileBytes(file);
        ASSERT_GE(first.size(), 3u * kBlock);
        std::string played;
        for (size_t i = 0; i < blocks.size() && played.size() < first.size(); ++i)
            played += blocks[i];
        EXPECT_TRUE(first == played.substr(0, first.size()));
        EXPECT_GE(orxtest::ReadFileBytes(dir.Path() + "/out2.raw").size(), kBlock);

        // The next session start makes a new player.
        mixer.AddSource(Source(3, &a));
        mixer.StartOutput(allocators, "");
        EXPECT_NE(nullptr, mixer.GetPlayer());
        EXPECT_EQ(2, allocator.log.made);
        mixer.RemoveSessionSource(3);
    }
    EXPECT_EQ(2, allocator.log.deleted);
}

// Sources come and go on this (the manager's) thread while a player's thread pulls without a
// pause; mute and volume change under it. Clean under the thread sanitizer.
TEST(RtcAudioMixer, SourcesComeAndGoWhileThePlayersThreadPulls)
{
    CRecordingAllocator allocator;  // players that pull on a thread of their own
    CSoundAllocatorMap allocators{{3, &allocator}};
    std::vector<std::unique_ptr<CToneProvider>> providers;
    for (int i = 0; i < 4; ++i)
        providers.emplace_back(new CToneProvider(200.0 + 100 * i, 4000));
    CRtcAudioMixer mixer;
    mixer.AddSource(Source(100, providers[0].get()));
    mixer.StartOutput(allocators, "");
    for (int round = 0; round < 60; ++round) {
        const int id = round % 3 + 1;
        mixer.AddSource(Source(id, providers[static_cast<size_t>(id)].get()));
        mixer.StartOutput(allocators, "");
        mixer.SetSourceMute(id, round % 2 == 0);
        mixer.SetSourceVolume(id, round);
        const size_t seen = allocator.log.BlockCount();
        if (seen < playchaintest::CRecordingPlayer::kKeptBlocks)
            orx_test::WaitFor([&] { return allocator.log.BlockCount() > seen; }, 2000);
        mixer.RemoveSessionSource(id);
        if (round % 20 == 19) {
            mixer.RemoveSessionSource(100);  // the last one: the player is stopped and deleted
            EXPECT_EQ(nullptr, mixer.GetPlayer());
            mixer.AddSource(Source(100, providers[0].get()));
            mixer.StartOutput(allocators, "");
        }
    }
    mixer.RemoveSessionSource(100);
    EXPECT_EQ(0u, mixer.SourceCount());
    EXPECT_EQ(allocator.log.made, allocator.log.deleted);
    EXPECT_GE(allocator.log.made, 4);
}

}  // namespace
