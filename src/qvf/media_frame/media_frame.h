// Media frames: the reference-counted units that media libraries and plug-ins pass between
// tasks of one process (decoded and raw pictures, JPEG pictures, encoded and decoded audio), and
// the 40-byte head in front of every compressed video frame sent to the video decode service.
//
// Ownership: a frame and its payload live in one Rc block of the common library. The producer
// builds the frame at the block's start (zeroed first where it says so), sets RcRelease as its
// deallocator and holds the first reference; a reference travels with every message or call
// that carries the frame pointer and the receiver releases it. The last Release destroys the
// frame and gives the whole block back. Frames are never deleted directly.
//
// Threads: Retain and Release are atomic and may run on any thread. Every other member is
// written by the producer before the frame is published and only read afterwards; the only
// in-place writers are holders that alone hold the frame.
//
// The raw video frame head is host order (little-endian on every target); the payload follows
// it. Its release kind tells how to give the buffer back: RcRelease (non-zero) or ACE_OS::free.
#ifndef QVF_MEDIA_FRAME_MEDIA_FRAME_H_
#define QVF_MEDIA_FRAME_MEDIA_FRAME_H_

#include <ace/OS_NS_stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "qvf/lib/common/rc_alloc.h"

// Pixel types (CVideoFrame::m_nType); every producer and consumer shares the numbers.
enum EPicType : int32_t {
    PIC_YUV420P_ALT = 3,  // three-plane 4:2:0, as PIC_I420
    PIC_NV12 = 4,         // luma, then interleaved U/V
    PIC_I420 = 9,         // luma, U, V
    PIC_JPEG = 12,        // the payload is one JPEG image
    PIC_NV21 = 13         // as PIC_NV12 with V first
};

// Frame types (CVideoFrame::m_nFrameType and the raw video frame head).
enum EFrameType : int32_t {
    FRAME_TYPE_NONE = 0,  // none given; also an audio frame from a video decoder
    FRAME_TYPE_I = 1,
    FRAME_TYPE_IDR = 2,
    FRAME_TYPE_P = 3,
    FRAME_TYPE_INFO = 10000  // a video decoder's stream information: only width and height
};

// Stream ids of pre-encoded frames (CVideoFrame::m_nAux1): the main published stream, and the
// one the recorded-file capture source gives its frames (the record encoder's).
enum EVideoStreamId : int32_t { MAIN_STREAM_ID = 0, RECORDED_FILE_STREAM_ID = 1 };

// The three-character display text of a frame type ("" for none and unknown codes).
inline const char *FrameTypeText(int32_t type)
{
    switch (type) {
    case FRAME_TYPE_I:
        return "I  ";
    case FRAME_TYPE_IDR:
        return "IDR";
    case FRAME_TYPE_P:
        return "P  ";
    default:
        return "";
    }
}

inline bool IsKeyFrameType(int32_t type) { return type == FRAME_TYPE_I || type == FRAME_TYPE_IDR; }

class CMediaFrame : public RcObject {
public:
    CMediaFrame() = default;
    CMediaFrame(const CMediaFrame &) = default;

    uint8_t *m_pData = nullptr;     // payload, inside the frame's own block
    uint32_t m_nDataLen = 0;
    uint64_t m_ullTimeStamp = 0;    // in the source's clock (RTP time stamp, capture tick)
    uint32_t m_nPts = 0;            // TuGetTickCount value at which the unit is due
    uint32_t m_nClockRate = 8000;   // rate of m_ullTimeStamp; an audio frame's sample rate

protected:
    ~CMediaFrame() override = default;
};

class CVideoFrame : public CMediaFrame {
public:
    // Width, height and pixel type are left as the memory held them: every producer sets them
    // (the decoders on zeroed memory).
    CVideoFrame() {}
    CVideoFrame(const CVideoFrame &) = default;

    virtual void Hook(int) {}
    virtual void SetMarked(bool marked) { m_bMarked = marked ? 1 : 0; }
    virtual bool IsMarked() { return m_bMarked != 0; }

    uint32_t m_nStride = 0;   // luma row length in pixels (0 from the screen capture source)
    uint32_t m_nWidth;
    uint32_t m_nHeight;
    int32_t m_nType;          // EPicType
    int32_t m_nFrameType = FRAME_TYPE_NONE;
    int32_t m_nKeepSize = 0;  // non-zero: the encoder keeps the picture's own size
    int32_t m_bMarked = 0;
    bool m_bFromFile = false;  // pre-encoded (recorded-file capture): no overlay, no rescale
    int32_t m_nAux1 = RECORDED_FILE_STREAM_ID;  // stream id
    int32_t m_nAux2 = 0;
    bool m_bAux3 = false;      // key-frame request

protected:
    ~CVideoFrame() override = default;
};

// A raw picture. Plane i starts at GetPlane(i) and its rows lie GetLineSize(i) bytes apart, never
// fewer than a row's own bytes; every reader takes both from there, never from m_nWidth alone.
// Tightly packed planes from m_pData (the geometry of m_nWidth and m_nHeight) unless the producer
// lays out its own with SetPlanes (a decoder's pooled buffers: rows padded, m_nStride the luma
// row's length); own planes lie inside m_pData[0, m_nDataLen). A copy of the object has no own
// planes: whoever copies gives it packed pixels of its own (CopyFrameToNewBlock does).
//
// Pixels behind own planes may still be read by their producer (a decoder's reference picture):
// they are read-only, also to a holder that alone holds the frame.
class CYUVFrame : public CVideoFrame {
public:
    enum { MAX_PLANES = 8 };

    CYUVFrame() {}
    CYUVFrame(const CYUVFrame &other) : CVideoFrame(other) {}

    virtual uint8_t *GetPlane(int index) { return Plane(index); }
    virtual int GetLineSize(int index) { return LineSize(index); }
    virtual int GetPlaneCount() { return PlaneCount(); }
    // A face frame of an external analyser; none of this system's pictures is one.
    virtual bool IsExternal() { return false; }

    uint8_t *Plane(int index) const
    {
        if (m_bOwnPlanes)
            return index >= 0 && index < PlaneCount() ? m_pPlanes[index] : nullptr;
        const size_t area = static_cast<size_t>(m_nWidth) * m_nHeight;
        switch (PlaneCount()) {
        case 3:
            return m_pData + (index == 1 ? area : index == 2 ? area + RowBytes(1) * Rows(1) : 0);
        case 2:
            return m_pData + (index == 1 ? area : 0);
        default:
            return m_pData;
        }
    }
    int LineSize(int index) const
    {
        if (m_bOwnPlanes)
            return index >= 0 && index < PlaneCount() ? m_nLineSizes[index] : 0;
        if (index == 0)
            return static_cast<int>(m_nWidth);
        switch (PlaneCount()) {
        case 3:
            return index <= 2 ? static_cast<int>(m_nWidth / 2) : 0;
        case 2:
            return index == 1 ? static_cast<int>(m_nWidth) : 0;
        default:
            return 0;
        }
    }
    // The producer's own plane layout (PlaneCount() entries used); m_pData and m_nDataLen must
    // already span the buffer that holds them.
    void SetPlanes(uint8_t *const planes[3], const int lines[3])
    {
        for (int i = 0; i < 3; ++i) {
            m_pPlanes[i] = planes[i];
            m_nLineSizes[i] = lines[i];
        }
        m_bOwnPlanes = true;
    }
    bool HasOwnPlanes() const { return m_bOwnPlanes; }
    // True for a 4:2:0 type of non-empty size whose every plane holds its rows inside
    // m_pData[0, m_nDataLen): what a reader checks before it reads the pixels.
    bool PlanesFit() const
    {
        const int planes = PlaneCount();
        if (!m_pData || planes == 0 || m_nWidth == 0 || m_nHeight == 0)
            return false;
        const uint8_t *end = m_pData + m_nDataLen;
        for (int i = 0; i < planes; ++i) {
            const size_t rowBytes = RowBytes(i), rows = Rows(i);
            if (rows == 0 || rowBytes == 0)
                continue;
            const uint8_t *at = Plane(i);
            const int line = LineSize(i);
            if (line <= 0 || static_cast<size_t>(line) < rowBytes || at < m_pData || at > end)
                return false;
            const size_t room = static_cast<size_t>(end - at);
            if (room < rowBytes || (room - rowBytes) / static_cast<size_t>(line) < rows - 1)
                return false;
        }
        return true;
    }
    // Bytes of the picture's rows without padding (its packed size); 0 for other types.
    size_t PackedSize() const
    {
        const size_t area = static_cast<size_t>(m_nWidth) * m_nHeight;
        switch (PlaneCount()) {
        case 3:
            return area + 2 * static_cast<size_t>(m_nWidth / 2) * (m_nHeight / 2);
        case 2:
            return area + static_cast<size_t>(m_nWidth) * (m_nHeight / 2);
        default:
            return 0;
        }
    }
    // Writes the planes' rows tightly packed to out (PackedSize() bytes); false when the planes
    // do not fit their buffer.
    bool PackTo(uint8_t *out) const
    {
        if (!PlanesFit())
            return false;
        for (int i = 0; i < PlaneCount(); ++i) {
            const uint8_t *from = Plane(i);
            for (size_t y = 0; y < Rows(i); ++y, out += RowBytes(i))
                std::memcpy(out, from + y * static_cast<size_t>(LineSize(i)), RowBytes(i));
        }
        return true;
    }

protected:
    ~CYUVFrame() override = default;

private:
    int PlaneCount() const
    {
        switch (m_nType) {
        case PIC_YUV420P_ALT:
        case PIC_I420:
            return 3;
        case PIC_NV12:
        case PIC_NV21:
            return 2;
        default:
            return 0;
        }
    }
    // A plane's row bytes and rows (4:2:0: chroma rows are half, odd sizes drop the last).
    size_t RowBytes(int index) const
    {
        return index == 0 || PlaneCount() == 2 ? m_nWidth : m_nWidth / 2;
    }
    size_t Rows(int index) const { return index == 0 ? m_nHeight : m_nHeight / 2; }

    uint8_t *m_pPlanes[3] = {};
    int32_t m_nLineSizes[3] = {};
    bool m_bOwnPlanes = false;
};

class CAudioFrame : public CMediaFrame {
public:
    CAudioFrame() = default;
    CAudioFrame(const CAudioFrame &) = default;

    int32_t m_nChannels = 0;
    int32_t m_nBitsPerSample = 0;
    int32_t m_nFormat = 0;      // audio type code; 0 for PCM
    int32_t m_nExtension = -1;  // the RTSP source's one-word RTP header extension, else -1

protected:
    ~CAudioFrame() override = default;
};

// Room for a frame object in front of a payload, rounded up to 32 bytes so the payload that
// follows stays aligned.
template <class Frame>
constexpr size_t FrameHeadroom()
{
    return (sizeof(Frame) + 31) / 32 * 32;
}

// Builds a Frame, zeroed first, at the start of the Rc block and makes RcRelease its
// deallocator; the frame holds the block's one reference.
template <class Frame>
Frame *ConstructFrameInBlock(void *block)
{
    std::memset(block, 0, sizeof(Frame));
    Frame *frame = new (block) Frame();
    frame->SetDealloctor(RcRelease);
    return frame;
}

// A copy of a picture in a new Rc block of the object's size plus its payload: every member
// copied, count 1, payload copied right behind the object. Null when the block cannot be had.
template <class Frame>
Frame *CopyFrameToNewBlock(const Frame &src)
{
    void *block = RcAllocWithContext(nullptr, sizeof(Frame) + src.m_nDataLen);
    if (!block)
        return nullptr;
    Frame *copy = new (block) Frame(src);
    copy->SetDealloctor(RcRelease);
    copy->m_pData = static_cast<uint8_t *>(block) + sizeof(Frame);
    if (src.m_nDataLen && src.m_pData)
        std::memcpy(copy->m_pData, src.m_pData, src.m_nDataLen);
    return copy;
}

// A picture's copy: as above, with a picture of own planes packed row by row behind the object
// (m_nStride the width). Null when the block cannot be had or the planes do not fit.
inline CYUVFrame *CopyFrameToNewBlock(const CYUVFrame &src)
{
    if (!src.HasOwnPlanes())
        return CopyFrameToNewBlock<CYUVFrame>(src);
    const size_t packed = src.PackedSize();
    if (!src.PlanesFit() || packed > RC_MAX_BLOCK_SIZE - sizeof(CYUVFrame))
        return nullptr;
    void *block = RcAllocWithContext(nullptr, sizeof(CYUVFrame) + packed);
    if (!block)
        return nullptr;
    CYUVFrame *copy = new (block) CYUVFrame(src);
    copy->SetDealloctor(RcRelease);
    copy->m_pData = static_cast<uint8_t *>(block) + sizeof(CYUVFrame);
    copy->m_nDataLen = static_cast<uint32_t>(packed);
    copy->m_nStride = copy->m_nWidth;
    src.PackTo(copy->m_pData);
    return copy;
}

// ---------------------------------------------------------------- raw video frame head

// The 40 bytes in front of every compressed video frame sent to the video decode service.
struct CRawVideoFrameHead {
    enum { RELEASE_FREE = 0, RELEASE_RC = 1 };

    uint32_t nSize = 0;          // payload bytes behind the head
    uint32_t nReserved4 = 0;
    uint32_t nFrameType = 0;     // FRAME_TYPE_I, _IDR or _P
    uint32_t nUnused12 = 0;
    uint64_t ullTimeStamp = 0;   // in the video clock
    uint32_t nReserved24 = 0;
    uint32_t nPts = 0;           // presentation tick
    uint32_t nReleaseKind = 0;   // non-zero: an Rc block (RcRelease); 0: ACE_OS::malloc
    uint32_t nUnused36 = 0;

    // The head of a buffer (buffers come from malloc or Rc blocks: aligned for it).
    static CRawVideoFrameHead *Of(void *buffer) { return static_cast<CRawVideoFrameHead *>(buffer); }
    static uint8_t *Payload(void *buffer) { return static_cast<uint8_t *>(buffer) + sizeof(CRawVideoFrameHead); }
};
static_assert(sizeof(CRawVideoFrameHead) == 40, "the raw video frame head is 40 bytes");
static_assert(offsetof(CRawVideoFrameHead, ullTimeStamp) == 16 && offsetof(CRawVideoFrameHead, nPts) == 28 &&
                  offsetof(CRawVideoFrameHead, nReleaseKind) == 32,
              "the head keeps its byte layout");

// Gives a raw video frame buffer back by its release kind; null does nothing.
inline void ReleaseRawVideoFrame(void *buffer)
{
    if (!buffer)
        return;
    if (CRawVideoFrameHead::Of(buffer)->nReleaseKind != CRawVideoFrameHead::RELEASE_FREE)
        RcRelease(buffer);
    else
        ACE_OS::free(buffer);
}

#endif  // QVF_MEDIA_FRAME_MEDIA_FRAME_H_
