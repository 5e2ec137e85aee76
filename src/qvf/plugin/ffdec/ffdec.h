// CFfdec: the FFmpeg video decoder (decoder allocator id 0). Input bytes go through
// libavcodec's parser, which keeps a partial frame across calls, so a frame may be cut
// anywhere; each packet is sent to the decoder and every picture received is handed to the
// callback inside Decode without a copy of its pixels. A picture carries the time
// stamp, pts and frame type of the Decode call whose bytes began it: the parser hands a frame
// on only when the next one starts, so a picture comes out a call after its own (later past
// B-frames or with a handed-over context that uses frame threads): the sources hand a frame's
// parameter sets, slices or fragments on in calls of their own, so no call is known to be a
// whole frame. The exception through the parser is the first key frame after Init or
// ResetBuffer (H.264, HEVC): the play shows it on arrival, so its call ends it with an access
// unit delimiter. An H.264 stream whose calls end at unit ends (SetUnitAligned, a meeting's RTP
// splicer) does without the parser: each call goes to the codec as it came, which takes it as a
// part of a picture (AV_CODEC_FLAG2_CHUNKS) and hands the picture on once its last macroblock
// came, in the call of its last slice: a frame period (33 ms at 30 a second) sooner.
// Each call's values travel through the parser (if it is used) and the codec as a key in the
// packet's pts (the last MAX_STAMPS calls are remembered). The parser reads past the end of its
// input, so each call's bytes are parsed from a padded copy.
//
// Pictures: libavcodec decodes into buffers of the decoder's own pool (get_buffer2), one buffer
// per picture holding every plane, rows padded to the codec's alignment; the pool (CPicturePool)
// makes buffers for the stream's geometry and hands them out again once given back, so in steady
// play a picture's pages are not touched anew per picture; beyond a few idle ones, buffers that
// come back are freed, so a stall's peak does not stay. A CYUVFrame (its object alone in an Rc
// block of the headroom's size) holds a reference to the buffer and gives it back when its last
// holder releases it; the pool lives on after the decoder until then. A picture from a buffer
// that is not the pool's (a codec without direct rendering, a handed-over context with its own
// allocator) is copied, tightly packed, into a block of its own.
//
// Ownership: the codec context (made here or handed to Init), the parser, the packet and the
// frame belong to the decoder and are freed by UnInit (which the destructor runs; it may run
// twice). Codec open and close go through CFFmpegMgr's process-wide lock.
//
// Threads: every call comes from the video decode service's thread; libavcodec decodes with
// 4 slice threads of its own inside the codec (no picture held back for threading). The pool is
// reached under its lock (a handed-over context may ask for buffers from frame threads);
// pictures are released on any thread.
#ifndef QVF_PLUGIN_FFDEC_FFDEC_H_
#define QVF_PLUGIN_FFDEC_FFDEC_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "qvf/plugin_api/vdecode_interface.h"

struct AVCodec;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVBufferRef;
struct AVFrame;
struct AVPacket;
class CPicturePool;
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
    void SetUnitAligned(bool aligned) override { m_bUnitAligned = aligned; }

    // Pictures received from libavcodec (also those dropped for their format).
    uint32_t GetDecodedCount() const { return m_nDecoded; }
    const AVCodecContext *GetCodecContext() const { return m_pCodecContext; }
    // Picture buffers the pools have made (each one allocation, reused after that while few
    // are idle).
    uint32_t GetPoolBufferCount() const;

private:
    static int GetBuffer(AVCodecContext *context, AVFrame *frame, int flags);
    bool MakePool(AVCodecContext *context, int format, int width, int height);
    void ClosePool();
    // The received picture as a CYUVFrame, or null when its format is not drawn.
    CYUVFrame *TakePicture();
    struct Stamp;
    // Sends the packet and hands every picture the codec has ready to the callback; fallback
    // stamps a picture whose key is no longer remembered.
    void SendPacket(const Stamp &fallback);
    CYUVFrame *CopyPicture(int type);
    void ApplySkipLevel();
    // An H.264 stream fed at unit ends: each call is a packet of its own (see above).
    bool TakesCallsWhole() const;
    // Parses the bytes under the parser key and sends each frame the parser completes.
    void Parse(const uint8_t *data, uint32_t size, int64_t key, const Stamp &fallback);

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
    bool m_bUnitAligned = false;
    // From Init or ResetBuffer until the first key frame came: that frame is ended at once.
    bool m_bStartPending = false;

    // The pool of the stream's current picture geometry and where each plane lies in a buffer.
    mutable std::mutex m_poolMutex;
    CPicturePool *m_pPool = nullptr;
    int m_nPoolFormat = -1;
    int m_nPoolWidth = 0;
    int m_nPoolHeight = 0;
    size_t m_poolOffsets[4] = {};
    int m_poolLines[4] = {};
    uint32_t m_nPoolBuffersBefore = 0;  // made by the pools of earlier geometries
};

class CFfdecAllocator : public IVdecodeAllocator {
public:
    IVdecode *NewDecoder() override;
};

#endif  // QVF_PLUGIN_FFDEC_FFDEC_H_
