/*
 * Turns AAC packets into interleaved 16-bit PCM. Init opens a codec context; Decode feeds it one
 * padded packet, drains the frames and sends each through Convert, which appends its samples to
 * m_pcm. Only when the whole packet went well does Decode copy the collected bytes into a buffer
 * for the caller. The context must exist before Decode can work, while the converter is built on
 * the first frame, since its input format is known only then.
 */
#include "qvf/plugin/adecode/aac_decoder.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "orx/log/orx_log.h"
#include "qvf/lib/avcommon/ffmpeg_mgr.h"

namespace {

const char kDumpFolder[] = "QVF_SAVE_AUDIO";

// The layout the converter is built for: the frame's own when it is a plain (native) one,
// otherwise the default for its channel count.
void NormalisedLayout(const AVFrame *frame, AVChannelLayout *out)
{
    // For example, a frame with 2 channels but no native order gets the default stereo layout.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        av_channel_layout_copy(out, &frame->ch_layout);
    else
        av_channel_layout_default(out, frame->ch_layout.nb_channels);
}

}  // namespace

CAACDecoder::~CAACDecoder()
{
    UnInit();
    // UnInit leaves this buffer alone so that it can be reused after another Init; it goes only
    // with the object.
    av_freep(&m_pcm);
}

bool CAACDecoder::Init(int type, int codecId, int sampleRate, int channels, bool dump)
{
    // Releases the context and converter of an earlier Init, so the same object can be initialised
    // again.
    UnInit();
    m_bDump = dump;
    m_nType = type;
    CFFmpegMgr::instance()->AvRegisterAll();
    const AVCodec *codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    if (!codec) {
        ORX_LOG_INFO("avcodec_find_decoder failed, AVCodecID %u", static_cast<unsigned>(codecId));
        return false;
    }
    m_pContext = avcodec_alloc_context3(codec);
    if (!m_pContext) {
        ORX_LOG_INFO("avcodec_alloc_context3 failed, AVCodecID %u", static_cast<unsigned>(codecId));
        return false;
    }
    m_pContext->sample_rate = sampleRate;
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // Any count other than 1 opens as stereo, so 6 does too. The output does not depend on this
    // guess: Convert reads the channel count from each decoded frame.
    av_channel_layout_copy(&m_pContext->ch_layout, channels == 1 ? &mono : &stereo);
    if (CFFmpegMgr::instance()->AvCodecOpen(m_pContext, codec, nullptr) < 0) {
        ORX_LOG_INFO("AvCodecOpen failed, AVCodecID %u", static_cast<unsigned>(codecId));
        // Decode takes a non-null context as ready for use, so one that failed to open must not
        // stay behind.
        UnInit();
        return false;
    }
    return true;
}

void CAACDecoder::UnInit()
{
    FreeConverter();
    if (m_pContext)
        CFFmpegMgr::instance()->AvCodecClose(&m_pContext);  // closes and frees the whole context
    m_pContext = nullptr;
}

// Drops the converter together with the description of its input. Both must go at once, or
// EnsureConverter would compare a frame with a converter that is gone.
void CAACDecoder::FreeConverter()
{
    swr_free(&m_pSwr);
    m_nSwrFormat = -1;
    m_nSwrRate = 0;
    m_nSwrLayoutMask = 0;
    m_nSwrChannels = 0;
}

void CAACDecoder::DumpPayload(const unsigned char *payload, unsigned int length)
{
    char name[64];
    // The object's address keeps the dumps of two live decoders apart. The file is opened and
    // closed for each payload, so there is no handle for UnInit to close.
    std::snprintf(name, sizeof name, "%s/0x%" PRIXPTR ".aac", kDumpFolder, reinterpret_cast<uintptr_t>(this));
    FILE *file = std::fopen(name, "ab+");
    if (!file)
        return;  // no folder: nothing is dumped
    std::fwrite(payload, 1, length, file);
    std::fclose(file);
}

bool CAACDecoder::Decode(const unsigned char *payload, unsigned int length, unsigned char **pcm, int *pcmLength,
                         int *channels)
{
    if (pcm)
        *pcm = nullptr;
    // The length limit keeps payload plus padding within an int, the type of packet->size. The
    // output pointer was cleared before this test, so it is null after every failure.
    if (!payload || !pcm || !pcmLength || !channels || !m_pContext || length > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return false;
    if (m_bDump)
        DumpPayload(payload, length);
    // libavcodec may read past the end of the data, so the payload is copied into a buffer with
    // zeroed padding behind it.
    auto *copy = static_cast<uint8_t *>(av_malloc(length + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!copy)
        return false;
    std::memcpy(copy, payload, length);
    std::memset(copy + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    // Starts a new collection; the buffer and its capacity stay from the previous packet.
    m_nPcmLength = 0;
    bool failed = !packet || !frame;
    if (!failed) {
        // The packet only borrows the copy, as no buffer reference is set. Freeing the packet
        // therefore leaves the copy alone, and it is freed separately below.
        packet->data = copy;
        packet->size = static_cast<int>(length);
        if (avcodec_send_packet(m_pContext, packet) < 0) {
            ORX_LOG_ERROR("Decode AAC frame failed");
            failed = true;
        }
    }
    // Every frame the packet yields.
    while (!failed) {
        int rc = avcodec_receive_frame(m_pContext, frame);
        // The normal end of the loop: the decoder has no more frames for this packet.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            ORX_LOG_ERROR("Decode AAC frame failed");
            failed = true;
            break;
        }
        *channels = frame->ch_layout.nb_channels;
        if (!Convert(frame)) {
            ORX_LOG_ERROR("Convert AAC to PCM failed");
            failed = true;
        }
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_free(copy);
    // A packet that yielded no samples counts as a failure too, and samples gathered before an
    // error are not delivered.
    if (failed || m_nPcmLength <= 0)
        return false;
    // Hand the collected PCM over in a buffer of its own size.
    auto *out = static_cast<unsigned char *>(av_malloc(static_cast<size_t>(m_nPcmLength)));
    if (!out)
        return false;
    std::memcpy(out, m_pcm, static_cast<size_t>(m_nPcmLength));
    *pcm = out;
    *pcmLength = m_nPcmLength;
    return true;
}

// Makes m_pSwr fit the frame, reusing it when format, rate, channel mask and channel count all
// match the ones it was built for.
bool CAACDecoder::EnsureConverter(const AVFrame *frame)
{
    AVChannelLayout layout;
    // av_channel_layout_copy first uninitialises its destination, so the struct must not hold
    // random bytes.
    std::memset(&layout, 0, sizeof layout);
    NormalisedLayout(frame, &layout);
    // The mask has a meaning only in native order; for other layouts 0 is stored and the channel
    // count alone tells them apart.
    const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    if (m_pSwr && m_nSwrFormat == frame->format && m_nSwrRate == frame->sample_rate && m_nSwrLayoutMask == mask &&
        m_nSwrChannels == layout.nb_channels) {
        av_channel_layout_uninit(&layout);
        return true;
    }
    FreeConverter();
    // Layout and rate are the same on both sides, so only the sample format changes.
    int rc = swr_alloc_set_opts2(&m_pSwr, &layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &layout,
                                 static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    if (rc < 0 || !m_pSwr || swr_init(m_pSwr) < 0) {
        av_channel_layout_uninit(&layout);
        // Clears a half-built converter, so the next frame tries to build it afresh.
        FreeConverter();
        return false;
    }
    m_nSwrFormat = frame->format;
    m_nSwrRate = frame->sample_rate;
    m_nSwrLayoutMask = mask;
    m_nSwrChannels = layout.nb_channels;
    av_channel_layout_uninit(&layout);
    return true;
}

bool CAACDecoder::Convert(const AVFrame *frame)
{
    const int c = frame->ch_layout.nb_channels;
    if (c <= 0) {
        ORX_LOG_ERROR("aac channel is 0, failed");
        return false;
    }
    if (frame->nb_samples <= 0)
        return true;
    if (!EnsureConverter(frame))
        return false;
    // An upper bound for the samples this call can produce, used only to size the buffer.
    const int capacity = swr_get_out_samples(m_pSwr, frame->nb_samples);
    if (capacity <= 0)
        return false;
    // Two bytes per sample and channel: 1024 samples in stereo need 1024 * 2 * 2 = 4096 bytes
    // behind those already collected. The sum is done in 64 bits so that it can be tested before
    // it is narrowed to int.
    const int64_t need = static_cast<int64_t>(m_nPcmLength) + static_cast<int64_t>(capacity) * c * 2;
    if (need > INT32_MAX)
        return false;
    if (need > m_nPcmCapacity) {
        // The result goes into its own variable because m_pcm stays valid, and still has to be
        // freed, when av_realloc fails.
        void *grown = av_realloc(m_pcm, static_cast<size_t>(need));
        if (!grown)
            return false;
        m_pcm = static_cast<unsigned char *>(grown);
        m_nPcmCapacity = static_cast<int>(need);
    }
    // Interleaved output has a single plane, so one pointer is enough; it starts behind the
    // packet's earlier frames.
    uint8_t *out[1] = {m_pcm + m_nPcmLength};
    const int converted = swr_convert(m_pSwr, out, capacity, const_cast<const uint8_t **>(frame->extended_data),
                                      frame->nb_samples);
    if (converted < 0)
        return false;
    // Advances by the samples really written, which may be fewer than the capacity asked for.
    m_nPcmLength += converted * c * 2;
    return true;
}

void CAACDecoder::FreeBuffer(unsigned char *pcm) { av_free(pcm); }
