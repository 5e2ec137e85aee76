// Microseconds per frame through CAudioEncService (PCM chunk in as the capture service posts it,
// the encoded block out to a subscriber that releases it) for Opus at 16 kHz mono and 48 kHz
// stereo (60 ms frames, complexity 8, constant bit rate), AAC at 48 kHz stereo and G.711 A-law
// at 8 kHz (40 ms chunks); beside them, the peers doing the same work on the same PCM in this
// process: libopus in a plain loop, and libavcodec's aac and pcm_alaw encoders fed through
// libswresample as `ffmpeg -f s16le -i - -c:a aac` feeds them. Every chunk is one frame.
#include <benchmark/benchmark.h>

#include <ace/OS_NS_stdlib.h>
#include <opus/opus.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "orx/orx_appmanager.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/media_frame/audio_capture_data.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/aencode/aencode_service.h"
#include "bench_node.h"

namespace {

// Each benchmark runs one Setup through either the service or a library peer, and both sides build
// their input from it with Pcm, so they encode the same samples. Service turns the fields into a
// codec request and posts chunks to the encoder, whose output reaches CNullSubscriber; LibopusLoop
// and FfmpegLoop apply the same fields to an encoder they own. An iteration consumes one chunk and
// goes back to the start of the signal when the next chunk would not fit. Only Service reads
// codec, as the peers are chosen by function and AVCodecID.
struct Setup {
    int codec, rate, channels, bitRate;
    // Counted per channel: 2880 at 48 kHz is 60 ms, which in stereo makes 5760 interleaved values
    // or 11520 bytes.
    int frameSamples;  // one chunk, one frame
};

const Setup kOpus16 = {12, 16000, 1, 32000, 960};
const Setup kOpus48 = {12, 48000, 2, 64000, 2880};
const Setup kAac48 = {1, 48000, 2, 64000, 1024};
const Setup kG711 = {2, 8000, 1, 64000, 320};

// Ten seconds of a two-tone signal, interleaved.
std::vector<int16_t> Pcm(const Setup &s)
{
    const size_t frames = static_cast<size_t>(s.rate) * 10;
    std::vector<int16_t> out(frames * static_cast<size_t>(s.channels));
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / s.rate;
        // The two tones peak at 9000 together, well inside the int16_t range, so the cast cannot
        // overflow.
        const auto v = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1330 * t));
        for (int c = 0; c < s.channels; ++c)
            out[i * static_cast<size_t>(s.channels) + static_cast<size_t>(c)] = v;
    }
    return out;
}

class CNullSubscriber : public IOrxTask {
public:
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool) override
    {
        // The second 32-bit word of the block is added up as its size. It is read before the
        // release, after which the block may be gone.
        bytes += reinterpret_cast<const uint32_t *>(msg->GetData())[1];
        RcRelease(msg->GetData());
        return 0;
    }
    int SetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return 0; }
    int CancelTimer(COrxServiceTimerHandler *) override { return 0; }
    void ResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}
    uint64_t bytes = 0;
};

using orxbench::Node;

void Service(benchmark::State &state, const Setup &s)
{
    Node();
    const std::vector<int16_t> pcm = Pcm(s);
    const size_t chunk = static_cast<size_t>(s.frameSamples) * static_cast<size_t>(s.channels);
    CNullSubscriber sub;
    auto *svc = new CAudioEncService;
    svc->SetTaskType(CAudioEncService::TASK_TYPE);
    svc->SetTaskID(1);
    // The subscriber is a local declared before the service and the service is deleted at the end
    // of this function, so the pointer stays valid for the service's whole life.
    svc->AddSubscriber(&sub);
    CSetMediaCodecInfoReq req;
    req.m_stSettings.m_nAudioCodec = s.codec;
    req.m_stSettings.m_nSampleRate = s.rate;
    req.m_stSettings.m_nAudioParam2 = s.channels;
    req.m_stSettings.m_nAudioBitRate = s.bitRate;
    // The same 8 that LibopusLoop sets as complexity; the AAC and G.711 requests carry it too.
    req.m_stSettings.m_nAudioParam5 = 8;
    COrxMsgAddr nowhere(0, 0, 0, 0);
    COrxMsg *msg = BuildOrxMsg(svc, req, nowhere);
    // The handler is called directly rather than through a dispatcher, and the message is freed
    // here afterwards.
    svc->OnOrxServiceMessage(msg);
    ORX::FreeOrxMsg(msg);
    // There is no return: once the error is set the loop runs no iterations, and the service is
    // still shut down and deleted below.
    if (!svc->IsReady())
        state.SkipWithError("the encoder did not open");
    size_t at = 0;
    uint32_t ms = 0;
    for (auto _ : state) {
        if (at + chunk > pcm.size())
            at = 0;
        // A new block is made for each chunk because it is handed over with the record; this loop
        // releases neither. The allocations and the copy are inside the timed part, while
        // LibopusLoop reads its PCM in place.
        void *block = RcAllocWithContext(nullptr, chunk * 2);
        std::memcpy(block, pcm.data() + at, chunk * 2);
        auto *rec = static_cast<CAudioCaptureData *>(ACE_OS::malloc(sizeof(CAudioCaptureData)));
        *rec = CAudioCaptureData{block, static_cast<uint32_t>(chunk * 2), ms, 0, 0, 1};
        CAsyncCtrlMsg pcmMsg(CAudioEncService::MSG_PCM, rec);
        svc->OnCtrlMsg(&pcmMsg);
        at += chunk;
        // Whole milliseconds by integer division: 960 * 1000 / 16000 is 60, and 1024 * 1000 /
        // 48000 is 21.
        ms += static_cast<uint32_t>(s.frameSamples * 1000 / s.rate);
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // A total over the run, so it grows with the iteration count; divide by iterations before
    // comparing two benchmarks.
    state.counters["bytes_out"] = static_cast<double>(sub.bytes);
    svc->OnExit();
    delete svc;
}

void LibopusLoop(benchmark::State &state, const Setup &s)
{
    const std::vector<int16_t> pcm = Pcm(s);
    const size_t chunk = static_cast<size_t>(s.frameSamples) * static_cast<size_t>(s.channels);
    int err = 0;
    OpusEncoder *enc = opus_encoder_create(s.rate, s.channels, OPUS_APPLICATION_AUDIO, &err);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(s.bitRate));
    // With variable rate off, 32000 bit/s over 60 ms gives 240 bytes a frame, and 64000 gives 480.
    opus_encoder_ctl(enc, OPUS_SET_VBR(0));
    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(8));
    std::vector<unsigned char> out(3828);
    size_t at = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        // G.711 fits exactly 250 chunks of 320 into 80000 samples; 16 kHz Opus fits 166 of 960 and
        // leaves the last 640 samples unused.
        if (at + chunk > pcm.size())
            at = 0;
        // The frame size is per channel, whereas chunk counts interleaved values.
        const int n = opus_encode(enc, pcm.data() + at, s.frameSamples, out.data(), static_cast<opus_int32>(out.size()));
        bytes += static_cast<uint64_t>(n);
        at += chunk;
    }
    opus_encoder_destroy(enc);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_out"] = static_cast<double>(bytes);
}

// libavcodec's encoder with the conversion ffmpeg inserts in front of it.
void FfmpegLoop(benchmark::State &state, const Setup &s, AVCodecID id)
{
    const std::vector<int16_t> pcm = Pcm(s);
    const AVCodec *codec = avcodec_find_encoder(id);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = s.rate;
    av_channel_layout_default(&ctx->ch_layout, s.channels);
    ctx->sample_fmt = codec->sample_fmts[0];
    ctx->bit_rate = s.bitRate;
    ctx->time_base = AVRational{1, s.rate};
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        state.SkipWithError("the peer encoder did not open");
        return;
    }
    // Valid only after the open: AAC sets 1024 there, while the PCM encoder leaves 0 and takes the
    // chunk size from the Setup.
    const int frameSamples = ctx->frame_size > 0 ? ctx->frame_size : s.frameSamples;
    SwrContext *swr = nullptr;
    // Layout and rate are equal on both sides, so only the sample format changes and the sample
    // count stays the same.
    swr_alloc_set_opts2(&swr, &ctx->ch_layout, ctx->sample_fmt, s.rate, &ctx->ch_layout, AV_SAMPLE_FMT_S16, s.rate, 0,
                        nullptr);
    swr_init(swr);
    AVFrame *frame = av_frame_alloc();
    frame->nb_samples = frameSamples;
    frame->format = ctx->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    // The buffer is sized from the sample count, format and layout, which must therefore be set
    // first.
    av_frame_get_buffer(frame, 0);
    AVPacket *pkt = av_packet_alloc();
    const size_t chunk = static_cast<size_t>(frameSamples) * static_cast<size_t>(s.channels);
    size_t at = 0;
    int64_t pts = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        if (at + chunk > pcm.size())
            at = 0;
        // The encoder may still hold a reference to the last frame; this gives the frame a fresh
        // buffer in that case, so queued samples are not overwritten.
        av_frame_make_writable(frame);
        const uint8_t *in[] = {reinterpret_cast<const uint8_t *>(pcm.data() + at)};
        swr_convert(swr, frame->extended_data, frameSamples, in, frameSamples);
        // The time base is one sample, so timestamps step by the frame size: 0, 1024, 2048.
        frame->pts = pts;
        pts += frameSamples;
        avcodec_send_frame(ctx, frame);
        // One send may yield no packet while the encoder is buffering, so packets are taken until
        // it has none ready.
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            bytes += static_cast<uint64_t>(pkt->size);
            av_packet_unref(pkt);
        }
        at += chunk;
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_out"] = static_cast<double>(bytes);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    swr_free(&swr);
    avcodec_free_context(&ctx);
}

void BM_ServiceOpus16k(benchmark::State &state) { Service(state, kOpus16); }
void BM_LibopusOpus16k(benchmark::State &state) { LibopusLoop(state, kOpus16); }
void BM_ServiceOpus48kStereo(benchmark::State &state) { Service(state, kOpus48); }
void BM_LibopusOpus48kStereo(benchmark::State &state) { LibopusLoop(state, kOpus48); }
void BM_ServiceAac48kStereo(benchmark::State &state) { Service(state, kAac48); }
void BM_FfmpegAac48kStereo(benchmark::State &state) { FfmpegLoop(state, kAac48, AV_CODEC_ID_AAC); }
void BM_ServiceG711A(benchmark::State &state) { Service(state, kG711); }
void BM_FfmpegPcmAlaw(benchmark::State &state) { FfmpegLoop(state, kG711, AV_CODEC_ID_PCM_ALAW); }

BENCHMARK(BM_ServiceOpus16k)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_LibopusOpus16k)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ServiceOpus48kStereo)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_LibopusOpus48kStereo)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ServiceAac48kStereo)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_FfmpegAac48kStereo)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ServiceG711A)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_FfmpegPcmAlaw)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
