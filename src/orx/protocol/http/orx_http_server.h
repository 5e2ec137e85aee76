// The HTTP server side in three layers. CHttpSynchAcceptor accepts TCP connections on one
// port and posts each socket (control code 6) to a dispatcher, round robin. The dispatcher
// (CServerHttpDispatcher, task type 5) makes a COrxServerHttpHandler for it and, once the
// request line is read, routes the request by [URL, listening port] to the IServerUrlProc
// bound under that key. URL procedures belong to nested services (orx_http_server_service.h)
// that answer on the connection.
//
// Ownership: the route table owns the procedures bound in it (made with NewServerUrlProc,
// freed with ACE_OS::free). A connection's first reference is held by its dispatcher until a
// nested service takes the request, then by that service; whoever releases it marks it
// released, cancels its timer and removes its events.
//
// Threads: a dispatcher, the nested services bound to it and all its connections run on one
// reactor container thread; nothing here locks. Registration calls run on any other thread
// and wait for each dispatcher through a synchronous control message.
#ifndef ORX_PROTOCOL_HTTP_ORX_HTTP_SERVER_H_
#define ORX_PROTOCOL_HTTP_ORX_HTTP_SERVER_H_

#include <ace/OS_Memory.h>

#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orx/base/orx_export.h"
#include "orx/base/orx_string.h"
#include "orx/protocol/http/orx_http_base.h"
#include "orx/protocol/http/orx_http_handler.h"
#include "orx/service/orx_service.h"
#include "orx/service/orx_timer.h"
#include "orx/socket_synch_acceptor.h"

class COrxServerHttpHandler;
class CServerHttpDispatcher;
class CNestServerHttpOrxService;

// The request procedure of one URL. No virtual destructor: procedures are made with
// NewServerUrlProc and freed with ACE_OS::free by the route table.
class ORX_API IServerUrlProc {
public:
    virtual void OnMethod(const ORX::COrxBuffer &method, const ORX::COrxBuffer &url, const ORX::COrxBuffer &version) = 0;
    virtual void OnHead(const ORX::COrxBuffer &name, const ORX::COrxBuffer &value) = 0;
    virtual int OnRequest(void *context)
    {
        (void)context;
        return 0;
    }
    // 0 done, 1 more input awaited, -1 failure.
    virtual int OnHttpRequest(COrxServerHttpHandler *conn) = 0;
    virtual int OnHttpRequestNoBody(COrxServerHttpHandler *conn) = 0;
    virtual int OnHttpRequestNotWholeBody(COrxServerHttpHandler *conn) = 0;
    virtual void OnReserved() {}
    virtual int OnContHttpRequestNotWholeBody(COrxServerHttpHandler *conn) = 0;
    virtual void OnHttpReadErrorMsg(COrxServerHttpHandler *conn) = 0;
    virtual void OnHttpSendErrorMsg(COrxServerHttpHandler *conn) = 0;
    virtual void OnFinishSendMsg(COrxServerHttpHandler *conn) = 0;
    virtual void OnTimerOutMsg(COrxServerHttpHandler *conn) = 0;
    virtual void OnHttpProcErrorMsg(COrxServerHttpHandler *conn) = 0;

protected:
    ~IServerUrlProc() {}
};

// Makes a procedure the route table can free.
template <class T, class... Args>
T *NewServerUrlProc(Args &&...args)
{
    void *mem = ACE_OS::malloc(sizeof(T));
    return mem ? new (mem) T(std::forward<Args>(args)...) : nullptr;
}

class ORX_API COrxServerHttpHandler : public COrxHttpHandler, public COrxServiceTimerHandler {
public:
    COrxServerHttpHandler(CServerHttpDispatcher *dispatcher, IHandleStream *stream, uint16_t port);
    // Leaves the listener's roster before the base closes the socket.
    ~COrxServerHttpHandler() override;
    void SetRosterTicket(uint64_t ticket) { m_nRosterTicket = ticket; }

    CServerHttpReq &GetServerHttpReqRef() { return m_req; }
    IServerUrlProc *GetUrlProc() const { return m_pProc; }
    CServerHttpDispatcher *GetDispatcher() const { return m_pDispatcher; }
    uint16_t GetPort() const { return m_nPort; }
    uint32_t GetSessionID() const { return m_nSessionID; }
    void SetSessionID(uint32_t id) { m_nSessionID = id; }
    bool IsHandedOver() const { return m_bHandedOver; }
    void SetHandedOver(bool on) { m_bHandedOver = on; }
    bool IsNoDelaySet() const { return m_bNoDelaySet; }
    void SetNoDelaySet(bool on) { m_bNoDelaySet = on; }
    bool IsIdle() const { return m_bIdle; }
    const COrxString &GetContentType() const { return m_strContentType; }
    const COrxString &GetCharset() const { return m_strCharset; }
    // The nested service that numbered this connection (its session map holds it).
    CNestServerHttpOrxService *GetNestService() const { return m_pNest; }
    void SetNestService(CNestServerHttpOrxService *svc) { m_pNest = svc; }

    // Between requests: the parser, the request's method, version, headers and body view.
    void Reset() override;
    int OnTimeOut() override;

protected:
    int OnParseMethod(const ORX::COrxBuffer &method, const ORX::COrxBuffer &url,
                      const ORX::COrxBuffer &version) override;
    int OnParseHead(const ORX::COrxBuffer &name, const ORX::COrxBuffer &value) override;
    int OnParseBody(const char *body, uint32_t length) override;
    int OnParseNotWholeBody(const char *body, uint32_t length) override;
    int OnContParseNotWholeBody(const char *body, uint32_t length) override;
    int OnNoBodyProc() override;
    void OnReadError() override;
    void OnSendError() override;
    void OnProcError() override;
    void OnFinishSend() override;
    int handle_close() override;
    int handle_exception() override;
    void OnInputFull() override;
    void OnHeadComplete() override;
    void Destroy() override { delete this; }

private:
    void SetBody(const char *body, uint32_t length);

    COrxString m_strContentType;
    COrxString m_strCharset;
    CServerHttpReq m_req;
    CServerHttpDispatcher *m_pDispatcher;
    IServerUrlProc *m_pProc;
    CNestServerHttpOrxService *m_pNest;
    uint32_t m_nSessionID;
    uint16_t m_nPort;
    bool m_bHandedOver;
    bool m_bNoDelaySet;
    bool m_bIdle;
    bool m_bReadPaused;  // read interest dropped while a message and a head's worth wait
    uint64_t m_nRosterTicket;  // while no head has arrived (orx_connection_roster.h)
};

// A host's factory of nested services; each dispatcher asks it for its own instance.
class ORX_API INestServerHttpOrxServiceFactory {
public:
    virtual CNestServerHttpOrxService *CreateNestServerHttpOrxService() = 0;

protected:
    ~INestServerHttpOrxServiceFactory() {}
};

class ORX_API CServerHttpDispatcher : public COrxService {
public:
    enum {
        TASK_TYPE = 5,
        CONTAINER_TYPE = 2,
        CTRL_ACCEPTED = 6,
        CTRL_NEST_FACTORY = 25,
        CTRL_PARSE_HELD = 26,
        // A request's body and answer; the head must come within COrxPeerLimits::HeadTimeout.
        IDLE_TICKS = 30,
    };

    explicit CServerHttpDispatcher(int16_t taskId);
    ~CServerHttpDispatcher() override;

    // Makes sure dispatchers exist, then has each make and bind its own instance. 0, or -1
    // when a dispatcher could not be reached or a service could not be bound (its URL and
    // port were taken, or it could not be hosted).
    static int RegistNestServerHttpOrxService(INestServerHttpOrxServiceFactory &factory);
    // The same; when no dispatcher exists, exactly one is made.
    static int RegistOneNestServerHttpOrxService(INestServerHttpOrxServiceFactory &factory);
    // One dispatcher in every reactor container of type 2 (or one in all); 0 when some exist.
    static int RegistServerHttpDispatcher(bool one = false);

    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    // Frees every procedure of the route table, then the service exit.
    int OnExit() override;

    // The routing rule; null when nothing serves the URL on that port.
    IServerUrlProc *FindUrlProc(const ORX::COrxBuffer &url, uint16_t port);
    // Bytes held for request bodies across all connections (bounded by the node setting).
    static uint64_t GetHeldBodyBytes();
    // Hosts the service in this dispatcher's container and binds its URLs. 0 or -1 (rolled
    // back: the service exits and its procedures are freed).
    int BindNestService(CNestServerHttpOrxService *service);
    size_t GetRouteCount() const { return m_routes.size(); }

    // Connections that have no URL procedure yet.
    virtual void OnHandlerProcError(COrxServerHttpHandler *conn);
    virtual void OnHandlerReadError(COrxServerHttpHandler *conn);
    virtual void OnHandlerTimeOut(COrxServerHttpHandler *conn);
    // Cancels the timer, removes all events and drops the connection's reference (once).
    virtual void ReleaseHandler(COrxServerHttpHandler *conn);
    // Takes an accepted socket: a connection on the listener's roster, read interest and the
    // head timer.
    int AdoptSocket(ACE_HANDLE socket, uint16_t port);
    // The connection was reset outside a parse with pipelined requests behind: they are
    // parsed from this dispatcher's queue, not inside the caller's answer.
    void ParseHeldLater(COrxServerHttpHandler *conn);

private:
    static std::string Key(const char *url, size_t len, uint16_t port);
    IServerUrlProc *Lookup(const std::string &key) const;

    std::unordered_map<std::string, IServerUrlProc *> m_routes;
    std::unordered_set<COrxServerHttpHandler *> m_heldParses;  // awaiting CTRL_PARSE_HELD
};

class ORX_API CServerHttpDispatcherFactory : public IOrxServiceFactory {
public:
    COrxService *CreateOrxService() override;
};

class ORX_API CHttpSynchAcceptor : public CSocketSynchAcceptor {
public:
    CHttpSynchAcceptor() : m_nIndex(0) {}
    // Posts the socket with the listening port to a dispatcher; always 0.
    int OnAccept(ACE_HANDLE handle) override;

private:
    int16_t m_nIndex;
};

#endif
