// CClientHttpOrxService: sends HTTP/1.x requests and hands each response to the response
// procedure (IClientUrlProc) the request names. It connects on demand (non-blocking, with a
// connect time-out and bounded retries), keeps persistent connections idle in a pool per
// remote address (the one idle longest is reused first, an idle one is dropped after 30
// ticks) and enforces a response time-out.
//
// Every request reaches its procedure exactly once: OnResponse with the response, or OnError
// with an EHttpClientError (connect failed, time-out, read/send/parse error, a status other
// than 200, the service's exit). The request is destroyed right after.
//
// Requests are made with NewHttpReq (ACE_OS::malloc) and belong to the service once handed to
// SendHttpRequest. Procedures registered with AddUrlProc are made with new and deleted at exit.
//
// Threads: the service, its connectors and its connections run on the reactor task that
// hosts the service; SendHttpRequest is called on that thread. No locks.
#ifndef ORX_PROTOCOL_HTTP_ORX_HTTP_CLIENT_H_
#define ORX_PROTOCOL_HTTP_ORX_HTTP_CLIENT_H_

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "orx/base/orx_export.h"
#include "orx/protocol/http/orx_http_base.h"
#include "orx/protocol/http/orx_http_handler.h"
#include "orx/protocol/orx_ip_addr.h"
#include "orx/protocol/rtsp/orx_rtsp_service.h"
#include "orx/service/orx_service.h"
#include "orx/service/orx_timer.h"

class CClientHttpOrxService;
class CClientOrxHttpHandler;

enum EHttpClientError {
    HTTP_CLIENT_ERR_CONNECT = -1,
    HTTP_CLIENT_ERR_TIMEOUT = -2,
    HTTP_CLIENT_ERR_READ = -3,
    HTTP_CLIENT_ERR_SEND = -4,
    HTTP_CLIENT_ERR_PARSE = -5,
    HTTP_CLIENT_ERR_STATUS = -6,  // the procedure's GetStatusCode tells which
    HTTP_CLIENT_ERR_EXIT = -7,
};

// What OnResponse gets: the body (a view into the receive buffer, valid during the call),
// the connection and the request.
struct CHttpRspContext {
    std::pair<const char *, uint32_t> *m_pBody;
    CClientOrxHttpHandler *m_pHandler;
    CClientHttpReq *m_pReq;
};

class ORX_API CClientOrxHttpHandler : public COrxHttpHandler, public COrxServiceTimerHandler {
public:
    CClientOrxHttpHandler(CClientHttpOrxService *service, const PROT_COMM::COrxIpAddr &remote, IHandleStream *stream);
    // Destroys the current request (telling its procedure when nothing did yet).
    ~CClientOrxHttpHandler() override;

    // Makes the request the current one (the old one is destroyed) and binds it to the socket.
    void SetHttpReq(CClientHttpReq *req);
    CClientHttpReq *GetHttpReq() const { return m_pReq; }
    IClientUrlProc *GetUrlProc() const { return m_pReq ? m_pReq->m_pUrlProc : nullptr; }
    const PROT_COMM::COrxIpAddr &GetAddr() const { return m_remote; }
    CClientHttpOrxService *GetClientHttpService() const { return m_pService; }

    // Adds "Connection", fills an empty version, encodes and sends the current request:
    // 0 written, 1 the rest waits for write interest, -1 failed.
    int SendHttpMessage();
    // Tells the current request's procedure once: OnError, unless it was answered already.
    void TellFailure(int error);
    // The procedure got (or is getting) its answer.
    void MarkAnswered(bool answered = true) { m_bAnswered = answered; }

    // Before reuse from the pool: timer, events, request and parser are cleared.
    void Reset() override;
    int OnTimeOut() override;
    bool m_bPooled = false;

protected:
    int OnParseMethod(const ORX::COrxBuffer &first, const ORX::COrxBuffer &second,
                      const ORX::COrxBuffer &rest) override;
    int OnParseHead(const ORX::COrxBuffer &name, const ORX::COrxBuffer &value) override;
    int OnParseBody(const char *body, uint32_t length) override;
    int OnParseNotWholeBody(const char *body, uint32_t length) override;
    int OnContParseNotWholeBody(const char *body, uint32_t length) override;
    int OnNoBodyProc() override;
    void OnKeepalive() override;
    void OnReadError() override;
    void OnSendError() override;
    void OnProcError() override;
    void OnFinishSend() override;
    int handle_exception() override;
    int handle_close() override;
    void Destroy() override { delete this; }

private:
    void DestroyReq();

    CClientHttpOrxService *m_pService;
    PROT_COMM::COrxIpAddr m_remote;
    CClientHttpReq *m_pReq;
    bool m_bAnswered;
};

class ORX_API CClientHttpOrxService : public COrxService {
public:
    typedef CHttpAsynchConnector<CClientHttpOrxService> CConnector;
    enum { IDLE_TICKS = 30, DEFAULT_TIME_OUT = 30 };

    CClientHttpOrxService();
    ~CClientHttpOrxService() override;

    int OnInit() override { return OnBindHttpProc(); }
    // Fails pending connects and open requests (HTTP_CLIENT_ERR_EXIT), closes every
    // connection, deletes the registered procedures, then the service exit.
    int OnExit() override;

    // Adds "Host" and sends: on an idle pooled connection to that address when the request
    // is kept alive and one exists, else on a new connection. Takes the request. 0 on its
    // way; -1 failed at once (the procedure has been told).
    int SendHttpRequest(CClientHttpReq *req, const PROT_COMM::COrxIpAddr &remote,
                        const PROT_COMM::COrxIpAddr *local = nullptr);
    // The same, kept alive, without adding "Host".
    int SendHttpKeepAliveRequest(CClientHttpReq *req, const PROT_COMM::COrxIpAddr &remote,
                                 const PROT_COMM::COrxIpAddr *local = nullptr);

    // An id already bound keeps its first procedure (the second is deleted); -1 then.
    int AddUrlProc(IClientUrlProc *proc, int id);
    IClientUrlProc *GetUrlProc(int id);

    // Connector notices.
    void RegHttpAsynchConnectorPtr(CConnector *c) { m_connectors.insert(c); }
    void UnRegHttpAsynchConnectorPtr(CConnector *c) { m_connectors.erase(c); }
    int OnConnected(CConnector *c);
    int OnAsynchConnectorConnectFailed(CConnector *c);
    int OnTimeOut(CConnector *c);
    using COrxService::OnTimeOut;

    // Connection notices.
    virtual void OnTimeOut(CClientOrxHttpHandler *conn);
    virtual void OnHttpProcError(CClientOrxHttpHandler *conn);
    virtual void OnHttpReadError(CClientOrxHttpHandler *conn);
    virtual void OnHttpSendError(CClientOrxHttpHandler *conn);
    virtual void OnFinishSend(CClientOrxHttpHandler *conn);
    virtual void OnConnectFailed(CConnector *c);
    virtual int OnBindHttpProc() { return 0; }
    int OnHttpResponse(CClientOrxHttpHandler *conn, const char *body, uint32_t length);
    int OnHttpResponseNotWholeBody(CClientOrxHttpHandler *conn, const char *body, uint32_t length);
    int OnCntHttpResponseNotWholeBody(CClientOrxHttpHandler *conn, const char *body, uint32_t length)
    {
        return OnHttpResponseNotWholeBody(conn, body, length);
    }
    int OnHttpResponseNoBody(CClientOrxHttpHandler *conn);
    void OnKeepaliveImpl(CClientOrxHttpHandler *conn);

    // Closes a connection (out of the pool, timer, events, reference); the unanswered request
    // is told error.
    void ReleaseHandler(CClientOrxHttpHandler *conn, int error = HTTP_CLIENT_ERR_EXIT);
    // Frees a request with the body it owns.
    static void ReleaseHttpReq(CClientHttpReq *req);

    size_t GetIdleCount() const;
    size_t GetConnectionCount() const { return m_conns.size(); }
    size_t GetPendingConnectCount() const { return m_connectors.size(); }

protected:
    virtual int OnHttpResponseImpl(CClientOrxHttpHandler *conn, const char *body, uint32_t length);
    virtual int OnHttpResponseNotWholeBodyImpl(CClientOrxHttpHandler *conn, const char *body, uint32_t length)
    {
        return OnHttpResponseImpl(conn, body, length);
    }
    virtual int OnHttpResponseNoBodyImpl(CClientOrxHttpHandler *conn) { return OnHttpResponseImpl(conn, nullptr, 0); }

    int SendHttpRequestImpl(CClientHttpReq *req, const PROT_COMM::COrxIpAddr &remote,
                            const PROT_COMM::COrxIpAddr *local);
    int OnSendRequestImpl(CClientOrxHttpHandler *conn);
    void ReleaseConnector(CConnector *c, int error);

private:
    typedef std::pair<std::string, uint16_t> CPoolKey;
    int Send(CClientHttpReq *req, const PROT_COMM::COrxIpAddr &remote, const PROT_COMM::COrxIpAddr *local, bool host);
    int AfterConnectStart(CConnector *c, int rc, bool retry);
    int Complete(CClientOrxHttpHandler *conn, int rc);
    void OnKeepAliveHandle(CClientOrxHttpHandler *conn);
    CClientOrxHttpHandler *TakeIdle(const PROT_COMM::COrxIpAddr &remote);
    void RemoveFromPool(CClientOrxHttpHandler *conn);

    std::unordered_map<int, IClientUrlProc *> m_procs;
    std::map<CPoolKey, std::deque<CClientOrxHttpHandler *>> m_pool;
    std::set<CConnector *> m_connectors;
    std::set<CClientOrxHttpHandler *> m_conns;  // every open connection (first reference)
};

#endif
