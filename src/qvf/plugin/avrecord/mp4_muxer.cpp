/*
 * Turns a finished record file into an MP4 file. ConvertRecordFile checks the segment, decodes its
 * codec record and passes the stored RTP packets one by one to an Mp4Muxer. Video goes into the
 * splicer and returns as whole frames through OnFrameCallback, while audio payloads go to the MP4
 * encoder directly. Both streams share a base time in milliseconds, which lets the later one start
 * where the earlier one stands. Init must succeed before Write takes anything, and Close must run
 * before the result is read, since it still flushes video.
 */
#include "qvf/plugin/avrecord/mp4_muxer.h"

#include <ace/OS_NS_stdlib.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/record_file.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/lib/mp4enc/mp4_encoder.h"

namespace {

// The RTP header's length (extension included) and the padding at the end: false when the
// packet is too short for them.
bool RtpPayload(const uint8_t *data, uint32_t length, uint32_t &head, uint32_t &padding)
{
    if (length < 12)
        return false;
    // The low four bits count 4-byte CSRC entries after the fixed 12 bytes: a count of 2 gives 20.
    head = 12 + 4 * (data[0] & 0x0F);
    if (data[0] & 0x10) {
        if (length < head + 4)
            return false;
        // The extension length is in 32-bit words and leaves out its own 4-byte head: a value of 1
        // adds 8 bytes.
        head += 4 + 4 * (static_cast<uint32_t>(data[head + 2]) << 8 | data[head + 3]);
    }
    // With the padding bit set, the last byte holds the padding length, itself included.
    padding = (data[0] & 0x20) ? data[length - 1] : 0;
    // Also catches an extension that claims to reach past the packet, so callers can subtract both
    // values without wrapping.
    return length >= head + padding;
}

uint32_t Be32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// What the shared writer calls the record's audio: AAC comes as raw frames after the 4-byte
// skip, so it is copied as frames.
uint32_t EncoderAudioCode(uint32_t type)
{
    switch (type) {
    case 1:
    case 11:
        return AUDIO_TYPE_AAC_TS;
    case 2:
        return AUDIO_TYPE_G711A;
    case 3:
        return AUDIO_TYPE_G711U;
    case 12:
        return AUDIO_TYPE_OPUS;
    default:
        return AUDIO_TYPE_UNKNOWN;
    }
}

const char kTmpExt[] = ".kvtmp";
// Leaves out the terminating zero, so the length is 6.
const size_t kTmpExtLen = sizeof kTmpExt - 1;

uint32_t Le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

// For example "a.mp4.kvtmp" gives "a.mp4" and "a.mp4.kvtmp2" gives "a_part2.mp4", while
// "a.mp4.kvtmpx" gives an empty name because the suffix must be all digits.
std::string Mp4NameOfSegment(const std::string &recordPath)
{
    const size_t dot = recordPath.find_last_of('.');
    if (dot == std::string::npos || recordPath.compare(dot, kTmpExtLen, kTmpExt) != 0)
        return std::string();
    const std::string number = recordPath.substr(dot + kTmpExtLen);
    for (char c : number)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::string();
    // The base is the path without ".kvtmp[N]" and without ".mp4".
    const std::string requested = recordPath.substr(0, dot);
    const size_t mp4 = requested.find_last_of('.');
    const std::string base = mp4 == std::string::npos ? requested : requested.substr(0, mp4);
    if (number.empty())
        return requested;
    return base + "_part" + number + ".mp4";
}

bool ConvertRecordFile(const std::string &recordPath, const std::string &mp4Path)
{
    FILE *file = std::fopen(recordPath.c_str(), "rb");
    if (!file)
        return false;
    RecordSegmentInfo info;
    const RecordSegmentState state = ReadRecordSegment(file, info);
    uint8_t head[RECORD_HEADER_BYTES];
    CRecordCodec codec;
    // Reading the segment info moves the file position, so the header is read again from the
    // start; this also leaves the file at the first record.
    bool ok = state == RECORD_SEGMENT_OK && std::fseek(file, 0, SEEK_SET) == 0 &&
              std::fread(head, 1, sizeof head, file) == sizeof head;
    if (!ok) {
        ORX_LOG_ERROR("record file %s is not a finished segment, not converted", recordPath.c_str());
        std::fclose(file);
        return false;
    }
    codec.Decode(head);
    Mp4Muxer muxer;
    if (muxer.Init(codec, mp4Path) != 0) {
        ORX_LOG_ERROR("can't start the conversion of %s into %s", recordPath.c_str(), mp4Path.c_str());
        std::fclose(file);
        return false;
    }
    // Records fill the space between the file header and the index, so the index offset is their
    // end.
    const uint64_t end = info.header.indexOffset;
    uint64_t pos = RECORD_HEADER_BYTES;
    std::vector<uint8_t> packet(RECORD_MAX_PACKET);
    while (pos + RECORD_HEAD_BYTES <= end) {
        uint8_t rec[RECORD_HEAD_BYTES];
        if (std::fread(rec, 1, sizeof rec, file) != sizeof rec) {
            ok = false;
            break;
        }
        const uint32_t kind = Le32(rec);
        const uint32_t length = Le32(rec + 4);
        // Checked before the read, as the length comes from the file and the buffer holds
        // RECORD_MAX_PACKET bytes. The sum is 64-bit because pos is, so a large length cannot wrap
        // it.
        if (length > RECORD_MAX_PACKET || pos + RECORD_HEAD_BYTES + length > end) {
            ORX_LOG_ERROR("record of %u bytes at %llu of %s passes its limit, conversion ended", length,
                          static_cast<unsigned long long>(pos), recordPath.c_str());
            ok = false;
            break;
        }
        if (length && std::fread(packet.data(), 1, length, file) != length) {
            ok = false;
            break;
        }
        if (length)
            muxer.Write(packet.data(), length, kind);
        // An empty record is not passed on, but its head still counts.
        pos += RECORD_HEAD_BYTES + length;
    }
    // A clean walk ends exactly at the index; stray bytes too few for a record head also count as
    // failure.
    if (pos != end)
        ok = false;
    std::fclose(file);
    // Closing writes the frames the splicer still holds, so HasFailed must be asked afterwards.
    // The encoder object outlives Close for that purpose.
    muxer.Close();
    return ok && !muxer.HasFailed();
}

Mp4Muxer::Mp4Muxer() {}

Mp4Muxer::~Mp4Muxer() { Close(); }

// The flag covers a failed Init, the encoder its own write errors.
bool Mp4Muxer::HasFailed() const { return m_bFailed || (m_pEncoder && m_pEncoder->HasFailed()); }

int Mp4Muxer::Init(const CRecordCodec &codec, const std::string &path)
{
    // Write calls Init again when the picture size changes, so the old splicer, encoder and
    // positions must go first.
    Close();
    m_codec = codec;
    m_strPath = path;
    m_bFailed = true;  // until the file stands
    ORX_LOG_INFO("Init=>Fps:%u,W:%u,H:%u,Bit:%u,Vt:%u,Vs:%u,At:%u,BitPerSample:%u,Chn:%u,As:%u", codec.m_nFrameRate,
                 codec.m_nWidth, codec.m_nHeight, codec.m_nBitRate, codec.m_nVideoType, codec.m_nVideoClockRate,
                 codec.m_nAudioType, codec.m_nBitsPerSample, codec.m_nChannels, codec.m_nSampleRate);
    // Zero passes these limits because it selects a default, such as a 90000 video clock or 16000
    // audio samples per second.
    if (codec.m_nWidth > MAX_PICTURE_SIDE || codec.m_nHeight > MAX_PICTURE_SIDE || codec.m_nChannels > MAX_CHANNELS ||
        codec.m_nSampleRate > MAX_SAMPLE_RATE || codec.m_nVideoClockRate > MAX_CLOCK_RATE ||
        (codec.m_nVideoClockRate && codec.m_nVideoClockRate < 1000) || (codec.m_nSampleRate && codec.m_nSampleRate < 1000)) {
        ORX_LOG_ERROR("record codec out of range, %s not written", path.c_str());
        return 1;
    }
    m_pSplice = CSpliceFactory::CreateSplice(Hevc() ? VIDEO_TYPE_H265 : 0);
    if (!m_pSplice)
        return 1;
    // Finished frames come back to this object through OnFrameCallback.
    m_pSplice->SetFrameHandler(this);
    m_pEncoder.reset(new CMp4Encoder);
    CMp4Encoder &enc = *m_pEncoder;
    enc.m_nFrameRate = codec.m_nFrameRate ? codec.m_nFrameRate : 25;
    enc.m_nSampleRate = AudioRate();
    enc.m_nChannels = codec.m_nChannels ? codec.m_nChannels : 1;
    enc.SetPictureSize(codec.m_nWidth ? codec.m_nWidth : 640, codec.m_nHeight ? codec.m_nHeight : 480);
    if (!enc.Open(path.c_str(), Hevc(), VideoClock()))
        return 1;
    enc.AddVideoStream(nullptr, 0);
    const uint32_t audio = EncoderAudioCode(codec.m_nAudioType);
    m_bHaveAudio = audio != AUDIO_TYPE_UNKNOWN;
    enc.m_bAudioEnabled = m_bHaveAudio;
    if (m_bHaveAudio && !enc.AddAudioStream(AudioRate(), audio, 0, 0, 0))
        return 1;
    if (!enc.IsVideoAdded())
        return 1;
    // Set last: after an earlier return Write refuses packets, and Close releases the splicer
    // without flushing it.
    m_bOpen = true;
    m_bFailed = false;
    return 0;
}

void Mp4Muxer::Close()
{
    // The splicer goes first because its flush can deliver frames to OnFrameCallback, which needs
    // an encoder that is still open.
    if (m_pSplice) {
        if (m_bOpen)
            m_pSplice->Flush();
        CSpliceFactory::ReleaseSplice(m_pSplice);
    }
    if (m_pEncoder)
        m_pEncoder->Close();
    m_bOpen = false;
    m_bKeySeen = false;
    m_bFirstVideo = m_bFirstAudio = true;
    m_nVideoPos = m_nAudioPos = m_nLastVideoTs = m_nLastAudioTs = 0;
    // A base of -1 means that neither stream has started.
    m_nBaseMs = -1;
}

bool Mp4Muxer::Write(const uint8_t *data, uint32_t length, uint32_t packetType)
{
    if (packetType != 4738 && packetType != 4739) {
        ORX_LOG_ERROR("illegal pack type:%d", packetType);
        return false;
    }
    if (!m_bOpen || !data)
        return false;
    uint32_t head = 0, padding = 0;
    if (packetType == 4738) {
        // The low five bits of the first payload byte are the H.264 NAL type, and 7 is an SPS:
        // 0x67 & 0x1F = 7. The length test keeps that byte inside the packet.
        if (m_bFirstVideo && !Hevc() && RtpPayload(data, length, head, padding) && length > head &&
            (data[head] & 0x1F) == 7) {
            int width = 0, height = 0, fps = 0;
            if (CPublicFunction::H264DecodeSeqParameterSet(data + head, static_cast<int>(length - head - padding),
                                                           width, height, fps) &&
                (static_cast<uint32_t>(width) != m_codec.m_nWidth || static_cast<uint32_t>(height) != m_codec.m_nHeight)) {
                // Nothing is written yet: the file starts again with the picture size it carries.
                CRecordCodec codec = m_codec;
                codec.m_nWidth = static_cast<uint32_t>(width);
                codec.m_nHeight = static_cast<uint32_t>(height);
                const std::string path = m_strPath;
                if (Init(codec, path) != 0)
                    return false;
            }
        }
        // An SPS that has just reopened the file comes here too, so the new splicer also receives
        // it.
        m_pSplice->Recive(data, length);
        return true;
    }
    // The RTP version is in the top two bits: 0x80 >> 6 = 2.
    if ((data[0] >> 6) != 2) {
        ORX_LOG_ERROR("illegal rtp version:%d", data[0] >> 6);
        return false;
    }
    if (!RtpPayload(data, length, head, padding))
        return true;
    // Bytes 4 to 7 of the RTP header hold the time stamp, in network byte order.
    OnAudio(Be32(data + 4), data + head, length - head - padding);
    return true;
}

int Mp4Muxer::OnFrameCallback(uint32_t timestamp, unsigned char *data, uint32_t length, uint32_t kind)
{
    if (!data)
        return -1;
    // Frames before the first key frame cannot be decoded: the file starts with a key frame.
    if (kind == 1 || kind == 2)
        m_bKeySeen = true;
    // VideoPosition runs only for frames that are written, so skipped ones before the first key
    // frame do not move the video start.
    if (m_bKeySeen && kind >= 1 && kind <= 3 && m_pEncoder)
        m_pEncoder->WriteVideo(data, length, kind, VideoPosition(timestamp));
    // The callback owns the frame buffer and must free it whether or not the frame was written.
    ACE_OS::free(data);
    return 0;
}

void Mp4Muxer::OnAudio(uint32_t timestamp, const uint8_t *data, uint32_t length)
{
    if (!m_bHaveAudio || !m_pEncoder)
        return;
    switch (m_codec.m_nAudioType) {
    case 1:
        if (length > 4)
            m_pEncoder->WriteAudio(data + 4, length - 4, AudioPosition(timestamp));
        return;
    case 11: {
        uint32_t i = 0;
        // Skips a leading run of 0xFF; at least two bytes must follow it. FF F1 50 is written
        // whole, run included, while FF FF 12 is dropped.
        while (i < length && data[i] == 0xFF)
            ++i;
        if (i + 1 < length)
            m_pEncoder->WriteAudio(data, length, AudioPosition(timestamp));
        return;
    }
    case 2:
    case 3:
        // A frame dropped here does not advance the position; the next frame's time stamp step
        // covers the gap.
        if (length > MAX_G711_FRAME)
            return;
        m_pEncoder->WriteAudio(data, length, AudioPosition(timestamp));
        return;
    case 12:
        m_pEncoder->WriteAudio(data, length, AudioPosition(timestamp));
        return;
    default:
        return;
    }
}

uint32_t Mp4Muxer::VideoPosition(uint32_t timestamp)
{
    const uint32_t clock = VideoClock();
    if (m_bFirstVideo) {
        // Converts the shared base to video ticks: audio standing at 500 ms starts video at 500 *
        // 90000 / 1000 = 45000. With no base yet it starts at 0.
        m_nVideoPos = static_cast<uint32_t>((m_nBaseMs < 0 ? 0 : m_nBaseMs) * clock / 1000);
        m_bFirstVideo = false;
    } else {
        // A step from 9000 to 12000 adds 3000, while one back to 6000 adds the fixed 3600, so
        // positions do not jump. A time stamp that wraps past 32 bits is treated as a step back
        // too.
        m_nVideoPos += timestamp < m_nLastVideoTs ? uint32_t(VIDEO_BACK_STEP) : timestamp - m_nLastVideoTs;
    }
    m_nLastVideoTs = timestamp;
    // The base follows video only until audio starts: position 45000 at 90000 ticks is stored as
    // 500 ms.
    if (m_bFirstAudio)
        m_nBaseMs = static_cast<int64_t>(m_nVideoPos) * 1000 / clock;
    return m_nVideoPos;
}

uint32_t Mp4Muxer::AudioPosition(uint32_t timestamp)
{
    const uint32_t rate = AudioRate();
    if (m_bFirstAudio) {
        // The same conversion in samples: a base of 500 ms at 16000 Hz starts audio at 8000.
        m_nAudioPos = static_cast<uint32_t>((m_nBaseMs < 0 ? 0 : m_nBaseMs) * rate / 1000);
        m_bFirstAudio = false;
    } else {
        m_nAudioPos += timestamp < m_nLastAudioTs ? uint32_t(AUDIO_BACK_STEP) : timestamp - m_nLastAudioTs;
    }
    // Stored after a step back as well, so the next difference is taken from the new time stamp.
    m_nLastAudioTs = timestamp;
    // Once both streams run, neither changes the base, and each advances by its own time stamps.
    if (m_bFirstVideo)
        m_nBaseMs = static_cast<int64_t>(m_nAudioPos) * 1000 / rate;
    return m_nAudioPos;
}
