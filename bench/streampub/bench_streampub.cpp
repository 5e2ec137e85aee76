// The record path of a capture chain against in-process peers, in alternating rounds:
//   BM_PackAndRecord: 20 s of 1280x720 H.264 at 4 Mbit/s with 48 kHz Opus, made by ffmpeg at
//     start-up, packed by the publisher and written by the recorder into record files, beside
//     GStreamer packing the same frames with rtph264pay (mtu 1400) and rtpopuspay; counters in
//     packets per second (ratio: ours / GStreamer's time per packet, goal at most 1).
//   BM_ConvertSegment: the same as one record segment (about 10 MiB) turned into MP4 by the recorder's
//     conversion, beside libavformat/libavcodec copying the same H.264 and encoding the same
//     Opus to AAC into an MP4 file as `ffmpeg -c:v copy -c:a aac` does (ratio goal <= 1.5).
#include <benchmark/benchmark.h>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
}

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_pair.h"
#include "qvf/plugin/avrecord/mp4_muxer.h"
#include "qvf/plugin/avrecord/record_chain.h"
#include "support/qvf_test_clip.h"

namespace {

// Both benchmarks work from one generated clip that is built once and kept in memory. Each runs
// our side and the peer once untimed, then times them one after the other in every iteration and
// hands the two times to a CPair, which reports them. The pack benchmark feeds the frames in
// memory to both sides. The conversion benchmark first records the clip with OursRound and
// converts that file, while its peer reads clip.h264 and clip.mkv from kDir, so Clip() has to run
// before PeerConvert. A side that yields nothing ends the run with an error instead of a figure.
const std::string kDir = "/tmp/bench_streampub";

const std::vector<qvftest::ClipFrame> &Clip()
{
    // Built on the first call and kept for the process, an empty result included. Both benchmarks
    // check Clip().empty() before their loops, which also keeps the encoding out of the timed
    // rounds.
    static const std::vector<qvftest::ClipFrame> frames = [] {
        std::filesystem::create_directories(kDir);
        qvftest::ClipSpec spec;
        spec.width = 1280;
        spec.height = 720;
        // 4 Mbit/s over 20 s is 80 Mbit, or 10,000,000 bytes: about 9.5 MiB of video before the
        // audio is added.
        spec.videoBitRate = "4M";
        spec.audioType = 12;
        spec.sampleRate = 48000;
        spec.seconds = 20;
        // Noise keeps the encoder at its rate: a segment of about 10 MiB.
        spec.videoExtra = "-vf noise=alls=30:allf=t -minrate 4M -maxrate 4M -bufsize 2M -preset ultrafast";
        return qvftest::MakeClip(kDir, spec);
    }();
    return frames;
}

qvftest::ClipSpec ClipSpec()
{
    // Describes the clip to the recorder chain. Size, audio type and sample rate repeat those set
    // in Clip(), so change them in both places.
    qvftest::ClipSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.audioType = 12;
    spec.sampleRate = 48000;
    return spec;
}

// Ours: every frame through the publisher into the recorder's files. Returns the packets.
size_t OursRound(const std::string &path)
{
    avrtest::RecordChain chain;
    // Far above the clip's size, so the whole clip stays in one file; BM_ConvertSegment relies on
    // that when it converts this single path.
    chain.rec->SetSegmentSize(1u << 30);
    chain.Configure(ClipSpec(), path);
    chain.Feed(Clip());
    // BM_ConvertSegment opens the file as soon as this function returns, so the chain is stopped
    // first.
    chain.Stop();
    return chain.packets;
}

// Atomic because the video and audio appsinks call CountSample from separate streaming threads.
std::atomic<size_t> g_gstPackets{0};

GstFlowReturn CountSample(GstAppSink *sink, gpointer)
{
    // Pulling takes the sample off the sink's queue and passes its reference to us, hence the
    // unref.
    if (GstSample *s = gst_app_sink_pull_sample(sink)) {
        ++g_gstPackets;
        gst_sample_unref(s);
    }
    return GST_FLOW_OK;
}

// GStreamer: the same frames through its payloaders up to appsinks. Returns the packets.
size_t GstRound()
{
    GError *err = nullptr;
    // sync=false lets the sinks take packets as fast as they come; with clock sync the 20 s clip
    // would take about 20 s to play out. alignment=au declares that each pushed buffer holds one
    // whole access unit.
    GstElement *pipe = gst_parse_launch(
        "appsrc name=v format=time caps=video/x-h264,stream-format=byte-stream,alignment=au ! rtph264pay mtu=1400 "
        "! appsink name=vs sync=false emit-signals=false "
        "appsrc name=a format=time caps=audio/x-opus,channel-mapping-family=0,rate=48000,channels=1 ! rtpopuspay "
        "! appsink name=as sync=false emit-signals=false",
        &err);
    // Zero marks a failed side: BM_PackAndRecord stops on it before dividing by the count.
    if (!pipe)
        return 0;
    GstAppSinkCallbacks cb{};
    cb.new_sample = CountSample;
    GstElement *v = gst_bin_get_by_name(GST_BIN(pipe), "v"), *a = gst_bin_get_by_name(GST_BIN(pipe), "a");
    for (const char *name : {"vs", "as"}) {
        GstElement *sink = gst_bin_get_by_name(GST_BIN(pipe), name);
        // The sink copies the callback struct, so the local cb may serve both sinks.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, nullptr, nullptr);
        gst_object_unref(sink);
    }
    g_gstPackets = 0;
    gst_element_set_state(pipe, GST_STATE_PLAYING);
    for (const qvftest::ClipFrame &f : Clip()) {
        // The buffer gets its own copy, so the shared clip stays intact for later rounds; the copy
        // counts towards GStreamer's time. The push below takes over the buffer's reference.
        GstBuffer *buf = gst_buffer_new_memdup(f.data.data(), f.data.size());
        // Milliseconds to nanoseconds: 40 ms becomes 40,000,000.
        GST_BUFFER_PTS(buf) = f.ms * GST_MSECOND;
        gst_app_src_push_buffer(GST_APP_SRC(f.video ? v : a), buf);
    }
    // The pipeline posts EOS only once both sinks have seen it, so both sources must be ended.
    gst_app_src_end_of_stream(GST_APP_SRC(v));
    gst_app_src_end_of_stream(GST_APP_SRC(a));
    GstBus *bus = gst_element_get_bus(pipe);
    if (GstMessage *m = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
        gst_message_unref(m);
    gst_object_unref(bus);
    // An element must be in the NULL state before its last reference goes; this also stops the
    // streaming threads before the count is read.
    gst_element_set_state(pipe, GST_STATE_NULL);
    gst_object_unref(v);
    gst_object_unref(a);
    gst_object_unref(pipe);
    return g_gstPackets.load();
}

void BM_PackAndRecord(benchmark::State &state)
{
    gst_init(nullptr, nullptr);
    if (Clip().empty()) {
        state.SkipWithError("no clip (ffmpeg missing)");
        return;
    }
    const std::string path = kDir + "/pack.rec";
    OursRound(path);
    GstRound();
    orxbench::CPair pair;
    double packets = 0;
    for (auto _ : state) {
        double t = orxbench::Now();
        const size_t ours = OursRound(path);
        const double oursTime = orxbench::Now() - t;
        t = orxbench::Now();
        const size_t peer = GstRound();
        const double peerTime = orxbench::Now() - t;
        if (!ours || !peer) {
            state.SkipWithError("a side sent no packets");
            return;
        }
        // Seconds per packet on each side (the two payloaders cut a little differently).
        pair.Add(oursTime / ours, peerTime / peer);
        // Counts rounds, despite the name: the times added are already per packet.
        packets += 1;
    }
    pair.Report(state, "s_per_packet", packets, 1.0);
}
BENCHMARK(BM_PackAndRecord)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---------------------------------------------------------------- conversion

// libavformat/libavcodec: clip.h264 copied, clip.mkv's Opus decoded and encoded to AAC.
bool PeerConvert(const std::string &out)
{
    AVFormatContext *vin = nullptr, *ain = nullptr, *mux = nullptr;
    if (avformat_open_input(&vin, (kDir + "/clip.h264").c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(vin, nullptr) < 0 ||
        avformat_open_input(&ain, (kDir + "/clip.mkv").c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(ain, nullptr) < 0 ||
        avformat_alloc_output_context2(&mux, nullptr, nullptr, out.c_str()) < 0)
        return false;
    AVStream *vs = avformat_new_stream(mux, nullptr);
    avcodec_parameters_copy(vs->codecpar, vin->streams[0]->codecpar);
    // Clears the source's tag so that the MP4 muxer picks one valid for its own container.
    vs->codecpar->codec_tag = 0;
    vs->time_base = AVRational{1, 90000};
    const AVCodec *decCodec = avcodec_find_decoder(ain->streams[0]->codecpar->codec_id);
    AVCodecContext *dec = avcodec_alloc_context3(decCodec);
    avcodec_parameters_to_context(dec, ain->streams[0]->codecpar);
    avcodec_open2(dec, decCodec, nullptr);
    const AVCodec *encCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext *enc = avcodec_alloc_context3(encCodec);
    enc->sample_rate = dec->sample_rate;
    av_channel_layout_copy(&enc->ch_layout, &dec->ch_layout);
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->bit_rate = 64000;
    enc->time_base = AVRational{1, enc->sample_rate};
    // MP4 keeps the AAC configuration in the file header, not in the packets. The flag makes the
    // encoder put it in extradata, so it must be set before avcodec_open2, and the parameters
    // copied to the stream after it.
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    avcodec_open2(enc, encCodec, nullptr);
    AVStream *as = avformat_new_stream(mux, nullptr);
    avcodec_parameters_from_context(as->codecpar, enc);
    as->time_base = enc->time_base;
    avio_open(&mux->pb, out.c_str(), AVIO_FLAG_WRITE);
    if (avformat_write_header(mux, nullptr) < 0)
        return false;
    AVPacket *pkt = av_packet_alloc(), *opkt = av_packet_alloc();
    int64_t index = 0;
    while (av_read_frame(vin, pkt) >= 0) {
        pkt->stream_index = vs->index;
        // Stamps by packet index: 3600 ticks of 1/90000 s is 40 ms, so packet 25 falls at 90000,
        // one second. Equal pts and dts suit a stream without B-frames. The rescale is needed
        // because avformat_write_header may change the stream's time base.
        pkt->pts = pkt->dts = av_rescale_q(index++ * 3600, AVRational{1, 90000}, vs->time_base);
        // Takes over the packet's reference and leaves pkt blank for the next read, so no unref
        // follows.
        av_interleaved_write_frame(mux, pkt);
    }
    // Bridges the codecs' frame sizes: a 20 ms Opus frame has 960 samples at 48 kHz, an AAC frame
    // 1024. After two Opus frames (1920) one AAC frame is taken and 896 samples wait.
    AVAudioFifo *fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, enc->ch_layout.nb_channels, 4096);
    AVFrame *frame = av_frame_alloc(), *eframe = av_frame_alloc();
    eframe->nb_samples = enc->frame_size;
    eframe->format = enc->sample_fmt;
    av_channel_layout_copy(&eframe->ch_layout, &enc->ch_layout);
    eframe->sample_rate = enc->sample_rate;
    av_frame_get_buffer(eframe, 0);
    int64_t samples = 0;
    // Encodes whole AAC frames while the fifo has them; with flush set it also takes the shorter
    // remainder, which only the last frame may be.
    auto drain = [&](bool flush) {
        while (av_audio_fifo_size(fifo) >= enc->frame_size || (flush && av_audio_fifo_size(fifo) > 0)) {
            // The encoder may still hold a reference to the previous frame's data, which must not
            // be overwritten.
            av_frame_make_writable(eframe);
            const int n = av_audio_fifo_read(fifo, reinterpret_cast<void **>(eframe->data), enc->frame_size);
            eframe->nb_samples = n;
            // The encoder's time base is one sample, so pts is the running sample count: 0, 1024,
            // 2048.
            eframe->pts = samples;
            samples += n;
            avcodec_send_frame(enc, eframe);
            while (avcodec_receive_packet(enc, opkt) == 0) {
                opkt->stream_index = as->index;
                av_packet_rescale_ts(opkt, enc->time_base, as->time_base);
                av_interleaved_write_frame(mux, opkt);
            }
        }
    };
    while (av_read_frame(ain, pkt) >= 0) {
        avcodec_send_packet(dec, pkt);
        // Unlike the muxer call above, avcodec_send_packet leaves the packet's reference with the
        // caller.
        av_packet_unref(pkt);
        while (avcodec_receive_frame(dec, frame) == 0) {
            // The fifo was allocated for planar float, so only frames in that format can be copied
            // in as they are.
            if (frame->format == AV_SAMPLE_FMT_FLTP)
                av_audio_fifo_write(fifo, reinterpret_cast<void **>(frame->data), frame->nb_samples);
            drain(false);
        }
    }
    drain(true);
    // A null frame starts the encoder's flush, which releases the packets it still holds back. No
    // frame may be sent afterwards, so drain(true) comes first.
    avcodec_send_frame(enc, nullptr);
    while (avcodec_receive_packet(enc, opkt) == 0) {
        opkt->stream_index = as->index;
        av_packet_rescale_ts(opkt, enc->time_base, as->time_base);
        av_interleaved_write_frame(mux, opkt);
    }
    // Writes out packets still queued for interleaving and completes the MP4 index, so it must
    // precede closing the file.
    av_write_trailer(mux);
    avio_closep(&mux->pb);
    avformat_free_context(mux);
    av_audio_fifo_free(fifo);
    av_frame_free(&frame);
    av_frame_free(&eframe);
    av_packet_free(&pkt);
    av_packet_free(&opkt);
    avcodec_free_context(&dec);
    avcodec_free_context(&enc);
    avformat_close_input(&vin);
    avformat_close_input(&ain);
    return true;
}

void BM_ConvertSegment(benchmark::State &state)
{
    if (Clip().empty()) {
        state.SkipWithError("no clip (ffmpeg missing)");
        return;
    }
    // One segment of the whole clip, as the recorder leaves it before the conversion.
    const std::string segment = kDir + "/seg.rec";
    OursRound(segment);
    const double mib = static_cast<double>(std::filesystem::file_size(segment)) / (1 << 20);
    const std::string ours = kDir + "/ours.mp4", peer = kDir + "/peer.mp4";
    ConvertRecordFile(segment, ours);
    PeerConvert(peer);
    orxbench::CPair pair;
    double rounds = 0;
    for (auto _ : state) {
        double t = orxbench::Now();
        const bool ok = ConvertRecordFile(segment, ours);
        const double oursTime = orxbench::Now() - t;
        t = orxbench::Now();
        const bool peerOk = PeerConvert(peer);
        const double peerTime = orxbench::Now() - t;
        if (!ok || !peerOk) {
            state.SkipWithError("a conversion failed");
            return;
        }
        // Whole conversion times, not divided by size; both sides convert the same clip.
        pair.Add(oursTime, peerTime);
        rounds += 1;
    }
    state.counters["segment_MiB"] = mib;
    pair.Report(state, "s_per_segment", rounds, 1.0);
}
BENCHMARK(BM_ConvertSegment)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
