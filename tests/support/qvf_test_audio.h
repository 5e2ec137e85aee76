// Audio clips made by ffmpeg for the audio decoder tests: AAC in ADTS frames and the frames'
// raw access units, and ffmpeg's own decoding of a file to 16-bit little-endian PCM, the
// reference the decoders are held to (the same libavcodec).
#ifndef TESTS_SUPPORT_QVF_TEST_AUDIO_H_
#define TESTS_SUPPORT_QVF_TEST_AUDIO_H_

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvf/media_frame/media_frame.h"
#include "support/orx_test_media.h"

namespace qvftest {

typedef std::vector<uint8_t> Bytes;

// An ADTS file of a 440 Hz tone (AAC LC, ffmpeg's native encoder).
inline bool AacToneFile(const std::string &file, int rate, int channels, double seconds)
{
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
                            ":duration=" + std::to_string(seconds) + " -ac " + std::to_string(channels) +
                            " -c:a aac -b:a 64k -f adts '" + file + "'";
    return orxtest::RunCommand(cmd) == 0;
}

// The ADTS frames of a file's bytes, each with its header; stops at the first bad header.
inline std::vector<Bytes> SplitAdts(const std::string &data)
{
    std::vector<Bytes> frames;
    size_t pos = 0;
    while (pos + 7 <= data.size()) {
        const auto *p = reinterpret_cast<const uint8_t *>(data.data()) + pos;
        if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0)
            break;
        const size_t len = (static_cast<size_t>(p[3] & 0x03) << 11) | (static_cast<size_t>(p[4]) << 3) | (p[5] >> 5);
        if (len < 7 || pos + len > data.size())
            break;
        frames.emplace_back(p, p + len);
        pos += len;
    }
    return frames;
}

// The raw access unit of an ADTS frame (its 7- or 9-byte header removed).
inline Bytes AdtsPayload(const Bytes &frame)
{
    const size_t head = (frame[1] & 0x01) ? 7 : 9;
    return Bytes(frame.begin() + static_cast<long>(head), frame.end());
}

// ffmpeg's decoding of the file to s16le, inputArgs placed in front of -i (format, decoder).
inline std::string FfmpegPcm(const std::string &file, const std::string &inputArgs = "")
{
    return orxtest::ShellOutput("ffmpeg -v error " + inputArgs + " -i '" + file + "' -f s16le -");
}

// The largest difference between two sample runs over their common length.
inline int MaxSampleDifference(const int16_t *a, const int16_t *b, size_t count)
{
    int worst = 0;
    for (size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    return worst;
}

// An audio frame as the sources build theirs: object and payload in one Rc block, count 1.
inline CAudioFrame *MakeAudioFrame(const Bytes &payload, int32_t format, int32_t channels = 1, uint32_t pts = 0,
                                   uint64_t timeStamp = 0, int32_t bits = 16, uint32_t rate = 8000)
{
    const size_t head = FrameHeadroom<CAudioFrame>();
    void *block = RcAllocWithContext(nullptr, head + payload.size() + 1);
    CAudioFrame *frame = ConstructFrameInBlock<CAudioFrame>(block);
    frame->m_pData = static_cast<uint8_t *>(block) + head;
    if (!payload.empty())
        std::memcpy(frame->m_pData, payload.data(), payload.size());
    frame->m_nDataLen = static_cast<uint32_t>(payload.size());
    frame->m_nFormat = format;
    frame->m_nChannels = channels;
    frame->m_nBitsPerSample = bits;
    frame->m_nClockRate = rate;
    frame->m_nPts = pts;
    frame->m_ullTimeStamp = timeStamp;
    return frame;
}

}  // namespace qvftest

#endif  // TESTS_SUPPORT_QVF_TEST_AUDIO_H_
