/*
 * Cuts an incoming byte stream into '$'-led binary frames and RTSP text messages, and hands each
 * one to overridable sinks once it is whole. Feed copies data into the receive buffer and calls
 * Commit, which loops over the buffer, picks CutFrame or CutText by the first byte, and keeps an
 * incomplete tail at the front for the next call. A text head is walked twice: ScanHead finds the
 * body length without calling a sink, and DeliverText calls the sinks when head and body are both
 * held. Growth for large messages is charged to an optional shared budget and returned by Shrink
 * or the destructor.
 */
#include "orx/protocol/rtsp/orx_rtsp_cutter.h"

#include <cstdlib>
#include <cstring>

#include "orx/protocol/http/orx_http_base.h"
#include "orx/base/orx_held_bytes.h"

namespace {

// The words a text message may begin with (responses start with the version).
const char *const kFirstWords[] = {"RTSP/1.0", "OPTIONS",       "DESCRIBE",      "SETUP",
                                   "PLAY",     "PAUSE",         "TEARDOWN",      "GET_PARAMETER",
                                   "SET_PARAMETER", "SynchronizationPoint", "ANNOUNCE"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

// 1 a known first word starts the text, 0 the text so far may still become one, -1 neither.
int MatchFirstWord(const char *pos, uint32_t remain)
{
    bool maybe = false;
    for (const char *word : kFirstWords) {
        const uint32_t len = static_cast<uint32_t>(std::strlen(word));
        // Compares just the bytes at hand, so "PLA" gives 0 (it may become PLAY), "PLAY" gives 1
        // and "PLX" gives -1.
        const uint32_t n = remain < len ? remain : len;
        if (std::memcmp(pos, word, n) != 0)
            continue;
        if (n == len)
            return 1;
        maybe = true;
    }
    return maybe ? 0 : -1;
}

bool IsContentLength(const ORX::COrxBuffer &key)
{
    return key.m_nLen == 14 && strncasecmp(key.m_pBuf, "Content-Length", 14) == 0;
}

// Leading decimal digits of a value (blanks before them skipped); negative when a '-' leads;
// saturates far above any cap.
int64_t ContentLengthOf(const ORX::COrxBuffer &value)
{
    uint32_t i = 0;
    while (i < value.m_nLen && IsBlank(value.m_pBuf[i]))
        ++i;
    if (i < value.m_nLen && value.m_pBuf[i] == '-')
        return -1;
    int64_t v = 0;
    for (; i < value.m_nLen && value.m_pBuf[i] >= '0' && value.m_pBuf[i] <= '9'; ++i) {
        v = v * 10 + (value.m_pBuf[i] - '0');
        // Stopping just past 2^40 keeps the next multiplication by ten far from int64_t overflow;
        // the remaining digits are ignored.
        if (v > (int64_t(1) << 40))
            return v;
    }
    return v;
}

} // namespace

CRtspStreamCutter::CRtspStreamCutter(uint32_t initialCapacity)
    : m_nContentLength(-1), m_pBuf(nullptr), m_nCapacity(0), m_nHeld(0), m_nMaxHead(DEFAULT_MAX_HEAD),
      m_nMaxBody(DEFAULT_MAX_BODY), m_pError(nullptr), m_nBaseCapacity(0), m_pBudget(nullptr), m_nCharged(0)
{
    // The result is not checked here; without a buffer, Commit fails with "no receive buffer".
    Reserve(initialCapacity < 16 ? 16 : initialCapacity);
    m_nBaseCapacity = m_nCapacity;
}

CRtspStreamCutter::~CRtspStreamCutter()
{
    FreeRecvBuffer(m_pBuf, m_nCapacity);
    if (m_pBudget && m_nCharged)
        m_pBudget->Give(m_nCharged);
}

// Makes room for at least capacity bytes. The budget is asked for the difference before the
// allocation and gets it back if that fails, so m_nCharged covers exactly the growth that
// succeeded.
bool CRtspStreamCutter::Grow(uint32_t capacity)
{
    if (capacity <= m_nCapacity)
        return true;
    const uint64_t more = capacity - m_nCapacity;
    if (m_pBudget && !m_pBudget->Take(more))
        return false;
    if (!Reserve(capacity)) {
        if (m_pBudget)
            m_pBudget->Give(more);
        return false;
    }
    if (m_pBudget)
        m_nCharged += more;
    return true;
}

void CRtspStreamCutter::Shrink()
{
    // Runs only with nothing held, since the old contents are not copied over.
    if (m_nHeld != 0 || m_nCapacity <= m_nBaseCapacity)
        return;
    // The small buffer is allocated before the large one is freed, so a failed malloc leaves the
    // cutter working with what it has. The extra byte holds the terminator.
    char *base = static_cast<char *>(std::malloc(size_t(m_nBaseCapacity) + 1));
    if (!base)
        return;
    FreeRecvBuffer(m_pBuf, m_nCapacity);
    m_pBuf = base;
    m_nCapacity = m_nBaseCapacity;
    m_pBuf[0] = '\0';
    if (m_pBudget && m_nCharged)
        m_pBudget->Give(m_nCharged);
    m_nCharged = 0;
}

bool CRtspStreamCutter::Reserve(uint32_t capacity)
{
    return GrowRecvBuffer(m_pBuf, m_nCapacity, m_nHeld, capacity);
}

void CRtspStreamCutter::SetLimits(uint32_t maxHead, uint32_t maxBody)
{
    m_nMaxHead = maxHead < 16 ? 16 : maxHead;
    m_nMaxBody = maxBody;
    // With a charge outstanding the capacity includes bytes taken from the budget, so the base
    // stays as it is and the next Shrink can still return them.
    if (Reserve(m_nMaxHead + 1) && m_nCapacity > m_nBaseCapacity && m_nCharged == 0)
        m_nBaseCapacity = m_nCapacity;  // a head's room is the connection's own, not a body's
}

int CRtspStreamCutter::Fail(const char *why)
{
    // Keeps the pointer and not a copy, so why must outlive the cutter's use of it; the callers
    // here pass string literals.
    m_pError = why;
    return CUT_ERROR;
}

int CRtspStreamCutter::Feed(const char *data, uint32_t len)
{
    while (len) {
        uint32_t room = GetReadRoom();
        if (room == 0)
            return Fail("no room in the receive buffer");
        // Input larger than the free room goes in by pieces; each Commit consumes whole messages
        // or grows the buffer, which makes room for the next piece.
        uint32_t n = len < room ? len : room;
        std::memcpy(GetReadPtr(), data, n);
        int rc = Commit(n);
        if (rc != CUT_OK)
            return rc;
        data += n;
        len -= n;
    }
    return CUT_OK;
}

int CRtspStreamCutter::Commit(uint32_t n)
{
    if (!m_pBuf)
        return Fail("no receive buffer");
    // The caller must already have written the n bytes at GetReadPtr().
    m_nHeld += n;
    m_pBuf[m_nHeld] = '\0';
    uint32_t off = 0;
    while (off < m_nHeld) {
        uint32_t used = 0;
        uint32_t need = 0;
        const char *pos = m_pBuf + off;
        const uint32_t remain = m_nHeld - off;
        int rc = *pos == '$' ? CutFrame(pos, remain, used, need) : CutText(pos, remain, used, need);
        // Leaves without compacting: m_nHeld still counts messages delivered earlier in this call,
        // so another Commit would start from them again.
        if (rc == CUT_STOPPED || rc == CUT_ERROR)
            return rc;
        if (rc == NEED_MORE) {
            // Moves the unfinished message to the front, because need is counted from its first
            // byte. From here on pos no longer marks the message, and Grow may replace the buffer
            // as well.
            if (off) {
                std::memmove(m_pBuf, pos, remain);
                m_nHeld = remain;
            }
            if (!Grow(need))
                return Fail("cannot grow the receive buffer (or the server holds its bound of bodies)");
            m_pBuf[m_nHeld] = '\0';
            return CUT_OK;
        }
        off += used;
    }
    m_nHeld = 0;
    m_pBuf[0] = '\0';
    Shrink();
    return CUT_OK;
}

int CRtspStreamCutter::CutFrame(const char *pos, uint32_t remain, uint32_t &used, uint32_t &need)
{
    // The 4-byte header alone is a whole frame when its length is 0.
    if (remain < 4) {
        need = 4;
        return NEED_MORE;
    }
    const uint8_t channel = static_cast<uint8_t>(pos[1]);
    // The length is big-endian: bytes 0x01 0x02 give 258, so the whole frame takes 262 bytes.
    const uint16_t len =
        static_cast<uint16_t>((static_cast<uint8_t>(pos[2]) << 8) | static_cast<uint8_t>(pos[3]));
    if (remain - 4 < len) {
        need = 4u + len;
        return NEED_MORE;
    }
    // The return value is ignored; a sink ends the cutting through IsCutStopped().
    ProcessRtp(channel, pos + 4, len);
    if (IsCutStopped())
        return CUT_STOPPED;
    used = 4u + len;
    return CUT_OK;
}

int CRtspStreamCutter::CutText(const char *pos, uint32_t remain, uint32_t &used, uint32_t &need)
{
    const int word = MatchFirstWord(pos, remain);
    if (word < 0)
        return Fail("unknown first word");
    const uint32_t window = remain < m_nMaxHead ? remain : m_nMaxHead;
    // The search is limited to the head cap, so the empty line must end within m_nMaxHead bytes
    // even when more data is held.
    const char *end = word > 0 ? static_cast<const char *>(memmem(pos, window, "\r\n\r\n", 4)) : nullptr;
    if (!end) {
        if (remain >= m_nMaxHead)
            return Fail("head above the cap");
        // The head's final size is unknown, so one byte more than now held is requested.
        need = remain + 1;
        return NEED_MORE;
    }
    const uint32_t headLen = static_cast<uint32_t>(end - pos) + 4;
    int64_t contentLength = -1;
    if (ScanHead(pos, headLen, contentLength) != 0)
        return CUT_ERROR;
    // Checked before the cast below, so a saturated length cannot be truncated into a small one. A
    // negative or absent length means no body.
    if (contentLength > static_cast<int64_t>(m_nMaxBody))
        return Fail("Content-Length above the cap");
    const uint32_t bodyLen = contentLength > 0 ? static_cast<uint32_t>(contentLength) : 0;
    // No sink has been called yet, so the retry with more data repeats nothing. With a 60-byte
    // head, a length of 10 and 65 bytes held, need is 70.
    if (remain - headLen < bodyLen) {
        need = headLen + bodyLen;
        return NEED_MORE;
    }
    int rc = DeliverText(pos, headLen, bodyLen);
    if (rc != CUT_OK)
        return rc;
    used = headLen + bodyLen;
    return CUT_OK;
}

namespace {

// Walks a whole head: the start line's tokens, then each header line. Calls the sinks when
// given; -1 with why set on a malformed head, 1 when a sink failed, 0 otherwise.
template <class OnMethod, class OnHead>
int WalkHead(const char *pos, uint32_t headLen, const char *&why, OnMethod onMethod, OnHead onHead)
{
    const char *const headEnd = pos + headLen;  // behind the empty line
    const char *p = pos;
    const char *t1 = p;
    // Needs no bounds check: the caller found "\r\n\r\n" in this text, so a '\r' always stops the
    // loop.
    while (!IsBlank(*p) && *p != '\r')
        ++p;
    if (*p == '\r') {
        why = t1 == p ? "no first line" : "no URL on the first line";
        return -1;
    }
    ORX::COrxBuffer first(t1, static_cast<uint32_t>(p - t1));
    while (IsBlank(*p))
        ++p;
    if (*p == '\r') {
        why = "no URL on the first line";
        return -1;
    }
    const char *t2 = p;
    while (!IsBlank(*p) && *p != '\r' && *p != '\0')
        ++p;
    ORX::COrxBuffer second(t2, static_cast<uint32_t>(p - t2));
    while (IsBlank(*p))
        ++p;
    ORX::COrxBuffer third;
    // The third part is the rest of the line, blanks included: "RTSP/1.0 404 Not Found" gives "Not
    // Found". It stays empty when the line ends after the second token.
    if (!(p[0] == '\r' && p[1] == '\n')) {
        const char *t3 = p;
        while (*p != '\r' && *p != '\0')
            ++p;
        // Rejects a NUL byte or a '\r' without '\n' in the first line.
        if (p[0] != '\r' || p[1] != '\n') {
            why = "broken first line";
            return -1;
        }
        third = ORX::COrxBuffer(t3, static_cast<uint32_t>(p - t3));
    }
    p += 2;
    if (onMethod(first, second, third) != 0)
        return 1;
    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (p[0] == '\r' && p[1] == '\n')
            break;
        ORX::COrxBuffer key, value;
        const char *cursor = p;
        // headEnd - 2 is where the closing empty line starts; a header line that runs past it has
        // swallowed the end of the head.
        if (ParseLine(key, value, cursor) != 0 || cursor > headEnd - 2) {
            why = "malformed header line";
            return -1;
        }
        // Only -1 ends the walk; other results of the sink are ignored.
        if (onHead(key, value) == -1)
            return 1;
        p = cursor;
    }
    // A line of blanks alone also leaves the loop, but before the real end, and is refused here.
    if (p + 2 != headEnd) {
        why = "malformed head end";
        return -1;
    }
    return 0;
}

} // namespace

int CRtspStreamCutter::ScanHead(const char *pos, uint32_t headLen, int64_t &contentLength)
{
    const char *why = nullptr;
    int rc = WalkHead(
        pos, headLen, why, [](const ORX::COrxBuffer &, const ORX::COrxBuffer &, const ORX::COrxBuffer &) { return 0; },
        [&](const ORX::COrxBuffer &key, const ORX::COrxBuffer &value) {
            // With repeated headers the last one that has a value wins, as in OnParseHead.
            if (IsContentLength(key) && value.m_nLen)
                contentLength = ContentLengthOf(value);
            return 0;
        });
    if (rc != 0)
        return Fail(why ? why : "malformed head");
    return 0;
}

int CRtspStreamCutter::DeliverText(const char *pos, uint32_t headLen, uint32_t bodyLen)
{
    // Reset for each message, so a length from the previous one does not carry over.
    m_nContentLength = -1;
    bool stopped = false;
    const char *why = nullptr;
    int rc = WalkHead(
        pos, headLen, why,
        [&](const ORX::COrxBuffer &a, const ORX::COrxBuffer &b, const ORX::COrxBuffer &c) {
            int r = OnParseMethod(a, b, c);
            // Read right after each sink, so that a requested stop is told apart from a refusal
            // and returns CUT_STOPPED without an error text.
            stopped = IsCutStopped();
            return stopped ? 1 : r;
        },
        [&](const ORX::COrxBuffer &key, const ORX::COrxBuffer &value) {
            int r = OnParseHead(key, value);
            stopped = IsCutStopped();
            return stopped ? -1 : r;
        });
    if (stopped)
        return CUT_STOPPED;
    if (rc != 0)
        return Fail(rc < 0 && why ? why : "the message was refused");
    // Exactly one of the two is called per accepted head, so it also marks the end of the message.
    rc = bodyLen ? OnParseBody(pos + headLen, bodyLen) : OnNoBodyProc();
    if (IsCutStopped())
        return CUT_STOPPED;
    if (rc != 0)
        return Fail("the message was refused");
    return CUT_OK;
}

// By default frames are dropped; a subclass overrides this to receive them.
int CRtspStreamCutter::ProcessRtp(uint8_t, const char *, uint16_t) { return 0; }

int CRtspStreamCutter::OnParseHead(const ORX::COrxBuffer &key, const ORX::COrxBuffer &value)
{
    if (IsContentLength(key) && value.m_nLen) {
        int64_t v = ContentLengthOf(value);
        // Clamped to the int32_t maximum before the cast; the body is cut by ScanHead's own value,
        // not by this member.
        m_nContentLength = v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(v);
    }
    return 0;
}
