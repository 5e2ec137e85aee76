/*
 * Turns fed bytes into YV12 pictures and 16-bit PCM blocks for a sink. Feed is the way in:
 * program-stream bytes pass through m_framer and m_unpack, which calls back into OnMediaTypeNotify
 * and OnEsFrameCallback before Feed returns, while Annex-B bytes go straight to Decode. Decode
 * cuts its input into frames with the codec's parser, Send runs them through the decoder, and
 * EmitPicture or EmitAudio hands the result on. Both emitters write to m_out, so the data a sink
 * receives holds only until the next picture or block.
 */
#include "qvf/lib/playctrl/playctrl_decoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "orx/log/orx_log.h"

namespace playctrl {

namespace {

const int kDefaultFrameRate = 25;
const int kG711Rate = 8000;

bool IsVideoId(uint32_t id) { return id >= 0xE0 && id <= 0xEF; }
bool IsAudioId(uint32_t id) { return id >= 0xC0 && id <= 0xDF; }

// Full scale is 32768: 0.5 gives 16384, while 1.0 would give 32768, one more than int16_t holds,
// and is clamped to 32767.
int16_t ToS16(float v)
{
    float s = v * 32768.0f;
    return static_cast<int16_t>(std::min(32767.0f, std::max(-32768.0f, s)));
}

}  // namespace

CPortDecoder::CPortDecoder(int32_t port, StreamFormat format, FrameSink sink)
    : m_nPort(port), m_format(format), m_sink(std::move(sink))
{
    // parsePsFrame reads nothing without a handler, so this has to be set before the first Feed.
    m_unpack.SetFrameHandler(this);
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
}

CPortDecoder::~CPortDecoder()
{
    CloseCodec(m_video);
    CloseCodec(m_audio);
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
}

void CPortDecoder::Feed(const uint8_t *data, size_t size)
{
    // Either allocation in the constructor may have failed; the port then ignores its input.
    if (!m_pFrame || !m_pPacket || !data || size == 0)
        return;
    if (m_format == FORMAT_PS) {
        m_framer.Append(data, size);
        if (m_framer.TakeUnits(m_units))
            m_unpack.parsePsFrame(reinterpret_cast<char *>(m_units.data()), static_cast<unsigned>(m_units.size()));
    } else if (m_format == FORMAT_ANNEXB) {
        if (m_video.id != AV_CODEC_ID_H264 && !OpenCodec(m_video, AV_CODEC_ID_H264, false))
            return;
        Decode(m_video, data, size, AV_NOPTS_VALUE, false);
    }
}

// Only records the choice; OnEsFrameCallback opens the decoder when data comes. An unknown type
// stores 0, which sends video back to H.264 and audio to the guess from its bytes.
int CPortDecoder::OnMediaTypeNotify(uint32_t streamId, uint32_t streamType)
{
    if (IsVideoId(streamId)) {
        m_nMappedVideo = streamType == 0x24 ? AV_CODEC_ID_HEVC : streamType == 0x1B ? AV_CODEC_ID_H264 : 0;
    } else if (IsAudioId(streamId)) {
        m_nMappedAudio = streamType == 0x90   ? AV_CODEC_ID_PCM_ALAW
                         : streamType == 0x91 ? AV_CODEC_ID_PCM_MULAW
                         : streamType == 0x0F ? AV_CODEC_ID_AAC
                                              : 0;
    }
    return 0;
}

int CPortDecoder::OnEsFrameCallback(uint32_t timeStamp, char *data, uint32_t length, uint32_t mediaType, uint32_t)
{
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(data);
    if (mediaType == ES_MEDIA_VIDEO) {
        int id = m_nMappedVideo ? m_nMappedVideo : AV_CODEC_ID_H264;
        // When the map changes the type the ids differ, and OpenCodec closes the old decoder
        // before it opens the new one.
        if (m_video.id != id && !OpenCodec(m_video, id, false))
            return 0;
        Decode(m_video, bytes, length, timeStamp, false);
        return 0;
    }
    if (!m_bAudio || length == 0)
        return 0;
    int id = m_nMappedAudio;
    // Twelve set bits mark an ADTS header: FF F1 is taken as AAC, D5 D5 as A-law.
    if (!id)
        id = (length >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xF0) == 0xF0) ? AV_CODEC_ID_AAC : AV_CODEC_ID_PCM_ALAW;
    if (m_audio.id != id && !OpenCodec(m_audio, id, true))
        return 0;
    Decode(m_audio, bytes, length, timeStamp, true);
    return 0;
}

bool CPortDecoder::OpenCodec(Codec &c, int id, bool audio)
{
    CloseCodec(c);
    // Set before the attempt, so a codec that cannot be opened is not tried again, nor logged
    // again, for each frame; Decode then stops at its ctx check.
    c.id = id;
    const AVCodec *codec = avcodec_find_decoder(static_cast<AVCodecID>(id));
    c.ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (c.ctx && audio && (id == AV_CODEC_ID_PCM_ALAW || id == AV_CODEC_ID_PCM_MULAW)) {
        // G.711 data has no header to read these from, so they must be set before the decoder is
        // opened.
        c.ctx->sample_rate = kG711Rate;
        av_channel_layout_default(&c.ctx->ch_layout, 1);
    }
    if (!c.ctx || avcodec_open2(c.ctx, codec, nullptr) < 0) {
        ORX_LOG_ERROR("PlayCtrl port[%d] cannot open the %s decoder %d", m_nPort, audio ? "audio" : "video", id);
        avcodec_free_context(&c.ctx);
        c.failed = true;
        return false;
    }
    c.parser = av_parser_init(id);  // none for G.711: every byte is a sample
    return true;
}

void CPortDecoder::CloseCodec(Codec &c)
{
    if (c.parser)
        av_parser_close(c.parser);
    c.parser = nullptr;
    avcodec_free_context(&c.ctx);
    c.id = 0;
    c.failed = false;
}

void CPortDecoder::Decode(Codec &c, const uint8_t *data, size_t size, int64_t pts, bool audio)
{
    // The upper bound keeps the padded size within the int that the parser and Send take.
    if (!c.ctx || size == 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return;
    // The parser and the decoders read up to the padding past their input.
    m_padded.assign(data, data + size);
    m_padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t *p = m_padded.data();
    int left = static_cast<int>(size);
    if (!c.parser) {
        Send(c, p, left, pts, audio);
        return;
    }
    while (left > 0) {
        uint8_t *out = nullptr;
        int outSize = 0;
        // Uses up part of the input and sets outSize once a frame is complete. Until then the
        // parser keeps the bytes, so a frame cut between two inputs is joined and may come out on
        // a later call.
        int used = av_parser_parse2(c.parser, c.ctx, &out, &outSize, p, left, pts, pts, 0);
        if (used < 0)
            return;
        p += used;
        left -= used;
        pts = AV_NOPTS_VALUE;  // the stamp belongs to the first frame that starts in this input
        if (outSize > 0)
            Send(c, out, outSize, c.parser->pts, audio);
    }
}

void CPortDecoder::Send(Codec &c, const uint8_t *data, int size, int64_t pts, bool audio)
{
    // The packet only borrows the bytes. As it has no buf, avcodec_send_packet makes its own copy,
    // and m_padded can be refilled for the next input.
    m_pPacket->data = const_cast<uint8_t *>(data);
    m_pPacket->size = size;
    m_pPacket->pts = pts;
    m_pPacket->dts = AV_NOPTS_VALUE;
    if (avcodec_send_packet(c.ctx, m_pPacket) < 0)
        return;  // a broken unit; the decoder goes on with the next one
    // One packet may yield no frame or several; emptying the decoder here leaves it room for the
    // next packet.
    while (avcodec_receive_frame(c.ctx, m_pFrame) == 0) {
        if (audio)
            EmitAudio();
        else
            EmitPicture();
        av_frame_unref(m_pFrame);
    }
}

int CPortDecoder::FrameRate() const
{
    // Rounded to the nearest whole rate: 30000/1001 gives (30000 + 500) / 1001 = 30. At least 1,
    // because EmitPicture divides by the result.
    if (m_video.ctx && m_video.ctx->framerate.num > 0 && m_video.ctx->framerate.den > 0)
        return std::max(1, (m_video.ctx->framerate.num + m_video.ctx->framerate.den / 2) / m_video.ctx->framerate.den);
    return kDefaultFrameRate;
}

void CPortDecoder::EmitPicture()
{
    AVFrame *f = m_pFrame;
    if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) {
        if (!m_bLoggedFormat)
            ORX_LOG_ERROR("PlayCtrl port[%d] pixel format %d is not handed out", m_nPort, f->format);
        m_bLoggedFormat = true;
        return;
    }
    // YV12 of even sizes: an odd last row or column is cut.
    int w = f->width & ~1, h = f->height & ~1;
    if (w <= 0 || h <= 0)
        return;
    size_t area = size_t(w) * size_t(h);
    // One full Y plane and two quarter-size chroma planes: 1920x1080 takes 2073600 * 3 / 2 =
    // 3110400 bytes.
    m_out.resize(area * 3 / 2);
    uint8_t *dst = m_out.data();
    // Copied row by row, because linesize may exceed the width and the output has no gaps between
    // rows.
    for (int y = 0; y < h; ++y, dst += w)
        std::memcpy(dst, f->data[0] + size_t(y) * size_t(f->linesize[0]), size_t(w));
    for (int plane : {2, 1}) {  // V, then U
        for (int y = 0; y < h / 2; ++y, dst += w / 2)
            std::memcpy(dst, f->data[plane] + size_t(y) * size_t(f->linesize[plane]), size_t(w / 2));
    }
    // The rate also spaces pictures without a stamp: at 25 they run 0, 40, 80 ms. A stamp counts
    // 90 kHz ticks, so 3600 becomes 40 ms.
    int rate = FrameRate();
    int64_t pts = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
    // Units without a stamp (and all of an Annex-B stream) follow the last picture by one frame.
    uint32_t stampMs = pts != AV_NOPTS_VALUE ? static_cast<uint32_t>(pts) / 90
                       : m_nPictures == 0    ? 0
                                             : m_nLastPictureMs + static_cast<uint32_t>(1000 / rate);
    m_nLastPictureMs = stampMs;
    PLAYM4_FRAME_INFO info{};
    info.nWidth = w;
    info.nHeight = h;
    info.nStamp = static_cast<int32_t>(stampMs);
    info.nType = PLAYM4_OUT_YV12;
    info.nFrameRate = rate;
    // Counts the pictures handed out, from 0; those refused above take no number.
    info.dwFrameNum = m_nPictures++;
    m_sink(m_out.data(), static_cast<int32_t>(m_out.size()), info);
}

void CPortDecoder::EmitAudio()
{
    AVFrame *f = m_pFrame;
    int channels = f->ch_layout.nb_channels;
    int samples = f->nb_samples;
    if (channels <= 0 || samples <= 0 || f->sample_rate <= 0)
        return;
    // Two bytes per sample and channel; the planar cases below interleave their channels into this
    // one block.
    m_out.resize(size_t(channels) * size_t(samples) * 2);
    int16_t *out = reinterpret_cast<int16_t *>(m_out.data());
    switch (f->format) {
    case AV_SAMPLE_FMT_S16:
        std::memcpy(out, f->data[0], m_out.size());
        break;
    case AV_SAMPLE_FMT_S16P:
        for (int i = 0; i < samples; ++i)
            for (int ch = 0; ch < channels; ++ch)
                *out++ = reinterpret_cast<const int16_t *>(f->extended_data[ch])[i];
        break;
    case AV_SAMPLE_FMT_FLT:
        for (int i = 0; i < samples * channels; ++i)
            out[i] = ToS16(reinterpret_cast<const float *>(f->data[0])[i]);
        break;
    case AV_SAMPLE_FMT_FLTP:
        for (int i = 0; i < samples; ++i)
            for (int ch = 0; ch < channels; ++ch)
                *out++ = ToS16(reinterpret_cast<const float *>(f->extended_data[ch])[i]);
        break;
    default:
        if (!m_bLoggedFormat)
            ORX_LOG_ERROR("PlayCtrl port[%d] sample format %d is not handed out", m_nPort, f->format);
        m_bLoggedFormat = true;
        return;
    }
    PLAYM4_FRAME_INFO info{};
    // For audio the size fields carry the channel count and the bits per sample, and nFrameRate
    // the sample rate.
    info.nWidth = channels;
    info.nHeight = 16;
    // Several frames from one stamped unit: the later ones follow on by their length.
    uint32_t stampMs = f->pts == AV_NOPTS_VALUE ? m_nNextAudioMs : static_cast<uint32_t>(f->pts) / 90;
    // Where a block without a stamp would begin: 1024 samples at 16000 Hz last 64 ms.
    m_nNextAudioMs = stampMs + static_cast<uint32_t>(int64_t(samples) * 1000 / f->sample_rate);
    info.nStamp = static_cast<int32_t>(stampMs);
    info.nType = f->sample_rate <= kG711Rate ? PLAYM4_OUT_AUDIO8K : PLAYM4_OUT_AUDIO16;
    info.nFrameRate = f->sample_rate;
    m_sink(m_out.data(), static_cast<int32_t>(m_out.size()), info);
}

}  // namespace playctrl
