// Opus packets made by ffmpeg (libopus) for tests: a 440 Hz tone, read back from its Ogg file
// with libavformat (the test links libavformat, libavcodec and libavutil).
#ifndef TESTS_SUPPORT_ORX_TEST_OPUS_H_
#define TESTS_SUPPORT_ORX_TEST_OPUS_H_

extern "C" {
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/orx_test_media.h"

namespace orxtest {

// Writes an Ogg Opus file of a 440 Hz tone at 48 kHz with the channel count, frameMs a packet.
inline bool OpusToneFile(const std::string &file, int channels, double seconds, int frameMs)
{
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
                            std::to_string(seconds) + " -ac " + std::to_string(channels) +
                            " -c:a libopus -b:a 64k -frame_duration " + std::to_string(frameMs) + " '" + file + "'";
    return RunCommand(cmd) == 0;
}

// The packets of an Ogg Opus file, in order; preSkip (when given) receives the stream's
// pre-skip in 48 kHz samples.
inline std::vector<std::vector<uint8_t>> OpusPacketsOf(const std::string &file, int *preSkip = nullptr)
{
    std::vector<std::vector<uint8_t>> packets;
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, file.c_str(), nullptr, nullptr) == 0) {
        // OpusHead: "OpusHead", version, channels, pre-skip (16 bits, little-endian), ...
        if (preSkip && in->nb_streams > 0 && in->streams[0]->codecpar->extradata_size >= 12) {
            const uint8_t *head = in->streams[0]->codecpar->extradata;
            *preSkip = head[10] | (head[11] << 8);
        }
        AVPacket *pkt = av_packet_alloc();
        while (pkt && av_read_frame(in, pkt) >= 0) {
            packets.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avformat_close_input(&in);
    }
    return packets;
}

// Packets of a tone at 48 kHz with the channel count, frameMs a packet; empty when ffmpeg fails.
inline std::vector<std::vector<uint8_t>> OpusToneClip(int channels, double seconds, int frameMs)
{
    std::vector<std::vector<uint8_t>> packets;
    const std::string file = ::testing::TempDir() + "opus_tone_" + std::to_string(::getpid()) + "_" +
                             std::to_string(reinterpret_cast<uintptr_t>(&packets)) + ".ogg";
    if (OpusToneFile(file, channels, seconds, frameMs))
        packets = OpusPacketsOf(file);
    ::unlink(file.c_str());
    return packets;
}

} // namespace orxtest

#endif
