// CNestServerHttpOrxService: the base of HTTP services that answer requests routed to them by
// a dispatcher. It lists the URLs it serves on one port, numbers the connections it gets
// (session ids from 1), keeps them by session id so that an answer can come later, times
// requests, sends responses and then keeps a connection alive (30 idle ticks) or closes it.
// CServerHttpService is the plain service on top: every request goes to OnHttpBodyRequest or
// OnHttpNoBodyRequest, answers go out with SendHttpResponse by session id.
//
// A host derives from one of them, fills the URL list and the port in its constructor or
// OnInit, and registers a factory with CServerHttpDispatcher. Each dispatcher gets its own
// instance, which runs on the dispatcher's thread with its connections; no locks.
#ifndef ORX_PROTOCOL_HTTP_ORX_HTTP_SERVER_SERVICE_H_
#define ORX_PROTOCOL_HTTP_ORX_HTTP_SERVER_SERVICE_H_

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "orx/base/orx_export.h"
#include "orx/base/orx_string.h"
#include "orx/log/orx_log_rate.h"
#include "orx/protocol/http/orx_http_server.h"
#include "orx/service/orx_service.h"

struct CServerUrlInfo {
    COrxString m_strUrl;
    IServerUrlProc *m_pProc;
};

class ORX_API CNestServerHttpOrxService : public COrxService {
public:
    enum { DEFAULT_TIME_OUT = 30, KEEP_ALIVE_IDLE = 30 };
    // The kinds of a request handed to DoHttpRequestProc.
    enum ERequestKind { REQ_WHOLE_BODY, REQ_NOT_WHOLE_BODY, REQ_NO_BODY };

    CNestServerHttpOrxService();
    ~CNestServerHttpOrxService() override;

    // Releases every connection still bound, then the service exit.
    int OnExit() override;

    // Appends an entry (duplicates are refused by the dispatcher, not here).
    void AddUrlProc(const COrxString &url, IServerUrlProc *proc);
    // Appends an entry whose procedure passes everything to this service.
    void AddUrl(const char *url);
    std::vector<CServerUrlInfo> &GetUrlList() { return m_urls; }
    void SetPortNo(uint16_t port) { m_nPort = port; }
    uint16_t GetPortNo() const { return m_nPort; }
    // 0 keeps the previous time-out.
    void SetTimeOutValue(uint32_t seconds)
    {
        if (seconds)
            m_nTimeOut = seconds;
    }
    uint32_t GetTimeOutValue() const { return m_nTimeOut; }
    size_t GetSessionCount() const { return m_sessions.size(); }

    // Entries reached through the URL procedures.
    virtual int OnHttpRequest(COrxServerHttpHandler *conn);
    virtual int OnHttpRequestNotWholeBody(COrxServerHttpHandler *conn);
    virtual int OnContHttpRequestNotWholeBody(COrxServerHttpHandler *conn);
    virtual int OnHttpRequestNoBody(COrxServerHttpHandler *conn);
    virtual void OnHttpProcErrorMsg(COrxServerHttpHandler *conn);
    virtual void OnHttpReadErrorMsg(COrxServerHttpHandler *conn);
    virtual void OnFinishSendMsg(COrxServerHttpHandler *conn);
    virtual void OnHttpSendErrorMsg(COrxServerHttpHandler *conn);
    virtual void OnTimerOutMsg(COrxServerHttpHandler *conn);
    virtual void OnHttpReadError(COrxServerHttpHandler *conn);
    virtual void OnHttpSendError(COrxServerHttpHandler *conn);
    virtual void OnFinishSend(COrxServerHttpHandler *conn);

    // Closes a connection: out of the session map, timer cancelled, events removed, reference
    // dropped.
    void ReleaseHandler(COrxServerHttpHandler *conn);
    // The connection moved to another service (its new request was routed elsewhere).
    void ForgetSession(COrxServerHttpHandler *conn);
    int SetKeepAliveAttribute(COrxServerHttpHandler *conn);
    void GetLocalIpAddr(COrxString &addr);
    void GetRemotIpAddr(COrxString &addr);

protected:
    virtual int OnHttpRequestImpl(COrxServerHttpHandler *conn) = 0;
    virtual int OnHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn) = 0;
    virtual int OnContHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn) = 0;
    virtual int OnHttpRequestNoBodyImpl(COrxServerHttpHandler *conn) = 0;

    int SendHttpNestResponse(CHttpRsp &rsp, COrxServerHttpHandler *conn);
    void SendDummyHttpResponse(uint32_t sessionId);
    void SendHttpException(uint32_t sessionId, unsigned code);
    void Dissconnect(uint32_t sessionId);
    COrxServerHttpHandler *GetServerHttpHandler(uint32_t sessionId);
    COrxServerHttpHandler *GetCurrentHandler() const { return m_pCurrent; }

private:
    int DoHttpRequestProc(COrxServerHttpHandler *conn, ERequestKind kind);
    void FinishSendProc(COrxServerHttpHandler *conn);
    void RemoveSession(COrxServerHttpHandler *conn);
    void LogConn(int grade, const char *fmt, COrxServerHttpHandler *conn);

    std::unordered_map<uint32_t, COrxServerHttpHandler *> m_sessions;
    COrxServerHttpHandler *m_pCurrent;
    std::vector<CServerUrlInfo> m_urls;
    uint16_t m_nPort;
    int32_t m_nLastSessionID;
    bool m_bResetTimer;
    uint32_t m_nTimeOut;
    COrxLogRateLimit m_connLines;
};

class ORX_API CServerHttpService : public CNestServerHttpOrxService {
public:
    // Sends on the session's connection; nothing when the session is unknown.
    void SendHttpResponse(CHttpRsp &rsp, uint32_t sessionId);

    // whole: the body is complete; false: a body without length, so far.
    virtual int OnHttpBodyRequest(COrxServerHttpHandler *conn, bool whole)
    {
        (void)conn;
        (void)whole;
        return 0;
    }
    virtual int OnHttpNoBodyRequest(COrxServerHttpHandler *conn);

protected:
    int OnHttpRequestImpl(COrxServerHttpHandler *conn) override;
    int OnHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn) override;
    int OnContHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn) override;
    int OnHttpRequestNoBodyImpl(COrxServerHttpHandler *conn) override;
};

// The URL procedure of a nested service: passes every notice to the service. A host whose
// service hands requests to per-URL procedures (OnRequest with the service's context record)
// derives them from this class and binds them with AddUrlProc(url, NewServerUrlProc<T>(this)).
class ORX_API CNestUrlProc : public IServerUrlProc {
public:
    explicit CNestUrlProc(CNestServerHttpOrxService *service) : m_pService(service) {}

    void OnMethod(const ORX::COrxBuffer &, const ORX::COrxBuffer &, const ORX::COrxBuffer &) override {}
    void OnHead(const ORX::COrxBuffer &, const ORX::COrxBuffer &) override {}
    int OnHttpRequest(COrxServerHttpHandler *c) override;
    int OnHttpRequestNoBody(COrxServerHttpHandler *c) override;
    int OnHttpRequestNotWholeBody(COrxServerHttpHandler *c) override;
    int OnContHttpRequestNotWholeBody(COrxServerHttpHandler *c) override;
    void OnHttpReadErrorMsg(COrxServerHttpHandler *c) override;
    void OnHttpSendErrorMsg(COrxServerHttpHandler *c) override;
    void OnFinishSendMsg(COrxServerHttpHandler *c) override;
    void OnTimerOutMsg(COrxServerHttpHandler *c) override;
    void OnHttpProcErrorMsg(COrxServerHttpHandler *c) override;

protected:
    CNestServerHttpOrxService *m_pService;
};

#endif
