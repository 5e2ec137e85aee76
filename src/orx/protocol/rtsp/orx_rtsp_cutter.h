// CRtspStreamCutter: cuts the byte stream of one RTSP connection into text messages (start
// line, header lines, empty line, Content-Length bytes of body) and `$`-framed interleaved
// binary frames ('$', channel byte, 16-bit big-endian length, data), in arrival order.
//
// A text message is handed to the subclass only once it is whole: OnParseMethod with the
// three tokens of its start line, OnParseHead for each header line, then OnParseBody or
// OnNoBodyProc. Frames go to ProcessRtp. Everything handed out points into the receive
// buffer (no copies) and is valid only during the call.
//
// Limits: a head longer than the head cap or a Content-Length above the body cap is a stream
// error (the owner closes the connection); nothing is allocated for them. The buffer starts at
// 512 KiB and grows only to hold one whole message within the caps; what it grows by is
// counted against the owner's budget (a server's bound across its connections; past it the
// message is a stream error) and given back, with the memory, once the message is through.
//
// Used by one thread at a time (the owning reactor task); no locks.
#ifndef ORX_PROTOCOL_RTSP_ORX_RTSP_CUTTER_H_
#define ORX_PROTOCOL_RTSP_ORX_RTSP_CUTTER_H_

#include <cstdint>

#include "orx/base/orx_buffer.h"
#include "orx/base/orx_export.h"

class COrxHeldBytes;

class ORX_API CRtspStreamCutter {
public:
    enum {
        INITIAL_CAPACITY = 524288,
        DEFAULT_MAX_HEAD = 65536,
        DEFAULT_MAX_BODY = 4 * 1024 * 1024,
    };
    // Results of Commit.
    enum ECutResult {
        CUT_OK = 0,        // everything whole was handed out; the rest waits
        CUT_STOPPED = 1,   // the owner stopped the connection during a call; touch nothing
        CUT_ERROR = -1,    // bad stream (see GetCutError); the owner closes the connection
    };

    // The buffer starts at initialCapacity and grows as one whole message needs.
    explicit CRtspStreamCutter(uint32_t initialCapacity = INITIAL_CAPACITY);
    virtual ~CRtspStreamCutter();
    CRtspStreamCutter(const CRtspStreamCutter &) = delete;
    CRtspStreamCutter &operator=(const CRtspStreamCutter &) = delete;

    // Where the next read goes and how many bytes fit there (never 0 after Commit returned
    // CUT_OK). Null when the buffer could not be made.
    char *GetReadPtr() { return m_pBuf ? m_pBuf + m_nHeld : nullptr; }
    uint32_t GetReadRoom() const { return m_pBuf ? m_nCapacity - m_nHeld : 0; }
    // n bytes were read to GetReadPtr(): cut everything that is whole.
    int Commit(uint32_t n);
    // Copies bytes in (in pieces as room allows) and cuts; for recorded streams and tests.
    int Feed(const char *data, uint32_t len);

    // Caps of one message's head and body; the buffer grows to hold maxHead at least.
    void SetLimits(uint32_t maxHead, uint32_t maxBody);
    void SetBudget(COrxHeldBytes *budget) { m_pBudget = budget; }
    uint32_t GetBytesHeld() const { return m_nHeld; }
    uint32_t GetCapacity() const { return m_nCapacity; }
    // Why the last Commit failed (a fixed text without stream content).
    const char *GetCutError() const { return m_pError; }

protected:
    // One interleaved frame (the channel is unsigned: 0 to 255).
    virtual int ProcessRtp(uint8_t channel, const char *data, uint16_t length);
    // 0 to go on, non-zero fails the message.
    virtual int OnParseMethod(const ORX::COrxBuffer &first, const ORX::COrxBuffer &second,
                              const ORX::COrxBuffer &third) = 0;
    // One header line; -1 fails the message. This class records Content-Length.
    virtual int OnParseHead(const ORX::COrxBuffer &key, const ORX::COrxBuffer &value);
    virtual int OnParseBody(const char *body, uint32_t length) = 0;
    virtual int OnNoBodyProc() = 0;
    // True when the owner released the connection inside a call: cutting stops at once.
    virtual bool IsCutStopped() const { return false; }

    // Content-Length of the message being handed out; -1 when none.
    int32_t m_nContentLength;

private:
    enum { NEED_MORE = 2 };
    // One unit at pos: CUT_OK with used > 0, NEED_MORE with the room needed, or stop/error.
    int CutFrame(const char *pos, uint32_t remain, uint32_t &used, uint32_t &need);
    int CutText(const char *pos, uint32_t remain, uint32_t &used, uint32_t &need);
    // Start line and head of a whole head: tokens, head length, Content-Length; -1 on error.
    int ScanHead(const char *pos, uint32_t headLen, int64_t &contentLength);
    int DeliverText(const char *pos, uint32_t headLen, uint32_t bodyLen);
    int Fail(const char *why);
    bool Reserve(uint32_t capacity);
    // Grows past the base capacity within the budget.
    bool Grow(uint32_t capacity);
    // Back to the base capacity once nothing is held.
    void Shrink();

    char *m_pBuf;  // capacity + 1 bytes: a zero always fits behind the bytes held
    uint32_t m_nCapacity;
    uint32_t m_nHeld;
    uint32_t m_nMaxHead;
    uint32_t m_nMaxBody;
    const char *m_pError;
    uint32_t m_nBaseCapacity;
    COrxHeldBytes *m_pBudget;
    uint64_t m_nCharged;
};

#endif
