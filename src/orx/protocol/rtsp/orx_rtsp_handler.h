// COrxRtspHandler: the socket handler of one TCP connection that carries RTSP/1.0 with
// interleaved binary frames. Received bytes are cut by CRtspStreamCutter (whole text
// messages to the parse operations, `$` frames to ProcessRtp); outgoing blocks are written at
// once when the socket takes them and otherwise kept in a first-in first-out queue, whose
// growth above 5000 items is reported to the owning service as overload (and its fall below
// 2500 as the end of it).
//
// COrxClientRtspHandler is the client side: it keeps the requests sent on the connection
// that wait for their answers and gives each response to the URL procedure of the request
// whose CSeq it carries (the oldest waiting request when the response or the request has no
// CSeq; a response whose CSeq matches no waiting request is dropped); an ANNOUNCE from the
// server goes to the service's announce procedure.
// Every received byte restarts the response time-out, so interleaved media keeps a play alive.
//
// Ownership and threads: a handler is reference counted (the service's table holds the first
// reference, the reactor one more around each event call) and used only on the thread of
// the reactor task that hosts its service. A handler whose socket was forgotten has been
// released by its service: cutting stops at once.
#ifndef ORX_PROTOCOL_RTSP_ORX_RTSP_HANDLER_H_
#define ORX_PROTOCOL_RTSP_ORX_RTSP_HANDLER_H_

#include <ace/config-lite.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "orx/base/orx_export.h"
#include "orx/base/orx_string.h"
#include "orx/protocol/http/orx_http_base.h"
#include "orx/protocol/rtsp/orx_rtsp_cutter.h"
#include "orx/service/orx_service_handler.h"
#include "orx/service/orx_timer.h"

class COrxRtspService;
class COrxClientRtspService;
class COrxClientRtspHandler;

// The procedure of one RTSP method (server side) or of the ANNOUNCE request (client side).
// No virtual destructor: the service that holds a procedure frees it.
class ORX_API IServerRtspProc {
public:
    virtual void OnMethod(const ORX::COrxBuffer &method, const ORX::COrxBuffer &url, const ORX::COrxBuffer &version) = 0;
    virtual void OnHead(const ORX::COrxBuffer &key, const ORX::COrxBuffer &value) = 0;
    virtual int OnBody(uint32_t sessionId, const char *body, uint32_t length) = 0;
    virtual int OnRequest(uint32_t sessionId) = 0;

protected:
    ~IServerRtspProc() {}
};

// What the client handler gives a URL procedure's OnResponse: the handler, the body (a view
// into the receive buffer, valid during the call) and the request the response answers.
struct CRtspRspRecord {
    COrxClientRtspHandler *m_pHandler;
    const char *m_pBody;
    uint32_t m_nBodyLen;
    CClientHttpReq *m_pReq;
};

class ORX_API COrxRtspHandler : public CServiceHandler, public COrxServiceTimerHandler, public CRtspStreamCutter {
public:
    enum { OVERLOAD_HIGH = 5000, OVERLOAD_LOW = 2500 };

    // Takes the connected socket (or ACE_INVALID_HANDLE) and switches TCP keep-alive on.
    COrxRtspHandler(COrxRtspService *service, ACE_HANDLE socket);
    // Closes a socket still held and frees the queue.
    ~COrxRtspHandler() override;

    int handle_input() override;
    int handle_output() override;
    int handle_exception() override;
    int handle_close() override;
    int get_handle() const override { return m_hSocket; }
    void set_handle(ACE_HANDLE socket) { m_hSocket = socket; }

    // The response time-out fired: the service's OnTimeOut.
    int OnTimeOut() override;

    // Writes or queues one block: 0 all written, 1 partly written (rest queued, write
    // interest registered), 2 queued behind others or without socket, -1 write failed
    // (queued) or write interest could not be registered.
    int SendOrxRtspHandlerMessage(const char *data, uint32_t length);
    // The connection failed: the service releases the handler (once).
    virtual void OnRtspHandlerError();

    void GetRemotIpAddr(COrxString &addr) const;
    uint16_t GetRemotIpPort() const;
    void GetLocalIpAddr(COrxString &addr) const;
    uint16_t GetLocalIpPort() const;

    uint32_t GetSessionID() const { return m_nSessionID; }
    void SetSessionID(uint32_t id) { m_nSessionID = id; }
    uint32_t GetCacheBufferNum() const { return static_cast<uint32_t>(m_queue.size()); }
    uint32_t GetSendBytes() const { return m_nSendBytes; }
    void SetSendBytes(uint32_t n) { m_nSendBytes = n; }
    bool IsOverloaded() const { return m_bOverloaded; }
    COrxRtspService *GetService() const { return m_pService; }

protected:
    // Copies a block to the queue's tail with the overload signalling; false when dropped.
    bool CacheBufferToQueue(const char *data, uint32_t length, uint32_t written = 0);
    // Bytes arrived (before they are cut).
    virtual void OnBytesReceived(uint32_t n) { (void)n; }
    bool IsCutStopped() const override { return m_hSocket == ACE_INVALID_HANDLE; }
    void Destroy() override { delete this; }

    COrxRtspService *m_pService;

private:
    struct CSendingItem {
        std::vector<char> bytes;
        uint32_t written;
    };

    std::deque<CSendingItem> m_queue;
    uint32_t m_nSessionID;
    ACE_HANDLE m_hSocket;
    bool m_bOverloaded;
    bool m_bErrorReported;
    uint32_t m_nSendBytes;
};

class ORX_API COrxClientRtspHandler : public COrxRtspHandler {
public:
    enum { MAX_WAITING = 64 };

    COrxClientRtspHandler(COrxClientRtspService *service, ACE_HANDLE socket);
    ~COrxClientRtspHandler() override;

    // Takes the request: binds it to the socket, writes it as "RTSP/1.0" and keeps it until
    // its answer arrived and a later request was sent. The result of SendOrxRtspHandlerMessage.
    int SendRtspMessage(CClientHttpReq *req);

    // The request sent last; null before any.
    CClientHttpReq *GetHttpReq() const { return m_waiting.empty() ? nullptr : m_waiting.back().req; }
    IClientUrlProc *GetUrlProc() const { return GetHttpReq() ? GetHttpReq()->m_pUrlProc : nullptr; }
    int32_t GetTimeOut() const { return m_nTimeOut; }
    void SetTimeOut(int32_t seconds) { m_nTimeOut = seconds; }
    // Requests sent and not answered yet.
    uint32_t GetWaitingCount() const;

protected:
    int OnParseMethod(const ORX::COrxBuffer &first, const ORX::COrxBuffer &second,
                      const ORX::COrxBuffer &third) override;
    int OnParseHead(const ORX::COrxBuffer &key, const ORX::COrxBuffer &value) override;
    int OnParseBody(const char *body, uint32_t length) override;
    int OnNoBodyProc() override;
    void OnBytesReceived(uint32_t n) override;

private:
    struct CWaiting {
        CClientHttpReq *req;
        int64_t cseq;  // -1 when the request carries none
        bool answered;
    };
    struct CLine {
        ORX::COrxBuffer key, value;
    };

    int Complete(const char *body, uint32_t length);
    int DeliverResponse(const char *body, uint32_t length);
    void FreeWaiting(CWaiting &w);

    COrxClientRtspService *m_pClientService;
    int32_t m_nTimeOut;
    IServerRtspProc *m_pAnnounceProc;
    std::deque<CWaiting> m_waiting;
    CClientHttpReq *m_pDelivering;  // the request whose answer is being delivered
    // The response being cut: its start line and header lines (views into the buffer).
    ORX::COrxBuffer m_version, m_code, m_reason;
    std::vector<CLine> m_lines;
};

// "CSeq" of a request's header text; -1 when none.
ORX_API int64_t FindCSeqInHeaders(const char *text, unsigned len);

#endif
