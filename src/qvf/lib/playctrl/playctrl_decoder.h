// The decoding behind one port: program-stream units through psunpack, or Annex-B H.264 bytes,
// into FFmpeg; each picture (YV12) and each block of audio (16-bit PCM) goes to the sink with
// its frame information. Lives on the port's thread.
//
// Program streams: the video codec is the stream map's (0x1B H.264, 0x24 HEVC; H.264 without
// a map), the audio codec too (0x90 G.711 A-law, 0x91 mu-law, 0x0F AAC; without a map, ADTS
// bytes are AAC and anything else A-law). Time stamps are the PES time stamps in ms; a picture
// without one (every picture of an Annex-B stream) follows the last by one frame time.
#ifndef QVF_LIB_PLAYCTRL_PLAYCTRL_DECODER_H_
#define QVF_LIB_PLAYCTRL_PLAYCTRL_DECODER_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "qvf/lib/playctrl/playctrl.h"
#include "qvf/lib/playctrl/playctrl_stream.h"
#include "qvf/lib/psunpack/psunpack.h"

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;

namespace playctrl {

typedef std::function<void(uint8_t *data, int32_t size, PLAYM4_FRAME_INFO &info)> FrameSink;

class CPortDecoder : public EsFrameHandler {
public:
    CPortDecoder(int32_t port, StreamFormat format, FrameSink sink);
    ~CPortDecoder() override;
    CPortDecoder(const CPortDecoder &) = delete;
    CPortDecoder &operator=(const CPortDecoder &) = delete;

    void Feed(const uint8_t *data, size_t size);
    void SetAudio(bool on) { m_bAudio = on; }

    int OnEsFrameCallback(uint32_t timeStamp, char *data, uint32_t length, uint32_t mediaType,
                          uint32_t reserved) override;
    int OnMediaTypeNotify(uint32_t streamId, uint32_t streamType) override;

private:
    struct Codec {
        AVCodecContext *ctx = nullptr;
        AVCodecParserContext *parser = nullptr;
        int id = 0;  // AVCodecID
        bool failed = false;
    };

    bool OpenCodec(Codec &c, int id, bool audio);
    void CloseCodec(Codec &c);
    void Decode(Codec &c, const uint8_t *data, size_t size, int64_t pts, bool audio);
    void Send(Codec &c, const uint8_t *data, int size, int64_t pts, bool audio);
    void EmitPicture();
    void EmitAudio();
    int FrameRate() const;

    int32_t m_nPort;
    StreamFormat m_format;
    FrameSink m_sink;
    bool m_bAudio = true;
    CPsFramer m_framer;
    CPs2EsPackage m_unpack;
    std::vector<uint8_t> m_units;
    std::vector<uint8_t> m_padded;
    std::vector<uint8_t> m_out;
    Codec m_video;
    Codec m_audio;
    int m_nMappedVideo = 0;  // codec ids the stream map named (0 none)
    int m_nMappedAudio = 0;
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr;
    uint32_t m_nPictures = 0;
    uint32_t m_nLastPictureMs = 0;
    uint32_t m_nNextAudioMs = 0;  // the stamp that follows the last audio handed out
    bool m_bLoggedFormat = false;
};

}  // namespace playctrl

#endif  // QVF_LIB_PLAYCTRL_PLAYCTRL_DECODER_H_
