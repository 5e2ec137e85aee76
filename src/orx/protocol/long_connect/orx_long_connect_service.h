// The node-to-node long connection: one service stands for one peer node. Once the shake-hand
// has named the peer, the service is registered with the dispatcher under the peer's node
// address (node type as task type, node id as task id), so every message a local task
// addresses to that node reaches OnOrxServiceMessage and goes to the socket; what the peer
// sends is handed on to the local tasks. Heartbeats, a lost-heartbeat limit, connect (17) and
// disconnect (18) notices to every task, a 5-second reconnect loop on the connecting end and a
// bounded send queue that outlives the connection complete it.
//
// While the connection is down the service stays parked under the peer's address (the
// dispatcher's detached table, which the dispatcher also routes to), so what local tasks send
// meanwhile is queued and written in order after the next shake-hand.
//
// Only the OTP forms (orx/protocol/otp/orx_otp_service.h) are created; they supply the frame
// reading, the shake-hand messages and the routing of received messages. Everything of one
// service runs on its container's reactor thread (task type 2), except that a message posted
// while the socket is connected, nothing is queued and no earlier message is still on its way
// through the container's queue is written at once on the poster's thread (the handler's send
// gate). Messages posted in a quick run (the last direct write only microseconds ago) go to an
// outbox instead, which the service's thread writes in one call, as a sender thread over a
// writer thread would. Either way the order of messages is the order in which they were
// posted, as before.
#ifndef ORX_PROTOCOL_LONG_CONNECT_ORX_LONG_CONNECT_SERVICE_H_
#define ORX_PROTOCOL_LONG_CONNECT_ORX_LONG_CONNECT_SERVICE_H_

#include <ace/config-lite.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "orx/base/orx_export.h"
#include "orx/base/orx_string.h"
#include "orx/protocol/long_connect/long_connect_handler.h"
#include "orx/service/orx_service.h"
#include "orx/socket_asynch_connector.h"

class COrxLongConnectService;

// Control code that hands an accepted, shaken socket (the data, an ACE_HANDLE cast to a
// pointer) to the service of the same peer.
enum { EN_LONG_CONNECT_HANDOVER_MSG = 11 };
// Control code by which a sender that wrote only part of a block, or filled the outbox, asks
// the service's thread to write the rest.
enum { EN_LONG_CONNECT_FLUSH_MSG = 10 };

// A timer of a service that calls one of its member functions.
template <class S, void (S::*Fn)()>
class CLongConnectTimer : public COrxServiceTimerHandler {
public:
    explicit CLongConnectTimer(S *service) : m_pService(service) {}
    int OnTimeOut() override
    {
        (m_pService->*Fn)();
        return 0;
    }

private:
    S *m_pService;
};

// Holds the socket while connected; everything goes to the service.
template <class Service>
class CLongConnectMessageHandler : public CLongConnectHandler {
public:
    explicit CLongConnectMessageHandler(Service *service) : m_pService(service) {}
    int RegistHandler(unsigned long mask) override { return m_pService->RegistHandler(this, mask); }
    int UnRegistHandler(unsigned long mask) override { return m_pService->UnRegistHandler(this, mask); }
    void OnReadError() override { m_pService->OnReadError(this); }
    void OnSendError() override { m_pService->OnSendError(this); }

protected:
    int OnGetMessage(char *buffer, int length, int &count) override
    {
        m_pService->ResetLostHB();
        return m_pService->OnGetMessage(buffer, length, count);
    }

private:
    void Destroy() override { delete this; }
    Service *m_pService;
};

// Holds the socket until the shake-hand is done; its timer is the shake-hand time-out. The
// peer is not known yet: only a shake-hand-sized frame is taken.
template <class Service>
class CLongConnectShakeHandHandler : public CLongConnectHandler, public COrxServiceTimerHandler {
public:
    enum { MAX_SHAKEHAND_FRAME = 4096 };
    explicit CLongConnectShakeHandHandler(Service *service) : m_pService(service)
    {
        SetMaxFrameBytes(MAX_SHAKEHAND_FRAME);
    }
    int RegistHandler(unsigned long mask) override { return m_pService->RegistHandler(this, mask); }
    int UnRegistHandler(unsigned long mask) override { return m_pService->UnRegistHandler(this, mask); }
    void OnReadError() override { m_pService->OnShakeHandFailure(Service::SHAKE_READ_ERROR); }
    void OnSendError() override { m_pService->OnShakeHandFailure(Service::SHAKE_SEND_ERROR); }
    int OnTimeOut() override
    {
        m_pService->OnShakeHandFailure(Service::SHAKE_TIMEOUT);
        return 0;
    }
    // Takes the socket away without closing it; the held bytes are dropped.
    ACE_HANDLE TakeSocket()
    {
        ACE_HANDLE h = get_handle();
        if (h != ACE_INVALID_HANDLE)
            UnRegistHandler(ORX_ALL_EVENTS_MASK);
        CLongConnectHandler::set_handle(ACE_INVALID_HANDLE);
        return h;
    }

protected:
    int OnGetMessage(char *buffer, int length, int &count) override
    {
        return m_pService->OnShakeHandBytes(buffer, length, count);
    }

private:
    void Destroy() override { delete this; }
    Service *m_pService;
};

class ORX_API COrxLongConnectService : public COrxService {
public:
    enum {
        DEFAULT_HB_INTERVAL = 30,
        DEFAULT_MAX_LOST_HB = 10,
        SOCKET_BUFFER_SIZE = 1048576,
        DEFAULT_MAX_QUEUED_BYTES = 64 * 1024 * 1024
    };
    enum EShakeFailure { SHAKE_TIMEOUT, SHAKE_READ_ERROR, SHAKE_SEND_ERROR };
    typedef CLongConnectMessageHandler<COrxLongConnectService> CMessageHandler;
    typedef CLongConnectShakeHandHandler<COrxLongConnectService> CShakeHandHandler;

    COrxLongConnectService();
    ~COrxLongConnectService() override;

    // Makes sure the type-2 reactor containers exist and registers this service in one of
    // them; the container runs OnInit. -1 when the containers cannot be made: the service is
    // then deleted (and an accepted socket closed).
    int Init() override;

    int OnInit() override;
    int OnExit() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    // A message a local task addressed to the peer: written, or queued while down. -1 when
    // the queue refused it (the caller frees the message in every case).
    int OnOrxServiceMessage(COrxMsg *msg) override;
    // Any thread: writes the message at once when the send gate is open (and frees it), else
    // posts it to the container as every service does.
    using COrxService::PostOrxMessage;
    int PostOrxMessage(COrxMsg *msg, bool append) override;

    // Writes the block at once on the connected socket, past the queue.
    int SendDirect(const char *data, uint32_t length);

    // Called by the companions.
    virtual int OnGetMessage(char *buffer, int length, int &count) = 0;
    virtual int OnShakeHandBytes(char *buffer, int length, int &count) = 0;
    virtual void OnShakeHandFailure(int why) = 0;
    virtual void OnReadError(CLongConnectHandler *handler);
    virtual void OnSendError(CLongConnectHandler *handler);
    void ResetLostHB() { m_nLostHB.store(0, std::memory_order_relaxed); }
    void OnHeartbeatTimer();

    // For the accepting end's decision (any thread, under the dispatcher's lock).
    int GetLostHB() const { return m_nLostHB.load(std::memory_order_relaxed); }
    bool IsPeerAddr(const COrxString &addr) const;

    // Test and status accessors (service thread).
    bool IsConnected() const { return m_pMessageHandler && m_pMessageHandler->get_handle() != ACE_INVALID_HANDLE; }
    uint32_t GetQueuedNum() const { return m_pMessageHandler ? m_pMessageHandler->GetCachedMessageNum() : 0; }
    int GetHBInterval() const { return m_nHBInterval; }
    int GetMaxLostHB() const { return m_nMaxLostHB; }

protected:
    class CFactory : public IOrxServiceFactory {
    public:
        explicit CFactory(COrxService *service) : m_pService(service) {}
        COrxService *CreateOrxService() override
        {
            m_bTaken = true;
            return m_pService;
        }
        // A container took the service (and owns it from then on, also when its start failed).
        bool Taken() const { return m_bTaken; }

    private:
        COrxService *m_pService;
        bool m_bTaken = false;
    };

    virtual void OnConnectBroken() {}
    virtual int SendHeartbeat() { return 0; }
    // The service leaves (exit or quit): the layer above stops its own timers.
    virtual void OnQuitService() {}
    // Attaches a socket that passed the shake-hand: 0, or -1 (the socket is then closed).
    virtual int OnShakeHandSuccess(ACE_HANDLE socket);
    // Unregisters, parks under the peer's address, stops the heartbeat, posts the disconnect
    // notice, closes the socket and calls OnConnectBroken.
    void Disconnect();
    // Registers under (peer type, peer id), leaving the parked table: 0, or -1 when another
    // task holds the address. The caller holds the dispatcher's write lock; the singleton's
    // lock cannot be named in a REQUIRES here, so the analysis is left to that caller.
    int RegisterAsPeer_i(short type, short id) NO_THREAD_SAFETY_ANALYSIS;
    // Posts code 17 or 18 with a copy of the connection's record to every registered task.
    void PostConnectNotice(uint32_t code);
    // Hands bytes that came behind the shake-hand to the message handler.
    void PassOnLeftover(const char *data, int length);
    // Leaves everything at once (after a refusal or a hand-over).
    void QuitNow();
    // The shake-hand answer with the acceptance byte, written whole on the socket: 0 or -1.
    static int WriteAck(ACE_HANDLE socket, bool accepted);
    void ReleaseMessageHandler();
    // The connection's addresses from the socket (cleared for none).
    void SetAddrs(ACE_HANDLE socket);
    // With the gate's mutex held and the gate open: 1 the message was written (whole, or the
    // rest left as the stray; flush is set when the service's thread must be asked to write
    // it) and freed; 0 nothing was written and the message is as it came.
    int WriteThroughGate_l(COrxMsg *msg, bool &flush);
    // With the gate's mutex held: the message's frame joins the outbox (and the message is
    // freed); wake is set when the service's thread must be asked to flush it. -1 when the
    // outbox is full (the message is as it came).
    int AddToOutbox_l(COrxMsg *msg, bool &wake);
    // The service's thread: writes the outbox in one go.
    void FlushOutbox();

    CLongConnectTimer<COrxLongConnectService, &COrxLongConnectService::OnHeartbeatTimer> m_heartbeatTimer;
    // Guards the four addresses: the accepting end of another peer compares them.
    mutable std::mutex m_addrMutex;
    COrxString m_strPeerIp;
    uint16_t m_nPeerIpPort;
    COrxString m_strLocalIp;
    uint16_t m_nLocalIpPort;
    CMessageHandler *m_pMessageHandler;
    CLongConnectHandler::CSendGate m_gate;
    int32_t m_nHBInterval;
    int32_t m_nMaxLostHB;
    std::atomic<int> m_nLostHB;
    CFactory m_factory;
};

template <class Service>
class CLongConnectConnector : public CSocketAsynchConnector, public COrxServiceTimerHandler {
public:
    explicit CLongConnectConnector(Service *service) : m_pService(service) {}
    int OnConnected() override { return m_pService->OnConnectorConnected(); }
    int OnConnectFailed() override { return m_pService->OnConnectorFailed(); }
    int OnTimeOut() override { return m_pService->OnConnectorTimeOut(); }

private:
    void Destroy() override { delete this; }
    Service *m_pService;
};

class ORX_API CClientLongConnectService : public COrxLongConnectService {
public:
    enum { CONNECT_TIMEOUT = 5, SHAKEHAND_TIMEOUT = 5, RECONNECT_DELAY = 5 };

    CClientLongConnectService();
    ~CClientLongConnectService() override;

    // Stores the peer and local addresses (a null local address clears them), then Init.
    void InitWithAddr(const char *peerAddr, uint16_t peerPort, const char *localAddr, uint16_t localPort);

    int OnInit() override;
    int OnExit() override;
    int OnShakeHandBytes(char *buffer, int length, int &count) override;
    void OnShakeHandFailure(int why) override;
    int OnConnectorConnected();
    int OnConnectorFailed();
    int OnConnectorTimeOut();
    void OnReconnectTimer();

    COrxString m_strPeerAddr;
    uint16_t m_nPeerPort;
    COrxString m_strLocalAddr;
    uint16_t m_nLocalPort; // 0: no local binding

protected:
    // Reads the answer from the offered bytes: 0 an accepting answer was read, -1 a refusal
    // (or another message), with count as the frame reader left it.
    virtual int OnShakeHandAckProc(char *buffer, int length, int &count) = 0;
    virtual int OnCreateShakeHandMsg(char *&block, uint32_t &length) = 0;
    void OnConnectBroken() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;

private:
    void Connect();
    void ShakeHand();
    void GiveUpAttempt();
    void StartReconnect();
    void CloseConnector();

    CShakeHandHandler *m_pShakeHandHandler;
    CLongConnectConnector<CClientLongConnectService> *m_pConnector;
    CLongConnectTimer<CClientLongConnectService, &CClientLongConnectService::OnReconnectTimer> m_reconnectTimer;
};

class ORX_API COrxServerLongConnectService : public COrxLongConnectService {
public:
    // The shake-hand must come within COrxPeerLimits::HeadTimeout; until then the connection
    // is on its listener's roster (orx_connection_roster.h), which bounds such connections.

    COrxServerLongConnectService();
    ~COrxServerLongConnectService() override;

    int OnInit() override;
    int OnExit() override;
    int OnShakeHandBytes(char *buffer, int length, int &count) override;
    void OnShakeHandFailure(int why) override;

    ACE_HANDLE m_hSocket; // the accepted connection, given before Init

protected:
    // Reads the request: 0 a complete message was read (the claim is in m_nClaimType and
    // m_nClaimID), -1 not a valid frame; count as the frame reader left it.
    virtual int OnShakeHandReqProc(char *buffer, int length, int &count) = 0;
    void OnConnectBroken() override;
    void Decide(const char *leftover, int leftoverLen);

    short m_nClaimType;
    short m_nClaimID;

private:
    void LeaveRoster();

    CShakeHandHandler *m_pShakeHandHandler;
    uint64_t m_nRosterTicket;
};

#endif
