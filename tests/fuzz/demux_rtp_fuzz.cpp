// The media source demuxer's packet intake (InputRtp): RTP headers with CSRCs, extensions and
// padding, the G.711 law switch, NetEq packets, AAC AU sections, and whatever the splicers and
// the PS unpacker make of the rest. Input: one settings byte (bits 0-1 the stream: H.264 + AAC,
// H.264 + G.711, PS, HEVC + Opus; bit 2 NetEq; bit 3 mobile; bit 4 kind of the odd packets;
// bit 5 every third packet is RTCP of the video (odd) or audio track; bit 6 the range starts of
// both media from the packets' time stamps), then packets each led by a 16-bit big-endian
// length. Every frame is read whole and freed.
#include <ace/OS_NS_stdlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "orx/configure/orx_configure.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/lib/mediademux/media_source_demux.h"

// No node here: every key keeps the demuxer's default.
COrxConfigure *COrxConfigure::instance() { return nullptr; }
int COrxConfigure::GetOrxProfileInt(const char *, int &) { return -1; }

namespace {

class Sink : public IRtspsrcService {
public:
    uint32_t GetPlayType() override { return 1; }
    int ReGetStream() override { return 0; }
    int SendResetStreamReq(CResetStreamReq &) override { return 0; }
    int SendGetMediaInfoRsp(CGetMediaInfoRsp &) override { return 0; }
    void ProcessEncryptedData(char *, uint32_t, uint32_t) override {}
    void SendAudioData(char *buffer, uint32_t length, uint64_t, uint32_t, int, int) override
    {
        Touch(buffer + FrameHeadroom<CAudioFrame>(), length);
        RcRelease(buffer);
    }
    void SendVideoData(uint64_t, char *buffer, uint32_t length, uint32_t, uint32_t, int) override
    {
        Touch(buffer + CMediaSourceDemuxer::MEDIA_HEAD, length);
        ACE_OS::free(buffer);
    }
    void SendRtpAudioData(char *packet, uint32_t length, int) override
    {
        Touch(packet, length);
        RcRelease(packet);
    }
    void MediaSourceErrorProc(uint32_t, bool, int) override {}
    unsigned sum = 0;

private:
    void Touch(const char *p, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            sum += static_cast<unsigned char>(p[i]);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t settings = data[0];
    CVideoMediaInfo video;
    CAudioMediaInfo audio;
    video.m_nPayload = 96;
    video.m_nClockRate = 90000;
    audio.m_nPayload = 97;
    switch (settings & 3) {
    case 0:
        video.m_nFomart = VIDEO_TYPE_H264;
        audio.m_nFomart = AUDIO_TYPE_AAC;
        audio.m_nSampleRate = 16000;
        audio.m_strFmtp = "streamtype=5;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3";
        break;
    case 1:
        video.m_nFomart = VIDEO_TYPE_H264;
        audio.m_nFomart = AUDIO_TYPE_G711A;
        audio.m_nPayload = 8;
        audio.m_nSampleRate = 8000;
        break;
    case 2:
        video.m_nFomart = VIDEO_TYPE_PS;
        audio.m_nFomart = AUDIO_TYPE_G711A;
        audio.m_nSampleRate = 8000;
        break;
    default:
        video.m_nFomart = VIDEO_TYPE_H265;
        audio.m_nFomart = AUDIO_TYPE_OPUS;
        audio.m_nSampleRate = 48000;
        break;
    }
    Sink sink;
    {
        CMediaSourceDemuxer demux;
        demux.SetService(&sink);
        demux.SetMediaInfo(video, audio);
        demux.SetUseNetEq((settings & 4) != 0);
        demux.SetMobileStream((settings & 8) != 0);
        if (demux.Init() != 0)
            return 0;
        size_t at = 1;
        int n = 0;
        while (size - at >= 2) {
            const uint32_t len = static_cast<uint32_t>(data[at]) << 8 | data[at + 1];
            at += 2;
            if (len > size - at)
                break;
            // A copy of its own: the sanitizer sees any read past the packet.
            std::vector<char> packet(data + at, data + at + len);
            const int kind = (settings & 16) && (n & 1) ? 0 : 1;
            if ((settings & 64) && n < 2 && len >= 8)
                demux.SetRangeStart(n == 0, static_cast<uint32_t>(data[at + 4]) << 24 |
                                                static_cast<uint32_t>(data[at + 5]) << 16 |
                                                static_cast<uint32_t>(data[at + 6]) << 8 | data[at + 7]);
            if ((settings & 32) && n % 3 == 2)
                demux.InputRtcp(reinterpret_cast<const unsigned char *>(packet.data()), len, (n & 1) != 0);
            else
                demux.InputRtp(packet.empty() ? nullptr : packet.data(), len, kind);
            at += len;
            ++n;
        }
        demux.CheckStream();
        demux.Release();
    }
    return 0;
}
