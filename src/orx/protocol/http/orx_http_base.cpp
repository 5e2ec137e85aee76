/*
 * Builds outgoing HTTP/1.x-style requests and responses as bytes and provides the helpers that cut
 * received header text and manage the receive buffer. Sending takes two passes over the same
 * object: GetSize appends the length header and returns a buffer size, then Encode writes start
 * line, headers, empty line and body through one advancing cursor. Both passes share m_strHeaders,
 * so skipping GetSize leaves the length header out and repeating it adds a second one. On the
 * receiving side, GrowRecvBuffer keeps the bytes zero-terminated when it reallocates, which the CR
 * LF searches behind ParseLine depend on.
 */
#include "orx/protocol/http/orx_http_base.h"

#include <malloc.h>

#include <cstdlib>

#include <ace/OS_Memory.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

void SockAddr(ACE_HANDLE sock, bool peer, COrxString &addr, uint16_t *port)
{
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    socklen_t len = sizeof sa;
    int rc = -1;
    if (sock != ACE_INVALID_HANDLE)
        rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr *>(&sa), &len)
                  : ::getsockname(sock, reinterpret_cast<sockaddr *>(&sa), &len);
    if (rc != 0 || sa.sin_family != AF_INET) {
        addr = "0.0.0.0";
        if (port)
            *port = 0;
        return;
    }
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    addr = text;
    if (port)
        *port = ntohs(sa.sin_port);
}

uint16_t SockPort(ACE_HANDLE sock, bool peer)
{
    COrxString unused;
    uint16_t port = 0;
    SockAddr(sock, peer, unused, &port);
    return port;
}

// Counts the characters "%u" prints for v, so 0 gives 1 and 404 gives 3. CHttpRsp::GetSize needs
// this to match what Encode writes.
unsigned Digits(unsigned v)
{
    unsigned n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// Does no bounds check; the buffer must have been sized by GetSize. A zero length returns before
// memcpy, so text may then be null, as it is for a message without a body.
void Put(char *&cursor, const char *text, unsigned len)
{
    if (len) {
        std::memcpy(cursor, text, len);
        cursor += len;
    }
}

struct CodePhrase {
    unsigned code;
    const char *reason;
};

const CodePhrase kPhrases[] = {
    {100, "Trying"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Requested range not satisfiable"},
    {417, "Expectation Failed"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "HTTP Version not supported"},
};

} // namespace

// ---------------------------------------------------------------- CHttpBase

CHttpBase::CHttpBase(const CHttpBase &other)
    : m_strHeaders(other.m_strHeaders), m_body(other.m_body), m_bChunked(other.m_bChunked)
{
}

CHttpBase &CHttpBase::operator=(const CHttpBase &other)
{
    // Without this test, self-assignment would reach the lines that empty the source and lose the
    // object's own body view.
    if (this == &other)
        return *this;
    m_strHeaders = other.m_strHeaders;
    m_bChunked = other.m_bChunked;
    // Moves the view, also when the source has none.
    m_body.m_pData = other.m_body.m_pData;
    m_body.m_nLen = other.m_body.m_nLen;
    // The source gives up its view although it is const, so two messages never refer to the same
    // body after an assignment. The view this object held before is overwritten, not freed.
    other.m_body.m_pData = nullptr;
    other.m_body.m_nLen = 0;
    return *this;
}

void CHttpBase::PushKeyValue(const char *name, unsigned nameLen, const char *value, unsigned valueLen)
{
    m_strHeaders.append(name, nameLen);
    m_strHeaders.append(": ", 2);
    m_strHeaders.append(value, valueLen);
    m_strHeaders.append("\r\n", 2);
}

void CHttpBase::PushKeyValue(const COrxString &name, const COrxString &value)
{
    PushKeyValue(name.c_str(), name.length(), value.c_str(), value.length());
}

void CHttpBase::PushKeyValue(const char *name, const char *value)
{
    PushKeyValue(name, static_cast<unsigned>(std::strlen(name)), value, static_cast<unsigned>(std::strlen(value)));
}

int CHttpBase::BaseGetSize()
{
    if (m_bChunked) {
        PushKeyValue("Transfer-Encoding", "chunked");
        // The 20 spare bytes cover the framing at its longest: 2 for the empty line, 8 hex digits
        // plus CR LF for the chunk size, 2 after the data and 5 for the last chunk, 19 in all.
        return static_cast<int>(m_strHeaders.length() + 20 + m_body.m_nLen);
    }
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(m_body.m_nLen));
    PushKeyValue("Content-Length", 14, digits, static_cast<unsigned>(n));
    // The 2 is the empty line. A 5-byte body adds "Content-Length: 5" to the headers, then counts
    // 2 + 5 more.
    return static_cast<int>(m_strHeaders.length() + 2 + m_body.m_nLen);
}

void CHttpBase::BaseEncode(char *&cursor) const
{
    Put(cursor, m_strHeaders.c_str(), m_strHeaders.length());
    Put(cursor, "\r\n", 2);
    const char *body = reinterpret_cast<const char *>(m_body.m_pData);
    const unsigned len = body ? m_body.m_nLen : 0;
    if (!m_bChunked) {
        Put(cursor, body, len);
        return;
    }
    // The whole body goes out as one chunk: 26 bytes become "1a", CR LF, the data, CR LF. An empty
    // body must skip this, since a chunk of size 0 is itself the end mark and the one below would
    // follow it as stray bytes.
    if (len) {
        char size[16];
        int n = std::snprintf(size, sizeof size, "%x\r\n", len);
        Put(cursor, size, static_cast<unsigned>(n));
        Put(cursor, body, len);
        Put(cursor, "\r\n", 2);
    }
    Put(cursor, "0\r\n\r\n", 5);
}

// Drops the body view without freeing it, so whoever owns the bytes must free them or keep the
// pointer first.
void CHttpBase::BaseClear()
{
    m_strHeaders = "";
    m_body.m_pData = nullptr;
    m_body.m_nLen = 0;
    m_bChunked = false;
}

// ---------------------------------------------------------------- start lines

void CHttpReqMethod::SetMethodName(enHttpMothod method)
{
    switch (method) {
    case HTTP_METHOD_GET:
        m_strMethod = "GET";
        break;
    case HTTP_METHOD_PUT:
        m_strMethod = "PUT";
        break;
    case HTTP_METHOD_DELETE:
        m_strMethod = "DELETE";
        break;
    default:
        m_strMethod = "POST";
        break;
    }
}

const char *CHttpRspMethod::ReasonOf(unsigned code)
{
    // Returns a string literal that stays valid for the whole program. Codes absent from the
    // table, such as 306, fall through to null.
    for (const CodePhrase &p : kPhrases)
        if (p.code == code)
            return p.reason;
    return nullptr;
}

void CHttpRspMethod::SetResultCode(unsigned code)
{
    m_nResultCode = code;
    const char *reason = ReasonOf(code);
    m_strReason = reason ? reason : "Unknow Internal Server Error";
}

int CHttpReq::GetSize()
{
    // The 4 stands for the two spaces and the CR LF of the start line.
    return static_cast<int>(m_strMethod.length() + m_strUrl.length() + m_strVersion.length() + 4) + BaseGetSize();
}

// Writes no terminating zero. The result is the true length to send, which for a chunked message
// can be smaller than GetSize returned.
int CHttpReq::Encode(char *buffer) const
{
    char *cursor = buffer;
    Put(cursor, m_strMethod.c_str(), m_strMethod.length());
    Put(cursor, " ", 1);
    Put(cursor, m_strUrl.c_str(), m_strUrl.length());
    Put(cursor, " ", 1);
    Put(cursor, m_strVersion.c_str(), m_strVersion.length());
    Put(cursor, "\r\n", 2);
    BaseEncode(cursor);
    return static_cast<int>(cursor - buffer);
}

void CHttpReq::Clear()
{
    m_strMethod = "";
    m_strUrl = "";
    m_strVersion = "";
    BaseClear();
}

int CHttpRsp::GetSize()
{
    // For "HTTP/1.1", 200 and "OK" the start line is 8 + 3 + 2 + 4 = 17 bytes; the 4 is the blank
    // on each side of the code plus CR LF.
    return static_cast<int>(m_strVersion.length() + Digits(m_nResultCode) + m_strReason.length() + 4) +
           BaseGetSize();
}

int CHttpRsp::Encode(char *buffer) const
{
    char *cursor = buffer;
    Put(cursor, m_strVersion.c_str(), m_strVersion.length());
    char code[16];
    int n = std::snprintf(code, sizeof code, " %u ", static_cast<unsigned>(m_nResultCode));
    Put(cursor, code, static_cast<unsigned>(n));
    Put(cursor, m_strReason.c_str(), m_strReason.length());
    Put(cursor, "\r\n", 2);
    BaseEncode(cursor);
    return static_cast<int>(cursor - buffer);
}

// ---------------------------------------------------------------- CClientHttpReq

CClientHttpReq::CClientHttpReq()
    : m_strCharset("UTF-8"), m_pUrlProc(nullptr), m_hSocket(ACE_INVALID_HANDLE), m_nTimeOut(30), m_nKeepAlive(-1),
      m_nReconnectNum(3), m_bHttp11(true)
{
}

void CClientHttpReq::GetRemotIpAddr(COrxString &addr) const { SockAddr(m_hSocket, true, addr, nullptr); }
uint16_t CClientHttpReq::GetRemotIpPort() const { return SockPort(m_hSocket, true); }
void CClientHttpReq::GetLocalIpAddr(COrxString &addr) const { SockAddr(m_hSocket, false, addr, nullptr); }
uint16_t CClientHttpReq::GetLocalIpPort() const { return SockPort(m_hSocket, false); }

// Must run before Clear, which would forget the pointer. Resetting the view makes a second call do
// nothing.
void CClientHttpReq::FreeBody()
{
    if (m_body.m_pData && m_body.m_nLen != 0)
        ACE_OS::free(m_body.m_pData);
    m_body.m_pData = nullptr;
    m_body.m_nLen = 0;
}

// ---------------------------------------------------------------- line functions

const char *FindCRLF(const char *text)
{
    const char *cr = std::strchr(text, '\r');
    if (!cr || cr[1] != '\n')
        return nullptr;
    return cr + 1;
}

const char *FindCRLFLWS(const char *text)
{
    // In "a\r\n b\r\nX" the first CR LF is followed by a space and is passed over; the result
    // points at X.
    const char *p = text;
    for (;;) {
        const char *cr = std::strchr(p, '\r');
        if (!cr || cr[1] != '\n')
            return nullptr;
        if (cr[2] != ' ' && cr[2] != '\t')
            return cr + 2;
        p = cr + 2;  // a folded line: the value goes on
    }
}

// The cursor moves only on success, so after 1 the caller can retry from the same place once more
// text has arrived; name may already have been set by then. The empty line that ends the headers
// has no colon and gives -1, so it has to be recognised before calling.
int ParseLine(ORX::COrxBuffer &name, ORX::COrxBuffer &value, const char *&cursor)
{
    const char *p = cursor;
    for (; *p != ':'; ++p) {
        if (*p == '\0')
            return 1;
        if (*p == '\r' && p[1] == '\n')
            return -1;
    }
    name = ORX::COrxBuffer(cursor, static_cast<uint32_t>(p - cursor));
    ++p;
    while (IsBlank(*p))
        ++p;
    if (p[0] == '\r' && p[1] == '\n') {
        value = ORX::COrxBuffer();
        cursor = p + 2;
        return 0;
    }
    if (*p == '\0')
        return 1;
    const char *end = FindCRLFLWS(p);
    if (!end)
        return 1;
    // FindCRLFLWS points behind the line end, so 2 is taken off to leave out CR LF. "Host: a\r\n"
    // gives name "Host" and value "a"; a folded value keeps its inner line breaks.
    value = ORX::COrxBuffer(p, static_cast<uint32_t>(end - 2 - p));
    cursor = end;
    return 0;
}

int ParseLeadingDecimal(const char *text, unsigned len)
{
    long long v = 0;
    for (unsigned i = 0; i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Clamping inside the loop keeps v from overflowing however many digits follow. "12ab"
        // gives 12, while 2147483648 gives 2147483647.
        if (v > 0x7FFFFFFF)
            return 0x7FFFFFFF;
    }
    return static_cast<int>(v);
}

void FreeRecvBuffer(char *&buf, uint32_t &capacity)
{
    std::free(buf);
    buf = nullptr;
    // Tests capacity before it is zeroed; trimming is limited to buffers of 1 MiB or more.
    if (capacity >= 1024 * 1024)
        ::malloc_trim(0);
    capacity = 0;
}

// Capacity leaves out the extra byte for the terminator, and held must not exceed wanted. When the
// buffer is already large enough nothing is written, so the existing terminator is left as it is.
bool GrowRecvBuffer(char *&buf, uint32_t &capacity, uint32_t held, uint32_t wanted)
{
    if (buf && wanted <= capacity)
        return true;
    char *grown = static_cast<char *>(std::realloc(buf, size_t(wanted) + 1));
    // A failed realloc leaves the old block allocated, so buf and capacity stay valid and the
    // caller still has to free it.
    if (!grown)
        return false;
    buf = grown;
    capacity = wanted;
    buf[held] = '\0';
    return true;
}
