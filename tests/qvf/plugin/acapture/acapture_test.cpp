// The audio capture service over the microphone source: frame sizes per rate through ALSA's
// file plug-in (bytes as in the file with processing off, 44.1 kHz unprocessed), time stamps on
// a hand-driven clock, voice activity on spoken words, echo of the mixed far end cancelled,
// level reports and references per subscriber, stereo kept stereo, the raw dump, the frames
// encoded by the real audio encoder, and deactivation while frames flow.
#include "qvf/plugin/acapture/acapture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pcmin/pcm_in.h"
#include "qvf/lib/common/apm_wrapper.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/acapture/acapture_test_util.h"
#include "qvf/plugin/playchain/rtc_mix_audio.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_sound.h"

using acaptest::Bytes;
using acaptest::CConfig;
using acaptest::CManager;
using acaptest::CSubscriber;
using acaptest::DeviceIndex;
using acaptest::Params;
using acaptest::Tone;

namespace {

const char kMic[] = "orx capture mic";

// One capture service on the memory microphone, reporting to a manager and posting to subs.
struct Rig {
    // With 0 subscribers Start() still works, but Frame() must not be called, since it reads
    // subs[0].
    explicit Rig(int subscribers = 1) : subs(static_cast<size_t>(subscribers))
    {
        PcmInUseStoredEndpoint(true);
        cap.SetEnableAmplitude(true);
        cap.SetCaptureServiceChainMgr(&manager);
        EXPECT_EQ(0, cap.OnInit());
        // The service is given pointers to the vector's elements, so subs must keep the size it
        // got in the initializer; growing it would move the elements and leave those pointers
        // dangling.
        for (CSubscriber &s : subs)
            cap.AddSubscriber(&s);
        // Lets a manager report carry the number of frames the first subscriber had at that
        // moment, which the tests read as afterFrames. Without subscribers there is nothing to
        // watch.
        manager.watch = subs.empty() ? nullptr : &subs[0];
    }
    ~Rig()
    {
        // Frames are stopped before the source is torn down, and both happen while the microphone,
        // the manager and the subscribers still exist, as members are destroyed only after this
        // body.
        cap.ServiceDeactive();
        cap.OnExit();
    }
    bool Start(CCaptureParameters p)
    {
        // The && keeps the order: parameters first, and no start if they are refused.
        return cap.SetCaptureParameters(p) == 0 && cap.StartAudioCapture(nullptr) == 0;
    }
    // Pushes one frame and waits until the first subscriber has it.
    bool Frame(const std::string &bytes)
    {
        // The count is taken before the push, because the frame may be delivered before the wait
        // begins. The bytes should make up exactly one frame: the wait ends at the first one that
        // arrives.
        const size_t before = subs[0].Count();
        mic.Push(bytes.data(), bytes.size());
        return orx_test::WaitFor([&] { return subs[0].Count() > before; });
    }

    // The order of the members matters: they are destroyed in reverse, so cap goes first, ahead of
    // the subscribers and the manager it points to and the microphone it reads.
    CPcmInMemorySource mic{kMic};
    CManager manager;
    std::vector<CSubscriber> subs;
    CCaptureAudio cap;
};

TEST(CaptureAudio, FrameSizesPerRateThroughAlsaKeepTheFileBytesWithProcessingOff)
{
    CConfig config;
    orxtest::TempDir dir;
    qvftest::UseAlsaCaptureConfig(dir.Path());
    std::vector<int16_t> file(48000 * 2 / 5);  // 0.4 s at 48 kHz
    // A multiplicative scramble of the index, cut to 16 bits by the cast; sample 1 becomes
    // 2654435761 >> 17 = 20251. A dropped, repeated or swapped frame therefore shows up in the
    // byte comparison.
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<int16_t>((i * 2654435761u) >> 17);  // no two frames alike
    std::ofstream(dir / "in.raw", std::ios::binary) << Bytes(file);
    const int device = DeviceIndex("orxtestin");
    ASSERT_GE(device, 0);
    struct Case {
        int rate, channels;
        uint32_t samples;
        int ns, vad;
        bool unprocessedLine;
    };
    // The sample counts are per channel, so 16 kHz stereo has 960 just like mono. They amount to
    // 40 ms at 8000 and 11025 (320 / 8000, 441 / 11025) and to 60 ms at the higher rates (2646 /
    // 44100). The two rows with ns and vad set use rates where the bytes must still come out
    // unchanged and the log must say so.
    const Case cases[] = {{8000, 1, 320, 0, 0, false},   {11025, 1, 441, 0, 0, false}, {16000, 1, 960, 0, 0, false},
                          {32000, 1, 1920, 0, 0, false}, {44100, 1, 2646, 1, 1, true}, {48000, 1, 2880, 0, 0, false},
                          {16000, 2, 960, 0, 0, false},  {11025, 2, 441, 1, 1, true}};
    for (const Case &c : cases) {
        config.Set("QVF_ENABLE_VAD", c.vad);
        CManager manager;
        CSubscriber sub;
        // A new log capture for each case, so a line logged at one rate cannot satisfy the check
        // for another.
        orxtest::LogCapture log(LOG_GRADE_INFO);
        {
            CCaptureAudio cap;
            cap.SetEnableAmplitude(true);
            cap.SetCaptureServiceChainMgr(&manager);
            ASSERT_EQ(0, cap.OnInit());
            cap.AddSubscriber(&sub);
            CCaptureParameters p = Params(device, c.rate, c.channels, 0, 0, c.ns);
            ASSERT_EQ(0, cap.SetCaptureParameters(p));
            EXPECT_EQ(c.samples, cap.GetAudioParam().m_nSamplesPerFrame);
            ASSERT_EQ(0, cap.StartAudioCapture(nullptr));
            // This follows the setting alone: it is true in the 44100 and 11025 stereo cases too,
            // although no voice report is expected from them below.
            EXPECT_EQ(c.vad != 0, cap.HasVadDetect());
            const size_t frameBytes = c.samples * static_cast<size_t>(c.channels) * 2;
            // Counts whole frames only: the file has 38400 bytes, which is 60 frames of 640 at 8
            // kHz and 6 of 5760 at 48 kHz.
            const size_t frames = file.size() * 2 / frameBytes;
            ASSERT_TRUE(orx_test::WaitFor([&] { return sub.Count() >= frames; })) << c.rate;
            EXPECT_EQ(0, cap.StopAudioCapture());
            cap.ServiceDeactive();
            EXPECT_EQ(0, cap.OnExit());
        }
        for (const CSubscriber::Frame &f : sub.Frames())
            ASSERT_EQ(c.samples * static_cast<uint32_t>(c.channels) * 2, f.rec.nBytes) << c.rate;
        // Whatever was captured beyond the length of the file is cut off before comparing.
        EXPECT_EQ(Bytes(file), sub.Bytes().substr(0, file.size() * 2)) << c.rate << " x" << c.channels;
        EXPECT_EQ(c.unprocessedLine, log.Lines().find("no audio processing or voice detection") != std::string::npos)
            << c.rate;
        EXPECT_TRUE(manager.Of(AUDIO_VAD_MSG).empty()) << c.rate;
        // Level reports do not depend on processing: they are expected even at the rates that
        // bypass it.
        EXPECT_FALSE(manager.Of(AUDIO_LEVEL_MSG).empty()) << c.rate;
    }
}

TEST(CaptureAudio, TimeStampsAddTheFrameLengthAndSnapBackAfterAStall)
{
    CConfig config;
    CManualClockSource clock;
    // The clock source is global. The previous one is put back only after the inner block has
    // destroyed the rig, so the capture never runs on a clock that is about to go away.
    ITuClockSource *previous = TuSetClockSource(&clock);
    {
        Rig rig;
        ASSERT_TRUE(rig.Start(Params(DeviceIndex(kMic), 16000)));
        const std::string frame = Bytes(Tone(16000, 1, 960, 440, 3000));
        orxtest::LogCapture log(LOG_GRADE_INFO);
        auto stamp = [&](size_t i) { return rig.subs[0].Rec(i).nTimeStamp; };
        clock.SetTickMs(12345);
        ASSERT_TRUE(rig.Frame(frame));
        // The first stamp is the clock at the first frame, not at the start of capture, rounded to
        // 10 ms: 12345 gives 12350.
        EXPECT_EQ(12350u, stamp(0));
        EXPECT_NE(std::string::npos, log.Lines().find("capture audio first frame current tick 12350, frame size 1920, "
                                                      "frame time 60 ms"));
        clock.AdvanceMs(60);
        ASSERT_TRUE(rig.Frame(frame));
        EXPECT_EQ(12410u, stamp(1));
        // 250 ms without frames: the stamp comes back to the clock, rounded to 10 ms.
        clock.AdvanceMs(60 + 250);
        ASSERT_TRUE(rig.Frame(frame));
        // The clock stands at 12345 + 60 + 310 = 12715, which rounds to 12720. Adding a frame
        // length to the last stamp would have given 12470, 245 ms behind.
        EXPECT_EQ(12720u, stamp(2));
        EXPECT_NE(std::string::npos, log.Lines().find("reset capture audio FirstFrameTick 12350"));
        // A reader that missed two wakes gets three frames at once: on time again.
        clock.AdvanceMs(180);
        const std::string three = frame + frame + frame;
        rig.mic.Push(three.data(), three.size());
        ASSERT_TRUE(orx_test::WaitFor([&] { return rig.subs[0].Count() >= 6; }));
        // The burst is stamped by adding 60 ms each time, although the clock already reads 12895.
        // Being 115 ms behind on its first frame does not cause a snap, and the third frame, at
        // 12900, has caught up.
        EXPECT_EQ(12780u, stamp(3));
        EXPECT_EQ(12840u, stamp(4));
        EXPECT_EQ(12900u, stamp(5));
        clock.AdvanceMs(60);
        ASSERT_TRUE(rig.Frame(frame));
        EXPECT_EQ(12960u, stamp(6));
        const std::string lines = log.Lines();
        // The first and the last match are at the same place, so there is one match; the check for
        // the reset line above has already ruled out none.
        EXPECT_EQ(lines.find("reset capture audio"), lines.rfind("reset capture audio"));  // one snap only
    }
    TuSetClockSource(previous);
}

// The host's PCM callback: keeps what it is handed.
struct CHostPcm {
    std::mutex mutex;
    std::vector<std::vector<unsigned>> calls;  // bytes, rate, channels
    // Static so that it fits a plain function pointer; the object comes back through user. The
    // lock is needed because the capture may call from another thread while the test reads calls.
    static void Callback(void *pcm, unsigned bytes, unsigned rate, unsigned channels, void *user)
    {
        auto *self = static_cast<CHostPcm *>(user);
        std::lock_guard<std::mutex> g(self->mutex);
        self->calls.push_back({bytes, rate, channels, pcm ? 1u : 0u});
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return calls.size();
    }
};

TEST(CaptureAudio, VoiceActivityIsReportedOnChangesAndOnlyVoicedFramesReachTheHost)
{
    CConfig config;
    orxtest::TempDir dir;
    // Speech is synthesized and then converted to raw 16 kHz mono 16-bit samples, the format the
    // frames below are cut from. The test needs espeak-ng and ffmpeg on the machine.
    ASSERT_EQ(0, std::system(("espeak-ng -w '" + (dir / "words.wav") + "' 'The court is now in session' && ffmpeg -v error "
                              "-i '" + (dir / "words.wav") + "' -ar 16000 -ac 1 -f s16le '" + (dir / "words.raw") + "'")
                                 .c_str()));
    std::stringstream words;
    words << std::ifstream(dir / "words.raw", std::ios::binary).rdbuf();
    const size_t frameBytes = 1920;
    std::string stream(17 * frameBytes, '\0');  // about a second of silence on each side
    stream += words.str();
    // Rounds the speech up to whole frames before adding the trailing silence, so every substr
    // below is a full frame. With 30000 bytes of speech, 62640 becomes 33 frames or 63360 bytes,
    // and 17 more frames make 96000.
    stream.resize((stream.size() + frameBytes - 1) / frameBytes * frameBytes + 17 * frameBytes, '\0');
    const size_t frames = stream.size() / frameBytes;
    for (int vadOn : {1, 0}) {
        config.Set("QVF_ENABLE_VAD", vadOn);
        // Declared ahead of the rig, so it outlives the capture that calls into it.
        CHostPcm host;
        Rig rig;
        CCaptureParameters p = Params(DeviceIndex(kMic), 16000);
        p.m_pfnPcmCallback = &CHostPcm::Callback;
        p.m_pPcmUser = &host;
        ASSERT_TRUE(rig.Start(p));
        for (size_t i = 0; i < frames; ++i)
            ASSERT_TRUE(rig.Frame(stream.substr(i * frameBytes, frameBytes)));
        const std::vector<CManager::Report> vad = rig.manager.Of(AUDIO_VAD_MSG);
        if (!vadOn) {
            EXPECT_TRUE(vad.empty());
            EXPECT_EQ(0u, host.Count());
            continue;
        }
        // Silence, speech and silence again need at least three reports.
        ASSERT_GE(vad.size(), 3u);
        EXPECT_EQ(1u, vad[0].afterFrames);  // the first frame reports
        EXPECT_EQ(0, vad[0].second);
        size_t voiced = 0;
        for (size_t i = 0; i < vad.size(); ++i) {
            EXPECT_EQ(-1, vad[i].first);
            if (i > 0) {
                EXPECT_NE(vad[i - 1].second, vad[i].second);  // changes only
            }
            // A state holds from the frame that reported it up to the next report. With reports at
            // frames 1 (silent), 20 (voiced) and 35 (silent), the voiced frames are 20 to 34, so
            // 35 - 20 = 15. Frames count from 1, so a last report runs to frames + 1.
            const size_t until = i + 1 < vad.size() ? vad[i + 1].afterFrames : frames + 1;
            if (vad[i].second == 1)
                voiced += until - vad[i].afterFrames;
        }
        EXPECT_EQ(0, vad.back().second);
        EXPECT_GT(vad[1].afterFrames, 17u);  // nothing voiced in the leading silence
        EXPECT_GT(voiced, 5u);
        // The host must get each voiced frame once and no silent one, so its calls equal the
        // frames counted from the reports.
        EXPECT_EQ(voiced, host.Count());
        std::lock_guard<std::mutex> g(host.mutex);
        EXPECT_EQ((std::vector<unsigned>{1920, 16000, 1, 1}), host.calls.at(0));
    }
}

TEST(CaptureAudio, LevelEveryHundredFiftyMillisecondsAndOneReferencePerSubscriber)
{
    CConfig config;
    struct Case {
        int rate;
        uint32_t samples;
        size_t every;
    };
    // The third value is the number of frames needed to reach 150 ms: at 16 kHz 3 x 60 = 180 ms,
    // at 8 kHz 4 x 40 = 160 ms. Twelve frames then give 4 and 3 reports.
    for (const Case &c : {Case{16000, 960, 3}, Case{8000, 320, 4}}) {
        for (int subscribers : {3, 0}) {
            Rig rig(subscribers);
            // A subscriber that turns the post down must not cost a buffer; the count of free
            // buffers at the end would show a reference left behind.
            if (subscribers)
                rig.subs[2].refuse = true;
            ASSERT_TRUE(rig.Start(Params(DeviceIndex(kMic), c.rate)));
            // Peak 8192: -12 dBFS, level 80.
            const std::string frame = Bytes(Tone(c.rate, 1, c.samples, 200, 8192));
            for (size_t i = 0; i < 12; ++i) {
                if (subscribers) {
                    ASSERT_TRUE(rig.Frame(frame));
                } else {
                    // Nobody receives these frames, so there is nothing to wait for here; the wait
                    // for the level reports below takes its place.
                    rig.mic.Push(frame.data(), frame.size());
                }
            }
            ASSERT_TRUE(orx_test::WaitFor([&] { return rig.manager.Of(AUDIO_LEVEL_MSG).size() >= 12 / c.every; }));
            const std::vector<CManager::Report> levels = rig.manager.Of(AUDIO_LEVEL_MSG);
            ASSERT_EQ(12 / c.every, levels.size()) << c.rate;
            for (size_t i = 0; i < levels.size(); ++i) {
                EXPECT_EQ(80, levels[i].first);
                EXPECT_EQ(100, levels[i].second);
                if (subscribers) {
                    EXPECT_EQ((i + 1) * c.every, levels[i].afterFrames) << c.rate;
                }
            }
            if (!subscribers)
                continue;
            EXPECT_EQ(12u, rig.subs[1].Count());
            EXPECT_EQ(0u, rig.subs[2].Count());
            const std::vector<CSubscriber::Frame> first = rig.subs[0].Frames(), second = rig.subs[1].Frames();
            for (size_t i = 0; i < 12; ++i) {
                // The source's reference and one per subscriber that holds the frame; the
                // first let its own go before the second got the frame.
                EXPECT_EQ(2, first[i].count);
                EXPECT_EQ(2, second[i].count);
                EXPECT_EQ(first[i].rec.pPcm, second[i].rec.pPcm);  // shared, not copied
                EXPECT_EQ(first[i].bytes, frame);
            }
            const CAudioCaptureData rec = first.back().rec;
            EXPECT_EQ(c.samples * 2, rec.nBytes);
            // The energy is the mean square of the samples. For a sine of peak 8192 that is 8192 *
            // 8192 / 2, about 33.5 million, and the tolerance is 4 percent of it.
            EXPECT_NEAR(8192.0 * 8192 / 2, rec.nEnergy, 8192.0 * 8192 / 50);
            EXPECT_EQ(0u, rec.nReserved1 + rec.nReserved2);
            EXPECT_EQ(0, rig.cap.StopAudioCapture());
            // Every pool buffer must be free again after the stop, so neither the source nor a
            // subscriber still holds a frame.
            EXPECT_EQ(CCaptureAudio::POOL_BUFFERS, rig.cap.GetMemoryMgr()->GetFreeBuffers());
        }
    }
}

TEST(CaptureAudio, StereoIsProcessedAsStereo)
{
    CConfig config;
    Rig rig;
    ASSERT_TRUE(rig.Start(Params(DeviceIndex(kMic), 16000, 2, 0, 0, 1)));  // noise suppression
    // One continuous mono tone for 20 frames, copied to the even samples only; the odd ones, the
    // right channel, stay zero. Mixing the channels or swapping samples would put the tone on the
    // right.
    std::vector<int16_t> left = Tone(16000, 1, 960 * 20, 700, 8000);
    for (size_t f = 0; f < 20; ++f) {
        std::vector<int16_t> frame(960 * 2, 0);
        for (size_t i = 0; i < 960; ++i)
            frame[2 * i] = left[f * 960 + i];
        ASSERT_TRUE(rig.Frame(Bytes(frame)));
    }
    const std::vector<CSubscriber::Frame> recs = rig.subs[0].Frames();
    int maxRight = 0;
    double leftSquares = 0;
    // The first ten frames are skipped to give the noise suppression time to settle.
    for (size_t f = 10; f < recs.size(); ++f) {
        ASSERT_EQ(3840u, recs[f].bytes.size());
        const std::vector<int16_t> s = acaptest::Samples(recs[f].bytes.data(), recs[f].bytes.size());
        for (size_t i = 0; i < 960; ++i) {
            maxRight = std::max(maxRight, std::abs(int(s[2 * i + 1])));
            leftSquares += double(s[2 * i]) * s[2 * i];
        }
    }
    EXPECT_LT(maxRight, 50);  // the silent channel stays silent
    // Root mean square over the ten frames that were read. The input's is 8000 / sqrt(2), about
    // 5657, so only a little over 5 percent has to remain.
    EXPECT_GT(std::sqrt(leftSquares / (10 * 960)), 300);  // the tone stays (lowered: it is stationary)
}

// The mixer plays a tone (the far end); the microphone hears it 60 ms later at half strength.
TEST(CaptureAudio, EchoOfTheMixedFarEndIsCancelled)
{
    CConfig config;
    double tail[2] = {0, 0};
    // The run without cancellation comes first and gives the level that the second run is measured
    // against.
    for (int aec : {0, 1}) {
        CManager manager;
        acaptest::CToneSource tone(440, 8000);
        CRtcAudioMixer mixer;
        auto *src = new CRtcAudioSrc(1, 16000);
        src->SetDataProvider(&tone);
        ASSERT_TRUE(mixer.AddSource(src));
        Rig rig;
        ASSERT_TRUE(rig.Start(Params(DeviceIndex(kMic), 16000, 1, aec)));
        EXPECT_EQ(aec != 0, rig.cap.IsAecmEnabled());
        EXPECT_EQ(80, rig.cap.GetAecmDelay());  // this service's own default
        std::string played(1920, '\0');
        const size_t frames = 120;
        for (size_t i = 0; i < frames; ++i) {
            // The echo is built from the previous mixer output before the request below overwrites
            // it. This is what delays it by one frame, 1920 bytes or 60 ms; the first microphone
            // frame is silence.
            std::vector<int16_t> echo = acaptest::Samples(played.data(), played.size());
            for (int16_t &s : echo)
                s = static_cast<int16_t>(s / 2);
            mixer.onAudioDataRequest(reinterpret_cast<uint8_t *>(&played[0]), 1920, 0);
            ASSERT_TRUE(rig.Frame(Bytes(echo)));
        }
        const std::vector<CSubscriber::Frame> recs = rig.subs[0].Frames();
        // Only the last 30 of 120 frames are averaged, which leaves the canceller 90 frames, or
        // 5.4 s, to adapt.
        for (size_t i = frames - 30; i < frames; ++i)
            tail[aec] += recs[i].rec.nEnergy / 30.0;
        rig.cap.StopAudioCapture();
        mixer.RemoveSessionSource(1);
    }
    // Half of 8000 is a peak of 4000, with a mean square of 8 million; half of that is enough
    // here. The next check asks for a hundredth of the measured value, a drop of 20 dB.
    EXPECT_GT(tail[0], 4000.0 * 4000 / 2 / 2);  // the echo as it came in
    EXPECT_LT(tail[1], tail[0] / 100) << tail[0] << " " << tail[1];
}

TEST(CaptureAudio, DumpHoldsTheProcessedFramesBackToBack)
{
    CConfig config;
    orxtest::TempDir dir;
    char cwd[4096];
    ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
    // The dump goes to an audio directory relative to the working directory, so the test moves
    // into a temporary one and returns before checking the contents.
    ASSERT_EQ(0, ::chdir(dir.Path().c_str()));
    tbasic_set_system_property(CCaptureAudio::PROP_DEBUG_FLAGS, CCaptureAudio::DEBUG_DUMP_PCM);
    std::string posted;
    {
        Rig rig;
        ASSERT_TRUE(rig.Start(Params(DeviceIndex(kMic), 8000)));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(rig.Frame(Bytes(Tone(8000, 1, 320, 300, 5000, 320 * static_cast<size_t>(i)))));
        // Copied out while the rig exists. The dump is read only after the rig is gone, when the
        // service has finished writing it.
        posted = rig.subs[0].Bytes();
    }
    // The property outlives the rig, so it is cleared to keep later tests from dumping as well.
    tbasic_set_system_property(CCaptureAudio::PROP_DEBUG_FLAGS, 0);
    const std::string listing = orxtest::ShellOutput("ls audio");
    std::stringstream dump;
    dump << std::ifstream("audio/" + listing.substr(0, listing.find('\n')), std::ios::binary).rdbuf();
    ASSERT_EQ(0, ::chdir(cwd));
    // Position 0 means that the listing starts with this prefix, so the file that was read is a
    // capture dump.
    EXPECT_EQ(0u, listing.find("capture_"));
    EXPECT_EQ(3u * 640, posted.size());
    EXPECT_EQ(posted, dump.str());
}

TEST(CaptureAudio, SubscribersAreKeptOnceAndRemovalMovesTheLastIntoThePlace)
{
    // OnInit is not called: the list of subscribers works without it, and the service has no
    // source for the checks at the end.
    CCaptureAudio cap;
    CSubscriber a, b, c, stranger;
    // The second &a also returns 0 but adds nothing, so adding twice is harmless and one removal
    // is enough.
    for (CSubscriber *s : {&a, &a, &b, &c})
        EXPECT_EQ(0, cap.AddSubscriber(s));
    EXPECT_EQ((std::vector<IOrxTask *>{&a, &b, &c}), cap.GetSubscribers());
    orxtest::LogCapture log(LOG_GRADE_INFO);
    EXPECT_EQ(-1, cap.RemoveSubscriber(&stranger));
    EXPECT_NE(std::string::npos, log.Lines().find("subsciber not exist"));
    EXPECT_EQ(0, cap.RemoveSubscriber(&a));
    // The last entry, c, takes the place of a, so the order in which subscribers were added does
    // not survive a removal.
    EXPECT_EQ((std::vector<IOrxTask *>{&c, &b}), cap.GetSubscribers());
    // Without a source every operation that needs one says so.
    EXPECT_EQ(-1, cap.StartAudioCapture(nullptr));
    EXPECT_EQ(-1, cap.StopAudioCapture());
    CCaptureParameters p;
    EXPECT_EQ(-1, cap.SetCaptureParameters(p));
    EXPECT_NE(std::string::npos, log.Lines().find("capture audio set param m_pCapture is null"));
}

// Frames flowing as fast as they come; deactivation stops them, exit tears the source down.
TEST(CaptureAudio, DeactivationAndExitWhileFramesFlow)
{
    CConfig config;
    config.Set("AECM_DELAY", 120);
    config.Set("QVF_AEC_TYPE", 1);
    Rig rig(2);
    orxtest::LogCapture log(LOG_GRADE_INFO);
    ASSERT_TRUE(rig.Start(Params(DeviceIndex(kMic), 16000, 1, 1, 1, 1)));
    EXPECT_EQ(120, rig.cap.GetAecmDelay());
    EXPECT_NE(std::string::npos, log.Lines().find("read db file QVF_AEC_TYPE is 1"));
    std::atomic<bool> stop{false};
    const std::string frame = Bytes(Tone(16000, 1, 960, 440, 3000));
    // Pushes without waiting for delivery, so frames are still arriving during each of the calls
    // below.
    std::thread pusher([&] {
        while (!stop.load()) {
            rig.mic.Push(frame.data(), frame.size());
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(orx_test::WaitFor([&] { return rig.subs[0].Count() >= 20; }));
    rig.cap.StopAudioCallBack();
    rig.cap.StartAudioCallBack();
    rig.cap.ServiceDeactive();
    EXPECT_EQ(0, rig.cap.OnExit());
    // Taken after OnExit while the pusher is still running. The same count after the join shows
    // that no frame was posted late.
    const size_t after = rig.subs[0].Count();
    EXPECT_EQ(nullptr, rig.cap.GetCapture());
    stop.store(true);
    pusher.join();
    EXPECT_EQ(after, rig.subs[0].Count());
    EXPECT_LE(rig.subs[1].Count(), after);
    // The first subscriber gets a frame before the second, and deactivation can fall between the
    // two posts, so the second may be one frame short but no more. Adding 1 on this side avoids an
    // unsigned subtraction.
    EXPECT_GE(rig.subs[1].Count() + 1, after);
}

}  // namespace
