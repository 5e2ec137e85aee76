// The video decoder interface: IVdecodeAllocator, the factory a decoder plug-in registers with
// the play-chain manager under an allocator id (0 FFmpeg, 1 the vendor decoder), and IVdecode,
// one decoder per play chain, owned by the video decode service.
//
// Calls: the service calls everything on its own thread, one call at a time: SetSessionID,
// SetFrameHeadroom, SetDecodedCallback, SetOption, SetFlag, SetUnitAligned, then Init; Decode per compressed
// frame; UnInit before delete (a decoder whose Init failed is deleted without UnInit).
//
// Callback: each decoded frame comes with one reference that passes to the callback. It may
// run inside Decode or on a thread of the decoder's own, so it must not touch the service's
// state (the service's callback only posts to the service's queue). Pictures are CYUVFrames
// whose object sits in a block of at least the headroom's size; their pixels follow it or lie in
// a buffer of the decoder's own (rows padded: readers take GetPlane and GetLineSize); audio
// frames (frame type 0) and stream-information frames (FRAME_TYPE_INFO) are CVideoFrames.
#ifndef QVF_PLUGIN_API_VDECODE_INTERFACE_H_
#define QVF_PLUGIN_API_VDECODE_INTERFACE_H_

#include <cstdint>
#include <map>

struct AVCodecContext;
class CMediaFrame;

typedef void (*VdecodeCallback)(CMediaFrame *frame, void *user);

class IVdecode {
public:
    virtual ~IVdecode() {}

    // codecId: the FFmpeg codec of the stream (or the vendor code); context: a codec context
    // handed over (the decoder owns it from now on, also when Init fails) or null; param1/2:
    // the stream's parameter numbers; window: the start request's window. True when ready.
    virtual bool Init(int32_t codecId, AVCodecContext *context, int32_t param1, int32_t param2, void *window) = 0;
    virtual void UnInit() = 0;
    // One compressed frame; the bytes stay the caller's. The time stamp, pts and frame type go
    // into every picture the frame yields. False: not taken (see NeedRefeed).
    virtual bool Decode(const uint8_t *data, uint32_t size, uint64_t timeStamp, uint32_t pts, int32_t frameType) = 0;
    virtual void Stop() = 0;
    virtual void ResetBuffer() = 0;
    virtual void SetWindow(void *window) = 0;
    virtual void SetDecodedCallback(VdecodeCallback callback, void *user) = 0;
    // Bytes of the block where each picture's object is built (in front of its pixels when
    // they share the block).
    virtual void SetFrameHeadroom(int32_t bytes) = 0;
    // After a false Decode: true asks for the same frame again later; false means it failed.
    virtual bool NeedRefeed() { return false; }
    virtual void SetSessionID(int32_t id) { (void)id; }
    virtual void SetOption(bool value) { (void)value; }
    virtual void SetFlag(bool value) { (void)value; }
    // Before Init. True: every Decode call ends where a unit of the stream ends (an RTP
    // splicer's frames, made of whole packets' units), though a picture's parameter sets and
    // slices may come in calls of their own.
    virtual void SetUnitAligned(bool aligned) { (void)aligned; }
};

class IVdecodeAllocator {
public:
    virtual ~IVdecodeAllocator() {}
    // A new decoder the caller owns, or null.
    virtual IVdecode *NewDecoder() = 0;
};

// Allocator id -> allocator; the allocators belong to their plug-ins.
typedef std::map<int32_t, IVdecodeAllocator *> CVdecodeAllocatorMap;

// Registration record of a play plug-in's allocator (control codes 45258..45260): read by the
// play-chain manager during the synchronous call; it lives on the sender's stack.
struct CAllocatorRegistration {
    int32_t nAllocatorId;
    void *pAllocator;
};

enum {
    EN_REGISTER_DECODER_ALLOCATOR = 45258,
    EN_REGISTER_DRAW_ALLOCATOR = 45259,
    EN_REGISTER_SOUND_ALLOCATOR = 45260
};

#endif  // QVF_PLUGIN_API_VDECODE_INTERFACE_H_
