/*
 * Writes one video and one AAC audio stream into a fragmented file through libavformat, encoding
 * audio that does not arrive as AAC. Open makes the output context, the Add calls create the
 * streams and open the file, and the Write calls feed frames. The header goes out with the first
 * packet, so both streams must be added before it. PCM is staged until it fills an encoder frame,
 * and each AAC frame is held until the next one shows its duration. Close drains both buffers,
 * writes the trailer and resets the state for another Open.
 */
#include "qvf/lib/mp4enc/mp4_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/avcommon/ffmpeg_mgr.h"
#include "qvf/lib/common/g711.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/lib/opus/opus_decoder.h"

namespace {

const uint32_t kAacBitRate = 64000;

// AudioSpecificConfig of AAC-LC for a rate and a channel count.
std::vector<uint8_t> AacLcConfig(uint32_t rate, uint32_t channels)
{
    static const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    uint32_t index = 4;
    for (uint32_t i = 0; i < sizeof kRates / sizeof kRates[0]; ++i)
        if (kRates[i] == rate)
            index = i;
    // Packs 5 bits of object type (2 for AAC-LC), 4 bits of rate index, 4 bits of channels and 3
    // zero bits. 44100 Hz stereo gives 4096 + 512 + 16 = 0x1210, 8000 Hz mono 0x1588. A rate the
    // table lacks keeps index 4, the entry of 44100.
    const uint32_t bits = 2u << 11 | index << 7 | (channels & 0xF) << 3;
    return {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
}

// Replaces the extradata with a copy. libavformat frees it with the stream, so it must come from
// the av_malloc family, and bit readers may run past its end, hence the zeroed padding that
// extradata_size leaves out. Empty input just clears it and counts as success.
bool SetExtradata(AVCodecParameters *par, const std::vector<uint8_t> &bytes)
{
    av_freep(&par->extradata);
    par->extradata_size = 0;
    if (bytes.empty())
        return true;
    par->extradata = static_cast<uint8_t *>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        return false;
    std::memcpy(par->extradata, bytes.data(), bytes.size());
    par->extradata_size = static_cast<int>(bytes.size());
    return true;
}

// Reads bits of an RFC 3640 AU-header section, most significant first.
class CBitReader {
public:
    CBitReader(const uint8_t *data, uint32_t bytes) : m_pData(data), m_nBits(bytes * 8) {}
    bool Read(uint32_t count, uint32_t &value)
    {
        // A read past the section fails as a whole and moves nothing. With widths 13 and 3, the
        // bytes 0x0A 0x28 read as size 325 and index 0.
        if (count > 32 || m_nPos + count > m_nBits)
            return false;
        value = 0;
        for (uint32_t i = 0; i < count; ++i, ++m_nPos)
            value = value << 1 | ((m_pData[m_nPos / 8] >> (7 - m_nPos % 8)) & 1);
        return true;
    }

private:
    const uint8_t *m_pData;
    uint32_t m_nBits;
    uint32_t m_nPos = 0;
};

// AU-header field widths an AAC stream's fmtp may give: each at most 32 bits, and a size
// field of at least one bit (so every header has a width to divide by).
bool AuWidthsUsable(uint32_t sizeLength, uint32_t indexLength, uint32_t indexDeltaLength)
{
    return sizeLength >= 1 && sizeLength <= 32 && indexLength <= 32 && indexDeltaLength <= 32;
}

// The first byte of the NAL unit behind the next start code at or after from; length when none.
uint32_t NextUnit(const uint8_t *frame, uint32_t length, uint32_t from)
{
    // Looks for 00 00 01 alone. A four-byte start code is found by its last three bytes, so its
    // first zero still hangs on the end of the unit before. A start code at the very end of the
    // frame gives length too, as no unit follows it.
    for (uint32_t i = from; i + 3 <= length; ++i)
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1)
            return i + 3;
    return length;
}

} // namespace

CMp4Encoder::CMp4Encoder() {}

CMp4Encoder::~CMp4Encoder() { Close(); }

// Reads two hex digits to a byte: "1210" gives 0x12 0x10. The first pair that is not hex ends the
// reading, the bytes before it are kept, and a single digit left over is ignored. Call it before
// AddAudioStream, which copies the bytes into the stream.
void CMp4Encoder::SetAacConfig(const std::string &hex)
{
    m_aacConfig.clear();
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const std::string byte = hex.substr(i, 2);
        char *end = nullptr;
        const unsigned long v = std::strtoul(byte.c_str(), &end, 16);
        if (end != byte.c_str() + 2)
            break;
        m_aacConfig.push_back(static_cast<uint8_t>(v));
    }
}

// Finishes a file still open, then prepares a new one. Close has to run before the members are
// set, since it resets some of them and may record a failure of the old file, which must not mark
// the new one. The format is guessed from the file name; the file itself is opened when the first
// stream is added.
bool CMp4Encoder::Open(const char *fileName, bool hevc, uint32_t clock)
{
    if (!fileName) {
        ORX_LOG_ERROR("Mp4 Filename cannot be NULL!");
        return false;
    }
    ORX_LOG_INFO("Create Mp4File,filename is : %s", fileName);
    Close();
    m_nClock = clock ? clock : 90000;
    CFFmpegMgr::instance()->AvRegisterAll();
    if (avformat_alloc_output_context2(&m_pOutput, nullptr, nullptr, fileName) < 0 || !m_pOutput) {
        ORX_LOG_ERROR("Open Mp4 File Error,File Name is:%s", fileName);
        m_pOutput = nullptr;
        return false;
    }
    m_bHevc = hevc;
    m_bFailed = false;
    m_nError = 0;
    m_strFileName = fileName;
    m_bVideoPending = m_bAudioPending = true;
    return true;
}

// Both Add methods call this; it opens the file once. A format with AVFMT_NOFILE does its own
// output and needs no handle. After a failure m_bFileOpened stays false, so the caller leaves its
// stream pending and a later call tries again.
bool CMp4Encoder::OpenFile()
{
    if (m_bFileOpened)
        return true;
    if (!(m_pOutput->oformat->flags & AVFMT_NOFILE)) {
        const int rc = avio_open(&m_pOutput->pb, m_strFileName.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {0};
            av_strerror(rc, text, sizeof text);
            ORX_LOG_ERROR("Could not open '%s': %s", m_strFileName.c_str(), text);
            Fail(rc);
            return false;
        }
    }
    m_bFileOpened = true;
    return true;
}

void CMp4Encoder::AddVideoStream(const uint8_t *sps, uint32_t length)
{
    if (!m_pOutput || !m_bVideoPending)
        return;
    if (m_bHeaderWritten) {
        // The muxer takes no stream after its header: this file stays without video.
        if (!m_bLateVideoLogged)
            ORX_LOG_WARNING("video appeared after the header of %s: its frames are dropped", m_strFileName.c_str());
        m_bLateVideoLogged = true;
        return;
    }
    if (sps && length && !m_bHevc) {
        int w = 0, h = 0, fps = 0;
        if (CPublicFunction::H264DecodeSeqParameterSet(sps, static_cast<int>(length), w, h, fps)) {
            m_nWidth = static_cast<uint32_t>(w);
            m_nHeight = static_cast<uint32_t>(h);
        } else {
            ORX_LOG_ERROR("H264DecodeSeqParameterSet failed");
        }
        if (m_sps.empty())
            SetSps(sps, length);
    }
    // Skipped when an earlier call made the stream but could not open the file: the retry must not
    // add a second video stream.
    if (!m_pVideo) {
        m_pVideo = avformat_new_stream(m_pOutput, nullptr);
        if (!m_pVideo) {
            ORX_LOG_ERROR("can not find video id");
            return;
        }
        AVCodecParameters *par = m_pVideo->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = m_bHevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
        par->width = static_cast<int>(m_nWidth);
        par->height = static_cast<int>(m_nHeight);
        par->format = AV_PIX_FMT_YUV420P;
        par->bit_rate = 1024000;
        m_pVideo->time_base = AVRational{1, static_cast<int>(m_nClock)};
        m_pVideo->avg_frame_rate = AVRational{static_cast<int>(m_nFrameRate ? m_nFrameRate : 25), 1};
        // Annex B parameter sets: the MP4 muxer turns them into its avcC box.
        if (!m_sps.empty() && !m_pps.empty() && !m_bHevc) {
            std::vector<uint8_t> extra = {0, 0, 0, 1};
            extra.insert(extra.end(), m_sps.begin(), m_sps.end());
            extra.insert(extra.end(), {0, 0, 0, 1});
            extra.insert(extra.end(), m_pps.begin(), m_pps.end());
            SetExtradata(par, extra);
        }
    }
    if (!OpenFile())
        return;
    m_bVideoPending = false;
}

// Prepares the audio stream. The three AAC codecs are copied, any other gets an AAC encoder fed
// with PCM. True is returned even when the audio is turned away, because the video goes on; false
// means the encoder could not be set up and Close has already ended the whole file.
bool CMp4Encoder::AddAudioStream(uint32_t sampleRate, uint32_t codec, uint32_t sizeLength, uint32_t indexLength,
                                 uint32_t indexDeltaLength)
{
    if (!m_pOutput || !m_bAudioPending || !m_bAudioEnabled)
        return true;
    if (m_bHeaderWritten) {
        ORX_LOG_WARNING("audio appeared after the header of %s: its frames are dropped", m_strFileName.c_str());
        return true;
    }
    if (codec == AUDIO_TYPE_AAC && !AuWidthsUsable(sizeLength, indexLength, indexDeltaLength)) {
        // The file keeps its video; every frame of this audio would be refused.
        ORX_LOG_WARNING("AAC track of %s refused: sizelength %u, indexlength %u, indexdeltalength %u",
                        m_strFileName.c_str(), sizeLength, indexLength, indexDeltaLength);
        return true;
    }
    m_nAudioCodec = codec;
    m_nSampleRate = sampleRate ? sampleRate : 8000;
    m_nSizeLength = sizeLength;
    m_nIndexLength = indexLength;
    m_nIndexDeltaLength = indexDeltaLength;
    const uint32_t channels = m_nChannels == 0 ? 1 : m_nChannels;
    if (codec == AUDIO_TYPE_OPUS && !m_pOpusDecoder) {
        // A decoder that cannot start fails every frame, each logged; the file keeps its video.
        m_pOpusDecoder.reset(new COpusDecoder);
        m_pOpusDecoder->Init(AUDIO_TYPE_OPUS, AV_CODEC_ID_OPUS, static_cast<int>(m_nSampleRate), static_cast<int>(channels),
                             false);
    }
    const bool copyAac = codec == AUDIO_TYPE_AAC || codec == AUDIO_TYPE_AAC_LATM || codec == AUDIO_TYPE_AAC_TS;
    if (!copyAac && !m_pEncoder) {
        const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        m_pEncoder = aac ? avcodec_alloc_context3(aac) : nullptr;
        if (!m_pEncoder) {
            ORX_LOG_ERROR("[ERROR] Failed to call avcodec_open2().filename is:%s.", m_strFileName.c_str());
            Close();
            return false;
        }
        m_pEncoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_pEncoder->sample_rate = static_cast<int>(m_nSampleRate);
        av_channel_layout_default(&m_pEncoder->ch_layout, static_cast<int>(channels));
        m_pEncoder->bit_rate = kAacBitRate;
        m_pEncoder->time_base = AVRational{1, static_cast<int>(m_nSampleRate)};
        m_pEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (CFFmpegMgr::instance()->AvCodecOpen(m_pEncoder, aac) < 0) {
            ORX_LOG_ERROR("[ERROR] Failed to call avcodec_open2().filename is:%s.", m_strFileName.c_str());
            // Close releases the half-built encoder. m_bAudioPending is still set at this point,
            // so Close does not try to drain an encoder that never opened.
            Close();
            return false;
        }
        m_pFrame = av_frame_alloc();
        m_pPacket = av_packet_alloc();
        if (!m_pFrame || !m_pPacket) {
            ORX_LOG_ERROR("[ERROR] Failed to call av_frame_alloc() malloc buff.filename is:%s.", m_strFileName.c_str());
            Close();
            return false;
        }
        m_pFrame->nb_samples = m_pEncoder->frame_size ? m_pEncoder->frame_size : AAC_FRAME_SAMPLES;
        m_pFrame->format = AV_SAMPLE_FMT_FLTP;
        m_pFrame->sample_rate = m_pEncoder->sample_rate;
        av_channel_layout_copy(&m_pFrame->ch_layout, &m_pEncoder->ch_layout);
        // The converter changes just the sample layout, interleaved 16-bit to planar float. Rate
        // and channels stay the same, so one frame of input gives exactly one frame of output.
        if (av_frame_get_buffer(m_pFrame, 0) < 0 ||
            swr_alloc_set_opts2(&m_pSwr, &m_pEncoder->ch_layout, AV_SAMPLE_FMT_FLTP, m_pEncoder->sample_rate,
                                &m_pEncoder->ch_layout, AV_SAMPLE_FMT_S16, m_pEncoder->sample_rate, 0, nullptr) < 0 ||
            swr_init(m_pSwr) < 0) {
            ORX_LOG_ERROR("[ERROR] Failed to call av_frame_alloc() malloc buff.filename is:%s.", m_strFileName.c_str());
            Close();
            return false;
        }
    }
    if (!m_pAudio) {
        m_pAudio = avformat_new_stream(m_pOutput, nullptr);
        if (!m_pAudio)
            return true;
        AVCodecParameters *par = m_pAudio->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_AAC;
        par->sample_rate = static_cast<int>(m_nSampleRate);
        av_channel_layout_default(&par->ch_layout, static_cast<int>(channels));
        par->bit_rate = kAacBitRate;
        par->frame_size = AAC_FRAME_SAMPLES;
        m_pAudio->time_base = AVRational{1, static_cast<int>(m_nSampleRate)};
        // An encoder brings its own config and priming length. For copied AAC the bytes of
        // SetAacConfig win; without them a config is built from rate and channels, which presumes
        // AAC-LC.
        if (m_pEncoder) {
            SetExtradata(par, std::vector<uint8_t>(m_pEncoder->extradata,
                                                   m_pEncoder->extradata + m_pEncoder->extradata_size));
            par->initial_padding = m_pEncoder->initial_padding;
        }
        else
            SetExtradata(par, m_aacConfig.empty() ? AacLcConfig(m_nSampleRate, channels) : m_aacConfig);
    }
    if (!OpenFile())
        return true;
    m_bAudioPending = false;
    return true;
}

// Copies one sample into a packet and hands it to the muxer. Times come in ticks of m_nClock for
// video and in samples for audio, and are rescaled because avformat_write_header may change a
// stream's time base: 3600 ticks at 90000 Hz become 640 in a base of 1/16000.
bool CMp4Encoder::WritePacket(AVStream *stream, const uint8_t *data, uint32_t length, int64_t time, int64_t duration,
                              bool key)
{
    if (!m_pOutput || !stream || !m_bFileOpened)
        return false;
    if (!m_bHeaderWritten) {
        // Fragmented: a fragment for every key frame and at least every second, each on disk
        // once it is cut, so a download killed at any moment plays up to its last fragment.
        // The first fragment brings the header (the parameter sets of the first key frame).
        AVDictionary *options = nullptr;
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", "1000000", 0);
        m_pOutput->flush_packets = 1;
        const int rc = avformat_write_header(m_pOutput, &options);
        av_dict_free(&options);
        if (rc < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {0};
            av_strerror(rc, text, sizeof text);
            ORX_LOG_ERROR("avformat_write_header error: %s", text);
            Fail(rc);
            return false;
        }
        m_bHeaderWritten = true;
    }
    AVPacket *pkt = av_packet_alloc();
    if (!pkt || av_new_packet(pkt, static_cast<int>(length)) < 0) {
        av_packet_free(&pkt);
        return false;
    }
    std::memcpy(pkt->data, data, length);
    // Encoded audio starts with the encoder's priming samples: they are placed before zero,
    // so the file's edit list leaves them out and the audio lasts as long as its source.
    if (stream == m_pAudio && m_pEncoder)
        time -= m_pEncoder->initial_padding;
    const AVRational from = stream == m_pVideo ? AVRational{1, static_cast<int>(m_nClock)}
                                               : AVRational{1, static_cast<int>(m_nSampleRate)};
    pkt->stream_index = stream->index;
    pkt->pts = pkt->dts = av_rescale_q(time, from, stream->time_base);
    pkt->duration = av_rescale_q(duration, from, stream->time_base);
    if (key)
        pkt->flags |= AV_PKT_FLAG_KEY;
    // The muxer takes over the packet's data and leaves pkt blank, so the free below releases just
    // the shell. Packets may wait in its queue for interleaving, so an error can belong to an
    // earlier one.
    const int rc = av_interleaved_write_frame(m_pOutput, pkt);
    av_packet_free(&pkt);
    if (rc < 0) {
        ORX_LOG_WARNING("mp4 packet not written: %d", rc);
        Fail(rc);
        return false;
    }
    return true;
}

// Writes one frame, with kinds 1 and 2 marked as key frames. Frames are dropped until the video
// stream exists. An H.264 SPS found in a frame of kind 2 can add that stream here; for HEVC
// nothing is searched, so AddVideoStream must have been called before.
void CMp4Encoder::WriteVideo(const uint8_t *frame, uint32_t length, uint32_t kind, uint32_t time)
{
    if (!frame || length <= 4)
        return;
    if (kind == 2 && !m_bHevc) {
        // Parameter sets of a key frame; the first SPS can still add the stream. A unit ends
        // where the next start code begins, so the frame's last unit is not looked at.
        uint32_t start = NextUnit(frame, length, 0);
        while (start < length) {
            const uint32_t next = NextUnit(frame, length, start);
            if (next >= length)
                break;
            // next points behind a three-byte start code, so the unit ends three bytes earlier.
            // H.264 units do not end in a zero byte, so a zero found there belongs to the start
            // code: next at 20 gives an end of 17, or 16 when byte 16 is zero.
            uint32_t end = next - 3;
            if (end > start && frame[end - 1] == 0)
                --end;  // a four-byte start code
            const uint8_t type = frame[start] & 0x1F;
            if (type == 7) {
                SetSps(frame + start, end - start);
                if (m_bVideoPending)
                    AddVideoStream(frame + start, end - start);
            } else if (type == 8 && !m_bVideoPending) {
                SetPps(frame + start, end - start);
            }
            start = next;
        }
    }
    if (m_bVideoPending)
        return;
    // One frame's duration in clock ticks: 90000 / 25 gives 3600, the value also used when no
    // frame rate is set.
    const uint32_t tick = m_nFrameRate ? m_nClock / m_nFrameRate : 3600;
    WritePacket(m_pVideo, frame, length, time, tick, kind == 1 || kind == 2);
}

void CMp4Encoder::WriteAudio(const uint8_t *frame, uint32_t length, uint32_t time)
{
    if (m_bAudioPending || !frame || length == 0 || length > MAX_AUDIO_FRAME)
        return;
    switch (m_nAudioCodec) {
    case AUDIO_TYPE_AAC: {
        // Trailing padding: a count of 1 to 3 behind that many zero bytes.
        uint32_t n = length;
        const uint8_t pad = frame[n - 1];
        if (pad >= 1 && pad <= 3 && n > pad) {
            bool zeros = true;
            for (uint32_t i = n - 1 - pad; i < n - 1; ++i)
                zeros = zeros && frame[i] == 0;
            if (zeros)
                n -= pad;
        }
        AacFrameStep(frame, n, time);
        break;
    }
    case AUDIO_TYPE_AAC_LATM: {
        // The payload length in front is a run of 0xFF bytes and one closing byte: 300 is written
        // FF 2D, which is 255 + 45. The loop stops at the closing byte and the frame starts behind
        // it; a buffer with nothing there is dropped.
        uint32_t i = 0;
        while (i < length && frame[i] == 0xFF)
            ++i;
        if (i + 1 < length)
            AacFrameStep(frame + i + 1, length - i - 1, time);
        break;
    }
    case AUDIO_TYPE_AAC_TS: {
        // ADTS frames: the 7-byte header (9 with its CRC) is not part of an MP4 sample.
        uint32_t head = 0;
        // The mask checks the rest of the sync word and the layer but ignores the version and CRC
        // bits, so F1 and F9 both match. A set lowest bit means no CRC, hence 7 bytes. Data
        // without the sync word is passed on whole.
        if (length > 7 && frame[0] == 0xFF && (frame[1] & 0xF6) == 0xF0)
            head = (frame[1] & 1) ? 7 : 9;
        if (length > head)
            AacFrameStep(frame + head, length - head, time);
        break;
    }
    case AUDIO_TYPE_G711A:
    case AUDIO_TYPE_G711U: {
        if (length > 4096) {
            ORX_LOG_INFO(m_nAudioCodec == AUDIO_TYPE_G711A ? "Error Audio Data in G711A!" : "Error Audio Data in G711U!");
            return;
        }
        int16_t pcm[4096];
        for (uint32_t i = 0; i < length; ++i)
            pcm[i] = m_nAudioCodec == AUDIO_TYPE_G711A ? G711Transcode::alaw2linear(frame[i])
                                                       : G711Transcode::ulaw2linear(frame[i]);
        PcmStep(pcm, length, time);
        break;
    }
    case AUDIO_TYPE_PCM: {
        std::vector<int16_t> pcm(length / 2);
        std::memcpy(pcm.data(), frame, pcm.size() * 2);
        PcmStep(pcm.data(), static_cast<uint32_t>(pcm.size()), time);
        break;
    }
    case AUDIO_TYPE_OPUS: {
        if (!m_pOpusDecoder) {
            ORX_LOG_ERROR("m_pOpusDecoder or Frame is NULL");
            return;
        }
        unsigned char *pcm = nullptr;
        int bytes = 0, channels = 0;
        if (!m_pOpusDecoder->Decode(frame, length, &pcm, &bytes, &channels) || !pcm) {
            ORX_LOG_ERROR("Decode OPUS to PCM failed fileName:[%s]", m_strFileName.c_str());
            m_pOpusDecoder->FreeBuffer(pcm);
            return;
        }
        // The block holds the decoder's largest frame, so no length it reports passes it.
        if (bytes > 0 && bytes <= m_pOpusDecoder->BlockSize())
            PcmStep(reinterpret_cast<const int16_t *>(pcm), static_cast<uint32_t>(bytes) / 2, time);
        m_pOpusDecoder->FreeBuffer(pcm);
        break;
    }
    default:
        ORX_LOG_INFO("Current Audio type is not supported!Audiotype is :%d", m_nAudioCodec);
        break;
    }
}

// Cuts PCM of varying length into encoder frames; count covers all channels together. With mono
// packets of 160 samples and frames of 1024, the seventh packet brings 1120: one frame is encoded
// and 96 samples wait.
void CMp4Encoder::PcmStep(const int16_t *samples, uint32_t count, uint32_t time)
{
    if (!m_pEncoder || !m_pSwr)
        return;
    const uint32_t channels = m_pEncoder->ch_layout.nb_channels > 0 ? m_pEncoder->ch_layout.nb_channels : 1;
    const size_t whole = static_cast<size_t>(m_pFrame->nb_samples) * channels;
    // The caller's time is taken only when nothing is staged. Otherwise the time runs on by the
    // samples encoded, so it stays that of the first staged sample.
    if (m_staging.empty())
        m_nStagingTime = time;
    m_staging.insert(m_staging.end(), samples, samples + count);
    size_t used = 0;
    while (m_staging.size() - used >= whole) {
        EncodePcm(m_staging.data() + used, m_nStagingTime);
        m_nStagingTime += static_cast<uint32_t>(m_pFrame->nb_samples);
        used += whole;
    }
    m_staging.erase(m_staging.begin(), m_staging.begin() + static_cast<long>(used));
}

// Encodes one full frame, or with null samples tells the encoder that no more will come, so it
// gives out what it still holds. It accepts no frame after that, which is why the null call
// belongs in Close.
void CMp4Encoder::EncodePcm(const int16_t *samples, int64_t pts)
{
    // The encoder may still refer to the buffer of the previous frame; this swaps in a fresh one
    // instead of overwriting samples in use.
    if (av_frame_make_writable(m_pFrame) < 0)
        return;
    if (samples) {
        const uint8_t *in = reinterpret_cast<const uint8_t *>(samples);
        swr_convert(m_pSwr, m_pFrame->data, m_pFrame->nb_samples, &in, m_pFrame->nb_samples);
        m_pFrame->pts = pts;
        if (avcodec_send_frame(m_pEncoder, m_pFrame) < 0)
            return;
    } else if (avcodec_send_frame(m_pEncoder, nullptr) < 0) {
        return;
    }
    DrainEncoder();
}

void CMp4Encoder::DrainEncoder()
{
    // One frame sent may yield no packet or several, so this runs until the encoder asks for input
    // or reports its end.
    while (avcodec_receive_packet(m_pEncoder, m_pPacket) == 0) {
        const uint8_t *data = m_pPacket->data;
        uint32_t size = static_cast<uint32_t>(m_pPacket->size);
        // An ADTS header (sync word 0xFFF, layer 0) is not part of an MP4 sample.
        if (size > 7 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0) {
            data += 7;
            size -= 7;
        }
        // The encoder's priming samples come first: its packets start one frame early.
        const int64_t pts = m_pPacket->pts + m_pEncoder->initial_padding;
        // With a padding of 1024 the first packet's pts of -1024 has become 0, because the held
        // time is unsigned. WritePacket takes the 1024 off again.
        if (size > 4)
            AacFrameStep(data, size, static_cast<uint32_t>(pts < 0 ? 0 : pts));
        av_packet_unref(m_pPacket);
    }
}

// Holds each frame until the next arrives, since its duration is the gap between the two. One
// frame is therefore always outstanding, and Close writes the last.
void CMp4Encoder::AacFrameStep(const uint8_t *frame, uint32_t length, uint32_t time)
{
    if (m_bHeld) {
        // Unsigned subtraction carries across the 32-bit wrap: from 0xFFFFFF00 to 0x00000300 it
        // gives 0x400, or 1024. A small step backwards comes out huge and, like a long gap, is
        // replaced by one frame's length.
        uint32_t d = time - m_nHeldTime;
        if (d > m_nSampleRate * OVERTURN_SECONDS) {
            ORX_LOG_WARNING("Audio TimeStamp over turn,Current:%u,PreTimeStamp:%u", time, m_nHeldTime);
            d = AAC_FRAME_SAMPLES;
        }
        WriteHeldAac(d);
    }
    m_held.assign(frame, frame + length);
    m_nHeldTime = time;
    m_bHeld = true;
}

void CMp4Encoder::WriteHeldAac(uint32_t duration)
{
    if (!m_bHeld)
        return;
    // Cleared first, so a frame refused below is dropped and not tried again.
    m_bHeld = false;
    if (m_nAudioCodec != AUDIO_TYPE_AAC) {
        WritePacket(m_pAudio, m_held.data(), static_cast<uint32_t>(m_held.size()), m_nHeldTime, duration, true);
        return;
    }
    // RFC 3640: AU-headers-length (bits), the AU headers, then the AUs back to back.
    if (!AuWidthsUsable(m_nSizeLength, m_nIndexLength, m_nIndexDeltaLength) || m_held.size() < 2) {
        ORX_LOG_ERROR("m_nSizeLength %u, m_nIndexLength %u, m_nIndexLength %u, Error", m_nSizeLength, m_nIndexLength,
                      m_nIndexDeltaLength);
        return;
    }
    const uint32_t headerBits = static_cast<uint32_t>(m_held[0]) << 8 | m_held[1];
    const uint32_t headerBytes = (headerBits + 7) / 8;
    if (2 + headerBytes > m_held.size() || headerBits < m_nSizeLength + m_nIndexLength) {
        ORX_LOG_ERROR("m_nSizeLength < resultSpecialHeaderSize + AU_headers_length_bytes, m_nSizeLength %u, "
                      "m_nIndexLength %u, m_nIndexLength %u, Error",
                      m_nSizeLength, m_nIndexLength, m_nIndexDeltaLength);
        return;
    }
    // The first header carries the index width, later ones the delta width. With widths of 13, 3
    // and 3, 32 header bits give (32 - 16) / 16 + 1 = 2 units, and the data starts at byte 2 + 4 =
    // 6. The check above keeps the subtraction from wrapping.
    const uint32_t count = (headerBits - m_nSizeLength - m_nIndexLength) / (m_nSizeLength + m_nIndexDeltaLength) + 1;
    // The gap is shared evenly. 4096 over two units gives 2048 each, which is kept unless it
    // passes the overturn limit; 2048 over two gives 1024, which is under 1536 and becomes
    // AAC_FRAME_SAMPLES.
    uint32_t each = count ? duration / count : uint32_t(AAC_FRAME_SAMPLES);
    if (each > m_nSampleRate * OVERTURN_SECONDS) {
        ORX_LOG_WARNING("Audio TimeStamp over turn,Current:%u,PreTimeStamp:%u", m_nHeldTime + duration, m_nHeldTime);
        each = AAC_FRAME_SAMPLES;
    } else if (each < 1536) {
        each = AAC_FRAME_SAMPLES;
    }
    CBitReader bits(m_held.data() + 2, headerBytes);
    uint32_t offset = 2 + headerBytes;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0, index = 0;
        if (!bits.Read(m_nSizeLength, size) || !bits.Read(i == 0 ? m_nIndexLength : m_nIndexDeltaLength, index))
            break;
        // offset never passes the payload's end, so the difference cannot wrap.
        if (size > m_held.size() - offset)
            break;  // an AU that passes the payload's end
        WritePacket(m_pAudio, m_held.data() + offset, size, m_nHeldTime + i * each, each, true);
        offset += size;
    }
}

void CMp4Encoder::CloseEncoder()
{
    if (m_pEncoder)
        CFFmpegMgr::instance()->AvCodecClose(&m_pEncoder);
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
    swr_free(&m_pSwr);
    m_staging.clear();
}

// Later errors set the flag again but do not replace the first code.
void CMp4Encoder::Fail(int error)
{
    m_bFailed = true;
    if (m_nError == 0)
        m_nError = error;
}

// Finishes the file; with none open it writes nothing, so it may be called repeatedly. The order
// is binding: the drained audio must reach the muxer before the trailer, the handle closes after
// the trailer, and the context, which owns the streams, is freed after that.
void CMp4Encoder::Close()
{
    if (m_pOutput && !m_bAudioPending) {
        // What the encoder still holds, the staged rest padded with silence, then the held frame.
        if (m_pEncoder && m_pFrame) {
            if (!m_staging.empty()) {
                const uint32_t channels = m_pEncoder->ch_layout.nb_channels > 0 ? m_pEncoder->ch_layout.nb_channels : 1;
                // PcmStep leaves less than one frame staged, so this can only lengthen it: 96
                // samples of 1024 gain 928 zeros.
                m_staging.resize(static_cast<size_t>(m_pFrame->nb_samples) * channels, 0);
                EncodePcm(m_staging.data(), m_nStagingTime);
                m_staging.clear();
            }
            EncodePcm(nullptr, 0);
        }
        // Comes after the encoder is drained, because drained packets pass through the held frame
        // too. The last one has no successor to measure by and gets one frame's length.
        WriteHeldAac(AAC_FRAME_SAMPLES);
    }
    m_bHeld = false;
    if (m_pOutput) {
        // A trailer may only follow a written header; a file that got no packet is closed without
        // one.
        int rc = m_bHeaderWritten ? av_write_trailer(m_pOutput) : 0;
        if (rc < 0)
            Fail(rc);
        // Closing flushes the last buffered bytes, so a full disk may first show up here.
        rc = m_bFileOpened && !(m_pOutput->oformat->flags & AVFMT_NOFILE) ? avio_closep(&m_pOutput->pb) : 0;
        if (rc < 0)
            Fail(rc);
        avformat_free_context(m_pOutput);
        m_pOutput = nullptr;
    }
    CloseEncoder();
    m_pVideo = m_pAudio = nullptr;
    m_bVideoPending = m_bAudioPending = true;
    m_bFileOpened = m_bHeaderWritten = false;
    m_bLateVideoLogged = false;
}
