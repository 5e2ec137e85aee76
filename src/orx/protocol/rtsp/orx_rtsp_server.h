// The server side of RTSP: COrxServerRtspHandler is one accepted connection, which hands each
// request to the procedure (IServerRtspProc) of its method; COrxServerRtspService adopts the
// sockets that a CRtspSynchAcceptor hands it (control code 6, the services of one task type
// taking them in turn), keeps the connections by session id and answers through them.
//
// A request reaches its procedure as OnMethod (request line), OnHead (each header line) and
// OnRequest (session id) once it is whole; during OnRequest the handler's request
// (GetRequest) holds method, URL, version, header text and a view of the body. The procedure
// answers then or later with SendRtspResponse, having found the handler with
// GetRtspTcpHandler. A non-zero OnRequest closes the connection. Requests whose head or body
// pass the stream cutter's caps close the connection as on the client side.
//
// Time and crowd limits (orx_peer_limits.h): the first request must arrive within the head
// time-out, and the connection stays on its listener's roster of connections without a
// request until then; afterwards a connection silent for the RTSP idle time-out is closed
// (every received byte, interleaved frames included, restarts it).
//
// Procedures are set with the setters below; the service owns them and deletes them (as the
// type they were set with) when they are replaced or the service exits.
//
// Threads: everything runs on the reactor task that hosts the service, except the acceptor,
// which runs in the acceptor container and reaches the service only by the posted control
// message.
#ifndef ORX_PROTOCOL_RTSP_ORX_RTSP_SERVER_H_
#define ORX_PROTOCOL_RTSP_ORX_RTSP_SERVER_H_

#include <ace/config-lite.h>

#include <cstdint>

#include "orx/base/orx_export.h"
#include "orx/protocol/http/orx_http_base.h"
#include "orx/protocol/rtsp/orx_rtsp_handler.h"
#include "orx/protocol/rtsp/orx_rtsp_service.h"
#include "orx/protocol/orx_socket_hand_over.h"

class COrxServerRtspService;

class ORX_API COrxServerRtspHandler : public COrxRtspHandler {
public:
    COrxServerRtspHandler(COrxServerRtspService *service, ACE_HANDLE socket);
    ~COrxServerRtspHandler() override;

    // Encodes and writes the message; the result of SendOrxRtspHandlerMessage (-1 also when
    // no memory).
    int SendRtspResponse(CHttpRsp &rsp);
    int SendRtspAnnouce(CHttpReq &req);

    // The request being handed out (valid during the procedure's calls).
    CServerHttpReq &GetRequest() { return m_req; }
    void SetRosterTicket(uint64_t ticket) { m_nRosterTicket = ticket; }
    // Off the listener's roster (a request came, or the socket leaves).
    void LeaveRoster();

protected:
    void OnBytesReceived(uint32_t n) override;
    int OnParseMethod(const ORX::COrxBuffer &first, const ORX::COrxBuffer &second,
                      const ORX::COrxBuffer &third) override;
    int OnParseHead(const ORX::COrxBuffer &key, const ORX::COrxBuffer &value) override;
    int OnParseBody(const char *body, uint32_t length) override;
    int OnNoBodyProc() override;

private:
    IServerRtspProc *Proc() const { return static_cast<IServerRtspProc *>(m_req.m_pProc); }

    // A whole request arrived: off the roster, and the idle time-out from now on.
    void OnRequestArrived();

    COrxServerRtspService *m_pServerService;
    CServerHttpReq m_req;
    uint64_t m_nRosterTicket;
    bool m_bRequestSeen;
};

class ORX_API COrxServerRtspService : public COrxRtspService {
public:
    typedef void (*ProcRelease)(IServerRtspProc *);

    COrxServerRtspService();
    ~COrxServerRtspService() override;

    // OnBindRtspProc; 0 whatever it returns.
    int OnInit() override;
    // Frees the procedures, then the base exit.
    int OnExit() override;
    // Code 6: OnAccept with the socket; others: the ordinary handling.
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;

    // Each replaces the procedure of its methods; the service takes it (made with new).
    template <class P>
    void SetOptionsProc(P *proc) { SetProc(PROC_OPTIONS, proc, &Delete<P>); }
    template <class P>
    void SetSetupProc(P *proc) { SetProc(PROC_SETUP, proc, &Delete<P>); }
    template <class P>
    void SetDescribeProc(P *proc) { SetProc(PROC_DESCRIBE, proc, &Delete<P>); }
    template <class P>
    void SetPlayProc(P *proc) { SetProc(PROC_PLAY, proc, &Delete<P>); }
    template <class P>
    void SetPauseProc(P *proc) { SetProc(PROC_PAUSE, proc, &Delete<P>); }
    template <class P>
    void SetTeardownProc(P *proc) { SetProc(PROC_TEARDOWN, proc, &Delete<P>); }
    // SET_PARAMETER, GET_PARAMETER and ANNOUNCE.
    template <class P>
    void SetSetparameterProc(P *proc) { SetProc(PROC_SETPARAMETER, proc, &Delete<P>); }
    template <class P>
    void SetSynchronizationPointProc(P *proc) { SetProc(PROC_SYNCPOINT, proc, &Delete<P>); }

    // The procedure of a method token (exact bytes); null for an unknown method ("unknow
    // method:%s") or one without a procedure.
    IServerRtspProc *GetRtspProc(const ORX::COrxBuffer &method);
    // Bytes the receive buffers of all server connections hold for bodies beyond their own
    // room (bounded by the node setting; a body past it closes its connection).
    static uint64_t GetHeldBodyBytes();

    // Adopts an accepted socket: handler, session id, table entry, read interest. 0, or -1
    // (the socket is closed).
    int OnAccept(ACE_HANDLE socket);
    // Takes a connection's socket back, open, and forgets the connection; the invalid handle
    // when no connection has the id.
    ACE_HANDLE DeOnAccept(uint32_t sessionId);

    // Write on the handler: 0 written or queued; -1 the handler has been released.
    int SendRtspResponse(CHttpRsp &rsp, COrxServerRtspHandler *handler);
    int SendRtspAnnounce(CHttpReq &req, COrxServerRtspHandler *handler);

    // Sets the procedures; the result is ignored.
    virtual int OnBindRtspProc() { return 0; }
    virtual COrxServerRtspHandler *AllocServerRtspHandler(COrxServerRtspService &service, ACE_HANDLE socket);

protected:
    enum EProc {
        PROC_OPTIONS,
        PROC_SETUP,
        PROC_DESCRIBE,
        PROC_PLAY,
        PROC_PAUSE,
        PROC_TEARDOWN,
        PROC_SETPARAMETER,
        PROC_SYNCPOINT,
        PROC_COUNT
    };
    void SetProc(EProc slot, IServerRtspProc *proc, ProcRelease release);

private:
    template <class P>
    static void Delete(IServerRtspProc *proc)
    {
        delete static_cast<P *>(proc);
    }
    void FreeProcs();
    int AfterWrite(int rc, COrxRtspHandler *handler);

    IServerRtspProc *m_procs[PROC_COUNT];
    ProcRelease m_releases[PROC_COUNT];
};

// A listener that hands each accepted socket to the server services of one task type, in
// turn; a socket no service takes is closed.
class ORX_API CRtspSynchAcceptor : public CSocketHandOverAcceptor {
public:
    explicit CRtspSynchAcceptor(short serviceTaskType);
    ~CRtspSynchAcceptor() override;

protected:
    void OnHandOverFailed(ACE_HANDLE handle) override;
};

#endif
