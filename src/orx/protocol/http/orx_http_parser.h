// COrxHttpParser: the receive side of one HTTP/1.x connection without the socket. Bytes are
// read into GetReadPtr() and handed in with Commit(); the parser cuts the start line, the
// header lines and the body (by Content-Length, chunked, or without length until the
// subclass says it has enough) and hands each piece to the virtual operations once.
//
// The parse position is kept between reads: a head that arrives in pieces is scanned once
// and every header line reaches OnParseHead exactly once. Header names are matched whole and
// without regard to case. A head above the head cap fails with 431, a body above the body cap
// with 413, malformed text with 400 (GetErrorStatus); nothing is allocated for them.
//
// Bodies are views into the receive buffer, valid only during the call. Chunks are joined in
// place in the buffer (no copies); a single chunk is handed over where it arrived.
//
// Request mode (a server's side, RFC 9112 section 6): a message without Content-Length and
// Transfer-Encoding has no body; Transfer-Encoding beside Content-Length fails with 400, and a
// transfer coding other than one final "chunked" with 501.
//
// After a message is complete the parser holds it until Reset (the owner answers first). In
// request mode the bytes behind it (pipelined requests) are kept, up to a head's cap, and
// parsed after the Reset, in order; otherwise they are dropped. Used by one thread at a time;
// no locks.
#ifndef ORX_PROTOCOL_HTTP_ORX_HTTP_PARSER_H_
#define ORX_PROTOCOL_HTTP_ORX_HTTP_PARSER_H_

#include <cstdint>

#include "orx/base/orx_buffer.h"
#include "orx/base/orx_export.h"

class COrxHeldBytes;

class ORX_API COrxHttpParser {
public:
    enum {
        INITIAL_CAPACITY = 2048,
        GROW_STEP = 2048,
        DEFAULT_MAX_HEAD = 64 * 1024,
        DEFAULT_MAX_BODY = 16 * 1024 * 1024,
        MAX_CHUNK_LINE = 1024,
    };
    // Receive states.
    enum EState {
        STATE_START = 1,    // waiting for a new message
        STATE_HEAD = 2,     // start line read, header lines coming
        STATE_BODY = 3,     // body with Content-Length incomplete
        STATE_UNSIZED = 4,  // body without length being received
        STATE_CHUNKED = 5,  // chunked body incomplete
        STATE_DONE = 6,     // message handed over; waits for Reset
    };
    // Results of Commit.
    enum ECommit {
        PARSE_OK = 0,       // everything whole was handed out; the rest waits
        PARSE_STOPPED = 1,  // the owner released the connection during a call; touch nothing
        PARSE_ERROR = -1,   // see GetErrorStatus and GetParseError
    };

    COrxHttpParser();
    virtual ~COrxHttpParser();
    COrxHttpParser(const COrxHttpParser &) = delete;
    COrxHttpParser &operator=(const COrxHttpParser &) = delete;

    // Where the next read goes and how many bytes fit (grows the buffer as the state allows;
    // 0 when nothing more can be taken).
    char *GetReadPtr();
    uint32_t GetReadRoom();
    // n bytes were read to GetReadPtr(): parse everything that is whole.
    int Commit(uint32_t n);
    // Copies bytes in (in pieces as room allows) and parses; for tests and fuzzing.
    int Feed(const char *data, uint32_t len);

    // Back to STATE_START; the keep-alive flag stays. In request mode the bytes behind the
    // finished message stay in front of the buffer for Resume (or the next Commit).
    virtual void Reset();
    // Parses what is held but not yet parsed (pipelined requests kept by Reset).
    int Resume();
    // True when whole bytes wait behind a Reset that Resume has not parsed yet.
    bool HasUnparsed() const { return m_nState == STATE_START && m_nHeld > m_nPos; }
    // True while a Commit or Resume is running: the owner's calls come from inside the parse.
    bool IsParsing() const { return m_bParsing; }

    // Request mode: see above. Off by default (responses: a body without length runs to the
    // connection's end).
    void SetRequestMode(bool on) { m_bRequest = on; }
    bool IsRequestMode() const { return m_bRequest; }

    void SetLimits(uint32_t maxHead, uint32_t maxBody);
    // Room grown for bodies is counted against the budget (shared by a server's connections)
    // until the buffer is given back; a body it cannot hold fails with 503.
    void SetBodyBudget(COrxHeldBytes *budget) { m_pBudget = budget; }
    uint32_t GetMaxHead() const { return m_nMaxHead; }
    uint32_t GetMaxBody() const { return m_nMaxBody; }

    int GetState() const { return m_nState; }
    bool IsKeepAlive() const { return m_bKeepAlive; }
    void SetKeepAlive(bool on) { m_bKeepAlive = on; }
    bool IsChunkedModule() const { return m_bChunked; }
    int64_t GetContentLength() const { return m_nContentLength; }
    const char *GetBuffer() const { return m_pBuf; }
    uint32_t GetBufferLength() const { return m_nHeld; }
    uint32_t GetCapacity() const { return m_nCapacity; }
    // The status a server answers a failed message with (400, 413, 431, 501 or 503); 0 before a failure
    // and when the owner's own operation refused the message.
    int GetErrorStatus() const { return m_nErrorStatus; }
    // Why the last Commit failed (a fixed text without received content).
    const char *GetParseError() const { return m_pError; }

protected:
    // 0 to go on; anything else fails the message. An absent third word has no pointer.
    virtual int OnParseMethod(const ORX::COrxBuffer &first, const ORX::COrxBuffer &second,
                              const ORX::COrxBuffer &third);
    // One header line, once. This class recognises Content-Length, Transfer-Encoding and
    // Connection; -1 fails the message. Transfer-Encoding is judged when the head is whole.
    virtual int OnParseHead(const ORX::COrxBuffer &name, const ORX::COrxBuffer &value);
    // The whole body (by Content-Length or joined chunks). 0 done, -1 failure.
    virtual int OnParseBody(const char *body, uint32_t length);
    // A body without length: the bytes that came with the head (none: null, 0), then all
    // bytes received so far on every later read. 0 done, 1 wait for more, -1 failure.
    virtual int OnParseNotWholeBody(const char *body, uint32_t length);
    virtual int OnContParseNotWholeBody(const char *body, uint32_t length);
    // Content-Length 0, or a chunked body without chunks. 0 done, -1 failure.
    virtual int OnNoBodyProc();
    // Part of a body with Content-Length arrived.
    virtual void OnKeepalive() {}
    // The head is whole (before the body, if any, is read).
    virtual void OnHeadComplete() {}
    // True when the owner released the connection inside a call: parsing stops at once.
    virtual bool IsParseStopped() const { return false; }

private:
    int Step();
    int Drive();
    // True when a zero byte lies in the head that starts at `from`.
    bool ZeroInHead(uint32_t from) const;
    void NoteCodings(const ORX::COrxBuffer &value);
    int JudgeFraming();
    int ParseStart();
    int ParseHead();
    int StartBody();
    int ParseSized();
    int ParseUnsized(bool first);
    int ParseChunks();
    // A body operation answered rc; gen tells whether the owner reset the parser meanwhile.
    int Finish(int rc, uint64_t gen);
    int Fail(int status, const char *why);
    // Grows the buffer; for a body, within the budget (false with m_bOverBudget when not).
    bool Reserve(uint32_t capacity, bool body = false);
    int FailBody(const char *why) { return Fail(m_bOverBudget ? 503 : 413, why); }
    void FreeBuffer();
    bool Stopped() const { return IsParseStopped(); }

    char *m_pBuf;  // capacity + 1 bytes: a zero always fits behind the bytes held
    uint32_t m_nCapacity;
    uint32_t m_nHeld;
    uint32_t m_nPos;        // parse position
    uint32_t m_nBodyStart;  // first body byte
    // Chunked body: joined data lies at [m_nBodyStart, m_nJoinEnd); m_nPos is the next size
    // line or, while m_nChunkLeft > 0, inside a chunk's data.
    uint32_t m_nJoinEnd;
    uint32_t m_nChunkLeft;
    uint32_t m_nChunks;
    bool m_bChunkData;   // inside a chunk's data (or its closing CR LF)
    bool m_bTrailer;     // behind the last chunk, reading trailer lines
    uint32_t m_nMaxHead;
    uint32_t m_nMaxBody;
    int m_nState;
    int64_t m_nContentLength;
    bool m_bChunked;
    bool m_bKeepAlive;
    int m_nErrorStatus;
    const char *m_pError;
    uint64_t m_nGeneration;  // counts resets: a reset inside a call ends that message's parse
    bool m_bRequest;
    bool m_bParsing;
    // Where the message handed over ends (valid while m_bMsgEnd): pipelined bytes follow.
    bool m_bMsgEnd;
    uint32_t m_nMsgEnd;
    // Transfer-Encoding over all its lines: seen, how many codings, whether the last is chunked.
    bool m_bCodings;
    uint32_t m_nCodings;
    bool m_bLastChunked;
    COrxHeldBytes *m_pBudget;
    uint64_t m_nCharged;  // bytes of this buffer counted against m_pBudget
    bool m_bOverBudget;
};

// True when a header name is `known` as a whole, compared without regard to case.
ORX_API bool HttpNameIs(const ORX::COrxBuffer &name, const char *known);

#endif
