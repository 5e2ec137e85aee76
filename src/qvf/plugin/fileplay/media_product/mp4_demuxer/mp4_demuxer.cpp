/*
 * Opens a media file with libavformat, picks its best video and audio streams and returns their
 * packets one at a time. Open fills the caller's media info, builds a codec context per stream and
 * works out one start shift, which ReadPacket adds to each time stamp after rescaling it. One
 * AVPacket is reused for every read, so a result's bytes point into it rather than into a copy.
 * Close returns the object to its closed state, and Open runs it first, so an object can be
 * reopened.
 */
#include "qvf/plugin/fileplay/media_product/mp4_demuxer/mp4_demuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/avcommon/ffmpeg_mgr.h"

namespace {

// The first decode time of a stream in microseconds (its first index entry), 0 when unknown.
int64_t FirstDtsUs(AVStream *st)
{
    if (avformat_index_get_entries_count(st) <= 0)
        return 0;
    const AVIndexEntry *e = avformat_index_get_entry(st, 0);
    if (!e || e->timestamp == AV_NOPTS_VALUE)
        return 0;
    return av_rescale_q(e->timestamp, st->time_base, AV_TIME_BASE_Q);
}

AVCodecContext *ContextOf(const AVStream *st)
{
    AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
    if (!ctx)
        return nullptr;
    if (avcodec_parameters_to_context(ctx, st->codecpar) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    // The codec parameters carry no time base, so the stream's is copied separately.
    ctx->pkt_timebase = st->time_base;
    return ctx;
}

}  // namespace

CMp4Demuxer::CMp4Demuxer() : m_pPacket(av_packet_alloc()) {}

CMp4Demuxer::~CMp4Demuxer()
{
    Close();
    av_packet_free(&m_pPacket);
}

int CMp4Demuxer::Open(const char *fileName, CProductMediaInfo &info)
{
    Close();
    CFFmpegMgr::instance()->AvRegisterAll();
    if (avformat_open_input(&m_pFormat, fileName, nullptr, nullptr) < 0) {
        ORX_LOG_ERROR("Could not open source file %s", fileName);
        // On failure libavformat has already freed the context, so there is nothing to close.
        m_pFormat = nullptr;
        return -1;
    }
    if (avformat_find_stream_info(m_pFormat, nullptr) < 0) {
        ORX_LOG_ERROR("Could not find stream information");
        Close();
        return -1;
    }
    int video = av_find_best_stream(m_pFormat, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
        m_nVideoIndex = video;
        AVStream *st = m_pFormat->streams[video];
        m_pVideoCodec = ContextOf(st);
        info.m_nVideoClockRate = VIDEO_CLOCK_RATE;
        // A fixed value; the stream's own frame rate is not consulted.
        info.m_dFrameRate = 25.0;
        info.m_nVideoType = st->codecpar->codec_id == AV_CODEC_ID_HEVC ? VIDEO_TYPE_H265 : VIDEO_TYPE_H264;
    } else {
        ORX_LOG_ERROR("Could not find %s stream in input file", av_get_media_type_string(AVMEDIA_TYPE_VIDEO));
    }
    int audio = av_find_best_stream(m_pFormat, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0) {
        m_nAudioIndex = audio;
        AVStream *st = m_pFormat->streams[audio];
        m_pAudioCodec = ContextOf(st);
        info.m_nAudioType = AUDIO_TYPE_AAC;
        info.m_nAudioSampleRate = static_cast<uint32_t>(st->codecpar->sample_rate);
        info.m_nChannels = static_cast<uint32_t>(st->codecpar->ch_layout.nb_channels);
    } else {
        ORX_LOG_ERROR("Could not find %s stream in input file", av_get_media_type_string(AVMEDIA_TYPE_AUDIO));
    }
    // Either stream alone is enough; the index of a missing one stays -1.
    if (video < 0 && audio < 0) {
        ORX_LOG_ERROR("Could not find audio or video stream in the input, aborting");
        Close();
        return -1;
    }
    // Edit lists start B-frame video and primed AAC before 0: shift the file, not each stream.
    int64_t first = 0;
    // Only a negative start moves first, so a file that starts at 0 or later keeps its times. With
    // video at -80000 us and audio at -21333 us, first becomes -80000 and both streams move by
    // +80000 us, which keeps the distance between them.
    for (int index : {m_nVideoIndex, m_nAudioIndex}) {
        if (index >= 0) {
            int64_t t = FirstDtsUs(m_pFormat->streams[index]);
            if (t < first)
                first = t;
        }
    }
    m_nStartShiftUs = -first;
    return 0;
}

void CMp4Demuxer::Close()
{
    // Only the packet's data reference goes here; the packet object is kept for the next Open and
    // freed in the destructor.
    if (m_pPacket)
        av_packet_unref(m_pPacket);
    if (m_pVideoCodec)
        avcodec_free_context(&m_pVideoCodec);
    if (m_pAudioCodec)
        avcodec_free_context(&m_pAudioCodec);
    if (m_pFormat)
        avformat_close_input(&m_pFormat);
    m_nVideoIndex = -1;
    m_nAudioIndex = -1;
    m_nStartShiftUs = 0;
}

int64_t CMp4Demuxer::GetDurationMs() const
{
    if (!m_pFormat)
        return -1;
    // The container's duration counts microseconds, so 12,500,000 gives 12500 ms.
    if (m_pFormat->duration != AV_NOPTS_VALUE && m_pFormat->duration > 0)
        return av_rescale(m_pFormat->duration, 1000, AV_TIME_BASE);
    int64_t ms = -1;
    for (unsigned i = 0; i < m_pFormat->nb_streams; ++i) {
        const AVStream *st = m_pFormat->streams[i];
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            const int64_t d = av_rescale_q(st->duration, st->time_base, AVRational{1, 1000});
            if (d > ms)
                ms = d;
        }
    }
    return ms;
}

// Needs an open file with an audio stream; ReadPacket calls it only for a packet of that stream.
uint32_t CMp4Demuxer::AudioRate() const
{
    int rate = m_pFormat->streams[m_nAudioIndex]->codecpar->sample_rate;
    // The rate becomes the denominator of the audio clock, so an unknown rate of 0 is turned into
    // 1 to keep the rescale valid.
    return rate > 0 ? static_cast<uint32_t>(rate) : 1;
}

void CMp4Demuxer::ReadPacket(CMp4Packet &out)
{
    out = CMp4Packet();
    if (m_pPacket)
        av_packet_unref(m_pPacket);  // the packet handed out last
    // The packet is null if its allocation in the constructor failed; that reads as the end of the
    // file.
    if (!m_pFormat || !m_pPacket) {
        out.bEnd = true;
        return;
    }
    for (;;) {
        if (av_read_frame(m_pFormat, m_pPacket) < 0) {
            out.bEnd = true;
            return;
        }
        const int index = m_pPacket->stream_index;
        const bool video = index == m_nVideoIndex;
        if (!video && index != m_nAudioIndex) {
            av_packet_unref(m_pPacket);  // subtitles, data: neither decoder takes them
            continue;
        }
        // Empty packets are passed over silently, and only oversized ones are logged. The loop
        // then goes on, so a dropped packet never shows as the end.
        if (m_pPacket->size <= 0 || static_cast<uint64_t>(m_pPacket->size) > MAX_PACKET_BYTES) {
            if (m_pPacket->size > 0)
                ORX_LOG_ERROR("%p mp4 packet of %d bytes dropped: larger than %u", static_cast<void *>(this),
                              m_pPacket->size, static_cast<unsigned>(MAX_PACKET_BYTES));
            av_packet_unref(m_pPacket);
            continue;
        }
        AVStream *st = m_pFormat->streams[index];
        // Video goes by decode time, audio by presentation time. Each falls back to the packet's
        // other stamp, and to 0 when it has neither.
        int64_t t = video ? m_pPacket->dts : m_pPacket->pts;
        if (t == AV_NOPTS_VALUE)
            t = video ? m_pPacket->pts : m_pPacket->dts;
        if (t == AV_NOPTS_VALUE)
            t = 0;
        const AVRational clock = {1, static_cast<int>(video ? static_cast<uint32_t>(VIDEO_CLOCK_RATE) : AudioRate())};
        // A video dts of -1024 in a 1/12800 time base is -7200 at 90 kHz; a shift of 80000 us adds
        // 7200, so the stamp is 0.
        const int64_t ts = av_rescale_q(t, st->time_base, clock) + av_rescale_q(m_nStartShiftUs, AV_TIME_BASE_Q, clock);
        out.pData = m_pPacket->data;  // unreferenced by the next read, seek or close
        out.nSize = static_cast<uint32_t>(m_pPacket->size);
        // Keeps the low 32 bits, so 90 kHz stamps wrap after about 13 hours.
        out.nTimeStamp = static_cast<uint32_t>(ts);
        if (video)
            out.nKind = (m_pPacket->flags & AV_PKT_FLAG_KEY) ? CMp4Packet::KIND_KEY : CMp4Packet::KIND_OTHER;
        else
            out.nKind = CMp4Packet::KIND_AUDIO;
        return;
    }
}

int CMp4Demuxer::SeekUs(int64_t us)
{
    if (!m_pFormat)
        return -1;
    // With stream -1 the position is taken in AV_TIME_BASE units, which are microseconds.
    // AVSEEK_FLAG_ANY also accepts non-key frames, so the first video packet after a seek may be
    // KIND_OTHER.
    return av_seek_frame(m_pFormat, -1, us, AVSEEK_FLAG_ANY);
}
