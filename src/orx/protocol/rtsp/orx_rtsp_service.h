// COrxRtspService: the base of the RTSP client and server services: the table of connection
// handlers by session id (the number of one TCP connection within its service, counting
// from 1), their release, response time-out and error handling, and address queries.
//
// COrxClientRtspService: the service through which a node speaks RTSP as a client. A request
// sent to an address opens a connection on demand (connect time-out, bounded reconnects);
// further requests go on a connection by session id; each response reaches the response
// procedure (IClientUrlProc) registered under the request's procedure id; a connection on
// which nothing arrives within its time-out is closed. Stream sources derive from it, register
// their procedures in OnBindRtspProc and derive their handler in AllocClientRtspHandler.
//
// Requests (CClientHttpReq and subclasses) are made with NewHttpReq (ACE_OS::malloc) and,
// once handed to the service, belong to it: it frees them with ReleaseHttpReq.
//
// Threads: everything runs on the reactor task that hosts the service. The handler table and
// the procedure table are guarded by readers-writer locks; an object found from another
// thread stays valid only while the service's thread does not release it.
#ifndef ORX_PROTOCOL_RTSP_ORX_RTSP_SERVICE_H_
#define ORX_PROTOCOL_RTSP_ORX_RTSP_SERVICE_H_

#include <ace/Guard_T.h>
#include <ace/OS_Memory.h>
#include <ace/RW_Thread_Mutex.h>

#include <cstdint>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>

#include "orx/base/orx_export.h"
#include "orx/log/orx_log.h"
#include "orx/protocol/http/orx_http_base.h"
#include "orx/protocol/orx_ip_addr.h"
#include "orx/protocol/rtsp/orx_rtsp_handler.h"
#include "orx/service/orx_service.h"
#include "orx/service/orx_timer.h"
#include "orx/socket_asynch_connector.h"

// Makes a request the services can free: ACE_OS::malloc and placement new.
template <class T, class... Args>
T *NewHttpReq(Args &&...args)
{
    void *mem = ACE_OS::malloc(sizeof(T));
    return mem ? new (mem) T(std::forward<Args>(args)...) : nullptr;
}

class ORX_API COrxRtspService : public COrxService {
public:
    COrxRtspService() : m_nSessionCounter(0) {}
    ~COrxRtspService() override {}

    int OnInit() override { return 0; }
    // Drops the table's reference of every handler still in the table, then the service exit.
    int OnExit() override;

    using COrxService::OnTimeOut;
    // A handler's response time-out fired: logs and releases it.
    virtual int OnTimeOut(COrxRtspHandler *handler);
    // Removes the handler from the table, closes its socket and drops the table's reference.
    // A handler no longer in the table is left alone.
    virtual void ReleaseHandler(COrxRtspHandler *handler);
    // The send queue entered (true) or left (false) overload; non-zero drops the block.
    virtual int OnOverLoad(bool overloaded, COrxRtspHandler *handler);
    // The connection failed.
    void OnRtspError(COrxRtspHandler *handler);

    COrxRtspHandler *GetRtspTcpHandler(uint32_t sessionId);
    int GetSessionLocalIpAddr(COrxString &addr, uint32_t sessionId);
    int GetRemotIpAddr(COrxString &addr, uint32_t sessionId);
    // Closes one connection through ReleaseHandler. 0, or -1 when no handler has the id.
    int Disconnect(uint32_t sessionId);
    uint32_t GetHandlerCount();

protected:
    uint32_t NextSessionID() { return ++m_nSessionCounter; }
    // Enters the handler under its session id; -1 when the id is taken.
    int BindHandler(COrxRtspHandler *handler);
    // Removes the handler from the table without releasing it; false when it is not there.
    bool UnbindHandler(COrxRtspHandler *handler);
    ACE_RW_Thread_Mutex &HandlerLock() { return m_handlerLock; }
    COrxRtspHandler *FindHandler_i(uint32_t sessionId)
    {
        auto it = m_handlers.find(sessionId);
        return it == m_handlers.end() ? nullptr : it->second;
    }

private:
    ACE_RW_Thread_Mutex m_handlerLock;
    std::unordered_map<uint32_t, COrxRtspHandler *> m_handlers;  // guarded by m_handlerLock
    uint32_t m_nSessionCounter;
};

// One connect attempt in progress: a non-blocking connect with its socket and connect timer,
// carrying the request that is to be sent once connected. Reference counted like a handler.
template <class Svc>
class CHttpAsynchConnector : public CSocketAsynchConnector, public COrxServiceTimerHandler {
public:
    CHttpAsynchConnector(Svc *service, CClientHttpReq *req, const PROT_COMM::COrxIpAddr &remote,
                         const PROT_COMM::COrxIpAddr *local)
        : m_pService(service), m_pReq(req), m_remote(remote), m_bHasLocal(local != nullptr),
          m_bKeepAlive(true)
    {
        if (local)
            m_local = *local;
        m_pService->RegHttpAsynchConnectorPtr(this);
    }
    ~CHttpAsynchConnector() override { m_pService->UnRegHttpAsynchConnectorPtr(this); }

    int OnConnected() override { return m_pService->OnConnected(this); }
    int OnConnectFailed() override { return m_pService->OnAsynchConnectorConnectFailed(this); }
    int OnTimeOut() override { return m_pService->OnTimeOut(this); }

    // Starts (again) the connect: -1 failed, 0 connected, 1 under way.
    int StartConnect()
    {
        const PROT_COMM::COrxIpAddr *local = m_bHasLocal ? &m_local : nullptr;
        return Connect(m_remote.GetAddr().c_str(), m_remote.GetPort(), local ? local->GetAddr().c_str() : nullptr,
                       local ? local->GetPort() : 0);
    }

    CClientHttpReq *GetReq() const { return m_pReq; }
    CClientHttpReq *TakeReq()
    {
        CClientHttpReq *req = m_pReq;
        m_pReq = nullptr;
        return req;
    }
    const PROT_COMM::COrxIpAddr &GetRemote() const { return m_remote; }
    uint16_t m_nReconnectNum = 0;  // reconnects made so far

private:
    void Destroy() override { delete this; }

    Svc *m_pService;
    CClientHttpReq *m_pReq;
    PROT_COMM::COrxIpAddr m_remote;
    PROT_COMM::COrxIpAddr m_local;
    bool m_bHasLocal;
    bool m_bKeepAlive;
};

class ORX_API COrxClientRtspService : public COrxRtspService {
public:
    typedef CHttpAsynchConnector<COrxClientRtspService> CConnector;

    COrxClientRtspService() : m_pAnnounceProc(nullptr) {}
    ~COrxClientRtspService() override;

    // Calls OnBindRtspProc(true): -1 when it fails, else 0.
    int OnInit() override;
    // Frees the procedures, the pending connects with their requests and the announce
    // procedure, then the base exit.
    int OnExit() override;

    // Registers a procedure made with new (the service owns and deletes it); an id already
    // bound keeps its first procedure and the second is deleted. -1 then, else 0.
    int AddUrlProc(IClientUrlProc *proc, int procId);
    IClientUrlProc *GetUrlProc(int procId);
    // Replaces the announce procedure. With a release function the service owns it and frees
    // it through that function when it is replaced or the service exits.
    void SetAnnounceProc(IServerRtspProc *proc, void (*release)(IServerRtspProc *) = nullptr);
    IServerRtspProc *GetRtspAnnouceProc(const ORX::COrxBuffer &method) const
    {
        (void)method;
        return m_pAnnounceProc;
    }

    // Sends a request to an address, connecting first. Takes the request. 0 under way or
    // sent; -1 failed at once (OnConnectFailed has run).
    int SendRtspRequestImpl(CClientHttpReq *req, const PROT_COMM::COrxIpAddr &remote,
                            const PROT_COMM::COrxIpAddr *local = nullptr);
    // Sends a prepared request on a connection; the handler takes it. 0, or -1 (the handler
    // has been released).
    int OnSendRequestImpl(COrxClientRtspHandler *handler, CClientHttpReq *req);

    // Typed requests: Typed has GetProcID() and EncodeTo(CClientHttpReq&) (method, URL and
    // the header fields it holds). Takes the request in every case. 0, or -1.
    template <class Typed>
    int SendRtspRequest(Typed &typed, CClientHttpReq *req, const PROT_COMM::COrxIpAddr &remote);
    template <class Typed>
    int SendRtspRequest(Typed &typed, CClientHttpReq *req, uint32_t sessionId);

    // Response time-out of one connection, used the next time the time-out starts.
    void SetTimeOut(uint32_t sessionId, int32_t seconds);
    CClientHttpReq *GetClientHttpReq(uint32_t sessionId);
    // Adopts a connected socket: its handler, session id, table entry and read interest.
    // The session id, or -1.
    int OnConnected(ACE_HANDLE socket);
    // Frees a request with the body it owns.
    static void ReleaseHttpReq(CClientHttpReq *req);

    // Connector notices.
    int OnConnected(CConnector *connector);
    int OnAsynchConnectorConnectFailed(CConnector *connector);
    int OnTimeOut(CConnector *connector);
    using COrxRtspService::OnTimeOut;
    void RegHttpAsynchConnectorPtr(CConnector *c) { m_connectors.insert(c); }
    void UnRegHttpAsynchConnectorPtr(CConnector *c) { m_connectors.erase(c); }
    uint32_t GetPendingConnectCount() const { return static_cast<uint32_t>(m_connectors.size()); }

    // A connect failed for good; this class logs and frees the connector with its request.
    // Overrides end by calling it.
    virtual void OnConnectFailed(CConnector *connector);
    virtual int OnBindRtspProc(bool bind)
    {
        (void)bind;
        return 0;
    }
    virtual COrxClientRtspHandler *AllocClientRtspHandler(COrxClientRtspService &service, ACE_HANDLE socket);

protected:
    // Looks the procedure up, resets it and binds it to the request; false (request freed,
    // "cann't find url proc" logged) when none.
    bool PrepareTyped(int procId, CClientHttpReq *req);
    void ReleaseConnector(CConnector *connector);
    // Starts the connector's timer or reports a failure; result as SendRtspRequestImpl.
    int AfterConnectStart(CConnector *connector, int rc, bool retry);

private:
    ACE_RW_Thread_Mutex m_procLock;
    std::unordered_map<int, IClientUrlProc *> m_procs;  // guarded by m_procLock
    std::set<CConnector *> m_connectors;
    IServerRtspProc *m_pAnnounceProc;
    void (*m_pReleaseAnnounce)(IServerRtspProc *) = nullptr;
};

template <class Typed>
int COrxClientRtspService::SendRtspRequest(Typed &typed, CClientHttpReq *req, const PROT_COMM::COrxIpAddr &remote)
{
    if (!req)
        return -1;
    if (!PrepareTyped(typed.GetProcID(), req))
        return -1;
    typed.EncodeTo(*req);
    return SendRtspRequestImpl(req, remote, nullptr);
}

template <class Typed>
int COrxClientRtspService::SendRtspRequest(Typed &typed, CClientHttpReq *req, uint32_t sessionId)
{
    if (!req)
        return -1;
    if (!PrepareTyped(typed.GetProcID(), req)) {
        ORX_LOG_ERROR("cann't find handler by RTSP_PROC_ID:%d", typed.GetProcID());
        return -1;
    }
    COrxClientRtspHandler *handler = nullptr;
    {
        ACE_Read_Guard<ACE_RW_Thread_Mutex> g(HandlerLock());
        handler = static_cast<COrxClientRtspHandler *>(FindHandler_i(sessionId));
    }
    if (!handler) {
        ORX_LOG_WARNING("cann't find handler by session id:%d", sessionId);
        ReleaseHttpReq(req);
        return -1;
    }
    typed.EncodeTo(*req);
    return OnSendRequestImpl(handler, req);
}

#endif
