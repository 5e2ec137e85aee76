// Encoded frames of short clips that ffmpeg makes in the test, as a capture chain's encoders
// hand them on: H.264 or HEVC access units in Annex B (a key frame a second, no B-frames) with
// 90 kHz time stamps, and AAC (behind its 4-byte RTP AU-header section), G.711 A-law or Opus
// frames with time stamps in samples; both in one list, in time order. Also the encoded-frame
// blocks (45325/45326) that carry them. The test links libavformat, libavcodec and libavutil.
#ifndef TESTS_SUPPORT_QVF_TEST_CLIP_H_
#define TESTS_SUPPORT_QVF_TEST_CLIP_H_

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/rtc_common/encoded_frame.h"
#include "support/orx_test_media.h"

namespace qvftest {

struct ClipFrame {
    bool video = false;
    bool key = false;
    uint32_t timestamp = 0;  // 90 kHz for video, samples for audio
    uint64_t ms = 0;
    std::vector<uint8_t> data;
};

struct ClipSpec {
    bool hevc = false;
    int width = 320;
    int height = 240;
    const char *videoBitRate = "600k";
    int audioType = 1;  // 1 AAC, 2 G.711 A-law, 12 Opus
    int sampleRate = 16000;
    double seconds = 3;
    const char *videoExtra = "";  // more ffmpeg output options (e.g. "-vf noise=alls=20:allf=t")
};

// The packets of one stream of a file, in order (a raw video stream gives access units).
inline bool ReadStreamPackets(const std::string &file, std::vector<ClipFrame> &out, bool video, uint32_t rate)
{
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0)
        return false;
    if (avformat_find_stream_info(ctx, nullptr) < 0 || ctx->nb_streams < 1) {
        avformat_close_input(&ctx);
        return false;
    }
    const AVStream *st = ctx->streams[0];
    AVPacket *pkt = av_packet_alloc();
    uint32_t index = 0;
    // An encoder's delay puts the first audio packets before zero (Opus pre-skip): the stream is
    // moved so that its first packet starts at 0 instead of wrapping to 2^32 samples.
    int64_t shift = 0;
    bool first = true;
    while (av_read_frame(ctx, pkt) >= 0) {
        ClipFrame f;
        f.video = video;
        f.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        if (video) {
            f.timestamp = index++ * 3600;  // 25 frames a second
        } else {
            const int64_t pts = pkt->pts == AV_NOPTS_VALUE ? 0 : pkt->pts;
            const int64_t samples = av_rescale_q(pts, st->time_base, AVRational{1, static_cast<int>(rate)});
            if (first && samples < 0)
                shift = -samples;
            first = false;
            f.timestamp = static_cast<uint32_t>(std::max<int64_t>(0, samples + shift));
        }
        f.ms = static_cast<uint64_t>(f.timestamp) * 1000 / (video ? 90000 : rate);
        f.data.assign(pkt->data, pkt->data + pkt->size);
        out.push_back(std::move(f));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return true;
}

// Makes the clip in dir and returns its frames in time order; empty when ffmpeg failed.
inline std::vector<ClipFrame> MakeClip(const std::string &dir, const ClipSpec &spec)
{
    const std::string d = std::to_string(spec.seconds);
    const std::string video = dir + (spec.hevc ? "/clip.hevc" : "/clip.h264");
    const std::string size = std::to_string(spec.width) + "x" + std::to_string(spec.height);
    const std::string codec = spec.hevc ? "-c:v libx265 -x265-params bframes=0:keyint=25:log-level=error -f hevc"
                                        : "-c:v libx264 -bf 0 -g 25 -f h264";
    const std::string audio = dir + "/clip.mkv";
    const char *acodec = spec.audioType == 2 ? "pcm_alaw" : spec.audioType == 12 ? "libopus" : "aac";
    std::vector<ClipFrame> frames;
    if (orxtest::RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=" + size + ":rate=25:duration=" + d +
                             " -pix_fmt yuv420p -b:v " + spec.videoBitRate + " " + spec.videoExtra + " " + codec + " " + video +
                            " >/dev/null 2>&1") != 0 ||
        orxtest::RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=" +
                            std::to_string(spec.sampleRate) + ":duration=" + d + " -ac 1 -c:a " + acodec + " " +
                            audio + " >/dev/null 2>&1") != 0)
        return frames;
    if (!ReadStreamPackets(video, frames, true, 90000) ||
        !ReadStreamPackets(audio, frames, false, static_cast<uint32_t>(spec.sampleRate)))
        return {};
    for (ClipFrame &f : frames) {
        if (!f.video && spec.audioType == 1) {
            // RFC 3640 with one AU: 16 bits of AU headers, then the 13-bit size and 3-bit index.
            const uint32_t n = static_cast<uint32_t>(f.data.size());
            const uint8_t head[4] = {0x00, 0x10, static_cast<uint8_t>(n >> 5), static_cast<uint8_t>(n << 3)};
            f.data.insert(f.data.begin(), head, head + 4);
        }
    }
    std::stable_sort(frames.begin(), frames.end(),
                     [](const ClipFrame &a, const ClipFrame &b) { return a.ms < b.ms; });
    return frames;
}

// The encoded-frame block of a frame as the encoders post it (payload 32 bytes into the data
// area); one reference, the caller's.
inline void *EncodedBlock(const ClipFrame &f)
{
    void *block = RcAllocWithContext(nullptr, ENCODED_FRAME_RESERVE + f.data.size());
    auto *head = static_cast<CEncodedFrame *>(block);
    std::memset(head, 0, sizeof *head);
    head->m_nTimeStamp = f.timestamp;
    head->m_nLength = static_cast<uint32_t>(f.data.size());
    head->m_nOffset = ENCODED_FRAME_HEADROOM;
    head->m_pData = static_cast<uint8_t *>(block) + sizeof(CEncodedFrame);
    head->m_nFrameType = f.video ? (f.key ? 1 : 3) : 0;
    head->m_nCaptureMs = static_cast<int64_t>(f.ms);
    if (!f.data.empty())
        std::memcpy(head->m_pData + ENCODED_FRAME_HEADROOM, f.data.data(), f.data.size());
    return block;
}

} // namespace qvftest

#endif // TESTS_SUPPORT_QVF_TEST_CLIP_H_
