/*
 * Cuts PCM into codec-sized frames, converts each to planar float and wraps the resulting packets
 * for the handler. Encode feeds the frame buffer, which calls EncodeFrame for each full frame;
 * that queues the frame's stamp and calls DrainPackets, which matches packets to stamps in
 * first-in, first-out order. Init must succeed before Encode does anything, and Uninit discards
 * partial PCM and frames still held by the codec.
 */
#include "qvf/plugin/aencode/audio_encoder/audio_encoder_aac.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/avcommon/ffmpeg_mgr.h"
#include "qvf/lib/common/rc_alloc.h"

namespace {

// More frames than the encoder's look-ahead ever holds back; a longer queue means stamps of
// frames that produced no packet, and the oldest go.
const size_t kMaxPending = 8;
const uint32_t kAdtsHeaderBytes = 7;
const uint32_t kMaxAuSize = 0x1FFF;  // 13 bits

// The mask keeps the last four sync bits and the two layer bits and ignores the version and CRC
// flags: 0xF1 and 0xF9 both give 0xF0 and match, while 0xFB gives 0xF2 and does not.
bool HasAdtsHeader(const uint8_t *packet, uint32_t size)
{
    return size > kAdtsHeaderBytes && packet[0] == 0xFF && (packet[1] & 0xF6) == 0xF0;
}

}  // namespace

CAudioEncAAC::~CAudioEncAAC() { Uninit(); }

int CAudioEncAAC::Init(const CAudioEncParams *params)
{
    if (!params)
        return -1;
    // Makes a second Init start clean, so an earlier context, frame or pending stamp cannot leak
    // or mix with the new stream.
    Uninit();
    m_params = *params;
    if (!CheckPcmParams("aac"))
        return -1;
    CFFmpegMgr *mgr = CFFmpegMgr::instance();
    mgr->AvRegisterAll();
    m_pCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!m_pCodec) {
        ORX_LOG_ERROR("[ERROR] Failed to call avcodec_find_encoder().");
        return -1;
    }
    m_pContext = avcodec_alloc_context3(m_pCodec);
    if (!m_pContext) {
        ORX_LOG_ERROR("[ERROR] Failed to call avcodec_alloc_context3().");
        return -1;
    }
    m_pContext->codec_id = AV_CODEC_ID_AAC;
    m_pContext->sample_fmt = AV_SAMPLE_FMT_FLTP;  // the only format the native encoder takes
    m_pContext->sample_rate = m_params.nSampleRate;
    av_channel_layout_default(&m_pContext->ch_layout, m_params.nChannels);
    m_pContext->bit_rate = BIT_RATE;
    // One tick is one sample, which is why EncodeFrame advances the pts by the frame's sample
    // count.
    m_pContext->time_base = AVRational{1, m_params.nSampleRate};
    if (mgr->AvCodecOpen(m_pContext, m_pCodec) < 0) {
        ORX_LOG_ERROR("[ERROR] Failed to call avcodec_open2().");
        Uninit();
        return -1;
    }
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (!m_pFrame || !m_pPacket) {
        ORX_LOG_ERROR("[ERROR] Failed to call av_frame_alloc() malloc buff.");
        Uninit();
        return -1;
    }
    // Sample count, format and layout must be set before av_frame_get_buffer, which sizes the
    // planes from them.
    m_pFrame->nb_samples = m_pContext->frame_size > 0 ? m_pContext->frame_size : FRAME_SAMPLES;
    m_pFrame->format = m_pContext->sample_fmt;
    av_channel_layout_copy(&m_pFrame->ch_layout, &m_pContext->ch_layout);
    if (av_frame_get_buffer(m_pFrame, 0) < 0) {
        ORX_LOG_ERROR("[ERROR] Failed to call av_frame_alloc() malloc buff.");
        Uninit();
        return -1;
    }
    // Sized for interleaved 16-bit input, not for the float planes: 1024 samples in stereo make
    // 1024 * 2 * 2 = 4096 bytes.
    m_pcm.Reset(static_cast<uint32_t>(m_pFrame->nb_samples) * 2 * static_cast<uint32_t>(m_params.nChannels));
    return 0;
}

void CAudioEncAAC::Encode(const char *pcm, unsigned length, unsigned timeStampMs, unsigned energy)
{
    if (!m_pContext || !m_pFrame || m_pcm.Empty())
        return;
    // The chunk's stamp belongs to its end, so a frame completed earlier is stamped back by the
    // bytes left. At 16 kHz mono, 640 bytes left are 20 ms: a chunk stamped 1000 gives that frame
    // 980.
    m_pcm.Feed(pcm, length, [&](const char *frame, uint32_t left) {
        EncodeFrame(frame, FrameTimeStamp(timeStampMs, left, m_params), energy);
    });
}

void CAudioEncAAC::EncodeFrame(const char *frame, uint32_t timeStampMs, unsigned energy)
{
    // The codec may still hold a reference to the previous frame's samples; this gives the frame
    // its own buffer rather than overwriting them.
    if (av_frame_make_writable(m_pFrame) < 0)
        return;
    const int channels = m_params.nChannels;
    const int samples = m_pFrame->nb_samples;
    for (int c = 0; c < channels; ++c) {
        auto *plane = reinterpret_cast<float *>(m_pFrame->extended_data[c]);
        for (int i = 0; i < samples; ++i) {
            int16_t s;
            // Picks channel c from the interleaved input: in stereo, i = 3 and c = 1 is sample 7,
            // at byte 14. The copy avoids an unaligned read, and the scaling maps -32768 to -1.0
            // and 16384 to 0.5.
            std::memcpy(&s, frame + 2 * (static_cast<size_t>(i) * channels + c), sizeof s);
            plane[i] = static_cast<float>(s) * (1.0f / 32768.0f);
        }
    }
    m_pFrame->pts = m_nNextPts;
    m_nNextPts += samples;
    if (avcodec_send_frame(m_pContext, m_pFrame) < 0) {
        ORX_LOG_ERROR("aac: the encoder refused a frame");
        return;
    }
    // Queued only once the codec has accepted the frame, so a refused frame leaves no stamp to
    // shift the later ones.
    m_pending.push_back({timeStampMs, energy});
    if (m_pending.size() > kMaxPending)
        m_pending.pop_front();
    DrainPackets();
}

void CAudioEncAAC::DrainPackets()
{
    // Ends on any non-zero result, normally the codec asking for more input; one frame may yield
    // no packet or several.
    while (avcodec_receive_packet(m_pContext, m_pPacket) == 0) {
        Pending stamp = m_pending.empty() ? Pending{0, 0} : m_pending.front();
        // The stamp is consumed even if the packet is not delivered below, which keeps later
        // packets paired with their own frames.
        if (!m_pending.empty())
            m_pending.pop_front();
        const uint32_t size = static_cast<uint32_t>(m_pPacket->size);
        const uint32_t bytes = AuPayloadBytes(m_pPacket->data, size);
        if (bytes > 0 && m_pHandler) {
            const size_t reserve = static_cast<size_t>(m_params.nHeaderReserve);
            char *block = static_cast<char *>(RcAllocWithContext(nullptr, reserve + bytes));
            if (block) {
                WriteAuPayload(m_pPacket->data, size, reinterpret_cast<uint8_t *>(block + reserve));
                m_pHandler->OnAudioEncDataCB(block, bytes, stamp.timeStampMs, stamp.energy);
            } else {
                ORX_LOG_ERROR("aac: no block for a %u-byte packet", size);
            }
        }
        av_packet_unref(m_pPacket);
    }
}

uint32_t CAudioEncAAC::AuPayloadBytes(const uint8_t *packet, uint32_t size)
{
    if (!packet || size == 0)
        return 0;
    const uint32_t unit = HasAdtsHeader(packet, size) ? size - kAdtsHeaderBytes : size;
    // The AU header has 13 bits for the size, so 8191 is the largest unit that can be described; a
    // larger one yields 0 and is dropped.
    if (unit == 0 || unit > kMaxAuSize)
        return 0;
    return AU_HEADER_BYTES + unit;
}

uint32_t CAudioEncAAC::WriteAuPayload(const uint8_t *packet, uint32_t size, uint8_t *out)
{
    const uint32_t bytes = AuPayloadBytes(packet, size);
    if (bytes == 0)
        return 0;
    const uint32_t unit = bytes - AU_HEADER_BYTES;
    out[0] = 0x00;
    out[1] = 0x10;  // 16 bits of AU headers
    // The size fills the upper 13 bits of two bytes and the index the lower 3. A 300-byte unit
    // gives 300 >> 5 = 0x09 and (300 << 3) & 0xFF = 0x60.
    out[2] = static_cast<uint8_t>(unit >> 5);
    out[3] = static_cast<uint8_t>((unit << 3) & 0xFF);
    // size - unit is the length of the ADTS header, 7 or 0, so the copy starts at the raw unit.
    std::memcpy(out + AU_HEADER_BYTES, packet + (size - unit), unit);
    return bytes;
}

void CAudioEncAAC::Uninit()
{
    // Also runs after a partly failed Init and again from the destructor; the pointers are null by
    // then or freed here, and the FFmpeg free calls accept null.
    if (m_pContext)
        CFFmpegMgr::instance()->AvCodecClose(&m_pContext);
    m_pContext = nullptr;
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
    m_pcm.Clear();
    m_pending.clear();
    m_nNextPts = 0;
}
