// The message shape shared by HTTP/1.x and RTSP/1.0: a start line, header lines, an empty
// line and an optional body. CHttpBase and its request/response classes hold an outgoing
// message and write it as bytes; FindCRLF, FindCRLFLWS and ParseLine cut header lines out of
// received text; IClientUrlProc is how a client hands a parsed response to whoever asked.
//
// Ownership: a message's header text is its own; its body blob is a borrowed view (copying a
// message moves the view). Who frees a body is the sending service's rule (a client request's
// body is freed with ACE_OS::free when the client destroys the request).
//
// Everything here is used by one task at a time (the reactor task that owns the connection)
// and takes no lock. The line functions need text terminated by a zero byte.
#ifndef ORX_PROTOCOL_HTTP_ORX_HTTP_BASE_H_
#define ORX_PROTOCOL_HTTP_ORX_HTTP_BASE_H_

#include <ace/config-lite.h>

#include <cstdint>

#include "orx/base/orx_buffer.h"
#include "orx/base/orx_export.h"
#include "orx/base/orx_string.h"
#include "orx/codec/orx_codec/orx_datetime.h"

class ORX_API CHttpBase {
public:
    CHttpBase() : m_bChunked(false) {}
    // Copies the header text and the chunked flag, moves the body view.
    CHttpBase(const CHttpBase &other);
    CHttpBase &operator=(const CHttpBase &other);
    virtual ~CHttpBase() {}

    // Appends "name: value\r\n"; nothing is folded, checked or replaced.
    void PushKeyValue(const char *name, unsigned nameLen, const char *value, unsigned valueLen);
    void PushKeyValue(const COrxString &name, const COrxString &value);
    void PushKeyValue(const char *name, const char *value);

    COrxString &GetKeyValue() { return m_strHeaders; }
    const COrxString &GetKeyValue() const { return m_strHeaders; }
    ORX_CODEC::COrxBlob &GetBodyRef() { return m_body; }
    void SetChunked(bool chunked) { m_bChunked = chunked; }
    bool IsChunked() const { return m_bChunked; }

protected:
    // Appends the length header (Content-Length, or Transfer-Encoding when chunked) and
    // returns an upper bound of what BaseEncode writes. Call exactly once before encoding.
    int BaseGetSize();
    // Writes header text, the empty line and the body at cursor and advances it.
    void BaseEncode(char *&cursor) const;
    // Clears header text, body view and chunked flag.
    void BaseClear();

    COrxString m_strHeaders;
    ORX_CODEC::COrxBlob m_body;
    bool m_bChunked;
};

enum enHttpMothod { HTTP_METHOD_POST = 1, HTTP_METHOD_GET = 2, HTTP_METHOD_PUT = 3, HTTP_METHOD_DELETE = 4 };

class ORX_API CHttpReqMethod {
public:
    // 2 "GET", 3 "PUT", 4 "DELETE", anything else "POST".
    void SetMethodName(enHttpMothod method);

    COrxString m_strMethod;
    COrxString m_strUrl;
    COrxString m_strVersion;
};

class ORX_API CHttpRspMethod {
public:
    CHttpRspMethod() : m_nResultCode(0) {}
    // Stores the code and its reason phrase ("Unknow Internal Server Error" when unknown).
    void SetResultCode(unsigned code);
    // The phrase of a code; null when the table has none.
    static const char *ReasonOf(unsigned code);

    COrxString m_strVersion;
    uint32_t m_nResultCode;
    COrxString m_strReason;
};

class ORX_API CHttpReq : public CHttpBase, public CHttpReqMethod {
public:
    // Start line length plus BaseGetSize (which appends the length header).
    int GetSize();
    // Writes the request; the number of bytes written. GetSize must have run once before.
    int Encode(char *buffer) const;
    // Clears method, URL, version, headers and body view.
    void Clear();
};

class ORX_API CHttpRsp : public CHttpBase, public CHttpRspMethod {
public:
    int GetSize();
    int Encode(char *buffer) const;
};

class IClientUrlProc;

class ORX_API CClientHttpReq : public CHttpReq {
public:
    CClientHttpReq();
    ~CClientHttpReq() override {}

    // Peer and local address of the socket the request was sent on; "0.0.0.0" and 0 when the
    // socket has none.
    void GetRemotIpAddr(COrxString &addr) const;
    uint16_t GetRemotIpPort() const;
    void GetLocalIpAddr(COrxString &addr) const;
    uint16_t GetLocalIpPort() const;

    // Frees the body bytes (ACE_OS::free) when the length is not 0, then the view.
    void FreeBody();

    COrxString m_strCharset;
    IClientUrlProc *m_pUrlProc;  // not owned
    ACE_HANDLE m_hSocket;
    int32_t m_nTimeOut;  // seconds: connect attempt and response
    int32_t m_nKeepAlive;
    int16_t m_nReconnectNum;
    bool m_bHttp11;
};

class COrxService;
class IServerRtspProc;

class ORX_API CServerHttpReq : public CHttpReq {
public:
    CServerHttpReq() : m_pService(nullptr), m_pProc(nullptr) {}

    COrxService *m_pService;
    void *m_pProc;
};

// A client's response procedure. Views are valid only during the call.
class ORX_API IClientUrlProc {
public:
    virtual ~IClientUrlProc() {}
    virtual void Reset() = 0;
    virtual void SetVersion(const char *text, unsigned len) = 0;
    virtual void SetStatusCode(int code) = 0;
    virtual int GetStatusCode() = 0;
    virtual void SetReason(const char *text, unsigned len) = 0;
    virtual int OnHead(const ORX::COrxBuffer &name, const ORX::COrxBuffer &value) = 0;
    // The response is complete; the context is a record of the calling service.
    virtual int OnResponse(void *context) = 0;
    // The request failed before a response reached OnResponse (connect, time-out, read,
    // send, parse, a status the service does not pass on, or the service's exit); called
    // once, and the request is destroyed right after. The codes are the client service's.
    virtual void OnError(int error) { (void)error; }
};

// The position behind the first CR when an LF follows it; null otherwise.
ORX_API const char *FindCRLF(const char *text);

// Grows a receive buffer (malloc'd, one byte more than its capacity for a terminating zero)
// to at least capacity bytes, keeping the held bytes; false when memory is short.
ORX_API bool GrowRecvBuffer(char *&buf, uint32_t &capacity, uint32_t held, uint32_t wanted);
// Frees a receive buffer; a large one's pages go back to the system at once (the allocator
// would otherwise keep them for the process after a crowd of large bodies).
ORX_API void FreeRecvBuffer(char *&buf, uint32_t &capacity);
// The position behind the first CR LF not followed by a blank (folded lines are skipped);
// null when a CR without LF comes first or the text ends.
ORX_API const char *FindCRLFLWS(const char *text);
// Cuts one header line at cursor: 0 cut (cursor behind its CR LF), 1 incomplete, -1 no colon.
ORX_API int ParseLine(ORX::COrxBuffer &name, ORX::COrxBuffer &value, const char *&cursor);

// Decimal value of leading digits (0 when none).
ORX_API int ParseLeadingDecimal(const char *text, unsigned len);

#endif
