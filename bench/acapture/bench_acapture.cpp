// The audio capture service's frame path: CCaptureAudio::AudioDataCallback on one 60 ms frame
// at 16 and 48 kHz mono with echo cancellation, noise suppression and gain control on (the far
// end fed through the process's CApmWrapper, as the meeting mixer feeds it; one subscriber that
// frees each 45308 record), beside webrtc-audio-processing 0.3 driven directly on the same
// frames with the same settings (far end, then near end, 10 ms at a time). Rounds alternate;
// counters: microseconds per frame on each side, their ratio, and each side's real-time factor.
#include <benchmark/benchmark.h>

#include <ace/OS_NS_stdlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include "bench_node.h"
#include "bench_pair.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/msg/orx_task.h"
#include "platform/pcmin/pcm_in.h"
#include "qvf/lib/common/apm_wrapper.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/media_frame/audio_capture_data.h"
#include "qvf/plugin/acapture/acapture.h"

namespace {

const int kDelayMs = 80;

// Frees what it is posted, as the encoder does.
class CNullSubscriber : public IOrxTask {
public:
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool) override
    {
        auto *rec = static_cast<CAudioCaptureData *>(msg->GetData());
        RcRelease(rec->pPcm);
        ACE_OS::free(rec);
        return 0;
    }
    int SetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return 0; }
    int CancelTimer(COrxServiceTimerHandler *) override { return 0; }
    void ResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}
};

// Ten seconds of far end (speech-like two tones) and of near end (its echo plus a talker).
struct Signal {
    std::vector<int16_t> far, near;
    explicit Signal(int rate)
    {
        const size_t n = static_cast<size_t>(rate) * 10;
        far.resize(n);
        near.resize(n);
        const size_t lag = static_cast<size_t>(rate) * 60 / 1000;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / rate;
            far[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)));
            const double echo = i >= lag ? far[i - lag] / 2.0 : 0;
            near[i] = static_cast<int16_t>(echo + 2000 * std::sin(2 * M_PI * 1330 * t) * (std::sin(2 * M_PI * 0.5 * t) > 0));
        }
    }
};

std::unique_ptr<webrtc::AudioProcessing> DirectApm()
{
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    apm->echo_control_mobile()->Enable(false);
    apm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
    apm->echo_cancellation()->Enable(true);
    apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
    apm->noise_suppression()->Enable(true);
    apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    apm->gain_control()->Enable(true);
    apm->high_pass_filter()->Enable(true);
    return apm;
}

void DirectFrame(webrtc::AudioProcessing &apm, webrtc::AudioFrame &frame, const int16_t *far, int16_t *near, int rate,
                 size_t samples)
{
    const size_t step = static_cast<size_t>(rate / 100);
    for (size_t at = 0; at + step <= samples; at += step) {
        frame.sample_rate_hz_ = rate;
        frame.num_channels_ = 1;
        frame.samples_per_channel_ = step;
        std::memcpy(frame.data_, far + at, step * 2);
        apm.ProcessReverseStream(&frame);
        std::memcpy(frame.data_, near + at, step * 2);
        apm.set_stream_delay_ms(kDelayMs);
        apm.ProcessStream(&frame);
        std::memcpy(near + at, frame.data_, step * 2);
    }
}

void BM_CaptureFramePath(benchmark::State &state)
{
    const int rate = static_cast<int>(state.range(0));
    const size_t samples = static_cast<size_t>(rate) * 60 / 1000;
    orxbench::Node();
    PcmInUseStoredEndpoint(true);
    CPcmInMemorySource mic("bench capture mic");
    CNullSubscriber sub;
    CCaptureAudio cap;
    cap.OnInit();
    cap.AddSubscriber(&sub);
    CCaptureParameters p;
    const std::vector<SPcmInDeviceInfo> list = PcmInListDevices();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == mic.Name())
            p.m_nAudioDevice = static_cast<int>(i);
    p.m_nSampleRate = rate;
    p.m_nAecm = p.m_nAgc = p.m_nNs = 1;
    if (cap.SetCaptureParameters(p) != 0 || cap.StartAudioCapture(nullptr) != 0) {
        state.SkipWithError("capture service not started");
        return;
    }
    CApmWrapper *wrapper = CApmWrapper::instance();
    std::unique_ptr<webrtc::AudioProcessing> direct = DirectApm();
    webrtc::AudioFrame frame;
    const Signal sig(rate);
    std::vector<int16_t> far(samples), nearDirect(samples);
    const size_t frames = sig.far.size() / samples;
    size_t k = 0;
    orxbench::CPair pair;
    const int perRound = 10;
    for (auto _ : state) {
        double ours = 0, peer = 0;
        for (int r = 0; r < perRound; ++r, k = (k + 1) % frames) {
            const int16_t *f = sig.far.data() + k * samples;
            const int16_t *n = sig.near.data() + k * samples;
            // Ours: the far end through the wrapper, the near end through the service.
            std::memcpy(far.data(), f, samples * 2);
            void *block = RcAlignedAllocWithContext(nullptr, samples * 2, 16);
            std::memcpy(block, n, samples * 2);
            double t0 = orxbench::Now();
            wrapper->ProcessReverseStream(far.data(), static_cast<int>(samples * 2), rate, 1, kDelayMs);
            cap.AudioDataCallback(block, static_cast<unsigned>(samples * 2));
            ours += orxbench::Now() - t0;
            RcRelease(block);
            // The peer: the library itself on the same frame.
            std::memcpy(nearDirect.data(), n, samples * 2);
            t0 = orxbench::Now();
            DirectFrame(*direct, frame, f, nearDirect.data(), rate, samples);
            peer += orxbench::Now() - t0;
        }
        pair.Add(ours, peer);
        benchmark::DoNotOptimize(nearDirect.data());
    }
    const double units = double(state.iterations()) * perRound;
    pair.Report(state, "us_per_frame", units, 1e6);
    pair.Report(state, "rtf", units, 1.0 / 0.060);
    cap.StopAudioCapture();
    cap.ServiceDeactive();
    cap.OnExit();
}

}  // namespace

BENCHMARK(BM_CaptureFramePath)->Arg(16000)->Arg(48000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
