// The Kvp services: reactor tasks that own Kvp connections.
//
// CKvpService keeps its connections by handle id, starts their heartbeats and closes them on
// network errors. CKvpClientService opens connections to server addresses, retries failed
// connects within a budget (each failure charges the reconnect delay, a time-out also the
// connect time-out; it retries while the charged total is at most the maximum), reconnects a
// broken connection with a new handle id, and holds per address the blocks to write once the
// connection is up (the pending table). CKvpServerService adopts the sockets a
// CKvpSynchAcceptor accepted (control code 6, the service tasks of one type taking them in
// turn). All three are bases: the host's subclass receives OnKvpMessage.
//
// Blocks are never written twice: a block the connection took (written or queued by the
// handler) leaves the pending table, and what a broken connection still had queued goes back
// to the front of its address's pending entry for the next connection.
//
// Everything below runs on the service's own reactor thread (connectors, handlers and timers
// included); other threads reach the service through its queue.
#ifndef ORX_PROTOCOL_KVP_KVP_SERVICE_H_
#define ORX_PROTOCOL_KVP_KVP_SERVICE_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "orx/base/orx_export.h"
#include "orx/orx_reactor_thread_task.h"
#include "orx/protocol/kvp/kvp_frame.h"
#include "orx/protocol/kvp/kvp_handler.h"
#include "orx/protocol/orx_ip_addr.h"
#include "orx/protocol/orx_socket_hand_over.h"
#include "orx/service/orx_timer.h"
#include "orx/socket_asynch_connector.h"
#include "orx/socket_synch_acceptor.h"

// Control code that carries an accepted socket (the data) to a server service.
enum { EN_KVP_ACCEPT_SOCKET_MSG = EN_ACCEPT_SOCKET_MSG };

// The body of a message for the send templates: raw bytes as they are. Message classes of
// the catalogue add their own overload (0, or -1 when the message cannot be encoded).
inline int KvpEncodeBody(const std::string &msg, std::string &body)
{
    body = msg;
    return 0;
}

class ORX_API CKvpService : public COrxReactorThreadTask {
public:
    enum { DEFAULT_HB_INTERVAL = 30, DEFAULT_MAX_LOST_HB = 10 };

    CKvpService();
    ~CKvpService() override;

    // The counter plus one; 0 is skipped when the counter wraps.
    uint32_t AllocHandleID();
    uint32_t GetLastHandleID() const { return m_nHandleID; }
    // Starts the handler's heartbeat (when the interval is positive), enters it in the table
    // under its handle id and registers it for reading.
    void OnConnected(CKvpHandler *handler);
    using COrxReactorThreadTask::OnConnected;
    CKvpHandler *GetHandler(uint32_t handleId) const;
    size_t GetHandlerNum() const { return m_handlers.size(); }
    // Stops its heartbeat, removes it from the table and releases it.
    void DisConnect(CKvpHandler *handler);

    virtual void OnReadError(CKvpHandler *handler) { OnNetworkError(handler); }
    virtual void OnSendError(CKvpHandler *handler) { OnNetworkError(handler); }
    // 0, or -1 ("cann't find handle,handler id id:%d") for an unknown id.
    virtual int DisConnect(uint32_t handleId);
    virtual void OnNetworkError(CKvpHandler *handler);

    // Set on the service's thread from its settings; read from any thread.
    void SetHBInterval(int16_t seconds) { m_nHBInterval.store(seconds, std::memory_order_relaxed); }
    int16_t GetHBInterval() const { return m_nHBInterval.load(std::memory_order_relaxed); }
    void SetMaxLostHB(int16_t count) { m_nMaxLostHB.store(count, std::memory_order_relaxed); }
    int16_t GetMaxLostHB() const { return m_nMaxLostHB.load(std::memory_order_relaxed); }

    // Encodes msg as one frame of the type and writes it on the connection. 0, or -1 for an
    // unknown handle id ("no handle id:%d"), a message that cannot be encoded or a block the
    // connection did not take.
    template <class T>
    int SendMessageByHandle(const T &msg, uint32_t type, uint32_t handleId)
    {
        std::string frame;
        if (EncodeFrame(msg, type, frame) != 0)
            return -1;
        return SendFrameByHandle(frame, handleId);
    }
    int SendFrameByHandle(const std::string &frame, uint32_t handleId);

protected:
    int OnExit() override;

    template <class T>
    static int EncodeFrame(const T &msg, uint32_t type, std::string &frame)
    {
        std::string body;
        if (KvpEncodeBody(msg, body) != 0)
            return -1;
        return KvpAppendFrame(frame, type, body.data(), static_cast<uint32_t>(body.size()));
    }

    void SetLastHandleID(uint32_t id) { m_nHandleID = id; }
    // Leaves the table and stops the heartbeat without releasing.
    void Forget(CKvpHandler *handler);

private:
    std::unordered_map<uint32_t, CKvpHandler *> m_handlers;
    uint32_t m_nHandleID;
    std::atomic<int16_t> m_nHBInterval;
    std::atomic<int16_t> m_nMaxLostHB;
};

template <class Service>
class CKvpAsynchConnector;

class ORX_API CKvpClientService : public CKvpService {
public:
    enum {
        DEFAULT_MAX_RECONNECT = 30,
        DEFAULT_RECONNECT_TIME = 1,
        DEFAULT_CONNECT_TIMEOUT = 5,
        MAX_PENDING_BLOCKS = 4096,
        // Bytes waiting for one address at most (a server that stays away must not exhaust
        // memory).
        MAX_PENDING_BYTES = 64 * 1024 * 1024
    };

    // A reconnect or retry waiting for its delay.
    class ORX_API CReconnectTimerHandler : public COrxServiceTimerHandler {
    public:
        CReconnectTimerHandler(CKvpClientService *service, const PROT_COMM::COrxIpAddr &remote,
                               const PROT_COMM::COrxIpAddr *local, uint32_t handleId, uint32_t retryTotal)
            : m_pService(service), m_remote(remote), m_pLocal(local), m_nHandleID(handleId),
              m_nRetryTotal(retryTotal)
        {
        }
        int OnTimeOut() override;

        CKvpClientService *m_pService;
        PROT_COMM::COrxIpAddr m_remote;
        const PROT_COMM::COrxIpAddr *m_pLocal;
        uint32_t m_nHandleID;
        uint32_t m_nRetryTotal;
    };

    typedef CKvpAsynchConnector<CKvpClientService> CConnector;

    CKvpClientService();
    ~CKvpClientService() override;

    // Starts one connect. 0 when it completed, is under way or a retry was scheduled; -1 when
    // it failed and the budget is spent (OnConnectFailed has run). local (possibly null) must
    // outlive the connection.
    int DoConnect(const PROT_COMM::COrxIpAddr &remote, const PROT_COMM::COrxIpAddr *local, uint32_t handleId,
                  uint32_t retryTotal);
    // Closes the connection without a reconnect. 0, or -1 for an unknown id.
    int DisConnect(uint32_t handleId) override;
    using CKvpService::DisConnect;
    // 0 with the handler's peer address, -1 ("can't find handle, nHandle id:%d") otherwise.
    int GetIpAddr(PROT_COMM::COrxIpAddr &addr, uint32_t handleId) const;
    CKvpHandler *GetHandlerByIpaddr(const PROT_COMM::COrxIpAddr &addr) const;
    void OnNetworkError(CKvpHandler *handler) override;

    void SetMaxReconnectNum(uint32_t n) { m_nMaxReconnectNum = n; }
    void SetReconnectTimeValue(uint32_t seconds) { m_nReconnectTimeValue = seconds; }
    void SetConnectTimeoutValue(uint32_t seconds) { m_nConnectTimeoutValue = seconds; }

    virtual int OnKvpMessage(uint32_t type, const char *body, uint32_t length, uint32_t handleId) = 0;
    // The connection to the address is up. Non-zero discards the blocks waiting for it.
    virtual int OnConnected(const PROT_COMM::COrxIpAddr &addr)
    {
        (void)addr;
        return 0;
    }
    // The budget for the address is spent; its waiting blocks are dropped.
    virtual int OnConnectFailed(const PROT_COMM::COrxIpAddr &addr)
    {
        (void)addr;
        return 0;
    }
    using CKvpService::OnConnected;

    // Sends msg as one frame to the address: on its connection when there is one; otherwise
    // queued for it (at most MAX_PENDING_BLOCKS frames and MAX_PENDING_BYTES), a connect being
    // started with a new handle id when nothing waits for the address yet. handleId receives
    // the connection's id. 0, or -1 when nothing was queued or sent.
    template <class T>
    int SendMessageByAddr(uint32_t &handleId, const T &msg, uint32_t type, const PROT_COMM::COrxIpAddr &addr,
                          const PROT_COMM::COrxIpAddr *local = nullptr)
    {
        std::string frame;
        if (EncodeFrame(msg, type, frame) != 0)
            return -1;
        return SendFrameByAddr(handleId, frame, addr, local);
    }
    int SendFrameByAddr(uint32_t &handleId, const std::string &frame, const PROT_COMM::COrxIpAddr &addr,
                        const PROT_COMM::COrxIpAddr *local);

    // Adds a block to the address's pending entry (made with handleId when there is none).
    // 0, or -1 when the entry is full.
    int AppendPendingBlock(const PROT_COMM::COrxIpAddr &addr, uint32_t handleId, const char *data, uint32_t length);
    // Blocks waiting for the address; -1 when it has no pending entry.
    int GetPendingBlockNum(const PROT_COMM::COrxIpAddr &addr) const;
    size_t GetConnectorNum() const { return m_connectors.size(); }

    // Called by the connectors and the timers.
    int OnConnected(CConnector *connector);
    int OnConnectFailed(CConnector *connector);
    int OnTimeOut(CConnector *connector);
    int DoReconnect(CConnector *connector);
    int OnTimeOut(CReconnectTimerHandler *timer);
    void RegKvpAsynchConnectorPtr(CConnector *connector) { m_connectors.insert(connector); }
    void UnRegKvpAsynchConnectorPtr(CConnector *connector) { m_connectors.erase(connector); }

protected:
    int OnExit() override;

private:
    struct CPendingEntry {
        uint32_t m_nHandleID = 0;
        std::deque<std::string> m_blocks;
        uint64_t m_nBytes = 0;
    };
    enum EFailure { FAIL_PLAIN, FAIL_TIMEOUT, FAIL_REPORTED };

    // Charges the failure and retries or gives up: 0 retry scheduled, -1 given up.
    int ChargeFailure(CConnector *connector, EFailure kind);
    void ReleaseConnector(CConnector *connector);
    void FlushPending(const PROT_COMM::COrxIpAddr &addr, CKvpHandler *handler);
    void DropPending(const PROT_COMM::COrxIpAddr &addr);
    void StartReconnectTimer(const PROT_COMM::COrxIpAddr &remote, const PROT_COMM::COrxIpAddr *local,
                             uint32_t handleId, uint32_t retryTotal);

    std::map<PROT_COMM::COrxIpAddr, uint32_t> m_connected;
    std::map<PROT_COMM::COrxIpAddr, CPendingEntry> m_pending;
    std::set<CConnector *> m_connectors;
    std::set<CReconnectTimerHandler *> m_reconnectTimers;
    uint32_t m_nMaxReconnectNum;
    uint32_t m_nReconnectTimeValue;
    uint32_t m_nConnectTimeoutValue;
};

// One connect in progress for a client service, with its time-out.
template <class Service>
class CKvpAsynchConnector : public CSocketAsynchConnector, public COrxServiceTimerHandler {
public:
    CKvpAsynchConnector(Service *service, const PROT_COMM::COrxIpAddr &remote, const PROT_COMM::COrxIpAddr *local,
                        uint32_t handleId, uint32_t retryTotal)
        : m_pService(service), m_remote(remote), m_pLocal(local), m_nHandleID(handleId), m_nRetryTotal(retryTotal)
    {
        m_pService->RegKvpAsynchConnectorPtr(this);
    }
    ~CKvpAsynchConnector() override { m_pService->UnRegKvpAsynchConnectorPtr(this); }

    int OnConnected() override { return m_pService->OnConnected(this); }
    int OnConnectFailed() override { return m_pService->OnConnectFailed(this); }
    int OnTimeOut() override { return m_pService->OnTimeOut(this); }

    Service *m_pService;
    PROT_COMM::COrxIpAddr m_remote;
    const PROT_COMM::COrxIpAddr *m_pLocal;
    uint32_t m_nHandleID;
    uint32_t m_nRetryTotal;

private:
    void Destroy() override { delete this; }
};

class ORX_API CKvpServerService : public CKvpService {
public:
    CKvpServerService();
    ~CKvpServerService() override;

    virtual int OnKvpMessage(uint32_t type, const char *body, uint32_t length, uint32_t handleId) = 0;
    // Adopts an accepted socket as a new connection.
    void OnAccept(ACE_HANDLE handle);
    // The peer address of the connection's socket: 0, or -1 ("can't find handle, nHandle
    // id:%d").
    int GetIpAddr(PROT_COMM::COrxIpAddr &addr, uint32_t handleId) const;
    int GetIpAddr(PROT_COMM::COrxIpAddr &addr, const CKvpHandler *handler) const;

protected:
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
};

// A listener that hands each accepted socket to the server service tasks of one type, in turn.
class ORX_API CKvpSynchAcceptor : public CSocketHandOverAcceptor {
public:
    explicit CKvpSynchAcceptor(short serviceTaskType);
    ~CKvpSynchAcceptor() override;

protected:
    void OnHandOverFailed(ACE_HANDLE handle) override;
};

#endif
