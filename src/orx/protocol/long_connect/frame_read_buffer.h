// The read side of a framed connection: a growing buffer that receives socket bytes and is cut
// into frames in place by a cutter (the protocol's OnGetMessage).
//
// A cutter is offered the unprocessed bytes from the start of one frame and answers:
//   0, count > 0   one frame of count bytes consumed; the rest is offered next
//   0, count < 0   the frame is incomplete: at least -count more bytes are needed
//   0, count 0     invalid (a read error)
//  -1              not a valid frame (a read error)
//  -2              the connection was handed over or closed by the cutter: stop at once
//   other          not understood: the bytes stay held and are offered after the next read
// Only the bytes of an incomplete last frame are moved (to the start); the buffer grows only
// when that whole frame would not fit, to a multiple of 2048 bytes, never above the cap, and
// it never shrinks. A connection whose peer is not yet known (before its shake-hand) sets a
// small frame cap, so an announced frame cannot make the node hold memory for a stranger. The buffer belongs to one connection and to its reactor thread.
#ifndef ORX_PROTOCOL_LONG_CONNECT_FRAME_READ_BUFFER_H_
#define ORX_PROTOCOL_LONG_CONNECT_FRAME_READ_BUFFER_H_

#include <cstdint>

#include "orx/base/orx_export.h"

class ORX_API IFrameCutter {
public:
    virtual int OnGetMessage(char *buffer, int length, int &count) = 0;
    // Asked after every cut: true when the connection's owner let it go during the call,
    // so no further bytes may be offered.
    virtual bool IsFrameCutterGone() { return false; }

protected:
    ~IFrameCutter() {}
};

class ORX_API CFrameReadBuffer {
public:
    enum {
        INITIAL_SIZE = 102400,
        GROW_ALIGN = 2048,
        // No frame of any protocol may make the buffer larger than this.
        MAX_SIZE = 16 * 1024 * 1024
    };
    // Results of Process.
    enum { FRAMES_DONE = 0, FRAMES_ERROR = -1, FRAMES_STOPPED = -2 };

    CFrameReadBuffer();
    ~CFrameReadBuffer();
    CFrameReadBuffer(const CFrameReadBuffer &) = delete;
    CFrameReadBuffer &operator=(const CFrameReadBuffer &) = delete;

    // Where the next read goes and how much it may take (null when the buffer was freed).
    char *FreeSpace() { return m_pBuffer ? m_pBuffer + m_nHeld : nullptr; }
    int FreeSize() const { return m_pBuffer ? m_nSize - m_nHeld : 0; }

    // Counts bytesRead more bytes as held and offers them to the cutter. FRAMES_DONE when
    // every complete frame was taken (a partial one stays held), FRAMES_ERROR on a bad frame
    // or a buffer that cannot grow (logged; the held bytes are dropped), FRAMES_STOPPED when
    // the cutter handed the connection over or its owner let it go.
    int Process(int bytesRead, IFrameCutter &cutter);

    // Forgets the held bytes (a new connection starts clean).
    void Clear() { m_nHeld = 0; }
    // The largest frame held (bytes, at most MAX_SIZE; 0 or less restores MAX_SIZE): a frame
    // announced above it is a read error. An empty buffer larger than a small cap shrinks to it.
    void SetMaxFrame(int bytes);
    int GetMaxFrame() const { return m_nMaxFrame; }
    // Frees the block; FreeSpace is null afterwards.
    void Release();
    // After Release: a block of the starting size again (within the frame cap). False when
    // memory is short; true when the buffer already has one.
    bool Reserve();

    int GetSize() const { return m_nSize; }
    int GetHeld() const { return m_nHeld; }

private:
    // Keeps the n bytes at from as the start of a frame that needs need more. 0 or -1.
    int KeepPartial(int from, int n, int need);

    char *m_pBuffer;
    int m_nSize;
    int m_nHeld;
    int m_nMaxFrame;
};

#endif
