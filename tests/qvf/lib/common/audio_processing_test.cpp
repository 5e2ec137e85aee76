// Audio processing over the real libraries: echo of the far end reduced after convergence,
// pass-through, voice detected on espeak-ng speech and not on silence.
#include "qvf/lib/common/apm_wrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "qvf/lib/common/media_test_util.h"
#include "support/orx_test_workroot.h"

namespace {

// Generated noise and synthetic speech run through CApmWrapper and CVadDetect, and the results are
// judged by numbers. In the echo test each 10 ms step gives the far end to ProcessReverseStream,
// then a delayed, half-level copy to ProcessStream, which rewrites the buffer in place; the energy
// before and after gives the reduction. The voice test adds up the detector's answers chunk by
// chunk. Lengths are passed in bytes, hence the doubled sample counts.
double Energy(const int16_t *p, size_t n)
{
    double e = 0;
    for (size_t i = 0; i < n; ++i)
        e += double(p[i]) * p[i];
    return e;
}

// Speech-like far end: band-limited pseudo-random noise in 300 ms bursts at 16 kHz (the mobile
// echo control does not lock onto a stationary signal).
std::vector<int16_t> FarEnd(size_t samples)
{
    std::vector<int16_t> out(samples);
    uint32_t seed = 12345;
    double lp = 0;
    for (size_t i = 0; i < samples; ++i) {
        // The fixed seed and the wrapping unsigned arithmetic give the same signal on every run.
        seed = seed * 1664525u + 1013904223u;
        double white = (static_cast<int32_t>(seed >> 8) & 0xffff) - 32768.0;
        // The two weights add up to 1, so the filtered value stays within the 16-bit range of its
        // input, and the later factor of 0.4 keeps the cast from overflowing.
        lp = 0.7 * lp + 0.3 * white;
        // 4800 samples are 300 ms at 16 kHz; quiet stretches at a tenth of the level alternate
        // with loud ones.
        double envelope = (i / 4800) % 2 ? 1.0 : 0.1;
        out[i] = static_cast<int16_t>(lp * 0.4 * envelope);
    }
    return out;
}

}  // namespace

TEST(ApmWrapper, EchoOfTheFarEndIsClearlyReducedAfterConvergence)
{
    for (bool mobile : {false, true}) {
        CApmWrapper apm;
        ASSERT_EQ(0, mobile ? apm.EnableAecm(true) : apm.EnableAec(true));
        const int rate = 16000, frame = rate / 100, delayFrames = 4;  // a 40 ms echo path
        std::vector<int16_t> far = FarEnd(rate * 8);
        double inTail = 0, outTail = 0;
        for (size_t f = 0; f * frame + frame <= far.size(); ++f) {
            std::vector<int16_t> play(far.begin() + f * frame, far.begin() + (f + 1) * frame);
            ASSERT_EQ(0, apm.ProcessReverseStream(play.data(), frame * 2, rate, 1, 0));
            std::vector<int16_t> mic(frame, 0);
            // For the first four frames the echo has not arrived yet, so the microphone stays
            // silent.
            if (f >= delayFrames)
                for (int i = 0; i < frame; ++i)
                    mic[i] = static_cast<int16_t>(far[(f - delayFrames) * frame + i] / 2);
            // This has to be measured before ProcessStream, which overwrites the samples.
            double in = Energy(mic.data(), mic.size());
            ASSERT_EQ(0, apm.ProcessStream(mic.data(), frame * 2, rate, 1, delayFrames * 10));
            // The signal has 128000 samples, so counting starts at sample 96000, frame 600, and
            // leaves 6 s for the canceller to adapt.
            if (f * frame >= far.size() - 2 * rate) {  // the last 2 s
                inTail += in;
                outTail += Energy(mic.data(), mic.size());
            }
        }
        // The added 1 avoids a division by zero if the output is fully silent. A result above 10
        // dB means less than a tenth of the echo energy is left.
        double reductionDb = 10 * std::log10(inTail / (outTail + 1));
        EXPECT_GT(reductionDb, 10.0) << (mobile ? "aecm" : "aec");
    }
}

TEST(ApmWrapper, PassThroughLeavesFramesAloneAndBadFormatsAreRefused)
{
    CApmWrapper apm;
    apm.EnableAec(true);
    apm.EnableNs(true);
    apm.EnableAgc2(true);
    EXPECT_EQ(0, apm.EnableRed(true));
    apm.SetPassThrough(true);
    // 480 frames of two channels are 10 ms at 48 kHz.
    std::vector<int16_t> pcm = FarEnd(480 * 2);
    std::vector<int16_t> copy = pcm;
    EXPECT_EQ(0, apm.ProcessStream(pcm.data(), static_cast<int>(pcm.size() * 2), 48000, 2, 20));
    EXPECT_EQ(copy, pcm);
    apm.SetPassThrough(false);
    EXPECT_EQ(-1, apm.ProcessStream(pcm.data(), 882 * 2, 44100, 1, 0));
    EXPECT_EQ(-1, apm.ProcessStream(nullptr, 320, 16000, 1, 0));
    EXPECT_EQ(-1, apm.ProcessReverseStream(pcm.data(), 320, 16000, 3, 0));
    EXPECT_EQ(CApmWrapper::create(), CApmWrapper::instance());
    EXPECT_FALSE(CApmWrapper::instance()->IsReady());
}

TEST(VadDetect, SaysOneOnEspeakSpeechAndZeroOnSilence)
{
    orxtest::TempDir dir;
    std::string wav = dir / "speech.wav", raw = dir / "speech.s16";
    ASSERT_TRUE(commontest::RunQuiet("espeak-ng -w " + wav + " 'The hearing is now open, please be seated.'"));
    ASSERT_TRUE(commontest::RunQuiet("ffmpeg -hide_banner -loglevel error -nostdin -y -i " + wav +
                                     " -ar 16000 -ac 1 -f s16le " + raw));
    std::vector<int16_t> speech = commontest::ReadPcm(raw);
    ASSERT_GT(speech.size(), 16000u);
    CVadDetect vad;
    ASSERT_EQ(0, vad.InitVad());
    const int chunk = 1600;  // 100 ms
    int voiced = 0, chunks = 0;
    for (size_t off = 0; off + chunk <= speech.size(); off += chunk, ++chunks)
        voiced += vad.GetVadActivity(speech.data() + off, chunk * 2, 16000, 1);
    // Speech has pauses and the recording may have silent edges, so more than a third of the
    // chunks is enough.
    EXPECT_GT(voiced, chunks / 3) << voiced << " of " << chunks;

    // A fresh detector keeps anything remembered from the speech out of the silence check.
    CVadDetect quiet;
    ASSERT_EQ(0, quiet.InitVad());
    std::vector<int16_t> silence(chunk, 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(0, quiet.GetVadActivity(silence.data(), chunk * 2, 16000, 1));
    EXPECT_EQ(-1, quiet.GetVadActivity(silence.data(), chunk * 2, 22050, 1));
}
