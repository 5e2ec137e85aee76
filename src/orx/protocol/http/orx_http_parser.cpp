/*
 * Parses as a resumable state machine over one growing buffer. Commit appends received bytes and
 * Drive runs the step of the current state; a step goes straight on to the next stage while bytes
 * suffice and otherwise returns PARSE_OK, keeping its place as offsets, since the buffer may move
 * between calls. A callback may release the connection or reset the parser, so after handing out a
 * piece the code looks at Stopped and the generation counter before it goes on with that message.
 * A finished message stays in STATE_DONE until Reset.
 */
#include "orx/protocol/http/orx_http_parser.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "orx/base/orx_held_bytes.h"
#include "orx/base/orx_hex.h"
#include "orx/protocol/http/orx_http_base.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

// A token character of a header name (no blanks, no controls, no separators that end it).
bool IsNameChar(unsigned char c) { return c > 32 && c < 127 && c != ':'; }

// A prefix match: "Close, TE" begins with "close". The length is compared first so that the
// comparison stays inside the view.
bool BeginsWithNoCase(const ORX::COrxBuffer &v, const char *word)
{
    const size_t n = std::strlen(word);
    return v.m_nLen >= n && strncasecmp(v.m_pBuf, word, n) == 0;
}

// Decimal value of a Content-Length: blanks around the digits allowed; -1 when the value is
// not a number, saturating far above any cap.
int64_t ContentLengthOf(const ORX::COrxBuffer &value)
{
    // " 42 " gives 42. "4 2" gives -1, because a digit is left after the blanks, and "+5" gives -1
    // because it does not begin with a digit.
    uint32_t i = 0;
    const uint32_t n = value.m_nLen;
    while (i < n && IsBlank(value.m_pBuf[i]))
        ++i;
    if (i == n || value.m_pBuf[i] < '0' || value.m_pBuf[i] > '9')
        return -1;
    // Digits are still consumed once v reaches 2^40 but no longer added, so v stays below about
    // 1.1 * 10^13 and cannot overflow. That is still above any 32-bit body cap.
    int64_t v = 0;
    for (; i < n && value.m_pBuf[i] >= '0' && value.m_pBuf[i] <= '9'; ++i)
        if (v < (int64_t(1) << 40))
            v = v * 10 + (value.m_pBuf[i] - '0');
    while (i < n && IsBlank(value.m_pBuf[i]))
        ++i;
    return i == n ? v : -1;
}

} // namespace

bool HttpNameIs(const ORX::COrxBuffer &name, const char *known)
{
    const size_t n = std::strlen(known);
    // Equal lengths are required, so a name that merely starts with the known one does not match.
    return name.m_nLen == n && strncasecmp(name.m_pBuf, known, n) == 0;
}

COrxHttpParser::COrxHttpParser()
    : m_pBuf(nullptr), m_nCapacity(0), m_nHeld(0), m_nPos(0), m_nBodyStart(0), m_nJoinEnd(0), m_nChunkLeft(0),
      m_nChunks(0), m_bChunkData(false), m_bTrailer(false), m_nMaxHead(DEFAULT_MAX_HEAD),
      m_nMaxBody(DEFAULT_MAX_BODY), m_nState(STATE_START), m_nContentLength(-1), m_bChunked(false),
      m_bKeepAlive(false), m_nErrorStatus(0), m_pError(nullptr), m_nGeneration(0), m_bRequest(false),
      m_bParsing(false), m_bMsgEnd(false), m_nMsgEnd(0), m_bCodings(false), m_nCodings(0), m_bLastChunked(false),
      m_pBudget(nullptr), m_nCharged(0), m_bOverBudget(false)
{
    // If this allocation fails, m_pBuf stays null; GetReadRoom then reports 0 and Commit fails.
    // The initial buffer is not charged to the budget.
    Reserve(INITIAL_CAPACITY);
}

COrxHttpParser::~COrxHttpParser() { FreeBuffer(); }

void COrxHttpParser::FreeBuffer()
{
    FreeRecvBuffer(m_pBuf, m_nCapacity);
    if (m_pBudget && m_nCharged)
        m_pBudget->Give(m_nCharged);
    // Zeroed so that the same bytes are not given back twice, for instance by Reset and later by
    // the destructor.
    m_nCharged = 0;
}

// Only grows: a capacity already covered succeeds at no cost. For a body the growth is charged
// before the allocation and returned if that fails; going from 2048 to 10240 bytes takes 8192.
// Growth for a head is not charged.
bool COrxHttpParser::Reserve(uint32_t capacity, bool body)
{
    if (m_pBuf && capacity <= m_nCapacity)
        return true;
    const uint64_t more = capacity - (m_pBuf ? m_nCapacity : 0);
    if (body && m_pBudget) {
        if (!m_pBudget->Take(more)) {
            // Makes FailBody answer 503 instead of 413.
            m_bOverBudget = true;
            return false;
        }
        m_nCharged += more;
    }
    if (GrowRecvBuffer(m_pBuf, m_nCapacity, m_nHeld, capacity))
        return true;
    if (body && m_pBudget) {
        m_pBudget->Give(more);
        m_nCharged -= more;
    }
    return false;
}

void COrxHttpParser::SetLimits(uint32_t maxHead, uint32_t maxBody)
{
    // A head cap below 64 is raised to 64. The body cap is taken as given, and 0 refuses every
    // body that is not empty.
    m_nMaxHead = maxHead < 64 ? 64 : maxHead;
    m_nMaxBody = maxBody;
}

void COrxHttpParser::Reset()
{
    // Tells the parse steps further up the call stack that their message is over and their
    // pointers are stale.
    ++m_nGeneration;
    // Pipelined requests behind the finished one move to the front.
    uint32_t keep = 0;
    // Bytes are kept only in request mode and only when the message's end is known. With 900 bytes
    // held and the end at 700, 200 are kept; after a failure in the head nothing is.
    if (m_bRequest && m_bMsgEnd && m_pBuf && m_nMsgEnd < m_nHeld)
        keep = m_nHeld - m_nMsgEnd;
    // Applies above 262144 bytes of capacity. The replacement holds 2048 bytes, or the kept ones
    // if they are more.
    if (m_nCapacity > 4 * DEFAULT_MAX_HEAD) {
        // A connection that once took a large body does not keep its buffer between messages.
        const uint32_t cap = keep > INITIAL_CAPACITY ? keep : static_cast<uint32_t>(INITIAL_CAPACITY);
        char *small = static_cast<char *>(std::malloc(size_t(cap) + 1));
        if (small) {
            if (keep)
                std::memcpy(small, m_pBuf + m_nMsgEnd, keep);
            // The kept bytes have to be copied out before this call. If malloc fails instead, the
            // large buffer and its charge stay.
            FreeBuffer();  // the memory goes back, and the budget with it
            m_pBuf = small;
            m_nCapacity = cap;
        } else if (keep) {
            std::memmove(m_pBuf, m_pBuf + m_nMsgEnd, keep);
        }
    } else if (keep) {
        // Source and target may overlap when more bytes are kept than the finished message took.
        std::memmove(m_pBuf, m_pBuf + m_nMsgEnd, keep);
    }
    m_nHeld = keep;
    if (m_pBuf)
        m_pBuf[m_nHeld] = '\0';
    // m_bParsing is deliberately absent from the fields cleared here: Reset may run inside a
    // callback while Drive is still looping. Request mode and the limits also outlast a message.
    m_bMsgEnd = false;
    m_nMsgEnd = 0;
    m_bOverBudget = false;
    m_bCodings = m_bLastChunked = false;
    m_nCodings = 0;
    m_nPos = m_nBodyStart = m_nJoinEnd = m_nChunkLeft = m_nChunks = 0;
    m_bChunkData = m_bTrailer = false;
    m_nState = STATE_START;
    m_nContentLength = -1;
    m_bChunked = false;
    m_nErrorStatus = 0;
    m_pError = nullptr;
}

char *COrxHttpParser::GetReadPtr()
{
    // Growth comes first because it can move the buffer; the pointer is formed afterwards.
    GetReadRoom();
    return m_pBuf ? m_pBuf + m_nHeld : nullptr;
}

uint32_t COrxHttpParser::GetReadRoom()
{
    if (!m_pBuf)
        return 0;
    const uint32_t room = m_nCapacity - m_nHeld;
    switch (m_nState) {
    case STATE_START:
    case STATE_HEAD:
        // A head grows one step at a time, and once past the cap no more. With the default cap the
        // buffer fills at 65536, grows to 67584, and the next read exceeds the cap, so the parser
        // can report 431 instead of running out of room.
        if (room == 0 && m_nHeld <= m_nMaxHead)
            Reserve(m_nCapacity + GROW_STEP);
        break;
    case STATE_UNSIZED:
    case STATE_CHUNKED:
        // At least 2048 free bytes are sought for each read. A failed growth matters only once no
        // room is left at all.
        if (room < GROW_STEP && !Reserve(m_nCapacity + GROW_STEP, true) && room == 0 && m_bOverBudget)
            m_nErrorStatus = 503;  // the owner finds no room and fails the message with it
        break;
    case STATE_DONE:
        // The message in hand stays where it is (its body is a view): pipelined bytes go only
        // into the room behind it, and no more than one head.
        if (m_bRequest && m_bMsgEnd) {
            // With the message ending at 700 and a head cap of 65536, pipelined bytes may reach
            // offset 66236, or less if the buffer ends earlier. Growing here could move the body
            // while the owner still uses it.
            const uint32_t limit = m_nMsgEnd + m_nMaxHead;
            if (m_nHeld >= limit)
                return 0;
            return room < limit - m_nHeld ? room : limit - m_nHeld;
        }
        break;
    default:
        break;
    }
    // STATE_BODY comes here without growing: StartBody has already reserved room for the whole
    // body.
    return m_nCapacity - m_nHeld;
}

int COrxHttpParser::Fail(int status, const char *why)
{
    m_nErrorStatus = status;
    m_pError = why;
    return PARSE_ERROR;
}

int COrxHttpParser::Feed(const char *data, uint32_t len)
{
    while (len) {
        uint32_t room = GetReadRoom();
        // With a finished message in hand the remaining input is dropped without an error.
        if (room == 0)
            return m_nState == STATE_DONE ? PARSE_OK : Fail(400, "no room in the receive buffer");
        uint32_t n = len < room ? len : room;
        std::memcpy(GetReadPtr(), data, n);
        int rc = Commit(n);
        // After PARSE_STOPPED the owner has let go, so the loop ends without another look at the
        // buffer.
        if (rc != PARSE_OK)
            return rc;
        data += n;
        len -= n;
    }
    return PARSE_OK;
}

int COrxHttpParser::Commit(uint32_t n)
{
    if (!m_pBuf)
        return Fail(400, "no receive buffer");
    if (m_nState == STATE_DONE) {
        // Outside request mode m_nHeld does not move, so the next read overwrites the same dropped
        // bytes.
        if (m_bRequest && m_bMsgEnd && n <= m_nCapacity - m_nHeld)
            m_nHeld += n;  // pipelined: parsed after the Reset
        m_pBuf[m_nHeld] = '\0';  // otherwise bytes behind a message in hand are dropped
        return PARSE_OK;
    }
    // Here n is added unchecked, so it must not exceed the room GetReadRoom reported.
    m_nHeld += n;
    m_pBuf[m_nHeld] = '\0';
    return Drive();
}

int COrxHttpParser::Resume()
{
    // During a parse the loop in Drive reaches these bytes itself.
    if (!m_pBuf || m_bParsing || !HasUnparsed())
        return PARSE_OK;
    return Drive();
}

// Parses until nothing whole is left. An owner that answers inside a call resets the parser;
// the requests pipelined behind are then parsed here, in order, without recursion.
int COrxHttpParser::Drive()
{
    // A nested call, such as a Commit from within a callback, must not clear the flag while the
    // outer loop still runs.
    const bool outer = !m_bParsing;
    m_bParsing = true;
    int rc;
    for (;;) {
        const uint64_t gen = m_nGeneration;
        rc = Step();
        // Goes round again only if a Reset happened during the step and bytes remain. With two
        // requests in one read, answering the first resets the parser and the second is parsed in
        // the next turn. An unchanged generation means that the step is waiting for input, and
        // looping would spin.
        if (rc != PARSE_OK || gen == m_nGeneration || !HasUnparsed())
            break;
    }
    // After PARSE_STOPPED the owner still holds the object through its event call.
    if (outer)
        m_bParsing = false;
    return rc;
}

bool COrxHttpParser::ZeroInHead(uint32_t from) const
{
    const char *start = m_pBuf + from;
    // Looking at the first zero is enough: if the head ends before it, the later ones lie behind
    // the head as well.
    const char *zero = static_cast<const char *>(std::memchr(start, 0, m_nHeld - from));
    if (!zero)
        return false;
    // A zero behind the head's end belongs to the body (or to a pipelined message).
    return memmem(start, static_cast<size_t>(zero - start), "\r\n\r\n", 4) == nullptr;
}

int COrxHttpParser::Step()
{
    switch (m_nState) {
    case STATE_START:
        return ParseStart();
    case STATE_HEAD:
        return ParseHead();
    case STATE_BODY:
        return ParseSized();
    case STATE_UNSIZED:
        return ParseUnsized(false);
    case STATE_CHUNKED:
        return ParseChunks();
    default:
        return PARSE_OK;
    }
}

int COrxHttpParser::ParseStart()
{
    const char *const end = m_pBuf + m_nHeld;
    const char *p = m_pBuf + m_nPos;
    // Empty lines before a start line are ignored (a peer may end a body with an extra CR LF).
    while (end - p >= 2 && p[0] == '\r' && p[1] == '\n')
        p += 2;
    // Skipped empty lines are not scanned again, but an unfinished start line is, because m_nPos
    // stays at its beginning.
    m_nPos = static_cast<uint32_t>(p - m_pBuf);
    if (ZeroInHead(m_nPos))
        return Fail(400, "zero byte in the head");
    const char *cr = static_cast<const char *>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
    // A CR as the last byte proves nothing yet, since its LF may come with the next read.
    if (!cr || cr + 1 == end)
        return m_nHeld > m_nMaxHead ? Fail(431, "head above the cap") : PARSE_OK;
    if (cr[1] != '\n')
        return Fail(400, "CR without LF on the first line");
    const char *q = p;
    while (q < cr && IsBlank(*q))
        ++q;
    if (q == cr)
        return Fail(400, "Receive HTTP message illegal, lack of first line at http message.");
    // "GET /a HTTP/1.1" is cut into its three words. In "HTTP/1.1 404 Not Found" the third piece
    // is "Not Found", because it runs to the CR, blanks included.
    const char *w1 = q;
    while (q < cr && *q != ' ')
        ++q;
    if (q == cr)
        return Fail(400, "Receive HTTP message illegal, there is no url at http message.");
    ORX::COrxBuffer first(w1, static_cast<uint32_t>(q - w1));
    while (q < cr && IsBlank(*q))
        ++q;
    if (q == cr)
        return Fail(400, "Receive HTTP message illegal, there is no url at http message.");
    const char *w2 = q;
    while (q < cr && *q != ' ')
        ++q;
    ORX::COrxBuffer second(w2, static_cast<uint32_t>(q - w2));
    while (q < cr && IsBlank(*q))
        ++q;
    // Stays empty for a two-word line such as "HTTP/1.1 200". If nothing follows that line yet,
    // the callback is put off and the line is read again later.
    ORX::COrxBuffer third;
    if (q < cr)
        third = ORX::COrxBuffer(q, static_cast<uint32_t>(cr - q));
    else if (cr + 2 == end)
        return PARSE_OK;  // two words: wait for what follows the line
    const uint64_t gen = m_nGeneration;
    int rc = OnParseMethod(first, second, third);
    if (Stopped())
        return PARSE_STOPPED;
    // The Reset may have moved the bytes and has set m_nPos, so p and cr no longer apply.
    if (gen != m_nGeneration)
        return PARSE_OK;
    if (rc != 0)
        return Fail(400, "Invoke subclass OnParseMethod failed.");
    m_nPos = static_cast<uint32_t>(cr + 2 - m_pBuf);
    m_nState = STATE_HEAD;
    return ParseHead();
}

int COrxHttpParser::ParseHead()
{
    const char *const end = m_pBuf + m_nHeld;
    // The start line ended with CR LF: an empty line at m_nPos ends the head.
    if (ZeroInHead(m_nPos >= 2 ? m_nPos - 2 : m_nPos))
        return Fail(400, "zero byte in the head");
    for (;;) {
        const char *p = m_pBuf + m_nPos;
        while (p < end && IsBlank(*p))
            ++p;
        if (end - p >= 2 && p[0] == '\r' && p[1] == '\n') {
            m_nPos = static_cast<uint32_t>(p + 2 - m_pBuf);
            // Offsets count from the start of the buffer, so the cap covers the start line and the
            // header lines together.
            if (m_nPos > m_nMaxHead)
                return Fail(431, "head above the cap");
            return StartBody();
        }
        ORX::COrxBuffer name, value;
        const char *cursor = p;
        // At the end of the buffer the result is 1, the same as for an unfinished line: wait for
        // more.
        int rc = p < end ? ParseLine(name, value, cursor) : 1;
        if (rc < 0)
            return Fail(400, "Failed to parseLine message.");
        // A line is taken only when a byte behind it shows it is not folded on.
        if (rc > 0 || cursor >= end)
            return m_nHeld > m_nMaxHead ? Fail(431, "head above the cap") : PARSE_OK;
        if (static_cast<uint32_t>(cursor - m_pBuf) > m_nMaxHead)
            return Fail(431, "head above the cap");
        if (name.m_nLen == 0)
            return Fail(400, "empty header name");
        // A name such as "Content Length" is refused because of the blank inside it.
        for (uint32_t i = 0; i < name.m_nLen; ++i)
            if (!IsNameChar(static_cast<unsigned char>(name.m_pBuf[i])))
                return Fail(400, "bad character in a header name");
        const uint64_t gen = m_nGeneration;
        // Cleared so that a reason found after the call is the one OnParseHead left.
        m_pError = nullptr;
        rc = OnParseHead(name, value);
        if (Stopped())
            return PARSE_STOPPED;
        if (gen != m_nGeneration)
            return PARSE_OK;
        // Only -1 refuses the line; other results go on, unlike OnParseMethod, where any non-zero
        // value fails.
        if (rc == -1)
            return Fail(400, m_pError ? m_pError : "a header line was refused");
        // Advanced only after the callback took the line; a line that was still incomplete is
        // parsed again from its start.
        m_nPos = static_cast<uint32_t>(cursor - m_pBuf);
    }
}

int COrxHttpParser::JudgeFraming()
{
    if (!m_bCodings)
        return PARSE_OK;
    if (m_bRequest) {
        // Either could end the body: a request that names both is refused (smuggling).
        if (m_nContentLength >= 0)
            return Fail(400, "Content-Length beside Transfer-Encoding");
        // "chunked" alone passes. "gzip, chunked" counts two codings and gets 501, as does an
        // empty Transfer-Encoding value with none.
        if (m_nCodings != 1 || !m_bLastChunked)
            return Fail(501, "transfer coding not implemented");
        m_bChunked = true;
        return PARSE_OK;
    }
    // A response: Transfer-Encoding overrides Content-Length; without a final chunked the
    // body runs to the connection's end.
    m_bChunked = m_bLastChunked;
    // Needed so that StartBody treats a response with "gzip" alone as a body without length.
    m_nContentLength = -1;
    return PARSE_OK;
}

int COrxHttpParser::StartBody()
{
    m_nBodyStart = m_nPos;
    // Judged before OnHeadComplete, so the subclass sees the final chunked flag and length there.
    if (JudgeFraming() != PARSE_OK)
        return PARSE_ERROR;
    OnHeadComplete();
    if (Stopped())
        return PARSE_STOPPED;
    if (m_bChunked) {
        m_nState = STATE_CHUNKED;
        // Joined data will start where the first size line now stands.
        m_nJoinEnd = m_nPos;
        return ParseChunks();
    }
    // A request without a length is excluded here and falls into the branch below, where -1 counts
    // as no body.
    if (m_nContentLength == -1 && !m_bRequest) {
        m_nState = STATE_UNSIZED;
        return ParseUnsized(true);
    }
    if (m_nContentLength <= 0) {
        // A request without length has no body.
        m_bMsgEnd = true;
        // The end is recorded before the callback, because a Reset inside it needs the mark to
        // keep the pipelined bytes.
        m_nMsgEnd = m_nPos;
        const uint64_t gen = m_nGeneration;
        const int rc = OnNoBodyProc();
        return Finish(rc, gen);
    }
    // Compared in 64 bits before the casts below, so the length is known to fit 32 bits.
    if (m_nContentLength > static_cast<int64_t>(m_nMaxBody))
        return Fail(413, "Content-Length above the cap");
    // The whole body is reserved at once: with the body starting at 200 and a length of 5000, the
    // capacity becomes at least 5200.
    if (!Reserve(m_nBodyStart + static_cast<uint32_t>(m_nContentLength), true))
        return FailBody("cannot hold the body");
    m_nState = STATE_BODY;
    return ParseSized();
}

int COrxHttpParser::ParseSized()
{
    const uint32_t len = static_cast<uint32_t>(m_nContentLength);
    // Bytes beyond the length belong to the next message. With the body at 200, a length of 50 and
    // 300 bytes held, the message ends at 250.
    if (m_nHeld - m_nBodyStart >= len) {
        m_bMsgEnd = true;
        m_nMsgEnd = m_nBodyStart + len;
        const uint64_t gen = m_nGeneration;
        const int rc = OnParseBody(m_pBuf + m_nBodyStart, len);
        return Finish(rc, gen);
    }
    OnKeepalive();
    return Stopped() ? PARSE_STOPPED : PARSE_OK;
}

int COrxHttpParser::ParseUnsized(bool first)
{
    // Counts the body from its start, so each later call passes the earlier bytes again together
    // with the new ones.
    const uint32_t count = m_nHeld - m_nBodyStart;
    if (count > m_nMaxBody)
        return Fail(413, "body above the cap");
    const char *body = count ? m_pBuf + m_nBodyStart : nullptr;
    const uint64_t gen = m_nGeneration;
    int rc = first ? OnParseNotWholeBody(body, count) : OnContParseNotWholeBody(body, count);
    if (Stopped())
        return PARSE_STOPPED;
    // An answer of 1 counts only if the parser was not reset meanwhile; the state then stays as it
    // is for the next read.
    if (rc == 1 && gen == m_nGeneration)
        return PARSE_OK;
    return Finish(rc, gen);
}

// Alternates between size lines, chunk data and the trailer until bytes run out. For "5 CR LF
// hello CR LF 3 CR LF abc CR LF", "hello" moves over the first size line and "abc" follows
// directly behind it, which leaves "helloabc" at m_nBodyStart with m_nJoinEnd 8 further on.
int COrxHttpParser::ParseChunks()
{
    for (;;) {
        const char *const end = m_pBuf + m_nHeld;
        if (m_bTrailer) {
            const char *p = m_pBuf + m_nPos;
            const char *cr = static_cast<const char *>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
            if (!cr || cr + 1 == end) {
                // The cap applies to the unfinished line, as finished trailer lines have already
                // moved m_nPos on.
                if (m_nHeld - m_nPos > m_nMaxHead)
                    return Fail(431, "trailer above the cap");
                break;
            }
            if (cr[1] != '\n')
                return Fail(400, "CR without LF in the trailer");
            m_nPos = static_cast<uint32_t>(cr + 2 - m_pBuf);
            if (cr != p)
                continue;  // a trailer line: not used
            // The empty line: the message is whole.
            const uint32_t total = m_nJoinEnd - m_nBodyStart;
            m_bMsgEnd = true;
            m_nMsgEnd = m_nPos;
            m_pBuf[m_nJoinEnd] = '\0';  // before the last chunk's line: no pipelined byte
            const uint64_t gen = m_nGeneration;
            const int rc = m_nChunks ? OnParseBody(m_pBuf + m_nBodyStart, total) : OnNoBodyProc();
            return Finish(rc, gen);
        }
        if (m_bChunkData) {
            const uint32_t avail = m_nHeld - m_nPos;
            // With 100 bytes left in the chunk and 60 held, 60 are joined now and 40 are awaited.
            const uint32_t take = avail < m_nChunkLeft ? avail : m_nChunkLeft;
            if (take && m_nJoinEnd != m_nPos)
                std::memmove(m_pBuf + m_nJoinEnd, m_pBuf + m_nPos, take);
            m_nJoinEnd += take;
            m_nPos += take;
            m_nChunkLeft -= take;
            // The closing CR LF is checked only when both of its bytes are there.
            if (m_nChunkLeft || m_nHeld - m_nPos < 2)
                break;
            if (m_pBuf[m_nPos] != '\r' || m_pBuf[m_nPos + 1] != '\n')
                return Fail(400, "chunk data not followed by CR LF");
            m_nPos += 2;
            m_bChunkData = false;
            continue;
        }
        // A size line: hexadecimal digits, then extensions that are not read.
        const char *p = m_pBuf + m_nPos;
        const size_t maxLine = MAX_CHUNK_LINE;
        // The search is limited to 1024 bytes. No CR in a full window is an error, while in a
        // shorter one the line may still be arriving.
        const size_t window = static_cast<size_t>(end - p) < maxLine ? static_cast<size_t>(end - p) : maxLine;
        const char *cr = static_cast<const char *>(std::memchr(p, '\r', window));
        if (!cr) {
            if (window >= maxLine)
                return Fail(400, "chunk size line too long");
            break;
        }
        if (cr + 1 == end)
            break;
        if (cr[1] != '\n')
            return Fail(400, "CR without LF after a chunk size");
        uint64_t size = 0;
        const char *d = p;
        // "1a;x=1" gives 26, as the loop ends at the first character that is no hexadecimal digit.
        // Checking the cap after each digit keeps size far from overflowing 64 bits, however many
        // digits come.
        for (int h; d < cr && (h = OrxHexValue(*d)) >= 0; ++d) {
            size = size * 16 + static_cast<uint64_t>(h);
            if (size > m_nMaxBody)
                return Fail(413, "chunked body above the cap");
        }
        if (d == p)
            return Fail(400, "bad chunk size");
        m_nPos = static_cast<uint32_t>(cr + 2 - m_pBuf);
        // Size 0 ends the data, and what follows is read as trailer lines.
        if (size == 0) {
            m_bTrailer = true;
            continue;
        }
        // The check per digit covered this chunk alone; this one covers the sum with what is
        // already joined.
        if (m_nJoinEnd - m_nBodyStart + size > m_nMaxBody)
            return Fail(413, "chunked body above the cap");
        ++m_nChunks;
        m_nChunkLeft = static_cast<uint32_t>(size);
        m_bChunkData = true;
    }
    // Waiting: what is joined stays in front, the unparsed rest moves behind it.
    if (m_nJoinEnd < m_nPos) {
        // Recovers the space of the size lines already read: with m_nJoinEnd 205, m_nPos 212 and
        // 215 bytes held, three bytes move down and 208 are held. Both offsets are then equal, so
        // data arriving later for the same chunk is already in place and needs no copy.
        std::memmove(m_pBuf + m_nJoinEnd, m_pBuf + m_nPos, m_nHeld - m_nPos);
        m_nHeld -= m_nPos - m_nJoinEnd;
        m_nPos = m_nJoinEnd;
        m_pBuf[m_nHeld] = '\0';
    }
    // Makes room for the rest of the chunk at once, with spare bytes behind it where its closing
    // CR LF can land.
    if (m_bChunkData && !Reserve(m_nPos + m_nChunkLeft + 16, true))
        return FailBody("cannot hold the chunk");
    return PARSE_OK;
}

// The order of the tests matters: after a release nothing else may be looked at, and after a Reset
// rc concerns a message that is already gone.
int COrxHttpParser::Finish(int rc, uint64_t gen)
{
    if (Stopped())
        return PARSE_STOPPED;
    if (gen != m_nGeneration)
        return PARSE_OK;  // the owner reset the parser inside the call
    if (rc != 0)
        return Fail(0, "a body operation failed");  // the owner's refusal: no status of ours
    m_nState = STATE_DONE;
    return PARSE_OK;
}

int COrxHttpParser::OnParseMethod(const ORX::COrxBuffer &, const ORX::COrxBuffer &, const ORX::COrxBuffer &)
{
    return 0;
}

// The framing fields are filled in here, so an override has to pass these headers on or the body's
// end is not found.
int COrxHttpParser::OnParseHead(const ORX::COrxBuffer &name, const ORX::COrxBuffer &value)
{
    if (HttpNameIs(name, "Content-Length")) {
        // An empty value counts as if the header were absent.
        if (value.m_nLen == 0)
            return 0;
        const int64_t v = ContentLengthOf(value);
        if (v < 0) {
            m_pError = "Content-Length is not a number";
            return -1;
        }
        // Two different lengths leave the body's end in doubt.
        if (m_nContentLength >= 0 && m_nContentLength != v) {
            m_pError = "two different Content-Length values";
            return -1;
        }
        m_nContentLength = v;
    } else if (HttpNameIs(name, "Transfer-Encoding")) {
        NoteCodings(value);
    } else if (HttpNameIs(name, "Connection")) {
        // Any non-empty value that does not begin with "close" turns the flag on. Without this
        // header the flag keeps its former value, even across a Reset.
        m_bKeepAlive = value.m_nLen != 0 && !BeginsWithNoCase(value, "close");
    }
    return 0;
}

// Counts the codings of one Transfer-Encoding line (lines add up in order) and remembers
// whether the last one is exactly "chunked".
void COrxHttpParser::NoteCodings(const ORX::COrxBuffer &value)
{
    // Set even for an empty value, so that JudgeFraming still sees the header was there.
    m_bCodings = true;
    uint32_t i = 0;
    const uint32_t n = value.m_nLen;
    while (i < n) {
        // Empty list elements are skipped, so ", ,chunked" counts as one coding.
        while (i < n && (IsBlank(value.m_pBuf[i]) || value.m_pBuf[i] == ','))
            ++i;
        if (i == n)
            break;
        const uint32_t begin = i;
        while (i < n && value.m_pBuf[i] != ',')
            ++i;
        uint32_t last = i;
        while (last > begin && IsBlank(value.m_pBuf[last - 1]))
            --last;
        ++m_nCodings;
        // Overwritten for each coding, so the last one decides: "gzip, chunked" leaves it true and
        // "chunked, gzip" false. A parameter behind the word also makes it false.
        m_bLastChunked = last - begin == 7 && strncasecmp(value.m_pBuf + begin, "chunked", 7) == 0;
    }
}

int COrxHttpParser::OnParseBody(const char *, uint32_t) { return 0; }
// Returning 0 completes a body without length right after the head; a subclass that wants the
// later bytes returns 1.
int COrxHttpParser::OnParseNotWholeBody(const char *, uint32_t) { return 0; }
int COrxHttpParser::OnContParseNotWholeBody(const char *, uint32_t) { return 0; }
// Unlike the other defaults this one refuses, so a subclass that accepts messages without a body
// has to override it.
int COrxHttpParser::OnNoBodyProc() { return -1; }
