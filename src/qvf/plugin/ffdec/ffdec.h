// CFfdec: the FFmpeg video decoder (decoder allocator id 0). Input bytes go through
// libavcodec's parser, which keeps a partial frame across calls, so a frame may be cut
// anywhere; each packet is sent to the decoder and every picture received is copied once into
// a new CYUVFrame (object in the headroom, tightly packed planes behind it, one Rc block
// aligned to 32 bytes) and handed to the callback inside Decode. A picture carries the time
// stamp, pts and frame type of the Decode call whose bytes began it: the parser hands a frame
// on only when the next one starts, so a picture comes out a call after its own (later past
// B-frames or with a handed-over context that uses frame threads), unless SetWholeFrames(true)
// said each call is one whole frame: then the parser takes it as it is and the picture comes
// out in its own call; each call's values travel through the parser and the codec
// as a key in the packet's pts (the last MAX_STAMPS calls are remembered). The parser reads
// past the end of its input, so each call's bytes are parsed from a padded copy.
//
// Ownership: the codec context (made here or handed to Init), the parser, the packet and the
// frame belong to the decoder and are freed by UnInit (which the destructor runs; it may run
// twice). Codec open and close go through CFFmpegMgr's process-wide lock.
//
// Threads: every call comes from the video decode service's thread; libavcodec decodes with
// 4 slice threads of its own inside the codec (no picture held back for threading).
#ifndef QVF_PLUGIN_FFDEC_FFDEC_H_
#define QVF_PLUGIN_FFDEC_FFDEC_H_

#include <cstdint>
#include <map>
#include <vector>

#include "qvf/plugin_api/vdecode_interface.h"

struct AVCodec;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;
class CYUVFrame;

class CFfdec : public IVdecode {
public:
    enum { MAX_STAMPS = 128 };

    CFfdec() = default;
    ~CFfdec() override;

    bool Init(int32_t codecId, AVCodecContext *context, int32_t param1, int32_t param2, void *window) override;
    void UnInit() override;
    // False only when the decoder is not ready (no context, parser, frame or callback).
    bool Decode(const uint8_t *data, uint32_t size, uint64_t timeStamp, uint32_t pts, int32_t frameType) override;
    void Stop() override {}
    // Drops the parser's partial frame and the pictures the codec still holds, so nothing fed
    // before comes out after.
    void ResetBuffer() override;
    void SetWindow(void *) override {}
    void SetDecodedCallback(VdecodeCallback callback, void *user) override
    {
        m_pCallback = callback;
        m_pUser = user;
    }
    void SetFrameHeadroom(int32_t bytes) override { m_nHeadroom = bytes; }
    void SetFlag(bool value) override { m_bFlag = value; }
    void SetWholeFrames(bool whole) override { m_bWholeFrames = whole; }

    // Pictures received from libavcodec (also those dropped for their format).
    uint32_t GetDecodedCount() const { return m_nDecoded; }
    const AVCodecContext *GetCodecContext() const { return m_pCodecContext; }

private:
    CYUVFrame *GetFrameData();
    void ApplySkipLevel();

    VdecodeCallback m_pCallback = nullptr;
    void *m_pUser = nullptr;
    int32_t m_nHeadroom = 0;
    const AVCodec *m_pCodec = nullptr;
    AVCodecContext *m_pCodecContext = nullptr;
    AVCodecParserContext *m_pParser = nullptr;
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr;
    std::vector<uint8_t> m_input;  // the bytes being parsed, with the padding the parser reads
    // What each Decode call said of its bytes, by the key given to the parser.
    struct Stamp {
        uint64_t timeStamp;
        uint32_t pts;
        int32_t frameType;
    };
    std::map<int64_t, Stamp> m_stamps;
    int64_t m_nNextKey = 0;
    uint32_t m_nDecoded = 0;
    uint32_t m_nBacklog = 0;  // nothing feeds it: the skip level stays AVDISCARD_NONE
    bool m_bFlag = false;
    bool m_bWholeFrames = false;
};

class CFfdecAllocator : public IVdecodeAllocator {
public:
    IVdecode *NewDecoder() override;
};

#endif  // QVF_PLUGIN_FFDEC_FFDEC_H_
