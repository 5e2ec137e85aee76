// The video encoders' face. The video encode service makes one encoder, gives it the service's
// frame-buffer pool and itself as handler, and opens it with Init. Every encoded frame goes to
// the handler's OnVideoEncDataCB as a pool block with the payload at the header reserve; the
// block's reference is lent for the call only (the encoder releases its own afterwards, the
// handler retains what it keeps). A successful open is reported through OnVideoEncMsgCB.
//
// Threads: every call, and both handler calls, run on the video encode service's thread.
#ifndef QVF_PLUGIN_VENCODE_VIDEO_ENCODER_VIDEO_ENC_BASE_H_
#define QVF_PLUGIN_VENCODE_VIDEO_ENCODER_VIDEO_ENC_BASE_H_

#include <cstdint>

#include "qvf/plugin/vencode/vencode_export.h"

class CMemoryMgr;
class CYUVFrame;

// Video codec codes of the codec settings: 10 HEVC, anything else H.264.
enum { VENC_CODEC_H264 = 1, VENC_CODEC_HEVC = 10 };

struct CVideoEncParams {
    int32_t nClockRate = 90000;
    int32_t nWidth = 0;   // encode size
    int32_t nHeight = 0;
    int32_t nBitRate = 0;  // bit/s
    int32_t nFrameRate = 25;
    int32_t nGopSize = 5;
    int32_t nHeaderReserve = 32;  // bytes in front of the payload in every output block
    int32_t nRawPicType = 4;      // EPicType of the input pictures
    int32_t nVideoCodec = VENC_CODEC_H264;
    uint8_t bUseHardware = 0;
    uint8_t bUseCBR = 0;
    uint8_t reserved[2] = {0, 0};
    int32_t nFirstWord = 1;  // first word of the codec settings, handed on
    int32_t nStreamId = 0;
};

class QVF_VENCODE_API IVideoFrameHandler {
public:
    virtual ~IVideoFrameHandler() {}
    // block: a pool block, payload at the header reserve; lent for the call. timeStampMs: the
    // picture's capture time.
    virtual int OnVideoEncDataCB(char *block, unsigned length, unsigned timeStampMs, bool key) = 0;
    // flag 0: the result of an open (0 success, -1 failure) with the picture type the encoder
    // takes; other flags are notices.
    virtual int OnVideoEncMsgCB(int flag, int result, int pictureType) = 0;
};

class QVF_VENCODE_API CVideoEncBase {
public:
    CVideoEncBase() = default;
    CVideoEncBase(const CVideoEncBase &) = delete;
    CVideoEncBase &operator=(const CVideoEncBase &) = delete;
    virtual ~CVideoEncBase() {}

    // 0, or -1 when no encoder could be opened.
    virtual int Init(const CVideoEncParams *params) = 0;
    virtual void Encode(CYUVFrame *frame) = 0;
    virtual void EncodeBuffer(const uint8_t *, unsigned, unsigned) {}
    virtual void ResetCodecInfo(int, int, int) {}
    // Asks for a key frame as soon as the encoder can give one.
    virtual void SynchronizeIFrame() = 0;
    virtual void Uninit() = 0;
    virtual bool IsHardwareEncoder() { return false; }
    virtual void SetHardwareOpenFailed(int) {}
    virtual bool IsHardwareOpenFailed() { return false; }
    virtual void SetMemoryMgr(CMemoryMgr *pool) { m_pPool = pool; }

    void SetHandler(IVideoFrameHandler *handler) { m_pHandler = handler; }
    const CVideoEncParams &GetParams() const { return m_params; }

protected:
    CVideoEncParams m_params;
    IVideoFrameHandler *m_pHandler = nullptr;
    CMemoryMgr *m_pPool = nullptr;  // not owned
};

#endif  // QVF_PLUGIN_VENCODE_VIDEO_ENCODER_VIDEO_ENC_BASE_H_
